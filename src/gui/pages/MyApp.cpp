#include "gui/pages/MyApp.h"

#include <QTimer>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScroller>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "core/app/Global.h"
#include "core/download/download.h"
#include "gui/kit/GuiPort.h"
#include "gui/kit/LoadView.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/alert.h"
#include "gui/kit/ui.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/RegisterActivity.h"

namespace {

QPointer<MyApp>& theApp() {
    static QPointer<MyApp> app;
    return app;
}

// Lists, grids and scrolling pages follow a drag with any pointer, not only the
// wheel. Text fields keep their drag for selecting text.
class DragScrolling : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            QAbstractScrollArea* area = nullptr;
            if (auto* view = qobject_cast<QAbstractItemView*>(watched))
                area = view;
            else if (auto* scroll = qobject_cast<QScrollArea*>(watched))
                area = scroll;
            if (area && !area->property("vidrakeDrag").toBool()) {
                area->setProperty("vidrakeDrag", true);
                QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
            }
        } else if (event->type() == QEvent::ScrollPrepare) {
            // The scroller only starts when its area accepts this event.
            auto* viewport = qobject_cast<QWidget*>(watched);
            const auto* prepare = static_cast<QScrollPrepareEvent*>(event);
            if (viewport && keepsThePointer(viewport, prepare->startPos().toPoint())) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whether the widget under `pos` (or one of its parents inside `viewport`) handles
    // the left button itself: text fields and selectable labels select with a drag,
    // spin boxes and sliders drag their value, buttons and combo boxes react to the
    // press at once (a scroller would hold the press back until the release).
    static bool keepsThePointer(QWidget* viewport, QPoint pos) {
        for (QWidget* w = viewport->childAt(pos); w && w != viewport; w = w->parentWidget()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractButton*>(w) ||
                qobject_cast<QComboBox*>(w))
                return true;
            if (auto* label = qobject_cast<QLabel*>(w))
                if (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextEditable))
                    return true;
        }
        return false;
    }
};

}  // namespace

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
    theApp() = this;
    setWindowTitle(QStringLiteral("Vidrake解析"));
    resize(1100, 760);
    setMinimumSize(860, 600);
    ui::setRoot(this);
    if (qApp) qApp->installEventFilter(new DragScrolling(this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_home = new MyHomePage(m_stack);
    m_stack->addWidget(m_home);

    registerRoute(QStringLiteral("/loadview"), [] { return new LoadView(); });
    registerRoute(QStringLiteral("/loginActivity"), [] { return new LoginActivity(); });
    registerRoute(QStringLiteral("/registerActivity"), [] { return new RegisterActivity(); });

    // Dialogs and panels open in the modal layer; toasts and the mask stay above it.
    ModalLayer::install(this);
    Overlay::install(this);
    GuiPort::installForApp();
    LoginUtil::install(this);
    // The data start-up runs once the root exists; the window does not wait for it:
    // the database opens after the first paint, so a slow or locked file never keeps
    // the window from showing (nor later than a second, for a window not shown).
    global::initdata(false);
    installEventFilter(this);
    QTimer::singleShot(1000, this, &MyApp::startDatabase);
}

void MyApp::startDatabase() {
    if (m_databaseStarted) return;
    m_databaseStarted = true;
    removeEventFilter(this);
    global::initDataBase();
    // What a download that never ended left in the save folder goes now, not at the
    // next download into that folder; after the first paint, as the folder may hold
    // many files, and after the preferences (queued before), which name the folder.
    QTimer::singleShot(0, this, [] { download::removeLeftoversAtStart(); });
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Paint && !m_databaseStarted)
        QTimer::singleShot(0, this, &MyApp::startDatabase);
    return QWidget::eventFilter(watched, event);
}

void MyApp::closeEvent(QCloseEvent* event) {
    if (std::exchange(m_quitConfirmed, false) || !download::running()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_askingToQuit) return;  // the question is up already
    m_askingToQuit = true;
    QPointer<MyApp> self(this);
    alert::show_ok_canscl(QStringLiteral("提示"), QStringLiteral("正在下载,确定退出?"),
                          [self](bool quit) {
                              if (!self) return;
                              self->m_askingToQuit = false;
                              if (!quit) return;
                              download::stopRunning();
                              self->m_quitConfirmed = true;
                              self->close();
                          });
}

MyApp::~MyApp() {
    if (ui::root() == this) ui::setRoot(nullptr);
}

MyApp* MyApp::instance() {
    return theApp().data();
}

void MyApp::push(QWidget* page, int transitionMs, std::function<void()> onClosed) {
    m_closing.removeIf([](const Closing& c) { return c.page.isNull(); });
    if (onClosed) m_closing.append(Closing{page, std::move(onClosed)});
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    page->setFocus();
    if (transitionMs > 0) {
        // Slide in from the right edge.
        auto* slide = new QPropertyAnimation(page, "pos", page);
        slide->setDuration(transitionMs);
        slide->setStartValue(QPoint(m_stack->width(), 0));
        slide->setEndValue(QPoint(0, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void MyApp::pop() {
    if (m_stack->count() <= 1) return;
    closePage(m_stack->widget(m_stack->count() - 1));
}

void MyApp::closePage(QWidget* page) {
    const int index = page ? m_stack->indexOf(page) : -1;
    if (index < 1) return;
    m_stack->removeWidget(page);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    page->deleteLater();
    std::function<void()> onClosed;
    for (qsizetype i = 0; i < m_closing.size(); ++i) {
        if (m_closing[i].page == page) {
            onClosed = std::move(m_closing[i].onClosed);
            m_closing.removeAt(i);
            break;
        }
    }
    if (onClosed) onClosed();
}

QWidget* MyApp::topPage() const {
    return m_stack->currentWidget();
}

void MyApp::registerRoute(const QString& name, PageFactory factory) {
    m_routes.insert(name, std::move(factory));
}

bool MyApp::open(const QString& route, int transitionMs, std::function<void()> onClosed) {
    const auto it = m_routes.constFind(route);
    if (it == m_routes.constEnd()) return false;
    push((*it)(), transitionMs, std::move(onClosed));
    return true;
}
