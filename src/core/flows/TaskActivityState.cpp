#include "core/flows/TaskActivityState.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/cloud/cloudImport.h"
#include "core/cloud/leancloud.h"
#include "core/cloud/uploads.h"
#include "core/download/browseFile.h"
#include "core/download/download.h"
#include "core/download/fileState.h"
#include "core/flows/cloudLoad.h"
#include "core/flows/freshAddress.h"
#include "core/flows/menuActions.h"
#include "core/flows/sessions.h"
#include "core/store/Database.h"
#include "core/store/dataEvents.h"
#include "core/store/materialSearch.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"

namespace {

constexpr int kScrollAfterUpdate = 100;

int undoMs = TaskActivityState::kUndoMs;

using global::logFailure;

// A database call failed: the operation ends, the page keeps what it showed, and the
// user is told why.
void failed(const QString& error) {
    logFailure(error);
    UiPort::current()->toast(QStringLiteral("数据库错误:") + error);
}

// A new extraction that failed: the user is told why.
void toastFailure(const QString& message) {
    UiPort::current()->toast(message);
}

// A deletion in the cloud that failed; the local deletion stays.
void reportCloudFailure(const QString& failure) {
    if (!failure.isEmpty()) UiPort::current()->toast(QStringLiteral("云端记录删除失败:") + failure);
}

QString userName() {
    return Sessions::instance().username();
}

// Removes a downloaded file. A folder, a missing file or an empty path is left alone:
// only a regular file at the stored path is ever deleted.
void removeFile(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (!info.isFile()) return;
    QFile::remove(path);
    fileState::Watcher::instance().recheck(path);
}

BasicClass rowOfKind(BasicClass::Kind kind) {
    BasicClass row;
    row.kind = kind;
    return row;
}

// The card menu, in its order.
constexpr menuActions::Entry<TaskActivityState::Action> kMenu[] = {
    {"下载视频", TaskActivityState::Action::DownloadVideo},
    {"下载封面", TaskActivityState::Action::DownloadCover},
    {"在文件夹打开视频", TaskActivityState::Action::OpenVideoFolder},
    {"在文件夹打开封面", TaskActivityState::Action::OpenCoverFolder},
    {"预览封面", TaskActivityState::Action::PreviewCover},
    {"预览视频", TaskActivityState::Action::PreviewVideo},
    {"复制封面地址", TaskActivityState::Action::CopyCoverAddress},
    {"复制视频地址", TaskActivityState::Action::CopyVideoAddress},
    {"复制标题", TaskActivityState::Action::CopyTitle},
    {"删除", TaskActivityState::Action::Delete},
    {"详情", TaskActivityState::Action::Details},
    {"失效,重新提取", TaskActivityState::Action::Reextract},
};

}  // namespace

const QStringList& TaskActivityState::menuEntries() {
    static const QStringList entries = menuActions::textsOf(kMenu);
    return entries;
}

std::optional<TaskActivityState::Action> TaskActivityState::actionOf(const QString& entry) {
    return menuActions::actionOf(kMenu, entry);
}

int TaskActivityState::undoWindowMs() {
    return undoMs;
}
void TaskActivityState::setUndoWindowMs(int ms) {
    undoMs = std::max(0, ms);
}

TaskActivityState::TaskActivityState(QObject* parent) : QObject(parent) {
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    connect(m_searchDelay, &QTimer::timeout, this, &TaskActivityState::startSearchQuery);
    // The page can be opened while start-up still prepares the database.
    LoopUtil::whenDbReady(this, [this] { initialLoad(); });
    connect(&DataEvents::instance(), &DataEvents::materialStored, this,
            &TaskActivityState::onMaterialStored);
    connect(&DataEvents::instance(), &DataEvents::addressesChanged, this,
            [this](const QString& key) {
                if (!m_loaded) return;
                // Only the rows read can show the old addresses; the others are read
                // from the database when they are drawn.
                if (m_materials.rowOfKey(key) >= 0) reread();
            });
}

// Deletions still waiting for their undo window are completed on the disk: the rows
// are gone already, and files no record knows would never be removed.
TaskActivityState::~TaskActivityState() {
    // A query still running ends first (its thread is a child of this object).
    if (m_searchWorker) m_searchWorker->wait();
    for (const PendingDeletion& pending : std::as_const(m_pending)) {
        removeFile(pending.material.path);
        removeFile(pending.material.imagePath);
    }
}

bool TaskActivityState::readGroups() {
    if (!global::db) return false;
    QString error;
    auto groups = taskGroups::allGroups(*global::db, &error);
    if (!groups) {
        failed(error);
        return false;
    }
    m_groups = std::move(*groups);
    return true;
}

bool TaskActivityState::readShownGroup() {
    if (!global::db) return false;
    QString error;
    auto shown = taskGroups::shownGroup(*global::db, &error);
    if (!error.isEmpty()) {
        failed(error);
        return false;
    }
    if (!shown) return false;
    m_ctObject1 = std::move(*shown);
    return true;
}

bool TaskActivityState::readMaterials() {
    if (!global::db) return false;
    if (m_searching) {
        // The hits are asked for again; the answer redraws them.
        ++m_searchSerial;
        startSearchQuery();
        return true;
    }
    QString error;
    auto list = MaterialListing::ofGroup(*global::db, m_ctObject1.key, &error);
    if (!list) {
        failed(error);
        return false;
    }
    m_materials = std::move(*list);
    return true;
}

void TaskActivityState::reread() {
    if (readMaterials()) emit materialsChanged();
}

void TaskActivityState::initialLoad() {
    m_loaded = true;
    // A database of an earlier version gets its search data here, once.
    if (global::db) {
        if (const QString error = materialSearch::prepare(*global::db); !error.isEmpty())
            logFailure(error);
    }
    if (!readGroups()) return;
    readShownGroup();
    readMaterials();
    showGroupCount();
    emit groupsChanged();
    emit materialsChanged();
}

void TaskActivityState::onChange_listView1(int index) {
    if (!global::db || index < 0 || index >= m_groups.size()) return;
    const TaskObject chosen = m_groups.at(index);
    if (m_searching) {
        leaveSearch();
        emit searchEnded();
    }
    // The chosen group's materials first, then the flag: a failure on the way leaves
    // the header, the grid and the shaded row as they were.
    QString error;
    auto list = MaterialListing::ofGroup(*global::db, chosen.key, &error);
    if (!list) {
        failed(error);
        return;
    }
    if (!taskGroups::setShownGroup(*global::db, chosen.key, &error)) {
        failed(error);
        return;
    }
    m_selectAll = false;
    m_ctObject1 = chosen;
    m_ctObject1.isHistory = true;
    m_materials = std::move(*list);
    if (readGroups()) emit groupsChanged();
    emit materialsChanged();
}

void TaskActivityState::upDatas(const TaskObject& task) {
    if (!global::db) return;
    // The page follows the group the material went into, decided by the stored key,
    // not by the flags of the copy read earlier.
    if (task.key != m_ctObject1.key) {
        QString error;
        if (!taskGroups::setShownGroupWithCover(*global::db, task.key, task.imageUrl, &error)) {
            failed(error);
            return;
        }
        if (!readGroups()) return;
        readShownGroup();
        emit groupsChanged();
    }
    if (!readMaterials()) return;
    emit materialsChanged();
    emit scrollGroupsTo(kScrollAfterUpdate);
}

void TaskActivityState::onMaterialStored(const QString& key, const QString& groupKey) {
    if (!m_loaded || !global::db) return;
    QString error;
    const auto found = taskGroups::groupByKey(*global::db, groupKey, &error);
    if (!error.isEmpty()) {
        failed(error);
        return;
    }
    if (!found) return;
    TaskObject group = *found;
    // The group takes the new material's cover when the page switches to it.
    if (const auto stored = materials::materialByKey(*global::db, key))
        group.imageUrl = stored->imageUrl;
    upDatas(group);
}

void TaskActivityState::upDatas_listview() {
    if (m_ctObject1.name.isEmpty()) return;
    reread();
}

void TaskActivityState::createTask() {
    QPointer<TaskActivityState> self(this);
    UiPort::current()->askText(QStringLiteral("添加任务组"), QStringLiteral("输入任务组的名字"),
                               [self](const QString& name) {
                                   if (self) self->addGroup(name);
                               });
}

void TaskActivityState::addGroup(const QString& name) {
    if (!global::db) return;
    QString error;
    const auto created = taskGroups::createGroup(*global::db, name, &error);
    if (!created) {
        failed(error);
        return;
    }
    const TaskObject& group = *created;
    if (readGroups()) {
        showGroupCount();
        emit groupsChanged();
    }
    const QString user = userName();
    if (!user.isEmpty()) {
        uploads::group(group.key, group.name, user);
    } else {
        UiPort::current()->toast(QStringLiteral("没有登录账号,登录账号可以多客户端同步数据!"));
    }
}

void TaskActivityState::deleteAll() {
    if (m_groups.size() == 1) {
        UiPort::current()->toast(QStringLiteral("必须至少保留一个任务组,请勿清除"));
        return;
    }
    const TaskObject shown = m_ctObject1;
    QPointer<TaskActivityState> self(this);
    // The files on disk go too, and the question says how many.
    const auto ask = [self, shown](int files) {
        if (!self) return;
        QString message = QStringLiteral("您将清除当前:") + shown.name +
                          QStringLiteral(",任务组所有数据,您确定吗?");
        if (files > 0) message += QStringLiteral("\n将同时删除已下载的 %1 个文件").arg(files);
        UiPort::current()->confirmDestructive(QStringLiteral("删除任务组"), message,
                                              [self, shown](bool confirmed) {
                                                  if (confirmed && self) self->deleteGroup(shown);
                                              });
    };
    const QStringList paths =
        global::db ? materials::downloadedFilesOf(*global::db, shown.key) : QStringList();
    if (paths.isEmpty()) {
        ask(0);
        return;
    }
    // Which of them are still files is asked of the disk aside: a large group has many.
    QThreadPool::globalInstance()->start([paths, ask] {
        int files = 0;
        for (const QString& path : paths)
            if (QFileInfo(path).isFile()) ++files;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [ask, files] { ask(files); }, Qt::QueuedConnection);
    });
}

void TaskActivityState::deleteGroup(const TaskObject& shown) {
    if (!global::db) return;
    // The rows go first, in one transaction that also gives the flags of the deleted
    // group to the newest group left, decided from the stored rows.
    QString error;
    const auto deletion = taskGroups::deleteGroupWithMaterials(*global::db, shown.key, &error);
    if (!deletion) {
        failed(error);
        return;
    }
    QStringList materialKeys;
    for (const MaterialObject& m : deletion->materials) {
        materialKeys << m.key;
        removeFile(m.path);
        removeFile(m.imagePath);
    }
    // The extraction page follows these announcements (its rows and its save group).
    if (!materialKeys.isEmpty()) DataEvents::instance().announceMaterialsDeleted(materialKeys);
    DataEvents::instance().announceGroupsDeleted({shown.key});
    if (const auto& current = deletion->madeCurrent) {
        global::zhuangtailan(QStringLiteral("默认保存的任务组修改为:") + current->name);
        DataEvents::instance().announceCurrentGroupChanged(current->key);
    }
    if (const QString user = userName(); !user.isEmpty()) {
        // A group of more than one batch shows how far its cloud records are.
        leancloud::deleteGroupRecords(
            shown.key, user,
            [](int deleted, int total) {
                if (total > leancloud::kBatchSize)
                    global::zhuangtailan(
                        QStringLiteral("正在删除云端记录 %1/%2").arg(deleted).arg(total));
            },
            [](const leancloud::Clearing& outcome) {
                if (outcome.total > leancloud::kBatchSize && outcome.failure.isEmpty() &&
                    outcome.refused == 0)
                    global::zhuangtailan(
                        QStringLiteral("已删除云端记录 %1 条").arg(outcome.deleted));
                reportCloudFailure(leancloud::deletionFailure(outcome));
            });
    }
    if (readGroups()) {
        if (!readShownGroup() && !m_groups.isEmpty()) m_ctObject1 = m_groups.first();
        readMaterials();
    }
    emit groupsChanged();
    emit materialsChanged();
}

void TaskActivityState::onCheck(const MaterialObject& material, bool value) {
    if (!global::db) return;
    QString error;
    if (!materials::setChecked(*global::db, material.key, value, &error)) {
        failed(error);
        return;
    }
    reread();
}

void TaskActivityState::selectAll() {
    if (!global::db) return;
    const bool flag = !m_selectAll;
    const bool started = writeAside(
        [key = m_ctObject1.key, flag](Database& db, QString* error, int* written) {
            materials::selectAll(db, key, flag, error, written);
        },
        [this, flag] { m_selectAll = !flag; });
    if (!started) return;
    // The list shows the marks at once, while the store writes them.
    m_selectAll = flag;
    if (!m_searching) m_materials.setChecked(flag);
    emit materialsChanged();  // the label follows the flag
}

bool TaskActivityState::writeAside(
    std::function<void(Database& db, QString* error, int* written)> write,
    std::function<void()> undo) {
    // A write of a whole group takes longer than a frame at 100 000 materials: it runs
    // on a thread of its own, and every later statement waits for it. The list must
    // then hold what the store holds: when it held another number of rows (the group
    // changed elsewhere) or search hits, it is read again; after a failure too, with
    // the failure said.
    const qsizetype shown = m_searching ? -1 : m_materials.size();
    const QString groupKey = m_ctObject1.key;
    auto written = std::make_shared<int>(0);
    const QString refused = global::db->runAside(
        [write = std::move(write), written](Database& db) {
            QString error;
            write(db, &error, written.get());
            return error;
        },
        this,
        [this, written, shown, groupKey, undo = std::move(undo)](const QString& error) {
            if (!error.isEmpty()) {
                if (groupKey == m_ctObject1.key) undo();
                failed(error);
                reread();
                return;
            }
            if (groupKey == m_ctObject1.key && *written != shown) reread();
        });
    if (!refused.isEmpty()) {
        failed(refused);
        return false;
    }
    return true;
}

void TaskActivityState::downloadAll() {
    if (!global::db) return;
    QString error;
    const auto selected = materials::checkedOf(*global::db, m_ctObject1.key, &error);
    if (!selected) {
        failed(error);
        return;
    }
    if (selected->isEmpty()) {
        UiPort::current()->toast(QStringLiteral("没有选中,请选中要下载的"));
        return;
    }
    // One look per selected file, here (bounded by the selection); the cards take the
    // answers too.
    auto missing = std::make_shared<QList<MaterialObject>>();
    fileState::Watcher& files = fileState::Watcher::instance();
    for (const MaterialObject& m : *selected) {
        // A folder or a file deleted outside the application is not a download.
        const fileState::State state = fileState::inspect(m.path);
        files.note(m.path, state);
        if (state.kind != fileState::Kind::Present) missing->append(m);
    }
    if (missing->isEmpty()) {
        UiPort::current()->toast(QStringLiteral("全部下载过了,无需继续下载"));
        return;
    }
    // Said as the batch starts; its own summary replaces it at the end.
    if (const qsizetype skipped = selected->size() - missing->size(); skipped > 0)
        UiPort::current()->toast(QStringLiteral("已跳过 %1 个已下载的素材").arg(skipped));
    QPointer<TaskActivityState> self(this);
    download::download_selected(missing, [self](const download::BatchResult&) {
        if (self) self->reread();
    });
}

void TaskActivityState::reverse() {
    if (!global::db) return;
    // The rows the list shows after the turn are read before the write holds the
    // database; then the list turns as the store does, while it writes.
    if (!m_searching) m_materials.readReversedView();
    const bool started = writeAside(
        [key = m_ctObject1.key](Database& db, QString* error, int* written) {
            materials::reverse(db, key, error, written);
        },
        [] {});
    if (!started) return;
    if (!m_searching) m_materials.reverse();
    emit materialsChanged();
}

void TaskActivityState::onDetails_gridView2(const MaterialObject& m, const QString& entry) {
    if (const std::optional<Action> action = actionOf(entry)) onMaterialAction(m, *action);
}

void TaskActivityState::onMaterialAction(const MaterialObject& m, Action action) {
    UiPort* ui = UiPort::current();
    switch (action) {
        case Action::DownloadVideo:
        case Action::DownloadCover: {
            const bool video = action == Action::DownloadVideo;
            QPointer<TaskActivityState> self(this);
            const auto wanted = [self, video](const MaterialObject& material) {
                if (!self) return;
                emit self->downloadOrOpenWanted(
                    rowOfKind(video ? BasicClass::Kind::Video : BasicClass::Kind::Cover), material,
                    [self](const QString& path) {
                        if (self) self->reread();
                        browseFile::browseFile(path);
                    });
            };
            // A video downloaded already only opens its folder: no address is used.
            if (!video || (!m.path.isEmpty() && QFileInfo(m.path).isFile()))
                wanted(m);
            else
                freshAddress::withFresh(m, wanted, toastFailure);
            return;
        }
        case Action::OpenVideoFolder:
        case Action::OpenCoverFolder: {
            // Nothing to show before a download: the opener would get an empty path.
            const QString& path = action == Action::OpenVideoFolder ? m.path : m.imagePath;
            if (path.isEmpty())
                ui->toast(QStringLiteral("尚未下载"));
            else
                browseFile::browseFile(path);
            return;
        }
        case Action::PreviewCover:
            emit imagePreviewWanted(m.imageUrl);
            return;
        case Action::PreviewVideo: {
            QPointer<TaskActivityState> self(this);
            freshAddress::withFresh(
                m,
                [self](const MaterialObject& fresh) {
                    const global::SystemInfo& system = global::systemInfo();
                    if (system.platform == global::Platform::Windows &&
                        system.versionText.contains(QStringLiteral("Windows 7")))
                        UiPort::current()->openUrl(fresh.url);
                    else if (self)
                        emit self->videoPreviewWanted(fresh.url,
                                                      freshAddress::headersFor(fresh.url));
                },
                toastFailure);
            return;
        }
        case Action::CopyCoverAddress:
            ui->copyText(m.imageUrl);
            return;
        case Action::CopyVideoAddress:
            freshAddress::withFresh(
                m, [](const MaterialObject& fresh) { UiPort::current()->copyText(fresh.url); },
                toastFailure);
            return;
        case Action::CopyTitle:
            ui->copyText(m.name);
            return;
        case Action::Delete:
            deleteMaterial(m);
            return;
        case Action::Details:
            emit detailsWanted(m);
            return;
        case Action::Reextract:
            reextract(m);
            return;
    }
}

void TaskActivityState::reextract(const MaterialObject& m) {
    // The page reads the new addresses when they are announced.
    freshAddress::extractAgain(m, {}, toastFailure);
}

void TaskActivityState::deleteMaterial(const MaterialObject& m) {
    qInfo().noquote() << QStringLiteral("删除数据");
    if (!global::db) return;
    // The stored row is what "撤销" puts back (the copy shown may be older).
    QString error;
    const auto stored = materials::materialByKey(*global::db, m.key, &error);
    if (!error.isEmpty()) {
        failed(error);
        return;
    }
    if (!stored || m_pending.contains(m.key)) {
        reread();
        return;
    }
    if (!materials::removeMaterial(*global::db, m.key, &error)) {
        failed(error);
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    const QString key = m.key;
    connect(timer, &QTimer::timeout, this, [this, key] { finishDeletion(key); });
    m_pending.insert(key, PendingDeletion{*stored, userName(), timer});
    timer->start(undoMs);
    DataEvents::instance().announceMaterialsDeleted({key});
    reread();
    QPointer<TaskActivityState> self(this);
    UiPort::current()->toastWithAction(
        QStringLiteral("已删除"), QStringLiteral("撤销"),
        [self, key] {
            if (self) self->undoDeletion(key);
        },
        undoMs);
}

void TaskActivityState::undoDeletion(const QString& key) {
    const auto it = m_pending.constFind(key);
    if (it == m_pending.constEnd() || !global::db) return;
    QString error;
    switch (materials::restoreMaterial(*global::db, it->material, &error)) {
        case materials::Restore::Failed:
            failed(error);  // the deletion then runs its course
            return;
        case materials::Restore::GroupGone:
            // A material whose group was deleted meanwhile has nowhere to come back to.
            finishDeletion(key);
            return;
        case materials::Restore::Restored:
            break;
    }
    it->timer->deleteLater();
    m_pending.erase(it);
    reread();
}

void TaskActivityState::finishDeletion(const QString& key) {
    const auto it = m_pending.constFind(key);
    if (it == m_pending.constEnd()) return;
    const PendingDeletion pending = *it;
    m_pending.erase(it);
    pending.timer->deleteLater();
    removeFile(pending.material.path);
    removeFile(pending.material.imagePath);
    if (!pending.username.isEmpty())
        leancloud::deleteMaterialRecords(key, pending.username, reportCloudFailure);
}

void TaskActivityState::showGroupCount() {
    global::zhuangtailan(QStringLiteral("任务组数量:") + QString::number(m_groups.size()));
}

void TaskActivityState::rereadAll() {
    if (readGroups()) {
        // The status bar counts the groups listed, also after a load that stopped
        // half-way.
        showGroupCount();
        emit groupsChanged();
    }
    reread();
}

void TaskActivityState::endCloudLoad(const QString& failure) {
    // The load has removed its mask and shown its failure; what it stored is read by
    // the caller (a load that stopped keeps the pages that arrived).
    Q_UNUSED(failure)
    m_cloudLoading = false;
}

void TaskActivityState::loadLeanCloud() {
    // The overlay blocks the page while a load runs; a second press is ignored.
    if (m_cloudLoading || cloudLoad::running()) return;
    QPointer<TaskActivityState> self(this);
    Sessions::instance().getIsLogin([self](const QString& username) {
        if (!self || username.isEmpty() || self->m_cloudLoading || cloudLoad::running() ||
            !global::db)
            return;
        self->m_cloudLoading = true;
        // Uploads that failed earlier go first.
        uploads::retry(username);
        cloudLoad::start(username, [self](const cloudLoad::Outcome& outcome) {
            if (!self) return;
            self->endCloudLoad(outcome.failure);
            // Only what the load changed is read again (a load adds rows, it never
            // changes or removes one): the groups when it added any, the shown group's
            // materials when it stored into that group, the hits when it stored any.
            const bool groups = outcome.groupsAdded > 0;
            const bool materials = self->m_searching
                                       ? outcome.materialsAdded > 0
                                       : outcome.materialGroups.contains(self->m_ctObject1.key);
            if (groups && materials) {
                self->rereadAll();
            } else if (groups) {
                if (!self->readGroups()) return;
                self->showGroupCount();
                emit self->groupsChanged();
            } else if (materials) {
                self->reread();
            }
        });
    });
}

bool TaskActivityState::searchSettled() const {
    return m_searching && m_searchAnswered && m_answeredSerial == m_searchSerial &&
           !m_searchDelay->isActive() && !m_searchWorker;
}

void TaskActivityState::search(const QString& text) {
    const QString wanted = materialSearch::searchedText(text);
    if (wanted.isEmpty()) {
        if (!m_searching) return;
        leaveSearch();
        reread();
        return;
    }
    if (m_searching && wanted == m_searchWanted) return;
    m_searchWanted = wanted;
    ++m_searchSerial;
    if (!m_searching) {
        // The grid empties until the first answer: the shown group's cards are no hits.
        m_searching = true;
        m_searchAnswered = false;
        m_searchText.clear();
        m_searchTotal = 0;
        m_searchGroups.clear();
        m_materials = MaterialListing();
        emit materialsChanged();
    }
    m_searchDelay->start(kSearchDelayMs);
}

void TaskActivityState::leaveSearch() {
    m_searching = false;
    m_searchAnswered = false;
    ++m_searchSerial;  // an answer on its way is dropped
    m_searchDelay->stop();
    m_searchWanted.clear();
    m_searchText.clear();
    m_searchTotal = 0;
    m_searchGroups.clear();
}

void TaskActivityState::startSearchQuery() {
    m_searchDelay->stop();
    // One query at a time: the end of the running one starts the next.
    if (!m_searching || m_searchWorker || !global::db) return;
    const quint64 serial = m_searchSerial;
    const QString text = m_searchWanted;
    const QString path = global::db->path();
    struct Answer {
        bool ran = false;
        materialSearch::Result result;
    };
    auto answer = std::make_shared<Answer>();
    // The worker's own connection lives from query to query (one runs at a time), so
    // its pages stay warm; it is made again when the database is another file.
    auto reader = m_searchReader;
    m_searchWorker = QThread::create([reader, path, text, answer] {
        if (!*reader || (*reader)->path() != path) *reader = materialSearch::openReader(path);
        if (!*reader) return;
        answer->result = materialSearch::search(**reader, text);
        answer->ran = true;
    });
    m_searchWorker->setParent(this);
    connect(m_searchWorker, &QThread::finished, this, [this, serial, text, answer] {
        m_searchWorker->deleteLater();
        m_searchWorker = nullptr;
        // A database the thread cannot open on its own (in memory) is asked here.
        if (!answer->ran && global::db) answer->result = materialSearch::search(*global::db, text);
        QList<MaterialObject> found;
        QStringList names;
        found.reserve(answer->result.hits.size());
        for (const materialSearch::Hit& hit : std::as_const(answer->result.hits)) {
            found.append(hit.material);
            names.append(hit.groupName);
        }
        takeSearchAnswer(serial, text, found, names, answer->result.total, answer->result.error);
        if (m_searching && serial != m_searchSerial && !m_searchDelay->isActive())
            startSearchQuery();
    });
    m_searchWorker->start();
    emit searchAsked(text);
}

void TaskActivityState::takeSearchAnswer(quint64 serial, const QString& text,
                                         const QList<MaterialObject>& found,
                                         const QStringList& groupNames, int total,
                                         const QString& error) {
    if (!m_searching || serial != m_searchSerial) return;  // typed on meanwhile
    if (Database::isLockedError(error)) {
        // A write of this program (or another) held the file: the same text is asked
        // again after the delay.
        m_searchDelay->start(kSearchDelayMs);
        return;
    }
    m_answeredSerial = serial;
    m_searchAnswered = true;
    m_searchText = text;
    if (!error.isEmpty()) {
        failed(error);
        m_searchTotal = 0;
        m_searchGroups.clear();
        m_materials = MaterialListing();
    } else {
        m_searchTotal = total;
        m_searchGroups = groupNames;
        m_materials = found;
    }
    emit materialsChanged();
}

void TaskActivityState::openGroup(const QString& groupKey) {
    auto rowOf = [this, &groupKey] {
        const auto it =
            std::find_if(m_groups.cbegin(), m_groups.cend(),
                         [&groupKey](const TaskObject& g) { return g.key == groupKey; });
        return it == m_groups.cend() ? -1 : int(std::distance(m_groups.cbegin(), it));
    };
    int row = rowOf();
    if (row < 0 && readGroups()) {
        emit groupsChanged();
        row = rowOf();
    }
    if (row < 0) {
        UiPort::current()->toast(QStringLiteral("这个任务组已被删除"));
        return;
    }
    onChange_listView1(row);
    if (!m_searching && m_ctObject1.key == groupKey) emit groupOpened(rowOf());
}
