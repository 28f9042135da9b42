/*
 * Shows one labelled value with an action button and a copy button, and builds the row data for a
 * video's title, address and cover. The constructor and setRow both fill the widgets through
 * setContent, so a cell can be reused for another row. The action button's text follows from
 * whether the row's file is on disk at the moment the row is set.
 */
#include "gui/kit/GetVideoCell.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ui.h"

// The callbacks are handed to the buttons here and setRow does not replace them, so for a reused
// cell they must work for whatever row it shows at the time.
GetVideoCell::GetVideoCell(const QString& label, const QString& value, const QString& actionText,
                           std::function<void()> onCopy, std::function<void()> onAct,
                           QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("cellLabel"));
    m_label->setFixedWidth(84);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #263238;"));
    layout->addWidget(m_label, 0, Qt::AlignTop);

    // Three lines at most, with the stretch below giving the value all width the fixed label and
    // buttons leave.
    m_value = new ElidedLabel(3, this);
    m_value->setObjectName(QStringLiteral("cellValue"));
    m_value->setStyleSheet(QStringLiteral("font-size: 14px; color: #455A64;"));
    layout->addWidget(m_value, 1);

    m_act = new MaterialButtonEx(actionText, std::move(onAct), false, 32, this);
    m_act->setObjectName(QStringLiteral("actButton"));
    m_act->setFixedWidth(76);
    layout->addWidget(m_act, 0, Qt::AlignTop);
    m_copy = new MaterialButtonEx(QStringLiteral("复制"), std::move(onCopy), false, 32, this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setFixedWidth(76);
    layout->addWidget(m_copy, 0, Qt::AlignTop);

    setContent(label, value, actionText);
}

// The disk is checked only during this call. After a file is downloaded or removed, the row has to
// be set again for the button text to change.
void GetVideoCell::setRow(const BasicClass& row) {
    // The title row has nothing to download; its button only looks disabled.
    setContent(row.title, row.value, actionTextFor(row.path), row.kind == BasicClass::Kind::Title);
}

void GetVideoCell::setContent(const QString& label, const QString& value, const QString& actionText,
                              bool greyed) {
    m_label->setText(label);
    // ElidedLabel::setText sets a tooltip of its own, empty for short texts and limited for long
    // ones, so the full tooltip has to be set after it.
    m_value->setText(value);
    // At most three lines show; the whole value is in the tooltip.
    m_value->setToolTip(value.isEmpty() ? QString() : ui::plainToolTip(value));
    m_act->setText(actionText);
    // Set on every call, so a cell that showed a title before does not stay grey for its next row.
    m_act->setGreyed(greyed);
}

QString GetVideoCell::label() const {
    return m_label->text();
}
QString GetVideoCell::value() const {
    // The full text as set, not the lines cut for display.
    return m_value->text();
}

QString GetVideoCell::actionTextFor(const QString& path) {
    // The empty path is ruled out first. A path to an existing file gives "打开"; a missing file or
    // a directory gives "下载".
    return !path.isEmpty() && QFileInfo(path).isFile() ? QStringLiteral("打开")
                                                       : QStringLiteral("下载");
}

// Sets no path, as a title has no file; setRow recognises the kind and greys the action button.
BasicClass GetVideoCell::titleRow(const MaterialObject& m) {
    BasicClass row;
    row.kind = BasicClass::Kind::Title;
    row.title = QStringLiteral("视频标题:");
    row.value = m.name;
    return row;
}

BasicClass GetVideoCell::videoRow(const MaterialObject& m) {
    BasicClass row;
    row.kind = BasicClass::Kind::Video;
    row.title = QStringLiteral("视频地址:");
    // The value shown is the remote address, while the path only decides between opening and
    // downloading. The cover row pairs its image address and image path the same way, and mixing
    // the pairs would make the button describe the wrong file.
    row.value = m.url;
    row.path = m.path;
    return row;
}

BasicClass GetVideoCell::coverRow(const MaterialObject& m) {
    BasicClass row;
    row.kind = BasicClass::Kind::Cover;
    row.title = QStringLiteral("视频封面:");
    row.value = m.imageUrl;
    row.path = m.imagePath;
    return row;
}
