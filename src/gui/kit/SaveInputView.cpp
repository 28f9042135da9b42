/*
 * Lays out the folder field, its browse button and the refusal message in a two-column grid. The
 * view checks nothing itself: the dialog reads the folder through field(), and calls showError()
 * when it refuses it. The message then stays until the user edits the field.
 */
#include "gui/kit/SaveInputView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ui.h"

SaveInputView::SaveInputView(const QString& prefill, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto* label = new QLabel(QStringLiteral("选择下载视频和封面的保存目录"), this);
    label->setStyleSheet(QStringLiteral("color: #546E7A; font-size: 13px;"));
    // Spans both columns, so the text does not widen the field's column.
    grid->addWidget(label, 0, 0, 1, 2);
    m_field = new QLineEdit(prefill, this);
    m_field->setObjectName(QStringLiteral("folderField"));
    m_field->setPlaceholderText(QStringLiteral("选择默认下载目录"));
    m_field->setFixedWidth(600);
    m_field->setClearButtonEnabled(true);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 14px; padding: 6px 8px; border: 1px solid #CFD8DC;"
                       " border-radius: 4px; } QLineEdit:focus { border-color: %1; }")
            .arg(ui::accentName()));
    label->setBuddy(m_field);
    grid->addWidget(m_field, 1, 0);
    // Its press is connected by the dialog, which owns the folder picker.
    m_browse = new MaterialButtonEx(QStringLiteral("浏览"), {}, false, std::nullopt, this);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    grid->addWidget(m_browse, 1, 1, Qt::AlignVCenter);
    m_error = ui::plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 13px;"));
    // A hidden widget takes no room in the grid, so the view grows when the first error appears.
    m_error->hide();
    grid->addWidget(m_error, 2, 0, 1, 2);
    // textEdited reports the user's edits and not setText(), so a folder filled in by code leaves
    // a shown message in place.
    connect(m_field, &QLineEdit::textEdited, m_error, &QWidget::hide);
}

void SaveInputView::showError(const QString& text) {
    m_error->setText(text);
    m_error->show();
}
