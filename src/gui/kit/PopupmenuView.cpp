/*
 * Offers a list of texts as a menu, either from a button that a view carries or directly at a
 * given position through the static popup(). Both ways share buildMenu(), which ties each text to
 * an action and passes the chosen one to the callback. They differ in lifetime: a menu from
 * popup() deletes itself on closing, while the view keeps its own until the next press.
 */
#include "gui/kit/PopupmenuView.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/kit/ui.h"

namespace {
constexpr int kBoxWidth = 100;
constexpr int kMenuOffset = 100;

// A menu reads "&" as a shortcut marker; double it so entries show as given.
QString escapedForAction(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
}  // namespace

PopupmenuView::PopupmenuView(const QStringList& entries,
                             std::function<void(const QString&)> onChoose, QWidget* parent)
    : QWidget(parent), entries_(entries), onChoose_(std::move(onChoose)) {
    qInfo().noquote()
        << QStringLiteral("PopupmenuView entries: [%1]").arg(entries_.join(QStringLiteral(", ")));

    setFixedWidth(kBoxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QColor blue = ui::accent();
    button_ = new QPushButton(QStringLiteral("详情"), this);
    button_->setObjectName(QStringLiteral("detailButton"));
    button_->setFixedWidth(kBoxWidth);
    button_->setMinimumHeight(36);
    button_->setCursor(Qt::PointingHandCursor);
    // Keeps Enter in a surrounding dialog from pressing this button.
    button_->setAutoDefault(false);
    // darker(106) divides the brightness by 1.06 and darker(115) by 1.15, so a press shows more
    // strongly than hovering.
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none;"
                       " border-radius: 4px; font-size: 18px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(blue.name(), blue.darker(106).name(), blue.darker(115).name()));
    layout->addWidget(button_);

    connect(button_, &QPushButton::clicked, this, &PopupmenuView::openMenu);
}

QAbstractButton* PopupmenuView::button() const {
    return button_;
}

QMenu* PopupmenuView::menu() const {
    return menu_.data();
}

namespace {
QMenu* buildMenu(QWidget* parent, const QStringList& entries,
                 std::function<void(const QString&)> onChoose) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("popupMenu"));
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: #FFFFFF; border: 1px solid #DDDDDD; padding: 4px 0; min-width: 140px; "
        "}"
        "QMenu::item { height: 40px; padding: 0 28px; color: #212121; font-size: 16px; }"
        "QMenu::item:selected { background: #EEEEEE; }"
        "QMenu::separator { height: 1px; background: #E0E0E0; margin: 0; }"));
    // Qt drops a trailing divider unless told otherwise; the last entry has one too.
    menu->setSeparatorsCollapsible(false);
    for (const QString& entry : entries) {
        QAction* action = menu->addAction(escapedForAction(entry));
        // The action keeps the text as given, because its label has doubled markers: "A&B" is
        // stored in the label as "A&&B", yet the callback receives "A&B".
        action->setData(entry);
        menu->addSeparator();
    }
    // QMenu hides itself before it reports the triggered action.
    QObject::connect(menu, &QMenu::triggered, menu,
                     [onChoose = std::move(onChoose)](QAction* action) {
                         if (onChoose) onChoose(action->data().toString());
                     });
    return menu;
}
}  // namespace

QMenu* PopupmenuView::popup(QWidget* parent, const QStringList& entries, const QPoint& globalPos,
                            std::function<void(const QString&)> onChoose) {
    QMenu* menu = buildMenu(parent, entries, std::move(onChoose));
    // popup() does not wait for a choice, so the returned pointer is valid only until the menu
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    return menu;
}

void PopupmenuView::openMenu() {
    // The previous menu, kept after closing so that menu() can return it, goes now. Deletion is
    // deferred in case it still has events to finish.
    if (menu_) menu_->deleteLater();
    // Capturing `this` is sound because the menu is a child of the view and is destroyed with it.
    QMenu* menu = buildMenu(this, entries_, [this](const QString& entry) {
        if (onChoose_) onChoose_(entry);
    });
    menu_ = menu;
    // The offset equals the width of the box, so the menu opens flush with its right edge, level
    // with its top.
    menu->popup(mapToGlobal(QPoint(kMenuOffset, 0)));
}
