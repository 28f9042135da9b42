/*
 * A line edit whose echo mode is its only record of whether the text is hidden; the context menu
 * and the key handling consult it through isHidden() each time. Pressing the eye changes nothing
 * here but emits toggleRequested(), and the field switches when its owner answers with
 * setHidden().
 */
#include "gui/kit/PasswordField.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "gui/kit/icons.h"

namespace {

constexpr int kEyeSize = 20;
const QColor kEyeColour(0x75, 0x75, 0x75);

bool copiesOrCuts(QKeyEvent* key) {
    return key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut);
}

}  // namespace

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent) {
    eye_ = addAction(icons::eye(kEyeColour, kEyeSize, true), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("eyeAction"));
    connect(eye_, &QAction::triggered, this, &PasswordField::toggleRequested);
    // Comes last because setHidden() uses eye_; it brings echo mode, icon and tooltip into step.
    setHidden(true);
}

void PasswordField::setHidden(bool hidden) {
    setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setIcon(icons::eye(kEyeColour, kEyeSize, hidden));
    // The tooltip names what a press would do, not the present state.
    eye_->setToolTip(hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

QMenu* PasswordField::createContextMenu() {
    if (!isHidden()) return createStandardContextMenu();
    // Qt's own wording (translated), without the entries that would reveal the text.
    auto* menu = new QMenu(this);
    // The tab makes QMenu show the key in its shortcut column; the lookup uses QLineEdit's own
    // translations.
    const auto entry = [](const char* text, QKeySequence::StandardKey key) {
        return QLineEdit::tr(text) + QLatin1Char('\t') +
               QKeySequence(key).toString(QKeySequence::NativeText);
    };
    QAction* paste = menu->addAction(entry("&Paste", QKeySequence::Paste));
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    // Clipboard and read-only state are read once, as the menu is built.
    paste->setEnabled(!isReadOnly() && clip && clip->hasText() && !clip->text().isEmpty());
    connect(paste, &QAction::triggered, this, &QLineEdit::paste);
    QAction* all = menu->addAction(entry("Select All", QKeySequence::SelectAll));
    all->setEnabled(!text().isEmpty() && selectedText() != text());
    connect(all, &QAction::triggered, this, &QLineEdit::selectAll);
    return menu;
}

void PasswordField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PasswordField::keyPressEvent(QKeyEvent* event) {
    // Qt's cut of a hidden text would delete it without copying: neither happens.
    if (isHidden() && copiesOrCuts(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool PasswordField::event(QEvent* event) {
    // Claims the copy and cut keys too, so no shortcut of the window takes them.
    if (event->type() == QEvent::ShortcutOverride && isHidden() &&
        copiesOrCuts(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}
