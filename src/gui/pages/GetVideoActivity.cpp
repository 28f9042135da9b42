#include "gui/pages/GetVideoActivity.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/LoopUtil.h"
#include "core/flows/extraction.h"
#include "core/flows/sessions.h"
#include "gui/dialogs/downloadOrOpen.h"
#include "gui/kit/DropdownSelectView.h"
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
constexpr int kSideMargin = 24;
constexpr int kColumnWidth = 880;

}  // namespace

QList<BasicClass> GetVideoActivity::rowsOf(const MaterialObject& m) {
    return {GetVideoCell::titleRow(m), GetVideoCell::videoRow(m), GetVideoCell::coverRow(m)};
}

GetVideoActivity::GetVideoActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GetVideoActivity"));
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
        if (!preferredUserName().isEmpty()) {
            toast::show(QStringLiteral("已登录"));
            return;
        }
        qInfo().noquote() << QStringLiteral("打开登录页面");
        if (MyApp* app = MyApp::instance())
            app->open(QStringLiteral("/loginActivity"), ui::kPageTransitionMs,
                      [self = QPointer(this)] {
                          if (self) self->showUserName(self->preferredUserName());
                      });
    });
    layout->addWidget(m_login, 0, Qt::AlignHCenter);

    // The share text, five lines high, with a clear button at its end.
    auto* inputBox = new QWidget(column);
    auto* inputGrid = new QGridLayout(inputBox);
    inputGrid->setContentsMargins(0, 0, 0, 0);
    m_input = new QPlainTextEdit(inputBox);
    m_input->setObjectName(QStringLiteral("shareInput"));
    m_input->setPlaceholderText(
        QStringLiteral("输入看快手,抖音等等..视频地址,自动提取其中的视频链接"));
    m_input->setTabChangesFocus(true);
    m_input->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { font-size: 15px; border: 1px solid #CFD8DC; border-radius: 6px;"
            " padding: 6px 34px 6px 8px; background: white; }"
            "QPlainTextEdit:focus { border: 1px solid %1; }")
            .arg(ui::accentName()));
    const int lineHeight = QFontMetrics(QFont(font().family(), 0)).lineSpacing();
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
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { getVideo(); });
    }
    layout->addWidget(m_extract);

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
    m_rows = rowsOf(m_flow->materialObject());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int index = int(i);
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

    setTabOrder(m_login, m_input);
    setTabOrder(m_input, m_clear);
    setTabOrder(m_clear, m_selector);
    setTabOrder(m_selector, m_extract);

    connect(m_flow, &Extraction::taskObjectChanged, this,
            [this] { m_selector->setValue(m_flow->taskObject().name); });
    connect(m_flow, &Extraction::materialChanged, this, [this] {
        m_rows = rowsOf(m_flow->materialObject());
        showRows();
    });
    connect(m_flow, &Extraction::extracted, this, [this] {
        showUserName(preferredUserName());
        showResults();
    });
    connect(m_flow, &Extraction::groupChoiceWanted, this,
            [](const QStringList& names, int current, const Extraction::Choice& chosen) {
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

void GetVideoActivity::getVideo() {
    m_flow->getVideo(m_input->toPlainText());
}

void GetVideoActivity::selectTask() {
    m_flow->selectTask();
}

void GetVideoActivity::upDatas() {
    const QString name = preferredUserName();
    if (name != m_shownUserName) showUserName(name);
    m_flow->refresh();
}

void GetVideoActivity::showResults() {
    // After the page's own layout pass, so the rows have their final places.
    QTimer::singleShot(0, this, [this] {
        if (!m_scroll || !m_card) return;
        m_scroll->widget()->layout()->activate();
        m_scroll->ensureWidgetVisible(m_card, 0, 8);
    });
}

bool GetVideoActivity::leavesCornerFree(const QSize& area, int cornerWidth) const {
    // The column is centred in the width left by the side margins.
    const int room = area.width() - 2 * kSideMargin;
    const int columnRight = kSideMargin + (room + std::min(kColumnWidth, room)) / 2;
    if (area.width() - columnRight < cornerWidth) return false;
    const QLayout* layout = m_scroll->widget()->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(area.width())
                                                   : layout->totalSizeHint().height();
    return needed <= area.height();
}

void GetVideoActivity::setTaskObject() {
    m_flow->setTaskObject();
}

void GetVideoActivity::onCopy(const BasicClass& row) {
    if (!row.value.isEmpty()) clipboard::set(row.value);
}
