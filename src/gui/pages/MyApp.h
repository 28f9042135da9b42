#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;
class MyHomePage;

// The application root window: hosts the home window, the pages opened over it,
// and the overlay layer for toasts and loading masks. Starts the data start-up once
// it is built.
class MyApp : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*()>;

    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    MyHomePage* home() const { return m_home; }

    // Opens a page over the home window; with a transition it slides in over
    // `transitionMs`. The page is deleted when it is closed with pop() or closePage();
    // `onClosed` runs then, once the page is off the stack (not when the root itself
    // goes away).
    void push(QWidget* page, int transitionMs = 0, std::function<void()> onClosed = {});
    // Closes the page on top (nothing when only the home window is shown).
    void pop();
    // Closes `page` wherever it lies among the opened pages (nothing for the home
    // window or a page that is not open).
    void closePage(QWidget* page);
    QWidget* topPage() const;

    // The named routes ("/loadview", ...); open() pushes the page a route makes and
    // returns false for an unknown route (`onClosed` then never runs).
    void registerRoute(const QString& name, PageFactory factory);
    bool open(const QString& route, int transitionMs = 0, std::function<void()> onClosed = {});
    QStringList routes() const { return m_routes.keys(); }

    static MyApp* instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // While a download runs, closing asks "正在下载,确定退出?" first; on yes the download
    // is stopped and its partial file removed before the window closes.
    void closeEvent(QCloseEvent* event) override;

private:
    void startDatabase();
    bool m_databaseStarted = false;
    bool m_askingToQuit = false;
    bool m_quitConfirmed = false;

    QStackedWidget* m_stack = nullptr;
    MyHomePage* m_home = nullptr;
    QHash<QString, PageFactory> m_routes;
    struct Closing {
        QPointer<QWidget> page;
        std::function<void()> onClosed;
    };
    QList<Closing> m_closing;  // what runs when each opened page closes
};
