/*
 * Shows a material as three cells, for title, cover and video, and keeps them in step with the
 * store. The cells hold no data of their own choosing: showRows() fills them from m_rows, which
 * rowsOf() derives from m_material. After a download, upDatas() reads the material again and runs
 * that same path.
 */
#include "gui/dialogs/VideoRreslutView.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/download/browseFile.h"
#include "core/store/materials.h"
#include "gui/dialogs/downloadOrOpen.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/clipboard.h"

// The order is a contract: showRows() matches rows to the three cells by index, and the details
// dialog takes cell 2 as the video row.
QList<BasicClass> VideoRreslutView::rowsOf(const MaterialObject& m) {
    return {GetVideoCell::titleRow(m), GetVideoCell::coverRow(m), GetVideoCell::videoRow(m)};
}

VideoRreslutView::VideoRreslutView(const MaterialObject& material, std::function<void()> onClose,
                                   QWidget* parent)
    : QWidget(parent), m_material(material), m_rows(rowsOf(material)) {
    setObjectName(QStringLiteral("VideoRreslutView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TitleCloseView(QStringLiteral("详情"), std::move(onClose), this));
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int index = int(i);
        // The callbacks capture the index and not the row, so a click after upDatas() acts on the
        // rebuilt row and the current material.
        m_cells[i] = new GetVideoCell(
            QString(), QString(), QString(), [this, index] { onCopy(m_rows.at(index)); },
            [this, index] { onDownload(m_rows.at(index), m_material); }, this);
        layout->addWidget(m_cells[i]);
    }
    layout->addStretch(1);
    showRows();
}

void VideoRreslutView::showRows() {
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const BasicClass& row = m_rows.at(qsizetype(i));
        m_cells[i]->setRow(row);
    }
}

// The details view copies every value, the empty one included.
void VideoRreslutView::onCopy(const BasicClass& row) {
    clipboard::set(row.value);
}

// The callback runs after a new download, not when an existing file is opened. The view may be
// gone by then: the refresh is skipped, but the file is still shown.
void VideoRreslutView::onDownload(const BasicClass& row, const MaterialObject& material) {
    QPointer<VideoRreslutView> self(this);
    downloadOrOpen(row, material, [self](const QString& path) {
        if (self) self->upDatas();
        browseFile::browseFile(path);
    });
}

void VideoRreslutView::upDatas() {
    // Without a database, or when the key is no longer stored, the view keeps what it last showed.
    if (!global::db) return;
    const auto stored = materials::materialByKey(*global::db, m_material.key);
    if (!stored) return;
    m_material = *stored;
    m_rows = rowsOf(m_material);
    showRows();
}
