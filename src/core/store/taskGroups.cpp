/*
 * Reads and changes the task groups, and keeps two marks on them: isCurrent, the group extractions
 * are saved into, and isHistory, the group shown on the page. moveFlag() moves either mark to a
 * chosen group, while repairFlagsIn() hands a lost mark to the newest group left. Inside a
 * transaction body a returned text means failure and an empty one success. Deletions read what
 * they must hand back before removing rows, and repair the marks afterwards.
 */
#include "core/store/taskGroups.h"

#include "core/store/Database.h"

namespace taskGroups {
namespace {

const QString kByKey = QStringLiteral("key == ?");

// The first row of a read, or nothing (with the read's error, empty when there was
// no row).
std::optional<TaskObject> firstOf(const std::optional<QList<TaskObject>>& rows,
                                  const QString& failure, QString* error) {
    // `error` is written even when the read worked, so an empty text beside an empty result tells
    // the caller that no row matched.
    if (error) *error = failure;
    if (!rows || rows->isEmpty()) return std::nullopt;
    return rows->first();
}

// Gives `flag` to the group `key` alone (which also takes `cover` when one is given),
// in one transaction.
bool moveFlag(Database& db, bool TaskObject::*flag, const QString& key, QString* error,
              const std::optional<QString>& cover = std::nullopt) {
    // The flag is a pointer to member, so one body serves both isCurrent and isHistory. The chosen
    // group is updated first, because that update shows whether the group exists before any other
    // row loses its flag.
    const QString failure = db.transaction([&]() -> QString {
        QString err;
        const bool set = cover
                             ? updateTaskObject(db, {{flag, true}, {&TaskObject::imageUrl, *cover}},
                                                kByKey, {key}, &err)
                             : updateTaskObject(db, {{flag, true}}, kByKey, {key}, &err);
        if (!set) return err;
        // This must directly follow the first update, since the next one replaces the count.
        // SQLite counts matched rows even when their values stay the same, so choosing the group
        // that already has the flag still passes.
        if (db.changes() == 0) return QStringLiteral("任务组不存在");
        if (!updateTaskObject(db, {{flag, false}}, QStringLiteral("key != ?"), {key}, &err))
            return err;
        return {};
    });
    if (error) *error = failure;
    return failure.isEmpty();
}

}  // namespace

std::optional<QList<TaskObject>> allGroups(Database& db, QString* error) {
    return queryTaskObject(db, {}, {}, QStringLiteral("createDate DESC"), error);
}

std::optional<TaskObject> groupByKey(Database& db, const QString& key, QString* error) {
    QString err;
    const auto rows = queryTaskObject(db, kByKey, {key}, {}, &err);
    return firstOf(rows, err, error);
}

std::optional<TaskObject> createGroup(Database& db, const QString& name, QString* error) {
    // Only the two names are set; all other fields keep the defaults of TaskObject. The object
    // that was inserted is returned without being read back.
    TaskObject group;
    group.name = name;
    group.name_low = name;
    if (!insertTaskObject(db, group, error)) return std::nullopt;
    return group;
}

bool setCurrentGroup(Database& db, const QString& key, QString* error) {
    return moveFlag(db, &TaskObject::isCurrent, key, error);
}

bool setShownGroup(Database& db, const QString& key, QString* error) {
    return moveFlag(db, &TaskObject::isHistory, key, error);
}

bool setShownGroupWithCover(Database& db, const QString& key, const QString& cover,
                            QString* error) {
    return moveFlag(db, &TaskObject::isHistory, key, error, cover);
}

bool setCover(Database& db, const QString& key, const QString& cover, QString* error) {
    // Unlike moveFlag(), this does not check changes(), so a key that matches no group still
    // counts as success.
    return updateTaskObject(db, {{&TaskObject::imageUrl, cover}}, kByKey, {key}, error);
}

std::optional<TaskObject> currentGroup(Database& db, QString* error) {
    QString err;
    // Should several rows carry the flag, the one with the largest createDate is returned.
    const auto rows = queryTaskObject(db, QStringLiteral("isCurrent == 1"), {},
                                      QStringLiteral("createDate DESC"), &err);
    return firstOf(rows, err, error);
}

std::optional<TaskObject> shownGroup(Database& db, QString* error) {
    QString err;
    const auto rows = queryTaskObject(db, QStringLiteral("isHistory == 1"), {}, {}, &err);
    return firstOf(rows, err, error);
}

namespace {

// The body of repairFlags, inside a transaction the caller runs.
QString repairFlagsIn(Database& db, std::optional<TaskObject>& madeCurrent) {
    QString err;
    const auto rows = allGroups(db, &err);
    if (!rows) return err;
    if (rows->isEmpty()) return {};
    bool hasCurrent = false;
    bool hasShown = false;
    for (const TaskObject& g : *rows) {
        hasCurrent = hasCurrent || g.isCurrent;
        hasShown = hasShown || g.isHistory;
    }
    // allGroups() sorts by createDate descending, so the first row is the newest. Each flag is
    // repaired by itself: if groups dated 200 and 100 remain and only 100 is shown, 200 becomes
    // current and 100 stays shown.
    const TaskObject& newest = rows->first();
    if (!hasShown &&
        !updateTaskObject(db, {{&TaskObject::isHistory, true}}, kByKey, {newest.key}, &err))
        return err;
    if (!hasCurrent) {
        if (!updateTaskObject(db, {{&TaskObject::isCurrent, true}}, kByKey, {newest.key}, &err))
            return err;
        madeCurrent = newest;
        // The row was read before the update, so the copy handed back needs the flag set by hand.
        madeCurrent->isCurrent = true;
    }
    return {};
}

}  // namespace

std::optional<TaskObject> repairFlags(Database& db, QString* error) {
    std::optional<TaskObject> madeCurrent;
    const QString failure =
        db.transaction([&]() -> QString { return repairFlagsIn(db, madeCurrent); });
    if (error) *error = failure;
    if (!failure.isEmpty()) return std::nullopt;
    return madeCurrent;
}

bool prepareForStart(Database& db, const QString& firstName, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    QString err;
    const auto current = queryTaskObject(db, QStringLiteral("isCurrent == 1"), {}, {}, &err);
    if (!current) return fail(err);
    if (current->isEmpty()) {
        TaskObject first;
        first.name = firstName;
        first.isCurrent = true;
        // The new group is shown as well as current, so the check for a shown group below finds it
        // and writes nothing more.
        first.isHistory = true;
        if (!insertTaskObject(db, first, &err)) return fail(err);
    }
    const auto shown = queryTaskObject(db, QStringLiteral("isHistory == 1"), {}, {}, &err);
    if (!shown) return fail(err);
    if (shown->isEmpty()) {
        const auto groups = allGroups(db, &err);
        // `err` is empty when the read worked but found no group, and only then is the fixed text
        // used.
        if (!groups || groups->isEmpty())
            return fail(err.isEmpty() ? QStringLiteral("没有任务组") : err);
        if (!updateTaskObject(db, {{&TaskObject::isHistory, true}}, kByKey, {groups->first().key},
                              &err))
            return fail(err);
    }
    return true;
}

std::optional<GroupDeletion> deleteGroupWithMaterials(Database& db, const QString& key,
                                                      QString* error) {
    GroupDeletion out;
    const QString failure = db.transaction([&]() -> QString {
        QString err;
        // The materials are read before the deletes, as the caller can get them only from this
        // result afterwards.
        auto materials = queryMaterialObject(db, QStringLiteral("taskKey == ?"), {key}, {}, &err);
        if (!materials) return err;
        out.materials = std::move(*materials);
        if (QString e = db.remove(QString::fromLatin1(MaterialObject::kTable),
                                  QStringLiteral("taskKey == ?"), {key});
            !e.isEmpty())
            return e;
        if (QString e = db.remove(QString::fromLatin1(TaskObject::kTable), kByKey, {key});
            !e.isEmpty())
            return e;
        // This runs after the group's row is gone, so the deleted group can neither count as
        // holding a flag nor be picked as the newest.
        return repairFlagsIn(db, out.madeCurrent);
    });
    if (error) *error = failure;
    if (!failure.isEmpty()) return std::nullopt;
    return out;
}

QString deleteAllGroupsAndMaterials(Database& db) {
    // No flags are repaired here, because no group is left to carry them.
    return db.transaction([&db]() -> QString {
        const QString groups = db.remove(QString::fromLatin1(TaskObject::kTable));
        if (!groups.isEmpty()) return groups;
        return db.remove(QString::fromLatin1(MaterialObject::kTable));
    });
}

}  // namespace taskGroups
