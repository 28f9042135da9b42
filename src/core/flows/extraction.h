#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

// The logic of the extraction page: the task group new materials go into (it follows
// DataEvents: the current group changed, groups or materials deleted), the running
// request with its cancel, the material last extracted (re-read from the store, so a
// download's path shows) and the download of its video or cover. Notices and the mask
// go through UiPort; the group chooser and the download-or-open chooser are asked of
// the page by signals.
class Extraction : public QObject {
    Q_OBJECT
public:
    explicit Extraction(QObject* parent = nullptr);

    const TaskObject& taskObject() const { return m_taskObject; }
    const MaterialObject& materialObject() const { return m_materialObject; }
    // Whether a request runs (from "提取视频" to its end).
    bool busy() const { return m_busy; }

    // Extracts the first address in `text` into the current group ("提取视频").
    void getVideo(const QString& text);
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
    // Back to the empty rows of no material (the shown one was deleted).
    void clearMaterial();
    void fetchFailed(const QString& message);

    TaskObject m_taskObject;
    MaterialObject m_materialObject;
    bool m_busy = false;
};
