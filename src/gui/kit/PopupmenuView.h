#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QMenu;
class QPushButton;

// A blue "详情" box, 100 wide; pressing it opens a menu with one entry per text (each
// 40 high, each followed by a divider), placed 100 units to the right of the box.
// Choosing an entry closes the menu and calls the callback with its text. The
// entries are written to the console log when the view is made.
class PopupmenuView : public QWidget {
    Q_OBJECT
public:
    PopupmenuView(const QStringList& entries, std::function<void(const QString&)> onChoose,
                  QWidget* parent = nullptr);
    QAbstractButton* button() const;
    QMenu* menu() const;  // the menu, built on press; null before the first press

    // Opens the menu of `entries` at a global position, as the box does. Choosing an
    // entry closes the menu and calls `onChoose` with its text. The menu deletes
    // itself once closed.
    static QMenu* popup(QWidget* parent, const QStringList& entries, const QPoint& globalPos,
                        std::function<void(const QString&)> onChoose);

private:
    void openMenu();

    QStringList entries_;
    std::function<void(const QString&)> onChoose_;
    QPushButton* button_ = nullptr;
    QPointer<QMenu> menu_;
};
