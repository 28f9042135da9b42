/*
 * Builds one scrolling page that turns pasted share text into title, video and cover rows, leaving
 * the work to an Extraction object, m_flow. Text goes in through getVideo and results come back as
 * signals: materialChanged refills m_rows and the cells, while the batch signals swap the extract
 * button for a progress panel and then show a summary. Separately, checkClipboard runs on
 * activation to ask the flow for a link to offer, and pasteAndExtract feeds that text into the
 * same getVideo. Panels come and go, so the code also passes the keyboard focus on. Construction
 * order matters, since later parts read earlier ones.
 */
#include "gui/pages/GetVideoActivity.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/app/LoopUtil.h"
#include "core/flows/extraction.h"
#include "core/flows/sessions.h"
#include "core/parse/StringUtil.h"
#include "gui/dialogs/downloadOrOpen.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/check.h"
#include "gui/kit/clipboard.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"
#include "gui/pages/MyApp.h"

const QString GetVideoActivity::kLoginPrompt = QStringLiteral("登录/注册(登录账号可以保存云端)");

namespace {

constexpr int kNameWidth = 480;  // a longer account name is cut in the middle
// The constructor lays the column out with this margin and kColumnWidth, and leavesCornerFree
// recomputes the column's right edge from the same two values. A layout change that bypasses them
// makes that calculation wrong.
constexpr int kSideMargin = 24;
constexpr int kColumnWidth = 880;
constexpr int kSummaryMaxHeight = 200;  // a longer list of failures scrolls

// A small round "×" that shows its focus as a ring in the accent colour.
QToolButton* crossButton(const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("×"));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    // The border radius of 13 in the style sheet below is half of this size, which is what makes
    // the focus ring a circle; change the two together.
    button->setFixedSize(26, 26);
    button->setStyleSheet(
        QStringLiteral(
            "QToolButton { font-size: 18px; color: #78909C; border: none; border-radius: 13px; }"
            "QToolButton:hover { color: #263238; }"
            "QToolButton:focus { color: #263238; border: 2px solid %1; background: %2; }")
            .arg(ui::accentName(), ui::accentRgba(0.12)));
    MaterialButtonEx::pressOnEnter(button);
    return button;
}

QString clipboardText() {
    const QClipboard* board = QGuiApplication::clipboard();
    return board ? board->text() : QString();
}

}  // namespace

// The order here is the order of the cells: cell i shows and acts on m_rows.at(i). There may be no
// more cells than rows in this list, because at() requires a valid index.
QList<BasicClass> GetVideoActivity::rowsOf(const MaterialObject& m) {
    return {GetVideoCell::titleRow(m), GetVideoCell::videoRow(m), GetVideoCell::coverRow(m)};
}

GetVideoActivity::GetVideoActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GetVideoActivity"));
    // Created before the widgets because the selector takes its first value from taskObject() and
    // the rows take theirs from materialObject() further down.
    m_flow = new Extraction(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    m_scroll = scroll;

    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(kSideMargin, 8, kSideMargin, kSideMargin);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kColumnWidth);
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly the whole width until it
    // reaches its maximum; only then do the sides grow. At a page width of 1200 the margins leave
    // 1152, the column stops at 880, and each side gets 136.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* avatar = new QLabel(column);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setPixmap(icons::roundPicture(QStringLiteral(":/images/user.png"), 72));
    avatar->setFixedSize(72, 72);
    layout->addWidget(avatar, 0, Qt::AlignHCenter);

    m_login = new QPushButton(kLoginPrompt, column);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setFlat(true);
    m_login->setCursor(Qt::PointingHandCursor);
    m_login->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 15px; border: none; padding: 4px 8px; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(ui::accentName()));
    connect(m_login, &QPushButton::clicked, this, [this] {
        // With a user already logged in, a click shows only a toast and the login page stays
        // closed.
        if (!preferredUserName().isEmpty()) {
            toast::show(QStringLiteral("已登录"));
            return;
        }
        qInfo().noquote() << QStringLiteral("打开登录页面");
        // The callback holds a QPointer instead of a bare this, so a call that comes after the
        // page is destroyed does nothing. It reads the user name afresh, so the button shows the
        // login state of that moment.
        if (MyApp* app = MyApp::instance())
            app->open(QStringLiteral("/loginActivity"), ui::kPageTransitionMs,
                      [self = QPointer(this)] {
                          if (self) self->showUserName(self->preferredUserName());
                      });
    });
    layout->addWidget(m_login, 0, Qt::AlignHCenter);

    m_clipBar = makeClipboardBar(column);
    layout->addWidget(m_clipBar);

    // The share text, five lines high, with a clear button at its end.
    auto* inputBox = new QWidget(column);
    auto* inputGrid = new QGridLayout(inputBox);
    inputGrid->setContentsMargins(0, 0, 0, 0);
    m_input = new QPlainTextEdit(inputBox);
    m_input->setObjectName(QStringLiteral("shareInput"));
    m_input->setPlaceholderText(
        QStringLiteral("输入看快手,抖音等等..视频地址,自动提取其中的视频链接"));
    // Tab leaves the field instead of typing a tab character, so the keyboard can travel along the
    // tab order set further down.
    m_input->setTabChangesFocus(true);
    m_input->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { font-size: 15px; border: 1px solid #CFD8DC; border-radius: 6px;"
            " padding: 6px 34px 6px 8px; background: white; }"
            "QPlainTextEdit:focus { border: 1px solid %1; }"
            "QPlainTextEdit[readOnly=\"true\"] { background: #F5F7F8; color: #607D8B; }")
            .arg(ui::accentName()));
    const int lineHeight = QFontMetrics(QFont(font().family(), 0)).lineSpacing();
    // Each of the five lines gets at least 22 pixels, and 24 more are added for the surroundings
    // of the text. A line spacing of 20 gives 110 + 24 = 134, while a spacing of 25 gives 125 + 24
    // = 149.
    m_input->setFixedHeight(std::max(5 * 22, 5 * lineHeight) + 24);
    inputGrid->addWidget(m_input, 0, 0);
    m_clear = new QToolButton(inputBox);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_clear->setText(QStringLiteral("×"));
    m_clear->setToolTip(QStringLiteral("清空"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(28, 28);
    // The focus shows as a ring in the accent colour: without it a keyboard user
    // cannot tell that "×" is the focused control.
    m_clear->setStyleSheet(
        QStringLiteral(
            "QToolButton { font-size: 20px; color: #78909C; border: none; border-radius: 14px; }"
            "QToolButton:hover { color: #263238; }"
            "QToolButton:focus { color: #263238; border: 2px solid %1; background: %2; }")
            .arg(ui::accentName(), ui::accentRgba(0.12)));
    connect(m_clear, &QToolButton::clicked, m_input, &QPlainTextEdit::clear);
    MaterialButtonEx::pressOnEnter(m_login);
    MaterialButtonEx::pressOnEnter(m_clear);
    // The button shares grid cell (0, 0) with the field and lies on top of it because it was
    // created later. The field's right padding of 34 pixels keeps the text from running under this
    // 28 pixel button.
    inputGrid->addWidget(m_clear, 0, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(inputBox);

    m_selector = new DropdownSelectView(
        m_flow->taskObject().name, [this] { selectTask(); }, column);
    // A long group name is cut inside the selector, never widening the page.
    m_selector->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(m_selector, 0, Qt::AlignLeft);

    m_extract = new MaterialButtonEx(
        QStringLiteral("提取视频"), [this] { getVideo(); }, false, 44, column);
    m_extract->setObjectName(QStringLiteral("extractButton"));
    m_extract->setToolTip(QStringLiteral("Ctrl+Enter"));
    // Enter adds a line to the share text; Ctrl+Enter extracts it.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, m_input);
        // The shortcut fires only while the input itself has the focus. Key_Return and Key_Enter
        // are separate keys in Qt, the second being on the keypad, so each needs its own shortcut.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { getVideo(); });
    }
    layout->addWidget(m_extract);
    connect(m_input, &QPlainTextEdit::textChanged, this, &GetVideoActivity::inputChanged);

    m_batchPanel = makeBatchPanel(column);
    layout->addWidget(m_batchPanel);
    m_summary = makeSummary(column);
    layout->addWidget(m_summary);

    auto* divider = new QFrame(column);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E0E4E8;"));
    layout->addSpacing(4);
    layout->addWidget(divider);
    layout->addSpacing(4);

    // The card of result rows.
    auto* card = new QFrame(column);
    m_card = card;
    card->setObjectName(QStringLiteral("resultCard"));
    card->setStyleSheet(QStringLiteral(
        "#resultCard { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    cardLayout->setSpacing(0);
    // Filled before the cells exist because showRows below reads one row for each cell. The cells
    // are created with empty texts and get their content from that call.
    m_rows = rowsOf(m_flow->materialObject());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int index = int(i);
        // The callbacks capture the index and look the row up when clicked. A captured row would
        // go on copying or downloading the old material after materialChanged has replaced m_rows.
        m_cells[i] = new GetVideoCell(
            QString(), QString(), QString(), [this, index] { onCopy(m_rows.at(index)); },
            [this, index] {
                showUserName(preferredUserName());
                m_flow->download(m_rows.at(index).kind);
            },
            card);
        cardLayout->addWidget(m_cells[i]);
        if (i + 1 < m_cells.size()) {
            auto* line = new QFrame(card);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: #EEF1F3; margin: 0 16px;"));
            cardLayout->addWidget(line);
        }
    }
    layout->addWidget(card);
    layout->addStretch(1);
    showRows();

    // Each call continues from the widget that ended the one before, so the calls must stay in
    // this sequence for the chain to hold. They also need every named widget to exist, which is
    // why they come after the panels are built.
    setTabOrder(m_login, m_clipPaste);
    setTabOrder(m_clipPaste, m_clipDismiss);
    setTabOrder(m_clipDismiss, m_input);
    setTabOrder(m_input, m_clear);
    setTabOrder(m_clear, m_selector);
    setTabOrder(m_selector, m_extract);
    setTabOrder(m_extract, m_stop);
    setTabOrder(m_stop, m_summaryClose);
    setTabOrder(m_summaryClose, m_summaryDetails);

    connect(m_flow, &Extraction::taskObjectChanged, this,
            [this] { m_selector->setValue(m_flow->taskObject().name); });
    connect(m_flow, &Extraction::materialChanged, this, [this] {
        // m_rows must be replaced first: showRows draws from it, and so do the copy and download
        // callbacks of the cells.
        m_rows = rowsOf(m_flow->materialObject());
        showRows();
    });
    connect(m_flow, &Extraction::extracted, this, [this] {
        showUserName(preferredUserName());
        showResults();
    });
    connect(m_flow, &Extraction::batchStarted, this, &GetVideoActivity::batchStarted);
    connect(m_flow, &Extraction::batchProgress, this, &GetVideoActivity::batchProgress);
    connect(m_flow, &Extraction::batchFinished, this, &GetVideoActivity::batchFinished);
    connect(m_flow, &Extraction::groupChoiceWanted, this,
            [](const QStringList& names, int current, const Extraction::Choice& chosen) {
                // The rows keep the order of the names because only the chosen index goes back to
                // the flow; two groups with the same name therefore stay distinct. The callback
                // holds its own copy of chosen, so it remains valid after this handler has
                // returned.
                auto list = std::make_shared<QList<BasicClass>>();
                for (const QString& name : names) {
                    BasicClass row;
                    row.title = name;
                    list->append(row);
                }
                check::show(
                    list, [chosen](const BasicClass&, int index) { chosen(index); }, current);
            });
    connect(m_flow, &Extraction::downloadOrOpenWanted, this,
            [](const BasicClass& row, const MaterialObject& m,
               const Extraction::Downloaded& downloaded) { downloadOrOpen(row, m, downloaded); });

    // The account row fills in once the preferences are ready.
    loopWait_sharedPreferences([self = QPointer(this)] {
        if (self) self->showUserName(self->preferredUserName());
    });
    // The window may have become active before the store could tell what the current
    // group holds: the clipboard is looked at once more then.
    LoopUtil::whenDbReady(this, [this] {
        if (window()->isActiveWindow()) checkClipboard();
    });
    // Leaving the application, or coming back to it, while this page is not shown.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Every state other than active counts as leaving, and the flow is then given the
                // clipboard text as it stands at that moment.
                if (state == Qt::ApplicationActive)
                    checkClipboard();
                else
                    m_flow->windowLeft(clipboardText());
            });
}

QFrame* GetVideoActivity::makeClipboardBar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("clipboardBar"));
    bar->setStyleSheet(QStringLiteral("#clipboardBar { background: %1; border: 1px solid %2;"
                                      " border-radius: 6px; }")
                           .arg(ui::accentRgba(0.07), ui::accentRgba(0.35)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 6, 4);
    row->setSpacing(10);
    auto* what = new QLabel(QStringLiteral("检测到剪贴板中的分享链接"), bar);
    what->setObjectName(QStringLiteral("clipboardText"));
    ui::setTextLook(what, 13, QColor(0x26, 0x32, 0x38));
    row->addWidget(what);
    m_clipLink = new ElidedLabel(1, bar);
    m_clipLink->setObjectName(QStringLiteral("clipboardLink"));
    ui::setTextLook(m_clipLink, 13, QColor(0x54, 0x6E, 0x7A));
    m_clipLink->setMinimumWidth(80);
    // The link takes the width left over by the other controls and is elided to one line, so a
    // long address cannot push the buttons out of the bar.
    row->addWidget(m_clipLink, 1, Qt::AlignVCenter);
    m_clipPaste = new MaterialButtonEx(
        QStringLiteral("粘贴并提取"), [this] { pasteAndExtract(); }, false, 30, bar);
    m_clipPaste->setObjectName(QStringLiteral("pasteButton"));
    row->addWidget(m_clipPaste);
    m_clipDismiss = crossButton(QStringLiteral("忽略"), bar);
    m_clipDismiss->setObjectName(QStringLiteral("dismissButton"));
    connect(m_clipDismiss, &QToolButton::clicked, this, &GetVideoActivity::dismissOffer);
    row->addWidget(m_clipDismiss);
    bar->hide();
    return bar;
}

QFrame* GetVideoActivity::makeBatchPanel(QWidget* parent) {
    // As high as the extract button it stands in for, so nothing beneath moves.
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("batchPanel"));
    // Reads the height of m_extract, so the button has to be created before this function is
    // called.
    panel->setFixedHeight(m_extract->height());
    panel->setStyleSheet(QStringLiteral(
        "#batchPanel { background: white; border: 1px solid #E3E7EA; border-radius: 6px; }"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(14, 4, 6, 4);
    row->setSpacing(14);
    m_batchLabel = new QLabel(panel);
    m_batchLabel->setObjectName(QStringLiteral("batchLabel"));
    ui::setTextLook(m_batchLabel, 15, QColor(0x26, 0x32, 0x38));
    row->addWidget(m_batchLabel);
    m_batchBar = new QProgressBar(panel);
    m_batchBar->setTextVisible(false);
    m_batchBar->setFixedHeight(6);
    m_batchBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: #ECEFF1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(ui::accentName()));
    row->addWidget(m_batchBar, 1);
    m_stop = new MaterialButtonEx(
        QStringLiteral("停止"), [this] { m_flow->stopBatch(); }, false, 32, panel);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setToolTip(QStringLiteral("Esc"));
    m_stop->setMinimumWidth(80);
    row->addWidget(m_stop);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    // Esc stops the batch only while the focus is inside this panel. The summary has an Esc
    // shortcut of its own with the same scope, so the two do not compete for the key.
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, [this] { m_flow->stopBatch(); });
    panel->hide();
    return panel;
}

QFrame* GetVideoActivity::makeSummary(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("batchSummary"));
    panel->setStyleSheet(QStringLiteral(
        "#batchSummary { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(14, 8, 8, 10);
    box->setSpacing(6);
    auto* head = new QHBoxLayout();
    m_summaryTitle = new QLabel(panel);
    m_summaryTitle->setObjectName(QStringLiteral("summaryTitle"));
    ui::setTextLook(m_summaryTitle, 15, QColor(0x21, 0x21, 0x21));
    QFont bold = m_summaryTitle->font();
    bold.setBold(true);
    m_summaryTitle->setFont(bold);
    head->addWidget(m_summaryTitle, 1);
    m_summaryClose = crossButton(QStringLiteral("关闭"), panel);
    m_summaryClose->setObjectName(QStringLiteral("summaryClose"));
    connect(m_summaryClose, &QToolButton::clicked, this, &GetVideoActivity::closeSummary);
    head->addWidget(m_summaryClose, 0, Qt::AlignTop);
    box->addLayout(head);
    m_summaryDetails = new QTextEdit(panel);
    m_summaryDetails->setObjectName(QStringLiteral("summaryDetails"));
    m_summaryDetails->setReadOnly(true);
    // This has to follow setReadOnly, which sets the interaction flags itself and would drop the
    // selection by keyboard.
    m_summaryDetails->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    m_summaryDetails->setFrameShape(QFrame::NoFrame);
    m_summaryDetails->setTabChangesFocus(true);
    m_summaryDetails->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_summaryDetails->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // As high as its lines, up to kSummaryMaxHeight; beyond that it scrolls.
    connect(m_summaryDetails->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, m_summaryDetails,
            [this](const QSizeF& size) {
                // With a frame width of 0, a document 60.4 pixels high gives 61 + 4 = 65. One of
                // 400 pixels would give 404 and is held at 200, where the scrolling begins.
                // Rounding up avoids a scroll bar for a fraction of a pixel.
                const int frame = 2 * m_summaryDetails->frameWidth() + 4;
                m_summaryDetails->setFixedHeight(
                    std::min(kSummaryMaxHeight, int(std::ceil(size.height())) + frame));
            });
    box->addWidget(m_summaryDetails);
    // Esc closes the summary wherever its focus is.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &GetVideoActivity::closeSummary);
    panel->hide();
    return panel;
}

const TaskObject& GetVideoActivity::taskObject() const {
    return m_flow->taskObject();
}

const MaterialObject& GetVideoActivity::materialObject() const {
    return m_flow->materialObject();
}

bool GetVideoActivity::busy() const {
    return m_flow->busy();
}

QString GetVideoActivity::preferredUserName() const {
    return Sessions::instance().username();
}

void GetVideoActivity::showUserName(const QString& name) {
    // Keeps the full name, not the button's text, which may be shortened. upDatas compares against
    // this value, and a shortened one would look like a change on each call.
    m_shownUserName = name;
    m_login->setText(name.isEmpty() ? kLoginPrompt : ui::buttonText(name, m_login, kNameWidth));
}

void GetVideoActivity::showRows() {
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const BasicClass& row = m_rows.at(qsizetype(i));
        m_cells[i]->setRow(row);
    }
    emit contentChanged();
}

// The field's text is handed over whole, and nothing is returned here. The outcome arrives later
// through the signals connected in the constructor.
void GetVideoActivity::getVideo() {
    m_flow->getVideo(m_input->toPlainText());
}

void GetVideoActivity::inputChanged() {
    const QString text = m_input->toPlainText();
    // During a batch the button is hidden and its label is left alone; batchFinished computes the
    // label again from the text then in the field.
    if (!m_flow->batchRunning()) m_extract->setText(Extraction::extractLabel(text));
    // The link on offer is in the field now: the bar has said what it had to say.
    if (m_clipBar->isVisible() && StringUtil::allUrls(text).contains(m_offeredLink)) {
        // dropOffer has to come before hideClipboardBar, which clears m_offeredLink. The same
        // order is needed in pasteAndExtract and dismissOffer.
        m_flow->dropOffer(m_offeredLink);
        hideClipboardBar();
    }
}

bool GetVideoActivity::event(QEvent* event) {
    // Qt passes these two events on to the visible children of a window, so a hidden page does not
    // get them and relies on applicationStateChanged instead. While the page is shown, both routes
    // can report the same switch, so what they call has to bear being repeated.
    if (event->type() == QEvent::WindowActivate)
        checkClipboard();
    else if (event->type() == QEvent::WindowDeactivate)
        m_flow->windowLeft(clipboardText());
    return QWidget::event(event);
}

void GetVideoActivity::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back from the settings page: a bar the preference turned off goes.
    if (m_clipBar->isVisible()) checkClipboard();
}

void GetVideoActivity::checkClipboard() {
    const QString text = clipboardText();
    const std::optional<QString> link = m_flow->clipboardOffer(text, m_input->toPlainText());
    if (!link) {
        hideClipboardBar();
        return;
    }
    // The link, its source text and the label are updated even when the bar is already showing, so
    // a newer link replaces the one on offer. m_offeredText keeps the whole clipboard text because
    // that, not just the link, is what gets pasted.
    m_offeredLink = *link;
    m_offeredText = text;
    m_clipLink->setText(*link);
    m_clipLink->setToolTip(ui::plainToolTip(*link));
    // isHidden tells the bar's own state, whereas isVisible would also be false when only the page
    // is out of sight. Returning here keeps a repeated check from scrolling the page and emitting
    // contentChanged again.
    if (!m_clipBar->isHidden()) return;
    m_clipBar->show();
    emit contentChanged();
    // The page may be scrolled down to the results: the bar comes into view.
    bringIntoView(m_clipBar);
}

void GetVideoActivity::hideClipboardBar() {
    // Read before hide(), because hiding the focused widget moves the focus elsewhere. With no
    // focus widget isAncestorOf gets null and returns false, so the focus is then left alone.
    const bool hadFocus = m_clipBar->isAncestorOf(focusWidget());
    m_offeredLink.clear();
    m_offeredText.clear();
    if (m_clipBar->isHidden()) return;
    m_clipBar->hide();
    if (hadFocus) m_input->setFocus(Qt::OtherFocusReason);
    emit contentChanged();
}

void GetVideoActivity::pasteAndExtract() {
    // While an extraction is running the click does nothing and the offer stays in the bar, so it
    // can be used afterwards.
    if (m_flow->busy() || m_offeredLink.isEmpty()) return;
    // Copied first because hideClipboardBar clears m_offeredText. The bar is hidden before the
    // text is set, so inputChanged finds no visible offer to drop a second time.
    const QString text = m_offeredText;
    m_flow->dropOffer(m_offeredLink);
    hideClipboardBar();
    m_input->setPlainText(text);
    getVideo();
}

void GetVideoActivity::dismissOffer() {
    m_flow->dropOffer(m_offeredLink);
    hideClipboardBar();
}

void GetVideoActivity::batchStarted(int total) {
    hideClipboardBar();
    m_summary->hide();
    const bool focused = m_extract->hasFocus() || m_summary->isAncestorOf(focusWidget());
    m_batchBar->setRange(0, total);
    m_batchBar->setValue(0);
    lockInput(true);
    m_extract->hide();
    m_batchPanel->show();
    // Esc works only with the focus inside the batch panel, so the stop button takes it when no
    // visible control of the page holds it. A focus on some other visible control is not pulled
    // away.
    if (focused || !focusWidget() || !focusWidget()->isVisible())
        m_stop->setFocus(Qt::OtherFocusReason);
    emit contentChanged();
}

void GetVideoActivity::lockInput(bool locked) {
    // Read-only instead of disabled, so the text can still be scrolled, selected and copied while
    // the batch runs. The clear button and the selector are disabled outright.
    m_input->setReadOnly(locked);
    // The style sheet's read-only look follows the property only when asked again.
    m_input->style()->unpolish(m_input);
    m_input->style()->polish(m_input);
    m_clear->setEnabled(!locked);
    m_selector->setEnabled(!locked);
}

void GetVideoActivity::batchProgress(int current, int total) {
    m_batchLabel->setText(Extraction::progressText(current, total));
    m_batchBar->setRange(0, total);
    // Item number current is still being worked on, so only the ones before it count as done. For
    // item 3 of 5 the bar stands at 2, or 40 percent, and during the last item it stands one short
    // of full.
    m_batchBar->setValue(current - 1);
}

void GetVideoActivity::batchFinished(const Extraction::BatchSummary& summary) {
    const bool focused = m_batchPanel->isAncestorOf(focusWidget());
    m_batchPanel->hide();
    m_extract->show();
    lockInput(false);
    // inputChanged leaves the label alone while a batch is running, so it is brought up to date
    // here.
    m_extract->setText(Extraction::extractLabel(m_input->toPlainText()));

    m_summaryTitle->setText(Extraction::summaryText(summary));
    // Addresses and reasons come from outside: every one is escaped.
    QString html;
    const auto line = [&html](const QString& text, const char* colour, bool indent = false) {
        // The colour and the text go in through one two-argument arg() call, which does not scan
        // inserted text for markers. With chained calls, a link holding a percent sequence such as
        // "%3" could be taken for a placeholder and damaged.
        html += QStringLiteral("<p style=\"margin: 2px 0 0 %1px; color: %2;\">%3</p>")
                    .arg(indent ? 18 : 0)
                    .arg(QLatin1String(colour), text.toHtmlEscaped());
    };
    if (summary.stopped)
        line(QStringLiteral("已停止,%1 个链接未提取").arg(summary.notExtracted), "#546E7A");
    if (!summary.alreadyInGroup.isEmpty()) {
        line(QStringLiteral("%1 个链接已在当前任务组中(仍已保存):")
                 .arg(summary.alreadyInGroup.size()),
             "#546E7A");
        for (const QString& link : summary.alreadyInGroup) line(link, "#78909C", true);
    }
    if (!summary.failures.isEmpty()) {
        line(QStringLiteral("失败的链接:"), "#546E7A");
        for (const Extraction::BatchFailure& failure : summary.failures) {
            line(failure.link, "#37474F", true);
            line(failure.reason, "#D32F2F", true);
        }
    }
    m_summaryDetails->setHtml(html);
    // The text is empty when the batch was not stopped, found no link already in the group and had
    // no failures. The summary then consists of its title line and close button alone.
    m_summaryDetails->setVisible(!html.isEmpty());
    m_summary->show();
    showUserName(preferredUserName());
    emit contentChanged();
    if (focused || !focusWidget() || !focusWidget()->isVisible())
        m_summaryClose->setFocus(Qt::OtherFocusReason);
    bringIntoView(m_summary);
}

void GetVideoActivity::closeSummary() {
    // Closing by Esc or by the button leaves the focus inside the hidden panel's area, so it moves
    // to the input. If the focus was elsewhere on the page, it stays there.
    const bool focused = m_summary->isAncestorOf(focusWidget());
    m_summary->hide();
    if (focused) m_input->setFocus(Qt::OtherFocusReason);
    emit contentChanged();
}

void GetVideoActivity::selectTask() {
    m_flow->selectTask();
}

void GetVideoActivity::upDatas() {
    const QString name = preferredUserName();
    // The button's text is set again only when the name has changed, while the flow is refreshed
    // on each call.
    if (name != m_shownUserName) showUserName(name);
    m_flow->refresh();
}

void GetVideoActivity::showResults() {
    bringIntoView(m_card);
}

// The widget is the timer's context object, so the pending call is dropped if the widget is
// destroyed first. Callers show the widget before calling this, since a hidden one has no place in
// the layout to scroll to.
void GetVideoActivity::bringIntoView(QWidget* widget) {
    // After the page's own layout pass, so the rows have their final places.
    QTimer::singleShot(0, widget, [this, widget] {
        if (!m_scroll) return;
        // Forces any pending layout work now, because ensureWidgetVisible goes by the widget's
        // present position and would miss a panel that has just been shown or resized.
        m_scroll->widget()->layout()->activate();
        m_scroll->ensureWidgetVisible(widget, 0, 8);
    });
}

bool GetVideoActivity::leavesCornerFree(const QSize& area, int cornerWidth) const {
    // The column is centred in the width left by the side margins.
    const int room = area.width() - 2 * kSideMargin;
    // At a width of 1200, room is 1152 and the right edge is 24 + (1152 + 880) / 2 = 1040, leaving
    // 160 for the corner. At 700 the column fills its room of 652 and ends at 676, so only the 24
    // pixel margin is left.
    const int columnRight = kSideMargin + (room + std::min(kColumnWidth, room)) / 2;
    if (area.width() - columnRight < cornerWidth) return false;
    const QLayout* layout = m_scroll->widget()->layout();
    // Wrapped text makes the height depend on the width, so the layout is asked for the height at
    // this very width when it can tell. The corner counts as free only if the whole content then
    // fits without scrolling.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(area.width())
                                                   : layout->totalSizeHint().height();
    return needed <= area.height();
}

void GetVideoActivity::setTaskObject() {
    m_flow->setTaskObject();
}

void GetVideoActivity::onCopy(const BasicClass& row) {
    // A row without a value is ignored, so a click on it does not wipe what is already on the
    // clipboard.
    if (row.value.isEmpty()) return;
    // A video address may have expired since it was extracted.
    if (row.kind == BasicClass::Kind::Video)
        m_flow->copyVideo();
    else
        clipboard::set(row.value);
}
