#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "core/app/BasicClass.h"
#include "core/cloud/cloudImport.h"
#include "core/parse/resolution.h"
#include "core/store/Objects.h"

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
    const QList<MaterialObject>& materials() const { return m_materials; }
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

    // Cloud load: the account's synchronised materials (with their groups), then its
    // task-group records; adds what this client does not hold yet.
    void loadLeanCloud();
    void loadTaskGroupObject(const QString& username);
    // Whether a cloud load is running (its overlay is up).
    bool cloudLoading() const { return m_cloudLoading; }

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

private:
    void initialLoad();
    bool readGroups();
    bool readShownGroup();
    bool readMaterials();
    // Reads the shown group's materials and redraws them.
    void reread();
    // Re-reads both lists after a cloud stage and redraws.
    void rereadAll();
    void endCloudLoad(const QString& failure);
    // One stage of the cloud load: with no failure and a database, stores the records
    // with `store` and returns true; otherwise ends the load with the message.
    bool storeCloudStage(const QString& failure,
                         const std::function<cloudImport::Outcome(Database&)>& store);
    void showGroupCount();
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
    QList<MaterialObject> m_materials;
    TaskObject m_ctObject1{FromRow{}};
    bool m_selectAll = false;
    bool m_loaded = false;
    bool m_cloudLoading = false;
};
