/*
 * Builds three kinds of modal question on one AlertDialog, which supplies the look, the title, the
 * button row and the rule of a single answer. Each function fills the dialog from top to bottom,
 * connects its buttons, opens it and returns without waiting. An answer comes either from a
 * confirm handler, which must win claim() before it accepts, or from reject(), which claims for
 * itself and runs the hooks set by the function. Callbacks are copied before the dialog closes,
 * because closing leads to its deletion.
 */
#include "gui/kit/alert.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"

namespace alert {
namespace {

const QString kCancel = QStringLiteral("取消");
const QString kConfirm = QStringLiteral("确认");

// A modal question: a white panel in the root window's modal layer. It answers at
// most once; a rejection ("取消" or Escape) runs `beforeReject` before the dialog
// closes and `afterReject` after.
class AlertDialog : public ModalPanel {
public:
    explicit AlertDialog(const QString& title) {
        // The dialog deletes itself once closed, so a pointer returned by the functions below must
        // not be used after that.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        setMinimumWidth(380);
        // The button rules match the object names passed to addButton(), so a renamed button loses
        // its style. One arg() call fills every %1 with the accent colour.
        setStyleSheet(
            QStringLiteral(
                "QLabel { color: #212121; }"
                "QLineEdit { border: 1px solid #BDBDBD; border-radius: 4px; padding: 6px 8px; }"
                "QLineEdit:focus { border-color: %1; }"
                "QPushButton { min-width: 76px; padding: 7px 16px; border-radius: 4px; }"
                "QPushButton#cancelButton { background: white; color: #424242;"
                " border: 1px solid #BDBDBD; }"
                "QPushButton#cancelButton:hover { background: #F5F5F5; }"
                "QPushButton#confirmButton { background: %1; color: white; border: none; }"
                "QPushButton#confirmButton:hover { background: #1E88E5; }"
                "QPushButton#confirmButton:pressed { background: #1976D2; }"
                "QPushButton#cancelButton:focus { border: 2px solid %1; }"
                "QPushButton#confirmButton:focus { border: 2px solid #0D47A1; }")
                .arg(ui::accentName()));

        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(28, 22, 28, 20);
        layout_->setSpacing(16);
        auto* titleLabel = ui::plainLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        QFont f = titleLabel->font();
        f.setPixelSize(20);
        f.setBold(true);
        titleLabel->setFont(f);
        layout_->addWidget(titleLabel);
    }

    // Takes the single answer; false when the dialog has already answered.
    bool claim() { return !std::exchange(answered_, true); }

    void reject() override {
        // A second rejection, even one made from inside beforeReject, gets empty hooks and just
        // closes the dialog.
        const bool answers = claim();
        const auto before = answers ? beforeReject : std::function<void()>();
        // Copied now because afterReject runs after the closing, when the member should no longer
        // be relied on.
        const auto after = answers ? afterReject : std::function<void()>();
        if (before) before();
        QDialog::reject();
        if (after) after();
    }

    void addMessage(const QString& message, int pixelSize) {
        auto* label = ui::plainLabel(message, this);
        label->setObjectName(QStringLiteral("messageLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setMinimumWidth(320);
        QFont f = label->font();
        f.setPixelSize(pixelSize);
        label->setFont(f);
        layout_->addWidget(label);
    }

    QPushButton* addButton(const QString& objectName, const QString& text) {
        // The first button creates the row at the current end of the layout, so messages and
        // fields must be added before any button. The stretch pushes the buttons to the right, in
        // the order they are added.
        if (!buttons_) {
            buttons_ = new QHBoxLayout;
            buttons_->setSpacing(12);
            buttons_->addStretch(1);
            layout_->addSpacing(4);
            layout_->addLayout(buttons_);
        }
        auto* button = new QPushButton(text, this);
        button->setObjectName(objectName);
        // Push buttons in a QDialog are auto-default otherwise, and Enter in the input field could
        // press one in addition to sending returnPressed.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        buttons_->addWidget(button);
        return button;
    }

    QVBoxLayout* layout_;
    // Optional hooks for a rejection, set after construction and before the dialog opens.
    // show_input sets neither, so cancelling it reports nothing.
    std::function<void()> beforeReject;
    std::function<void()> afterReject;

private:
    QHBoxLayout* buttons_ = nullptr;
    bool answered_ = false;
};

}  // namespace

QDialog* show_input(const QString& title, const QString& label,
                    std::function<void(const QString&)> onConfirm) {
    auto* dialog = new AlertDialog(title);
    auto* fieldLabel = ui::plainLabel(label, dialog);
    fieldLabel->setObjectName(QStringLiteral("fieldLabel"));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("inputField"));
    field->setPlaceholderText(QStringLiteral("请输入"));
    field->setFixedWidth(400);
    fieldLabel->setBuddy(field);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(6);
    fieldBox->addWidget(fieldLabel);
    fieldBox->addWidget(field);
    dialog->layout_->addLayout(fieldBox);
    dialog->layout_->setAlignment(fieldBox, Qt::AlignHCenter);

    QPushButton* cancel = dialog->addButton(QStringLiteral("cancelButton"), kCancel);
    QPushButton* confirm = dialog->addButton(QStringLiteral("confirmButton"), kConfirm);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Shared by the confirm button and Enter in the field. Each connection holds its own copy of
    // the lambda, but claim() works on the dialog, so the text is handed over once.
    auto accept = [dialog, field, onConfirm = std::move(onConfirm)] {
        const QString text = field->text();
        // Checked before claim(): an empty field must leave the answer unused, or the dialog could
        // not be confirmed afterwards. Spaces are not trimmed, so a text of one space passes.
        if (text.isEmpty()) {
            toast::show(QStringLiteral("不能空!"));
            return;
        }
        if (!dialog->claim()) return;
        // The local copy stays valid even if the closing destroys the dialog, its connections and
        // this lambda with them. The text was read out early for the same reason.
        const auto callback = onConfirm;
        dialog->accept();
        if (callback) callback(text);
    };
    QObject::connect(confirm, &QPushButton::clicked, dialog, accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, accept);

    field->setFocus(Qt::OtherFocusReason);
    dialog->open();
    field->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QDialog* show_ok_canscl(const QString& title, const QString& message,
                        std::function<void(bool)> callback, Default focus) {
    auto* dialog = new AlertDialog(title);
    dialog->addMessage(message, 18);
    QPushButton* cancel = dialog->addButton(QStringLiteral("cancelButton"), kCancel);
    QPushButton* confirm = dialog->addButton(QStringLiteral("confirmButton"), kConfirm);
    // One button gets both Enter and the first focus. With Default::Cancel, pressing Enter at once
    // rejects the dialog and so answers false.
    QPushButton* first = focus == Default::Cancel ? cancel : confirm;
    first->setDefault(true);

    // "取消" and Escape answer false before the dialog closes.
    dialog->beforeReject = [callback] {
        if (callback) callback(false);
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, callback] {
        if (!dialog->claim()) return;
        const auto answer = callback;
        dialog->accept();
        if (answer) answer(true);
    });
    dialog->open();
    first->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QDialog* show_Tips(const QString& message, std::function<void()> callback) {
    auto* dialog = new AlertDialog(QStringLiteral("提示"));
    dialog->addMessage(message, 16);
    QPushButton* confirm = dialog->addButton(QStringLiteral("confirmButton"), kConfirm);
    confirm->setDefault(true);
    // The notice has a single answer: closing it any way (Escape too) acknowledges it.
    auto acknowledge = [dialog, callback] {
        if (!dialog->claim()) return;
        const auto answer = callback;
        dialog->accept();
        if (answer) answer();
    };
    QObject::connect(confirm, &QPushButton::clicked, dialog, acknowledge);
    // Escape reaches reject(), not the lambda above. Using afterReject rather than beforeReject
    // keeps the order of the button: first the dialog closes, then the callback runs.
    dialog->afterReject = callback;
    dialog->open();
    confirm->setFocus(Qt::OtherFocusReason);
    return dialog;
}

}  // namespace alert
