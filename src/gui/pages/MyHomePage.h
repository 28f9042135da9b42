#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The home window: a header with the four tabs and the clear-data and settings
// buttons, the page of the chosen tab, and the status bar at the bottom.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 60;
    static constexpr int kStatusBarHeight = 30;
    static constexpr int kFloatingButtonSize = 56;
    static constexpr int kFloatingButtonMargin = 12;

    explicit MyHomePage(QWidget* parent = nullptr);
    ~MyHomePage() override;

    // The three entries of the clear-data menu: the text shown and the value handed on.
    static const std::array<std::pair<const char*, const char*>, 3>& deleteMenuEntries();

    void setbottomStatusBar(const QString& text);
    QString statusText() const;

    QTabBar* tabBar() const { return m_tabs; }
    QToolButton* deleteMenuButton() const { return m_deleteButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }
    QToolButton* floatingButton() const { return m_plusButton; }
    QStackedWidget* pageArea() const { return m_pages; }
    // The page of a tab, or null while it has not been shown yet.
    QWidget* page(int index) const;

    // Self-test of the cloud text wrapping; logs "最终结果:" and the round trip.
    static void test();

signals:
    // A clear-data menu entry was chosen; carries its value.
    void deleteRequested(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTab(int index);
    void onTabTapped(int index);
    void onMenu_delete(const QString& value);
    void placeFloatingButton();

    QTabBar* m_tabs = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QToolButton* m_plusButton = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_status = nullptr;
    std::array<QWidget*, 4> m_created{};
};
