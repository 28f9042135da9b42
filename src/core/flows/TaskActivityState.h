#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "core/app/BasicClass.h"
#include "core/cloud/cloudImport.h"
#include "core/parse/resolution.h"
#include "core/store/Objects.h"
#include "core/store/materialListing.h"

class QThread;
class Database;
class QTimer;

// The logic and lists of the task-groups page: every task group, the shown group
// (`isHistory`) and its materials, and the operations on groups and materials. It
// signals when a list changed; the page redraws from the lists. Questions, notices and
// the mask go through UiPort; the widgets it needs (preview, details, the
// download-or-open chooser) are asked for by signals the page connects.
//
// Database work runs on the interface thread, each operation from start to end, so
// whichever operation ran last leaves its reading in the lists. A failing read ends
// the operation and keeps the lists as they were.
class TaskActivityState : public QObject {
    Q_OBJECT
public:
    // How long "撤销" can bring back a material deleted from its menu; its files (and
    // its cloud records) are deleted only when this has passed.
    static constexpr int kUndoMs = 5000;
    static int undoWindowMs();
    static void setUndoWindowMs(int ms);  // tests shorten it

    // The twelve material actions, in menu order.
    enum class Action {
        DownloadVideo,
        DownloadCover,
        OpenVideoFolder,
        OpenCoverFolder,
        PreviewCover,
        PreviewVideo,
        CopyCoverAddress,
        CopyVideoAddress,
        CopyTitle,
        Delete,
        Details,
        Reextract,
    };
    // The menu texts, in menu order.
    static const QStringList& menuEntries();
    // The action of a menu text (none for any other text); the one mapping of the
    // texts to actions.
    static std::optional<Action> actionOf(const QString& entry);

    explicit TaskActivityState(QObject* parent = nullptr);
    ~TaskActivityState() override;

    const QList<TaskObject>& groups() const { return m_groups; }
    // The shown group's materials (or the search hits), read as they are looked at.
    const MaterialListing& materials() const { return m_materials; }
    const TaskObject& ctObject1() const { return m_ctObject1; }
    bool selectAllFlag() const { return m_selectAll; }
    // Whether the initial load has run (it waits for the database at start-up).
    bool loaded() const { return m_loaded; }

    // Groups.
    void onChange_listView1(int index);
    void createTask();
    void deleteAll();
    void upDatas(const TaskObject& task);
    void upDatas_listview();

    // Materials of the shown group.
    void onCheck(const MaterialObject& material, bool value);
    void selectAll();
    void downloadAll();
    void reverse();
    // A menu entry of a material was chosen (by its text).
    void onDetails_gridView2(const MaterialObject& material, const QString& entry);
    void onMaterialAction(const MaterialObject& material, Action action);

    // Cloud load (cloudLoad): the account's synchronised materials (with their groups),
    // then its task-group records, page by page; adds what this client does not hold
    // yet. Uploads kept in the outbox are sent first.
    void loadLeanCloud();
    // Whether a cloud load is running (its overlay is up).
    bool cloudLoading() const { return m_cloudLoading; }

    // The search over all groups (materialSearch). A text puts the page into search
    // mode and, once typing has paused for kSearchDelayMs, lists the materials whose
    // title holds it (newest stored first, at most materialSearch::kMaxHits), each with
    // its group's name; the empty text leaves search mode and shows the shown group as
    // before. The query runs on a thread of its own with a read-only connection, one at
    // a time; an answer for an older text is dropped, never shown. While searching,
    // every re-read of the materials asks the search again.
    static constexpr int kSearchDelayMs = 150;
    void search(const QString& text);
    bool searching() const { return m_searching; }
    // Whether an answer has come since search mode began.
    bool searchAnswered() const { return m_searchAnswered; }
    // Whether the answer shown is the one for the text typed last (none pending).
    bool searchSettled() const;
    // The text of the answer shown (as searched: trimmed), how many materials matched
    // it (the list holds the first materialSearch::kMaxHits), and the group name of
    // each listed material, row by row.
    const QString& searchText() const { return m_searchText; }
    int searchTotal() const { return m_searchTotal; }
    const QStringList& searchGroupNames() const { return m_searchGroups; }
    // Leaves search mode and shows the group `groupKey` (a hit's group name clicked).
    void openGroup(const QString& groupKey);

    // Runs with the path of a file the download-or-open chooser downloaded.
    using Downloaded = std::function<void(const QString& path)>;

signals:
    void groupsChanged();
    void materialsChanged();
    // The left column scrolls to this offset with a short animation.
    void scrollGroupsTo(int offset);
    // Open the folder of the row's file, or download it (see downloadOrOpen); run
    // `downloaded` after a download.
    void downloadOrOpenWanted(const BasicClass& row, const MaterialObject& material,
                              TaskActivityState::Downloaded downloaded);
    void imagePreviewWanted(const QString& url);
    // Play `url`, sending `headers` (those the resolver named for it) to its host.
    void videoPreviewWanted(const QString& url, const parse::Headers& headers);
    void detailsWanted(const MaterialObject& material);
    // Search mode ended from here (a group was opened): the search field empties.
    void searchEnded();
    // The group at this row of groups() was opened from a search hit.
    void groupOpened(int row);
    // A search query went out for `text` (it runs on its own thread meanwhile).
    void searchAsked(const QString& text);

private:
    void initialLoad();
    // Starts `write` (a write of the shown group) on the store's second connection;
    // after it, the lists are read again when they do not hold what it wrote, and a
    // failure is said (`undo` first takes back what the caller set). False, with the
    // failure said, when it failed at once (a read-only file): nothing was written.
    bool writeAside(std::function<void(Database& db, QString* error, int* written)> write,
                    std::function<void()> undo);
    bool readGroups();
    bool readShownGroup();
    bool readMaterials();
    // Reads the shown group's materials and redraws them.
    void reread();
    // Re-reads both lists after a cloud stage and redraws.
    void rereadAll();
    // The cloud load ended (its mask gone, a failure shown): re-reads what it stored.
    void endCloudLoad(const QString& failure);
    void showGroupCount();
    // Search mode: leaves it (the lists stay until re-read); runs the query for the
    // text typed last; takes a query's answer.
    void leaveSearch();
    void startSearchQuery();
    void takeSearchAnswer(quint64 serial, const QString& text, const QList<MaterialObject>& found,
                          const QStringList& groupNames, int total, const QString& error);
    // A material was stored into `groupKey` (an extraction): the page follows it.
    void onMaterialStored(const QString& key, const QString& groupKey);
    void addGroup(const QString& name);
    void deleteGroup(const TaskObject& shown);
    // "重新提取" (freshAddress::extractAgain): the mask, then the new addresses stored.
    void reextract(const MaterialObject& material);
    // "删除" of one material: the row goes at once; "撤销" brings it back until the undo
    // window has passed, and only then are its files (and cloud records) deleted.
    void deleteMaterial(const MaterialObject& material);
    void undoDeletion(const QString& key);
    void finishDeletion(const QString& key);

    struct PendingDeletion {
        MaterialObject material;
        QString username;  // the account logged in when it was deleted
        QTimer* timer = nullptr;
    };
    QHash<QString, PendingDeletion> m_pending;

    QList<TaskObject> m_groups;
    MaterialListing m_materials;
    TaskObject m_ctObject1{FromRow{}};
    bool m_selectAll = false;
    bool m_loaded = false;
    bool m_cloudLoading = false;

    bool m_searching = false;
    bool m_searchAnswered = false;
    QString m_searchText;          // of the answer shown
    QString m_searchWanted;        // typed last
    quint64 m_searchSerial = 0;    // of the text typed last
    quint64 m_answeredSerial = 0;  // of the answer shown
    int m_searchTotal = 0;
    QStringList m_searchGroups;
    QTimer* m_searchDelay = nullptr;
    QThread* m_searchWorker = nullptr;
    // The search worker's read-only connection (used by one worker at a time).
    std::shared_ptr<std::unique_ptr<Database>> m_searchReader =
        std::make_shared<std::unique_ptr<Database>>();
};
