#include "core/flows/extraction.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/Preferences.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/download/browseFile.h"
#include "core/flows/freshAddress.h"
#include "core/flows/sessions.h"
#include "core/net/encode.h"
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

const QString Extraction::kAlreadyInGroup = QStringLiteral("该链接已在当前任务组中");

// The batch that runs: its links, the group it stores into (the current one when it
// started), the next link to start and what came of those tried.
struct Extraction::Batch {
    QStringList links;
    TaskObject group;
    qsizetype next = 0;
    BatchSummary summary;
    videoRequest::Cancel cancel;  // of the running request; empty between two
    bool stopped = false;
};

Extraction::Extraction(QObject* parent) : QObject(parent) {
    // The page follows changes that other pages make to what it shows.
    DataEvents& events = DataEvents::instance();
    connect(&events, &DataEvents::currentGroupChanged, this, [this] { setTaskObject(); });
    connect(&events, &DataEvents::groupsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.taskKey)) clearMaterial();
        // A batch stores nothing more into a group that is gone.
        if (m_batch && keys.contains(m_batch->group.key)) stopBatch();
        setTaskObject();
    });
    connect(&events, &DataEvents::materialsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.key)) clearMaterial();
    });
    // A new extraction elsewhere ("重新提取", a fresh address) changed the shown one.
    connect(&DataEvents::instance(), &DataEvents::addressesChanged, this,
            [this](const QString& key) {
                if (!key.isEmpty() && key == m_materialObject.key) refresh();
            });
    // The save group shows once the database is ready.
    loopWait_db([self = QPointer(this)] {
        if (self) self->setTaskObject();
    });
}

Extraction::~Extraction() {
    // A batch left behind stores nothing more.
    if (m_batch && m_batch->cancel) {
        const videoRequest::Cancel cancel = std::move(m_batch->cancel);
        m_batch->stopped = true;
        cancel();
    }
}

QString Extraction::extractLabel(QStringView text) {
    const qsizetype links = StringUtil::allUrls(text).size();
    return links > 1 ? QStringLiteral("提取全部 (%1)").arg(links) : QStringLiteral("提取视频");
}

QString Extraction::progressText(int current, int total) {
    return QStringLiteral("正在提取 %1/%2").arg(current).arg(total);
}

QString Extraction::summaryText(const BatchSummary& summary) {
    return QStringLiteral("成功 %1 个,失败 %2 个")
        .arg(summary.succeeded)
        .arg(summary.failures.size());
}

bool Extraction::takeCurrentGroup() {
    if (!global::db) {
        fetchFailed(QStringLiteral("数据库错误:数据库尚未就绪,请稍候再试"));
        return false;
    }
    QString error;
    const std::optional<TaskObject> group = currentGroup(&error);
    if (!group) {
        fetchFailed(error.isEmpty() ? QStringLiteral("没有当前任务组,请先选择任务组")
                                    : QStringLiteral("数据库错误:") + error);
        return false;
    }
    m_taskObject = *group;
    emit taskObjectChanged();
    return true;
}

bool Extraction::inGroup(const QString& taskKey, const QString& link) {
    if (!global::db) return false;
    // Stored as videoRequest::request stores it.
    QString error;
    const bool found =
        materials::existsInGroup(*global::db, taskKey, encode::encodeComponent(link), &error);
    if (!error.isEmpty()) global::logFailure(error);
    return found;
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
    if (const QStringList links = StringUtil::allUrls(text); links.size() > 1) {
        startBatch(links);
        return;
    }
    const std::optional<QString> link = StringUtil::getFirstUrl(text);
    if (!link) {
        ui->toast(QStringLiteral("不是合法链接,请输入视频链接!"));
        return;
    }
    global::zhuangtailan(QStringLiteral("获取中..."));
    if (!takeCurrentGroup()) return;
    // Asked before the new row exists: it is the rows already stored that count.
    const bool known = inGroup(m_taskObject.key, *link);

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
        [self, known](const MaterialObject& material) {
            if (!self) return;
            // The task-groups page follows the stored material by DataEvents.
            UiPort::current()->dismissNotice([self, material, known] {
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
                if (known) UiPort::current()->toast(kAlreadyInGroup);
            });
        },
        m_taskObject);
}

void Extraction::startBatch(const QStringList& links) {
    global::zhuangtailan(progressText(1, int(links.size())));
    if (!takeCurrentGroup()) return;
    m_busy = true;
    m_batch = std::make_unique<Batch>();
    m_batch->links = links;
    m_batch->group = m_taskObject;
    m_batch->summary.total = int(links.size());
    emit batchStarted(m_batch->summary.total);
    nextInBatch();
}

void Extraction::nextInBatch() {
    Batch& batch = *m_batch;
    if (batch.stopped || batch.next >= batch.links.size()) {
        finishBatch();
        return;
    }
    const QString link = batch.links.at(batch.next++);
    const int total = batch.summary.total;
    emit batchProgress(int(batch.next), total);
    global::zhuangtailan(progressText(int(batch.next), total));
    const bool known = inGroup(batch.group.key, link);

    // Each request ends in exactly one of the two; the next link starts on a later turn
    // of the event loop, so a stop pressed in between is heard first.
    const auto ended = [this] {
        m_batch->cancel = nullptr;
        QTimer::singleShot(0, this, [this] {
            if (m_batch) nextInBatch();
        });
    };
    QPointer<Extraction> self(this);
    batch.cancel = videoRequest::request(
        link,
        [self, link, ended](const QString& message) {
            if (!self || !self->m_batch) return;
            // The one the user stopped counts among those not extracted.
            if (!self->m_batch->stopped) self->m_batch->summary.failures.append({link, message});
            ended();
        },
        [self, link, known, ended](const MaterialObject& material) {
            if (!self || !self->m_batch) return;
            BatchSummary& summary = self->m_batch->summary;
            ++summary.succeeded;
            if (known) summary.alreadyInGroup << link;
            self->m_materialObject = material;
            self->m_taskObject.imageUrl = material.imageUrl;
            self->refresh();
            ended();
        },
        batch.group);
}

void Extraction::finishBatch() {
    const std::unique_ptr<Batch> batch = std::move(m_batch);
    m_busy = false;
    BatchSummary summary = batch->summary;
    summary.stopped = batch->stopped;
    summary.notExtracted = summary.total - summary.succeeded - int(summary.failures.size());
    QString status = summaryText(summary);
    if (summary.stopped) status += QStringLiteral(",已停止,%1 个未提取").arg(summary.notExtracted);
    global::zhuangtailan(status);
    if (summary.succeeded > 0) Sessions::instance().checkCanLogin();
    emit batchFinished(summary);
}

void Extraction::stopBatch() {
    if (!m_batch || m_batch->stopped) return;
    m_batch->stopped = true;
    qInfo().noquote() << QStringLiteral("批量提取已停止");
    // The running request's failure ends the batch; between two requests the next
    // turn does.
    if (m_batch->cancel) {
        const videoRequest::Cancel cancel = m_batch->cancel;
        cancel();
    }
}

std::optional<QString> Extraction::clipboardOffer(const QString& clipboardText,
                                                  const QString& fieldText) {
    m_offered.clear();
    if (m_busy || !global::sharedPreferences || !global::sharedPreferences->clipboardBar())
        return std::nullopt;
    std::optional<QString> link = StringUtil::getFirstUrl(clipboardText);
    if (!link || m_offersDone.contains(*link)) return std::nullopt;
    if (StringUtil::allUrls(fieldText).contains(*link)) return std::nullopt;
    // Without the store nothing can say the group does not hold it.
    if (!global::db) return std::nullopt;
    const std::optional<TaskObject> group = currentGroup();
    if (group && inGroup(group->key, *link)) return std::nullopt;
    m_offered = *link;
    return link;
}

void Extraction::copyVideo() {
    if (m_materialObject.url.isEmpty()) return;
    // The page follows the new address through DataEvents::addressesChanged.
    freshAddress::withFresh(
        m_materialObject,
        [](const MaterialObject& fresh) { UiPort::current()->copyText(fresh.url); },
        [](const QString& message) { UiPort::current()->toast(message); });
}

void Extraction::dropOffer(const QString& link) {
    m_offersDone.insert(link);
    if (m_offered == link) m_offered.clear();
}

void Extraction::windowLeft(const QString& clipboardText) {
    const std::optional<QString> link = StringUtil::getFirstUrl(clipboardText);
    if (link && *link != m_offered) m_offersDone.insert(*link);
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
