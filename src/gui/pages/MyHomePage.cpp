/*
 * Builds the home window and keeps its parts in step. The constructor lays out the header, the
 * page stack and the status row, adds the floating button outside any layout, and wires the
 * signals. A change of tab runs showTab(), which makes the page on first use, brings it to the
 * front and places the floating button again; a click on a tab goes separately to onTabTapped(),
 * which nudges a page that already exists. The window registers itself as the main handle and as
 * the sink for status messages, and its destructor takes the sink back.
 */
#include "gui/pages/MyHomePage.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/cloud/uploads.h"
#include "core/flows/clearing.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"
#include "gui/pages/AboutActivity.h"
#include "gui/pages/ClientActivity.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/SettingActivity.h"
#include "gui/pages/TaskActivity.h"
#include "gui/pages/TaskActivityBase.h"
#include "gui/pages/handles.h"

namespace {

// The position in this list is the tab index that showTab() and onTabTapped() test by number, so
// moving a name means changing both. m_created in the header has four slots to match; showTab()
// ignores an index beyond them.
const QStringList kTabNames{QStringLiteral("视频解析"), QStringLiteral("任务组"),
                            QStringLiteral("客户端"), QStringLiteral("个人中心")};

// The header's icon buttons. They take the focus only from the keyboard, so the
// ring of ":focus" marks exactly that.
QToolButton* headerButton(const QIcon& icon, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(icon);
    b->setIconSize(QSize(26, 26));
    b->setFixedSize(40, 40);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    // A button with a menu would draw a small arrow; the last rule removes it, so the clear-data
    // button looks like the settings button beside it.
    b->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 8px; background: transparent; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 15); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 30); }"
                       "QToolButton:focus { border: 2px solid %1; }"
                       "QToolButton::menu-indicator { image: none; }")
            .arg(ui::accent().darker(160).name()));
    MaterialButtonEx::pressOnEnter(b);
    return b;
}

}  // namespace

// The first text of a pair is what the menu shows, the second is what onMenu_delete() receives, so
// the wording of an entry can change without touching its value. The array is built on the first
// call and lives until the program ends, so the returned reference stays valid. The texts are
// UTF-8 bytes and have to go through QString::fromUtf8().
const std::array<std::pair<const char*, const char*>, 3>& MyHomePage::deleteMenuEntries() {
    static const std::array<std::pair<const char*, const char*>, 3> entries{{
        {"清除所有本地数据,包含下载过的视频", "清除所有数据"},
        {"仅清除本地下载过的视频", "仅清除下载过的视频"},
        {"清除云端同步历史数据", "清除云端同步历史记录"},
    }};
    return entries;
}

// The order matters in two places. The tabs are added before currentChanged is connected, because
// adding the first one already selects it and would call showTab() while m_pages is still null.
// For the same reason the first page has to be shown by hand at the very end, when the page stack
// and the floating button that showTab() works with both exist.
MyHomePage::MyHomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MyHomePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: the tabs, and the two action buttons at the right end.
    auto* header = new QWidget(this);
    // The margins of 10 above and below leave 60 - 20 = 40 pixels, the height of the tab bar and
    // of the two buttons.
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 10, 16, 10);
    headerLayout->setSpacing(0);
    m_tabs = new QTabBar(header);
    m_tabs->setObjectName(QStringLiteral("homeTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // Four tabs of 125 pixels, the width set in the style sheet below, fill exactly 500. Another
    // tab or a wider one needs this number changed too.
    m_tabs->setFixedSize(500, 40);
    m_tabs->setCursor(Qt::PointingHandCursor);
    m_tabs->setStyleSheet(
        QStringLiteral(
            "QTabBar::tab { width: 125px; height: 40px; margin: 0; padding: 0; border: none;"
            " background: transparent; color: #546E7A; font-size: 15px; }"
            "QTabBar::tab:selected { color: %1; font-size: 18px; font-weight: bold;"
            " background: %2; border-radius: 10px; }"
            "QTabBar::tab:hover:!selected { color: #263238; }")
            .arg(ui::accentName(), ui::accentRgba(0.13)));
    for (const QString& name : kTabNames) m_tabs->addTab(name);
    headerLayout->addWidget(m_tabs);
    headerLayout->addStretch(1);

    m_deleteButton = headerButton(icons::bin(), QStringLiteral("清除数据"), header);
    // The button has no action of its own: a click opens the menu at once.
    m_deleteButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_deleteButton);
    for (const auto& [text, value] : deleteMenuEntries()) {
        // The lambda keeps its own copy of the value, since it runs long after this loop has
        // ended.
        const QString handed = QString::fromUtf8(value);
        menu->addAction(QString::fromUtf8(text), this, [this, handed] { onMenu_delete(handed); });
    }
    m_deleteButton->setMenu(menu);
    headerLayout->addWidget(m_deleteButton);
    headerLayout->addSpacing(10);
    m_settingsButton = headerButton(icons::cog(), QStringLiteral("设置"), header);
    headerLayout->addWidget(m_settingsButton);
    layout->addWidget(header);

    layout->addSpacing(10);

    // The page area changes only through the tabs.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pageArea"));
    layout->addWidget(m_pages, 1);

    // Status bar: a thin line, then the text.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #DADFE3;"));
    layout->addWidget(line);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusBar"));
    // The line above takes one pixel, so line and text together come to kStatusBarHeight: 1 + 29 =
    // 30.
    m_status->setFixedHeight(kStatusBarHeight - 1);
    m_status->setContentsMargins(12, 0, 12, 0);
    m_status->setStyleSheet(QStringLiteral("font-size: 13px; color: #37474F;"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Messages quote names and paths: shown as written, and a long one is cut at the
    // window's edge instead of widening the window.
    ui::setPlainText(m_status, QString());
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // On the status text's right, as long as there are any: the uploads still waiting
    // for the cloud (uploads, the outbox).
    auto* statusRow = new QHBoxLayout();
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(0);
    statusRow->addWidget(m_status, 1);
    auto* pending = new QLabel(this);
    pending->setObjectName(QStringLiteral("cloudPendingLabel"));
    pending->setFixedHeight(kStatusBarHeight - 1);
    pending->setContentsMargins(12, 0, 12, 0);
    pending->setStyleSheet(QStringLiteral("font-size: 13px; color: #B23C17;"));
    // Reads the count afresh at each call. An empty text hides the label, which leaves the whole
    // row to the status text.
    const auto showPending = [pending] {
        const QString text = uploads::pendingText(uploads::pendingCount());
        ui::setPlainText(pending, text);
        pending->setVisible(!text.isEmpty());
    };
    // The signal reports changes only, so the count at start-up has to be shown by this direct
    // call. The label is the context of the connection below, which therefore ends with the label.
    showPending();
    connect(&uploads::Notifier::instance(), &uploads::Notifier::pendingChanged, pending,
            showPending);
    statusRow->addWidget(pending);
    layout->addLayout(statusRow);
    uploads::retryOnceReady(pending);

    m_plusButton = new QToolButton(this);
    m_plusButton->setObjectName(QStringLiteral("incrementButton"));
    m_plusButton->setToolTip(QStringLiteral("Increment"));
    m_plusButton->setIcon(icons::plus());
    m_plusButton->setIconSize(QSize(24, 24));
    // A square of 56 with the corner radius of 28 set below gives a circle; a new
    // kFloatingButtonSize needs a new radius as well.
    m_plusButton->setFixedSize(kFloatingButtonSize, kFloatingButtonSize);
    m_plusButton->setCursor(Qt::PointingHandCursor);
    m_plusButton->setFocusPolicy(Qt::TabFocus);
    m_plusButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; }"
                       "QToolButton:hover { background: #1E88E5; }"
                       "QToolButton:pressed { background: #1976D2; }"
                       "QToolButton:focus { border: 3px solid %2; }")
            .arg(ui::accentName(), ui::accent().darker(200).name()));
    MaterialButtonEx::pressOnEnter(m_plusButton);
    connect(m_plusButton, &QToolButton::clicked, this, [] { test(); });

    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        MyApp* app = MyApp::instance();
        if (!app) return;
        auto* settings = new SettingActivity();
        // The button takes the focus only from the keyboard; a keyboard user comes
        // back to it when the page closes.
        if (m_settingsButton->hasFocus()) {
            // The page's destroyed signal marks its closing. The guarded pointer covers a home
            // window being torn down, when its child buttons can go before its connections do, and
            // isVisible() keeps the focus off a button that is not on screen.
            QPointer<QToolButton> button(m_settingsButton);
            connect(settings, &QObject::destroyed, this, [button] {
                if (button && button->isVisible()) button->setFocus(Qt::TabFocusReason);
            });
        }
        app->push(settings, ui::kPageTransitionMs);
    });
    // currentChanged comes only when the selection really changes, while tabBarClicked also comes
    // for a click on the tab already open. That is why there are two slots: one switches pages,
    // the other lets a repeated click reach the page.
    connect(m_tabs, &QTabBar::currentChanged, this, &MyHomePage::showTab);
    connect(m_tabs, &QTabBar::tabBarClicked, this, &MyHomePage::onTabTapped);

    setTabOrder(m_tabs, m_deleteButton);
    setTabOrder(m_deleteButton, m_settingsButton);

    handles::controllerKey_main = this;
    // The sink captures this window, so it must not outlive it; the destructor clears it.
    global::setStatusBarSink([this](const QString& text) { setbottomStatusBar(text); });
    showTab(0);
}

// Without this, a status message sent after the window is gone would call into a deleted object.
MyHomePage::~MyHomePage() {
    global::setStatusBarSink(nullptr);
}

void MyHomePage::setbottomStatusBar(const QString& text) {
    ui::setPlainText(m_status, text);
}

QString MyHomePage::statusText() const {
    return m_status->text();
}

// Gives null both for an index outside 0 to 3 and for a tab whose page has not been made.
QWidget* MyHomePage::page(int index) const {
    return index >= 0 && index < int(m_created.size()) ? m_created[size_t(index)] : nullptr;
}

void MyHomePage::showTab(int index) {
    if (index < 0 || index >= int(m_created.size())) return;
    // A reference to the slot, not a copy of the pointer: the assignments below store the new page
    // in m_created, and the next visit finds it there.
    QWidget*& page = m_created[size_t(index)];
    if (!page) {
        // Pages are made the first time their tab is shown, then kept.
        if (index == 0) {
            auto* extraction = new GetVideoActivity(m_pages);
            handles::controllerKey_getVideoActivity = extraction;
            // Whether this page leaves the button's corner free can change with its content, so
            // the strip is worked out again then and not only on a resize.
            connect(extraction, &GetVideoActivity::contentChanged, this,
                    &MyHomePage::placeFloatingButton);
            page = extraction;
        } else if (index == 1) {
            page = new TaskActivity(m_pages);
        } else if (index == 2) {
            page = new ClientActivity(m_pages);
        } else {
            page = new AboutActivity(m_pages);
        }
        // Gives tabPage0 to tabPage3, following the tab index.
        page->setObjectName(QStringLiteral("tabPage%1").arg(index));
        m_pages->addWidget(page);
    }
    m_pages->setCurrentWidget(page);
    placeFloatingButton();
}

// The index is -1 for a click beside the tabs, which matches neither branch. The null tests cover
// a page that does not exist yet, as on the first click on its tab.
void MyHomePage::onTabTapped(int index) {
    if (index == 0) {
        if (auto* extraction = handles::controllerKey_getVideoActivity.data())
            extraction->upDatas();
    } else if (index == 1) {
        if (auto* tasks = handles::controllerKey_taskActivity.data()) tasks->upDatas_listview();
    }
}

// The signal goes out first, so directly connected slots have run before the clearing is asked
// for.
void MyHomePage::onMenu_delete(const QString& value) {
    emit deleteRequested(value);
    clearing::onMenu_delete(value);
}

// The "ä" takes two bytes in UTF-8, so a round trip that damages text outside ASCII shows up in
// the log. Nothing is compared here; the result has to be read.
void MyHomePage::test() {
    const QString sample = QStringLiteral("Kuidas läheb");
    qInfo().noquote() << QStringLiteral("最终结果:") +
                             global::decode_base64(global::encode_base64(sample));
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button is in no layout and would otherwise stay where it was while the page area changes
    // beneath it.
    placeFloatingButton();
}

void MyHomePage::placeFloatingButton() {
    // The floating button has a strip of its own at the bottom of the page area, so
    // it never covers a page's content, at any window size or scroll position. Set
    // here, not once: a frame drops its margins when its style changes while it is
    // still smaller than them. A page that leaves the button's corner free at this
    // size (it needs no scrolling there) gets the strip back.
    const int strip = kFloatingButtonSize + 2 * kFloatingButtonMargin;
    // On the other tabs the cast gives null, so they keep the full strip of 56 + 2 * 12 = 80
    // pixels.
    const auto* extraction = qobject_cast<const GetVideoActivity*>(m_pages->currentWidget());
    const bool cornerFree = extraction && extraction->leavesCornerFree(m_pages->size(), strip);
    m_pages->setContentsMargins(0, 0, 0, cornerFree ? 0 : strip);
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. With an area from x =
    // 0 and 800 wide, right() is 799 and the button moves to 800 - 56 - 12 = 732, which leaves 12
    // pixels free on its right. The area and the button share this window as parent, so no
    // coordinates need mapping.
    const QRect area = m_pages->geometry();
    m_plusButton->move(area.right() + 1 - m_plusButton->width() - kFloatingButtonMargin,
                       area.bottom() + 1 - m_plusButton->height() - kFloatingButtonMargin);
    m_plusButton->raise();
}
