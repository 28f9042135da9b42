#include "core/store/taskGroups.h"

#include "core/store/Database.h"

namespace taskGroups {
namespace {

bool moveFlag(Database& db, bool TaskObject::*flag, const QString& key, QString* error) {
    const QString failure = db.transaction([&]() -> QString {
        QString err;
        if (!updateTaskObject(db, {{flag, true}}, QStringLiteral("key == ?"), {key}, &err))
            return err;
        if (db.changes() == 0) return QStringLiteral("任务组不存在");
        if (!updateTaskObject(db, {{flag, false}}, QStringLiteral("key != ?"), {key}, &err))
            return err;
        return {};
    });
    if (error) *error = failure;
    return failure.isEmpty();
}

}  // namespace

bool setCurrentGroup(Database& db, const QString& key, QString* error) {
    return moveFlag(db, &TaskObject::isCurrent, key, error);
}

bool setShownGroup(Database& db, const QString& key, QString* error) {
    return moveFlag(db, &TaskObject::isHistory, key, error);
}

std::optional<TaskObject> currentGroup(Database& db, QString* error) {
    QString err;
    const auto rows = queryTaskObject(db, QStringLiteral("isCurrent == 1"), {},
                                      QStringLiteral("createDate DESC"), &err);
    if (error) *error = err;
    if (!rows || rows->isEmpty()) return std::nullopt;
    return rows->first();
}

namespace {

// The body of repairFlags, inside a transaction the caller runs.
QString repairFlagsIn(Database& db, std::optional<TaskObject>& madeCurrent) {
    QString err;
    const auto rows = queryTaskObject(db, {}, {}, QStringLiteral("createDate DESC"), &err);
    if (!rows) return err;
    if (rows->isEmpty()) return {};
    bool hasCurrent = false;
    bool hasShown = false;
    for (const TaskObject& g : *rows) {
        hasCurrent = hasCurrent || g.isCurrent;
        hasShown = hasShown || g.isHistory;
    }
    const TaskObject& newest = rows->first();
    if (!hasShown && !updateTaskObject(db, {{&TaskObject::isHistory, true}},
                                       QStringLiteral("key == ?"), {newest.key}, &err))
        return err;
    if (!hasCurrent) {
        if (!updateTaskObject(db, {{&TaskObject::isCurrent, true}}, QStringLiteral("key == ?"),
                              {newest.key}, &err))
            return err;
        madeCurrent = newest;
        madeCurrent->isCurrent = true;
    }
    return {};
}

}  // namespace

std::optional<TaskObject> repairFlags(Database& db, QString* error) {
    std::optional<TaskObject> madeCurrent;
    const QString failure = db.transaction([&]() -> QString { return repairFlagsIn(db, madeCurrent); });
    if (error) *error = failure;
    if (!failure.isEmpty()) return std::nullopt;
    return madeCurrent;
}

std::optional<GroupDeletion> deleteGroupWithMaterials(Database& db, const QString& key,
                                                      QString* error) {
    GroupDeletion out;
    const QString failure = db.transaction([&]() -> QString {
        QString err;
        auto materials = queryMaterialObject(db, QStringLiteral("taskKey == ?"), {key}, {}, &err);
        if (!materials) return err;
        out.materials = std::move(*materials);
        if (QString e = db.remove(QString::fromLatin1(MaterialObject::kTable),
                                  QStringLiteral("taskKey == ?"), {key});
            !e.isEmpty())
            return e;
        if (QString e = db.remove(QString::fromLatin1(TaskObject::kTable),
                                  QStringLiteral("key == ?"), {key});
            !e.isEmpty())
            return e;
        return repairFlagsIn(db, out.madeCurrent);
    });
    if (error) *error = failure;
    if (!failure.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace taskGroups
