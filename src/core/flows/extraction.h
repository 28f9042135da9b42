#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

// The logic of the extraction page: the task group new materials go into (it follows
// DataEvents: the current group changed, groups or materials deleted), the running
// request with its cancel, the batch of several links extracted one after another,
// the material last extracted (re-read from the store, so a download's path shows),
// the download and copy of its video or cover, and the share link the page may offer
// from the clipboard. Notices and the mask go through UiPort; the group chooser and
// the download-or-open chooser are asked of the page by signals.
class Extraction : public QObject {
    Q_OBJECT
public:
    explicit Extraction(QObject* parent = nullptr);
    ~Extraction() override;

    // The notice of an extraction whose link the current group already holds (the
    // material is stored all the same).
    static const QString kAlreadyInGroup;

    // A link of a batch that was not stored, and why.
    struct BatchFailure {
        QString link;
        QString reason;
    };
    // How a batch ended.
    struct BatchSummary {
        int total = 0;                 // links in the batch
        int succeeded = 0;             // stored (those already in the group included)
        QList<BatchFailure> failures;  // in the order they were tried
        QStringList alreadyInGroup;    // stored, though the group held them already
        int notExtracted = 0;          // left when the batch was stopped (the running one too)
        bool stopped = false;
    };

    // The extract button's text for a share field holding `text`: "提取视频", or
    // "提取全部 (N)" when it holds N > 1 links.
    static QString extractLabel(QStringView text);
    // The progress of a batch: "正在提取 3/12".
    static QString progressText(int current, int total);
    // The outcome of a batch: "成功 10 个,失败 2 个".
    static QString summaryText(const BatchSummary& summary);

    const TaskObject& taskObject() const { return m_taskObject; }
    const MaterialObject& materialObject() const { return m_materialObject; }
    // Whether an extraction runs (from "提取视频" or "提取全部" to its end).
    bool busy() const { return m_busy; }
    // Whether a batch runs.
    bool batchRunning() const { return m_batch != nullptr; }

    // Extracts `text` into the current group: its one link as "提取视频" does, or, when
    // it holds several (StringUtil::allUrls), each of them one after another, each
    // stored and synced as a single extraction is (batchStarted, batchProgress,
    // batchFinished).
    void getVideo(const QString& text);
    // Stops the running batch: its running request is cancelled (it stores nothing)
    // and no further one starts. Nothing without a batch.
    void stopBatch();

    // The link the page offers from a clipboard holding `clipboardText` while the
    // share field holds `fieldText`, or nothing: the preference is off (or not read
    // yet), the clipboard holds no link, the field holds it, the current group holds
    // it already, it was offered and then dismissed or used, it was left on the
    // clipboard inside the application (windowLeft), or an extraction runs.
    std::optional<QString> clipboardOffer(const QString& clipboardText, const QString& fieldText);
    // Never offers `link` again in this run (its offer was dismissed or used).
    void dropOffer(const QString& link);
    // The window was left while the clipboard held `clipboardText`: a link copied
    // inside the application (a video address from "复制") is no share link from
    // elsewhere, and is not offered when the window becomes active again. The link on
    // offer stays on offer.
    void windowLeft(const QString& clipboardText);

    // "复制" of the video row: puts the shown material's video address on the
    // clipboard, extracted again first when it has expired or is about to
    // (freshAddress). Nothing for a material without one.
    void copyVideo();
    // Asks the user to choose the current task group (groupChoiceWanted).
    void selectTask();
    // Reloads the current task group from the database.
    void setTaskObject();
    // Re-reads the shown material from the database (a download may have stored a
    // path; a clearing may have removed it).
    void refresh();
    // The download button of the video or cover row: opens the file's folder, or
    // downloads it. Nothing for a material that is gone.
    void download(BasicClass::Kind kind);

    using Choice = std::function<void(int index)>;
    using Downloaded = std::function<void(const QString& path)>;

signals:
    // A batch of `total` links started.
    void batchStarted(int total);
    // The batch started its `current`-th link (from 1) of `total`.
    void batchProgress(int current, int total);
    // The batch ended (all links tried, or stopped).
    void batchFinished(const Extraction::BatchSummary& summary);
    // The save group (its name) changed.
    void taskObjectChanged();
    // The shown material changed (or was re-read).
    void materialChanged();
    // A material was extracted and stored: the page shows it.
    void extracted();
    // Let the user choose one of `names`, opening with `current` ticked; answer with the
    // chosen index.
    void groupChoiceWanted(const QStringList& names, int current, Extraction::Choice chosen);
    // Open the folder of the row's file, or download it (see downloadOrOpen); run
    // `downloaded` after a download.
    void downloadOrOpenWanted(const BasicClass& row, const MaterialObject& material,
                              Extraction::Downloaded downloaded);

private:
    struct Batch;

    // Back to the empty rows of no material (the shown one was deleted).
    void clearMaterial();
    void fetchFailed(const QString& message);
    // The group an extraction stores into, made the held one; nothing (and the failure
    // said) when the database or a current group is missing.
    bool takeCurrentGroup();
    // Whether the group `taskKey` holds a material extracted from `link` already.
    static bool inGroup(const QString& taskKey, const QString& link);
    void startBatch(const QStringList& links);
    void nextInBatch();
    void finishBatch();

    TaskObject m_taskObject;
    MaterialObject m_materialObject;
    bool m_busy = false;
    std::unique_ptr<Batch> m_batch;
    // Links never offered again in this run.
    QSet<QString> m_offersDone;
    // The link on offer now.
    QString m_offered;
};
