/*
 * Provides the feedback form and the modal dialog around it. submit() checks the text's length,
 * marks the form busy and passes text and account to Sessions. The reply clears the mark and, when
 * the feedback was delivered, emits sent, which the dialog has connected to accept(). That signal
 * is the form's only way to close the dialog, so the form itself needs no knowledge of it.
 */
#include "gui/dialogs/FeedBackDialog.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/flows/sessions.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"

namespace {
constexpr int kWidth = 500;
constexpr double kHeightShare = 0.6;
constexpr int kMinLines = 10;
constexpr int kMaxLines = 15;
constexpr int kFieldPadding = 8;
}  // namespace

FeedDialog::FeedDialog(QWidget* parent)
    : QWidget(parent), m_account(Sessions::instance().username()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 12, 6, 6);
    layout->setSpacing(12);

    auto* fieldBox = new QGridLayout();
    fieldBox->setContentsMargins(0, 0, 0, 0);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("feedbackField"));
    m_field->setPlaceholderText(QStringLiteral("输入您的使用意见或者bug,提交给我们!"));
    // Tab moves on to the clear button instead of typing a tab character, so the form can be
    // walked through by keyboard.
    m_field->setTabChangesFocus(true);
    // The first arg() fills every %1. The right padding of 34 keeps the text clear of the 28-wide
    // clear button that lies over that corner.
    m_field->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { font-size: 15px; color: #212121; background: white;"
            " border: 1px solid #CFD8DC; border-radius: 6px; padding: %1px 34px %1px %1px; }"
            "QPlainTextEdit:focus { border: 1px solid %2; }")
            .arg(kFieldPadding)
            .arg(ui::accentName()));
    // The widget's font may not show the style sheet's size yet, so the same 15 pixels are set on
    // a copy for measuring.
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(15);
    const int line = QFontMetrics(fieldFont).lineSpacing();
    // Padding and frame count twice, for top and bottom, plus 4 spare pixels. With a line spacing
    // of 20 and a frame of 1 this is 16 + 2 + 4 = 22, so the field may be 222 to 322 high.
    const int chrome = 2 * kFieldPadding + 2 * m_field->frameWidth() + 4;
    m_field->setMinimumHeight(kMinLines * line + chrome);
    m_field->setMaximumHeight(kMaxLines * line + chrome);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    fieldBox->addWidget(m_field, 0, 0);

    auto* clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setIcon(icons::close(QColor(0x78, 0x90, 0x9C), 18));
    clear->setIconSize(QSize(18, 18));
    clear->setFixedSize(28, 28);
    clear->setAutoRaise(true);
    clear->setToolTip(QStringLiteral("清空"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 14px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 18); }"));
    MaterialButtonEx::pressOnEnter(clear);
    connect(clear, &QToolButton::clicked, m_field, &QPlainTextEdit::clear);
    // Sharing the field's grid cell puts the button over its corner; being created after the
    // field, it is stacked above it.
    fieldBox->addWidget(clear, 0, 0, Qt::AlignRight | Qt::AlignTop);
    m_clear = clear;
    layout->addLayout(fieldBox, 1);

    m_submit = new MaterialButtonEx(
        QStringLiteral("提交"), [this] { submit(); }, false, std::nullopt, this);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    layout->addWidget(m_submit);

    setTabOrder(m_field, m_clear);
    setTabOrder(m_clear, m_submit);
    setFocusProxy(m_field);
}

void FeedDialog::submit() {
    if (m_busy) return;
    const QString text = m_field->toPlainText();
    // The text is not trimmed, so spaces and line breaks count: 15 units are refused, 16 pass.
    if (text.size() < kMinLength) {
        toast::show(QStringLiteral("字符数要大于16"));
        return;
    }
    m_busy = true;
    QPointer<FeedDialog> self(this);
    Sessions::instance().submitFeedback(text, m_account, [self](bool delivered) {
        // The form may have been destroyed with its dialog before the reply arrives; nothing is
        // left to update then.
        if (!self) return;
        // A failed feedback keeps the dialog with its text.
        self->m_busy = false;
        // The signal comes last because it closes the dialog, which deletes itself on closing.
        if (delivered) emit self->sent();
    });
}

FeedBackDialog::FeedBackDialog() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("feedBackDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    auto* title = TitleCloseView::rejecting(this, QStringLiteral("问题反馈"), this);
    m_close = title->closeButton();
    layout->addWidget(title);
    m_content = new FeedDialog(this);
    layout->addWidget(m_content, 1);
    connect(m_content, &FeedDialog::sent, this, &QDialog::accept);
}

QSize FeedBackDialog::sizeHint() const {
    return SystemUtil::boxSize(kWidth, kHeightShare);
}

FeedBackDialog* FeedBackDialog::show() {
    auto* dialog = new FeedBackDialog();
    dialog->open();
    dialog->m_content->field()->setFocus(Qt::OtherFocusReason);
    return dialog;
}
