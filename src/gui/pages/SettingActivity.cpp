/*
 * Shows the settings page: a list with the download folder and the proxy, and beneath it a card
 * with the clipboard switch and the engine text. A click or Return on a row leads to onRow(),
 * which opens the matching chooser; its answer comes back through a callback that calls fillRows()
 * to build the list again. The switch writes its preference directly, and the engine text is
 * filled in when localResolver answers. Rows are known by position, so fillRows() and onRow() have
 * to agree on the order.
 */
#include "gui/pages/SettingActivity.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/parse/localResolver.h"
#include "gui/dialogs/ProxyDialog.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/TextAppBar.h"
#include "gui/kit/saveBrowse.h"
#include "gui/kit/ui.h"
#include "gui/pages/MyApp.h"

namespace {

// Used both for the size of an item and for the height of the whole list, which has no scroll bar;
// the two must stay the same number.
constexpr int kRowHeight = 72;
constexpr int kListWidth = 600;

// An on/off switch: a round-ended track, in the accent colour when on and grey when
// off, with a white knob at its end. A click, Space or Return turns it; focus reached
// by the keyboard shows a ring.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(sizeHint());
        MaterialButtonEx::pressOnEnter(this);
    }
    QSize sizeHint() const override { return {50, 30}; }

protected:
    // At 50 x 30 the track is 42 x 20 from (4, 5), with a radius of 10, and the knob is 20 - 4 =
    // 16 across. Its left edge lies at 46 - 2 - 16 = 28 when on and at 4 + 2 = 6 when off, so a
    // gap of 2 pixels stays around it at either end.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(4, 5, -4, -5);
        const qreal radius = track.height() / 2;
        QColor colour = isChecked() ? ui::accent() : QColor(0xB0, 0xBE, 0xC5);
        // Only the track fades when the switch is disabled; the knob is drawn in full white.
        if (!isEnabled()) colour.setAlphaF(0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(track, radius, radius);
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasFocus() && m_keyboardFocus) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ui::accent(), 2));
            const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
            p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        }
    }
    // StrongFocus lets a click take the focus too, so hasFocus() alone cannot tell when to draw
    // the ring. The reason is kept here for paintEvent(): Tab, Shift+Tab and a shortcut count as
    // the keyboard, while a click or the window becoming active again does not.
    void focusInEvent(QFocusEvent* event) override {
        m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                          event->reason() == Qt::BacktabFocusReason ||
                          event->reason() == Qt::ShortcutFocusReason;
        QAbstractButton::focusInEvent(event);
    }

private:
    bool m_keyboardFocus = false;
};

// A row: icon, label with the value beneath it, and a chevron.
QWidget* rowWidget(const BasicClass& row, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);
    auto* icon = new QLabel(w);
    icon->setPixmap(QPixmap(QStringLiteral(":/") + row.image)
                        .scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The scaled picture keeps its proportions and may be narrower than 40; the fixed size keeps
    // the texts of all rows on one line.
    icon->setFixedSize(40, 40);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* label = new QLabel(row.title, w);
    label->setObjectName(QStringLiteral("rowLabel"));
    label->setStyleSheet(QStringLiteral("font-size: 16px; color: #212121;"));
    auto* value = ui::plainLabel(row.value, w);
    value->setObjectName(QStringLiteral("rowValue"));
    value->setStyleSheet(QStringLiteral("font-size: 13px; color: #78909C;"));
    value->setWordWrap(true);
    texts->addWidget(label);
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    auto* chevron = new QLabel(QStringLiteral("›"), w);
    chevron->setStyleSheet(QStringLiteral("font-size: 24px; color: #90A4AE;"));
    layout->addWidget(chevron);
    return w;
}

}  // namespace

// makeOptions() creates m_clipboardSwitch and has to run before the tab order is set, and
// fillRows() needs m_list in place.
SettingActivity::SettingActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingActivity"));
    // A plain child widget paints no background, so what lies behind the page would show through,
    // for instance while it slides in.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("#appBar { background: %1; }").arg(ui::accentName()));
    auto* barLayout = new QHBoxLayout(bar);
    // The wide left margin offsets the close button on the right, so the title sits near the
    // middle of the bar.
    barLayout->setContentsMargins(56, 0, 8, 0);
    barLayout->addWidget(new TextAppBar(QStringLiteral("设置"), bar), 1, Qt::AlignCenter);
    auto* close = TextAppBar::closeButton(bar);
    connect(close, &QToolButton::clicked, this, &SettingActivity::closePage);
    barLayout->addWidget(close);
    m_close = close;
    layout->addWidget(bar);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 24, 0, 24);
    auto* column = new QVBoxLayout();
    column->setSpacing(16);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("settingsList"));
    m_list->setFixedWidth(kListWidth);
    // fillRows() makes the list as high as its rows, so there is nothing to scroll to.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"
        "QListWidget::item { border-bottom: 1px solid #EEF1F3; }"
        "QListWidget::item:hover { background: #F5F9FD; }"));
    m_list->setCursor(Qt::PointingHandCursor);
    // One click opens the row, whatever the desktop's single- or double-click
    // convention: the list's own activation is not used, Return and Enter are
    // handled in eventFilter().
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onRow(m_list->row(item)); });
    // The filter sees a key before the list does and can keep it from the list's own activation.
    m_list->installEventFilter(this);
    column->addWidget(m_list);
    column->addWidget(makeOptions());
    column->addStretch(1);
    body->addStretch(1);
    body->addLayout(column);
    body->addStretch(1);
    layout->addLayout(body, 1);

    fillRows(currentFolder());
    setTabOrder(m_list, m_clipboardSwitch);
}

// Builds the card under the list and returns it for the caller to place. On the way it sets
// m_clipboardSwitch and m_engine.
QWidget* SettingActivity::makeOptions() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("settingsOptions"));
    card->setFixedWidth(kListWidth);
    card->setStyleSheet(QStringLiteral(
        "#settingsOptions { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"
        "#optionsLine { background: #EEF1F3; }"));
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    // The clipboard bar of the extraction page, on or off.
    auto* clip = new QWidget(card);
    auto* clipRow = new QHBoxLayout(clip);
    clipRow->setContentsMargins(16, 12, 16, 12);
    clipRow->setSpacing(14);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* label = new QLabel(QStringLiteral("剪贴板提示"), clip);
    label->setStyleSheet(QStringLiteral("font-size: 16px; color: #212121;"));
    auto* note = new QLabel(
        QStringLiteral("窗口回到前台时,若剪贴板中有新的分享链接,在输入框上方提示粘贴并提取"), clip);
    note->setStyleSheet(QStringLiteral("font-size: 13px; color: #78909C;"));
    note->setWordWrap(true);
    texts->addWidget(label);
    texts->addWidget(note);
    clipRow->addLayout(texts, 1);
    m_clipboardSwitch = new Switch(clip);
    m_clipboardSwitch->setObjectName(QStringLiteral("clipboardSwitch"));
    m_clipboardSwitch->setAccessibleName(label->text());
    m_clipboardSwitch->setToolTip(label->text());
    Preferences* prefs = global::sharedPreferences;
    // Without preferences the switch shows on and is disabled, since there is nowhere to store a
    // choice. The state is set before toggled is connected, so showing the stored value does not
    // write it back.
    m_clipboardSwitch->setChecked(!prefs || prefs->clipboardBar());
    m_clipboardSwitch->setEnabled(prefs != nullptr);
    // The preferences pointer is read again at each toggle instead of being captured, so the slot
    // follows the global as it is then.
    connect(m_clipboardSwitch, &QAbstractButton::toggled, this, [](bool on) {
        Preferences* p = global::sharedPreferences;
        if (QString error; p && !p->setClipboardBar(on, &error)) UiPort::current()->toast(error);
    });
    clipRow->addWidget(m_clipboardSwitch, 0, Qt::AlignVCenter);
    box->addWidget(clip);

    auto* line = new QFrame(card);
    line->setObjectName(QStringLiteral("optionsLine"));
    line->setFixedHeight(1);
    box->addWidget(line);

    // Which engine extractions use; asking yt-dlp for its version takes a moment.
    auto* engine = new QWidget(card);
    auto* engineRow = new QHBoxLayout(engine);
    engineRow->setContentsMargins(16, 14, 16, 14);
    m_engine = ui::plainLabel(QStringLiteral("解析方式: 检测中…"), engine);
    m_engine->setObjectName(QStringLiteral("engineLabel"));
    m_engine->setStyleSheet(QStringLiteral("font-size: 15px; color: #37474F;"));
    m_engine->setWordWrap(true);
    m_engine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    engineRow->addWidget(m_engine, 1);
    box->addWidget(engine);
    // Asked for once m_engine exists, because the answer is written into it; until then the label
    // shows its waiting text.
    localResolver::describeEngine(this, [this](const QString& text) {
        ui::setPlainText(m_engine, QStringLiteral("解析方式: ") + text);
    });
    return card;
}

// pop() takes whatever page is on top, so the test makes sure that it is this one; with another
// page above, nothing happens. The page is deleted by its closing, so no member may be used after
// pop().
void SettingActivity::closePage() {
    if (MyApp* app = MyApp::instance(); app && app->topPage() == this) app->pop();
}

void SettingActivity::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SettingActivity::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out so that both keys
        // count as pressed without modifiers.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key opens the row once: the repeats are swallowed without effect. The key is
            // also consumed when no row is current.
            if (!key->isAutoRepeat() && m_list->currentRow() >= 0) onRow(m_list->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The switch has no default, so a compiler can warn when a mode is added. Manual leaves it for the
// last line, which adds the proxy's own setting to the text.
QString SettingActivity::proxyText() {
    const net::Proxy proxy = ServiceSettings::current().proxyChoice();
    switch (proxy.mode) {
        case net::Proxy::Mode::System:
            return QStringLiteral("跟随系统");
        case net::Proxy::Mode::None:
            return QStringLiteral("不使用");
        case net::Proxy::Mode::Manual:
            break;
    }
    return QStringLiteral("手动:") + proxy.setting();
}

// Takes the chosen folder if there is one, else the default documents folder, else an empty text.
QString SettingActivity::currentFolder() {
    return global::defaultDir.value_or(global::defaultDocumentDir.value_or(QString()));
}

// Rebuilds all the rows from scratch, at the start and after a change. Row 0 is the folder and row
// 1 the proxy, the numbers onRow() tests. One BasicClass is filled twice, so a field not set again
// for the second row would carry over from the first.
void SettingActivity::fillRows(const QString& folder) {
    m_rows.clear();
    BasicClass row;
    row.title = QStringLiteral("下载目录");
    row.value = folder;
    row.image = QStringLiteral("images/download.png");
    m_rows << row;
    row.title = QStringLiteral("网络代理");
    row.value = proxyText();
    row.image = QStringLiteral("images/web.png");
    m_rows << row;
    m_list->clear();
    for (const BasicClass& r : m_rows) {
        // Constructing the item with the list as parent already appends it, so there is no
        // separate call to add it.
        auto* item = new QListWidgetItem(m_list);
        QWidget* w = rowWidget(r, m_list);
        item->setSizeHint(QSize(560, kRowHeight));
        m_list->setItemWidget(item, w);
    }
    // As high as its rows: the options follow right beneath.
    m_list->setFixedHeight(int(m_rows.size()) * kRowHeight + 2 * m_list->frameWidth());
}

// Index 1 is the proxy and index 0 the folder; other numbers do nothing. Both choosers answer
// through a callback that can outlast the page, hence the guarded pointer.
void SettingActivity::onRow(int index) {
    QPointer<SettingActivity> self(this);
    if (index == 1) {
        connect(ProxyDialog::show(), &ProxyDialog::saved, this, [self] {
            if (self) self->fillRows(self->m_rows.first().value);
        });
        return;
    }
    if (index != 0) return;
    // The folder is remembered before self is tested, so the choice counts even if the page has
    // been closed meanwhile. Without preferences no message appears when the folder cannot be
    // stored.
    saveBrowse::getSaveDir(m_rows.first().value, [self](const QString& folder) {
        // The folder serves this run either way; the user learns when the next start
        // will not know it.
        if (QString error; !global::rememberDefaultDir(folder, &error) && global::sharedPreferences)
            UiPort::current()->toast(error);
        if (self) self->fillRows(folder);
    });
}
