#include "gui/pages/GetVideoActivity.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/Preferences.h"
#include "core/parse/StringUtil.h"
#include "core/download/browseFile.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"
#include "core/store/taskGroups.h"
#include "core/parse/videoRequest.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/dialogs/downloadOrOpen.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/LoginUtil.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/check.h"
#include "gui/kit/clipboard.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/pages/TaskActivityBase.h"
#include "gui/pages/handles.h"

const QString GetVideoActivity::kLoginPrompt =
    QStringLiteral("登录/注册(登录账号可以保存云端)");

namespace {

constexpr int kNameWidth = 480;  // a longer account name is cut in the middle
constexpr int kSideMargin = 24;
constexpr int kColumnWidth = 880;

// The group new materials go into; nothing when there is none or the query failed
// (`error` then says why).
std::optional<TaskObject> currentGroup(QString* error = nullptr) {
    if (!global::db) return std::nullopt;
    QString failure;
    std::optional<TaskObject> group = taskGroups::currentGroup(*global::db, &failure);
    if (!failure.isEmpty()) qWarning().noquote() << QStringLiteral("错误:") + failure;
    if (error) *error = failure;
    return group;
}

}  // namespace

QList<BasicClass> GetVideoActivity::rowsOf(const MaterialObject& m) {
    return {GetVideoCell::titleRow(m), GetVideoCell::videoRow(m), GetVideoCell::coverRow(m)};
}

GetVideoActivity::GetVideoActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GetVideoActivity"));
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
    m_login->setStyleSheet(QStringLiteral(
        "QPushButton { color: #2196F3; font-size: 15px; border: none; padding: 4px 8px; }"
        "QPushButton:hover { text-decoration: underline; }"));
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
    m_input->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { font-size: 15px; border: 1px solid #CFD8DC; border-radius: 6px;"
        " padding: 6px 34px 6px 8px; background: white; }"
        "QPlainTextEdit:focus { border: 1px solid #2196F3; }"));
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
    m_clear->setStyleSheet(QStringLiteral(
        "QToolButton { font-size: 20px; color: #78909C; border: none; border-radius: 14px; }"
        "QToolButton:hover { color: #263238; }"
        "QToolButton:focus { color: #263238; border: 2px solid #2196F3;"
        " background: rgba(33, 150, 243, 0.12); }"));
    connect(m_clear, &QToolButton::clicked, m_input, &QPlainTextEdit::clear);
    MaterialButtonEx::pressOnEnter(m_login);
    MaterialButtonEx::pressOnEnter(m_clear);
    inputGrid->addWidget(m_clear, 0, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(inputBox);

    m_selector = new DropdownSelectView(m_taskObject.name, [this] { selectTask(); }, column);
    // A long group name is cut inside the selector, never widening the page.
    m_selector->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(m_selector, 0, Qt::AlignLeft);

    m_extract = new MaterialButtonEx(QStringLiteral("提取视频"), [this] { getVideo(); }, false,
                                     44, column);
    m_extract->setObjectName(QStringLiteral("extractButton"));
    m_extract->setToolTip(QStringLiteral("Ctrl+Enter"));
    // Enter adds a line to the share text; Ctrl+Enter extracts it.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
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
    m_rows = rowsOf(m_materialObject);
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int index = int(i);
        m_cells[i] = new GetVideoCell(
            QString(), QString(), QString(), [this, index] { onCopy(m_rows.at(index)); },
            [this, index] {
                // The material may have been deleted meanwhile: a download must never
                // write a file that no record knows.
                upDatas();
                if (!m_materialObject.url.isEmpty()) onDownload(m_rows.at(index), m_materialObject);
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

    // The page follows changes that other pages make to what it shows.
    DataEvents& events = DataEvents::instance();
    connect(&events, &DataEvents::currentGroupChanged, this, [this] { setTaskObject(); });
    connect(&events, &DataEvents::groupsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.taskKey)) clearRows();
        setTaskObject();
    });
    connect(&events, &DataEvents::materialsDeleted, this, [this](const QStringList& keys) {
        if (keys.contains(m_materialObject.key)) clearRows();
    });

    // The page fills in once the database and the preferences are ready.
    loopWait_db([self = QPointer(this)] {
        if (self) self->setTaskObject();
    });
    loopWait_sharedPreferences([self = QPointer(this)] {
        if (self) self->showUserName(self->preferredUserName());
    });
}

QString GetVideoActivity::preferredUserName() const {
    if (!global::sharedPreferences) return {};
    return global::sharedPreferences->value(QLatin1String(prefs::kUsername)).toString();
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
    if (m_busy) {
        toast::show(QStringLiteral("正在获取中,请稍候..."));
        return;
    }
    const QString text = m_input->toPlainText();
    if (text.isEmpty()) {
        toast::show(QStringLiteral("不能空!"));
        return;
    }
    const std::optional<QString> link = StringUtil::getFirstUrl(text);
    if (!link) {
        toast::show(QStringLiteral("不是合法链接,请输入视频链接!"));
        return;
    }
    global::zhuangtailan(QStringLiteral("获取中..."));
    if (!global::db) {
        fetchFailed(QStringLiteral("数据库错误:数据库尚未就绪,请稍候再试"));
        return;
    }
    QString error;
    const std::optional<TaskObject> group = currentGroup(&error);
    if (!group) {
        fetchFailed(error.isEmpty() ? QStringLiteral("没有当前任务组,请先选择任务组")
                                    : QStringLiteral("数据库错误:") + error);
        return;
    }
    m_taskObject = *group;
    m_selector->setValue(m_taskObject.name);

    m_busy = true;
    // Esc or "取消" on the mask gives up the request; its failure then ends the wait.
    auto cancel = std::make_shared<videoRequest::Cancel>();
    loading::show_mask(QStringLiteral("获取中..."), [cancel] {
        if (*cancel) (*cancel)();
    });
    QPointer<GetVideoActivity> self(this);
    *cancel = videoRequest::request(
        *link,
        [self](const QString& message) {
            if (!self) return;
            self->m_busy = false;
            self->fetchFailed(message);
        },
        [self](const MaterialObject& material) {
            if (!self) return;
            loading::dismiss([self, material] {
                if (!self) return;
                self->m_busy = false;
                // The rows always show the material just stored, whatever the
                // refresh below finds.
                self->m_materialObject = material;
                self->m_taskObject.imageUrl = material.imageUrl;
                if (auto* tasks = handles::controllerKey_taskActivity.data())
                    tasks->upDatas(self->m_taskObject);
                self->upDatas();
                self->showResults();
                LoginUtil::checkCanLogin();
                global::zhuangtailan(QStringLiteral("获取成功!!!"));
            });
        },
        m_taskObject);
}

// Every extraction ends with the status bar telling its outcome.
void GetVideoActivity::fetchFailed(const QString& message) {
    toast::show(message);
    global::zhuangtailan(QStringLiteral("获取失败:") + message);
}

void GetVideoActivity::selectTask() {
    if (!global::db) return;
    QString error;
    const auto groups = taskGroups::allGroups(*global::db, &error);
    if (!groups || groups->isEmpty()) {
        if (!error.isEmpty()) qWarning().noquote() << QStringLiteral("错误:") + error;
        return;
    }
    auto list = std::make_shared<QList<BasicClass>>();
    int current = 0;  // the dialog opens with the current group ticked
    for (const TaskObject& g : *groups) {
        if (g.isCurrent) current = int(list->size());
        BasicClass row;
        row.title = g.name;
        list->append(row);
    }
    QPointer<GetVideoActivity> self(this);
    check::show(
        list,
        [self, groups = *groups](const BasicClass&, int index) {
            if (!self || index < 0 || index >= groups.size() || !global::db) return;
            const TaskObject& chosen = groups.at(index);
            QString err;
            if (!taskGroups::setCurrentGroup(*global::db, chosen.key, &err)) {
                qWarning().noquote() << QStringLiteral("错误:") + err;
                toast::show(QStringLiteral("数据库错误:") + err);
                return;
            }
            global::zhuangtailan(QStringLiteral("默认保存任务组,修改为:") + chosen.name);
            // The selector follows the announcement, like every other page.
            DataEvents::instance().announceCurrentGroupChanged(chosen.key);
        },
        current);
}

void GetVideoActivity::upDatas() {
    const QString name = preferredUserName();
    if (name != m_shownUserName) showUserName(name);
    // The stored row, when there is one, is newer than the copy held here (a
    // download writes its path there), also for a material without a title.
    // Either way the rows are rebuilt from `m_materialObject`, so what they show
    // is what their buttons act on.
    if (global::db) {
        QString error;
        const auto stored = materials::materialByKey(*global::db, m_materialObject.key, &error);
        if (stored) {
            m_materialObject = *stored;
        } else if (error.isEmpty()) {
            // Deleted by a path that did not announce it (e.g. a clearing): the rows
            // must not offer to download for a record that is gone.
            m_materialObject = MaterialObject();
        }
    }
    m_rows = rowsOf(m_materialObject);
    showRows();
}

void GetVideoActivity::clearRows() {
    m_materialObject = MaterialObject();
    m_rows = rowsOf(m_materialObject);
    showRows();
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
    QString error;
    const std::optional<TaskObject> group = currentGroup(&error);
    if (group) {
        m_taskObject = *group;
    } else if (error.isEmpty()) {
        // No group is current (the current one was deleted): no stale name stays.
        m_taskObject = TaskObject();
        m_taskObject.name.clear();
    } else {
        return;  // the read failed; it was logged, and the next read tries again
    }
    m_selector->setValue(m_taskObject.name);
}

void GetVideoActivity::onCopy(const BasicClass& row) {
    if (!row.value.isEmpty()) clipboard::set(row.value);
}

void GetVideoActivity::onDownload(const BasicClass& row, const MaterialObject& material) {
    QPointer<GetVideoActivity> self(this);
    downloadOrOpen(row, material, [self](const QString& path) {
        if (!self) return;
        self->upDatas();
        browseFile::browseFile(path);
    });
}
