#include "core/flows/extraction.h"

#include <QDebug>
#include <QPointer>

#include <memory>
#include <optional>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/download/browseFile.h"
#include "core/flows/sessions.h"
#include "core/parse/StringUtil.h"
#include "core/parse/videoRequest.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"

namespace {

// The group new materials go into; nothing when there is none or the query failed
// (`error` then says why).
std::optional<TaskObject> currentGroup(QString* error = nullptr) {
    if (!global::db) return std::nullopt;
    QString failure;
    std::optional<TaskObject> group = taskGroups::currentGroup(*global::db, &failure);
    if (!failure.isEmpty()) global::logFailure(failure);
    if (error) *error = failure;
    return group;
}

}  // namespace

Extraction::Extraction(QObject* parent) : QObject(parent) {
    // The page follows changes that other pages make to what it shows.
    DataEvents& events = DataEvents::instance();
    connect(&events, &DataEvents::currentGroupChanged, this, [this] { setTaskObject(); });
    connect(&events, &DataEvents::groupsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.taskKey)) clearMaterial();
        setTaskObject();
    });
    connect(&events, &DataEvents::materialsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.key)) clearMaterial();
    });
    // The save group shows once the database is ready.
    loopWait_db([self = QPointer(this)] {
        if (self) self->setTaskObject();
    });
}

void Extraction::getVideo(const QString& text) {
    UiPort* ui = UiPort::current();
    if (m_busy) {
        ui->toast(QStringLiteral("正在获取中,请稍候..."));
        return;
    }
    if (text.isEmpty()) {
        ui->toast(QStringLiteral("不能空!"));
        return;
    }
    const std::optional<QString> link = StringUtil::getFirstUrl(text);
    if (!link) {
        ui->toast(QStringLiteral("不是合法链接,请输入视频链接!"));
        return;
    }
    global::zhuangtailan(QStringLiteral("获取中..."));
    if (!global::db) {
        fetchFailed(QStringLiteral("数据库错误:数据库尚未就绪,请稍候再试"));
        return;
    }
    QString error;
    const std::optional<TaskObject> group = currentGroup(&error);
    if (!group) {
        fetchFailed(error.isEmpty() ? QStringLiteral("没有当前任务组,请先选择任务组")
                                    : QStringLiteral("数据库错误:") + error);
        return;
    }
    m_taskObject = *group;
    emit taskObjectChanged();

    m_busy = true;
    // Esc or "取消" on the mask gives up the request; its failure then ends the wait.
    auto cancel = std::make_shared<videoRequest::Cancel>();
    ui->showMask(QStringLiteral("获取中..."), [cancel] {
        if (*cancel) (*cancel)();
    });
    QPointer<Extraction> self(this);
    *cancel = videoRequest::request(
        *link,
        [self](const QString& message) {
            if (!self) return;
            self->m_busy = false;
            self->fetchFailed(message);
        },
        [self](const MaterialObject& material) {
            if (!self) return;
            // The task-groups page follows the stored material by DataEvents.
            UiPort::current()->dismissNotice([self, material] {
                if (!self) return;
                self->m_busy = false;
                // The rows always show the material just stored, whatever the
                // refresh below finds.
                self->m_materialObject = material;
                self->m_taskObject.imageUrl = material.imageUrl;
                self->refresh();
                emit self->extracted();
                Sessions::instance().checkCanLogin();
                global::zhuangtailan(QStringLiteral("获取成功!!!"));
            });
        },
        m_taskObject);
}

// Every extraction ends with the status bar telling its outcome.
void Extraction::fetchFailed(const QString& message) {
    UiPort::current()->toast(message);
    global::zhuangtailan(QStringLiteral("获取失败:") + message);
}

void Extraction::selectTask() {
    if (!global::db) return;
    QString error;
    const auto groups = taskGroups::allGroups(*global::db, &error);
    if (!groups || groups->isEmpty()) {
        if (!error.isEmpty()) global::logFailure(error);
        return;
    }
    QStringList names;
    int current = 0;  // the chooser opens with the current group ticked
    for (const TaskObject& g : *groups) {
        if (g.isCurrent) current = int(names.size());
        names << g.name;
    }
    QPointer<Extraction> self(this);
    emit groupChoiceWanted(names, current, [self, groups = *groups](int index) {
        if (!self || index < 0 || index >= groups.size() || !global::db) return;
        const TaskObject& chosen = groups.at(index);
        QString err;
        if (!taskGroups::setCurrentGroup(*global::db, chosen.key, &err)) {
            global::logFailure(err);
            UiPort::current()->toast(QStringLiteral("数据库错误:") + err);
            return;
        }
        global::zhuangtailan(QStringLiteral("默认保存任务组,修改为:") + chosen.name);
        // The save group follows the announcement, like every other page.
        DataEvents::instance().announceCurrentGroupChanged(chosen.key);
    });
}

void Extraction::refresh() {
    // The stored row, when there is one, is newer than the copy held here (a download
    // writes its path there), also for a material without a title. Either way the rows
    // are rebuilt from the material held, so what they show is what their buttons act
    // on.
    if (global::db) {
        QString error;
        const auto stored = materials::materialByKey(*global::db, m_materialObject.key, &error);
        if (stored) {
            m_materialObject = *stored;
        } else if (error.isEmpty()) {
            // Deleted by a path that did not announce it (e.g. a clearing): the rows
            // must not offer to download for a record that is gone.
            m_materialObject = MaterialObject();
        }
    }
    emit materialChanged();
}

void Extraction::clearMaterial() {
    m_materialObject = MaterialObject();
    emit materialChanged();
}

void Extraction::setTaskObject() {
    QString error;
    const std::optional<TaskObject> group = currentGroup(&error);
    if (group) {
        m_taskObject = *group;
    } else if (error.isEmpty()) {
        // No group is current (the current one was deleted): no stale name stays.
        m_taskObject = TaskObject();
        m_taskObject.name.clear();
    } else {
        return;  // the read failed; it was logged, and the next read tries again
    }
    emit taskObjectChanged();
}

void Extraction::download(BasicClass::Kind kind) {
    // The material may have been deleted meanwhile: a download must never write a file
    // that no record knows.
    refresh();
    if (m_materialObject.url.isEmpty()) return;
    BasicClass row;
    row.kind = kind;
    QPointer<Extraction> self(this);
    emit downloadOrOpenWanted(row, m_materialObject, [self](const QString& path) {
        if (!self) return;
        self->refresh();
        browseFile::browseFile(path);
    });
}
