/*
 * Shows the name of the logged-in account and a row that logs it out. The constructor copies the
 * name, describes the rows as BasicClass entries and lets addRow turn each into a hand-painted
 * InfoRow. Clicking the action row runs logout, which puts up a loading mask and asks LoginUtil to
 * delete the account's record. The reply clears the local login and closes the dialog; it may find
 * the dialog gone, so only that last step depends on it.
 */
#include "gui/View/UserDialog.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/Preferences.h"
#include "gui/Expand/MaterialButtonEx.h"
#include "gui/Utils/LoginUtil.h"
#include "gui/Utils/Overlay.h"
#include "gui/Utils/ui.h"
#include "gui/View/TitleCloseView.h"

namespace {

constexpr int kWidth = 500;
constexpr double kHeightShare = 0.6;
constexpr int kRowHeight = 52;
constexpr int kBandHeight = 12;
constexpr int kSide = 16;
constexpr int kMargin = 10;  // inside the white box, as in the other list dialogs

// A row: the label on the left, the value in grey and a chevron on the right, a thin
// line under it. The value is drawn as plain text.
class InfoRow : public QAbstractButton {
public:
    InfoRow(const BasicClass& row, bool acts, QWidget* parent)
        : QAbstractButton(parent), row_(row), acts_(acts) {
        setFixedHeight(kRowHeight);
        setText(row.title);
        setAccessibleName(row.title);
        // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(acts ? Qt::StrongFocus : Qt::NoFocus);
        if (acts) {
            setCursor(Qt::PointingHandCursor);
            MaterialButtonEx::pressOnEnter(this);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (acts_ && (underMouse() || isDown()))
            p.fillRect(rect(), QColor(0, 0, 0, isDown() ? 20 : 10));
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        const QFontMetrics fm(f);
        const QRect area = rect().adjusted(kSide, 0, -kSide, -1);
        const int chevronWidth = 14;
        // The label gets its natural width but at most half the area. In a row 480 wide the area
        // is 480 - 2 * 16 = 448, so a label wider than 224 is elided.
        const int labelWidth = std::min(fm.horizontalAdvance(row_.title), area.width() / 2);
        p.setPen(QColor(0x21, 0x21, 0x21));
        p.drawText(QRect(area.left(), area.top(), labelWidth, area.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(row_.title, Qt::ElideRight, labelWidth));
        // The chevron.
        const QPointF tip(area.right() - 4, area.center().y());
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({tip + QPointF(-6, -6), tip, tip + QPointF(-6, 6)}));
        // The value, right-aligned before the chevron, cut to the room left.
        const QRect valueRect(area.left() + labelWidth + 16, area.top(),
                              area.width() - labelWidth - 16 - chevronWidth - 8, area.height());
        // With an area of 448 and a label of 32, the value has 448 - 32 - 16 - 14 - 8 = 378
        // pixels; a longer one loses its middle.
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(0x75, 0x75, 0x75));
        p.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(row_.value, Qt::ElideMiddle, valueRect.width()));
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x21, 0x96, 0xF3), 2.0));
            p.setBrush(Qt::NoBrush);
            // In a row 52 high the bottom edge lies at 50 and the pen covers 49 to 51, so the
            // frame ends just above the separator line.
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -2));
        }
        p.fillRect(QRect(kSide, height() - 1, width() - kSide, 1), QColor(0xEE, 0xEE, 0xEE));
    }

private:
    BasicClass row_;
    bool acts_;
};

QWidget* band(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(kBandHeight);
    // A plain QWidget fills itself with the palette's Window colour only when this is on.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor(0xF2, 0xF3, 0xF5));
    w->setPalette(palette);
    return w;
}

BasicClass row(const QString& title, const QString& value) {
    BasicClass r;
    r.title = title;
    r.value = value;
    r.isCheck = false;
    return r;
}

}  // namespace

UserDialog::UserDialog() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("userDialog"));
    // The name is read once, so logout acts on the account that was shown when the dialog was
    // made.
    m_account = LoginUtil::username();
    m_infoRows = {row(QStringLiteral("账号"), m_account)};
    m_actionRows = {row(QStringLiteral("退出账号"), QString())};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);
    QPointer<UserDialog> self(this);
    auto* title = new TitleCloseView(
        QStringLiteral("账号信息"),
        [self] {
            if (self) self->reject();
        },
        this);
    m_close = title->closeButton();
    layout->addWidget(title);
    layout->addWidget(band(this));
    for (const BasicClass& r : m_infoRows) m_infoViews << addRow(r, false);
    layout->addWidget(band(this));
    for (const BasicClass& r : m_actionRows) m_actionViews << addRow(r, true);
    layout->addStretch(1);
    // m_actionRows has exactly one entry, so first() is valid; a further action row would need its
    // own connection.
    connect(m_actionViews.first(), &QAbstractButton::clicked, this, &UserDialog::logout);
}

// Appends to the dialog's own layout, so the constructor must install that layout first, and rows
// appear in the order of the calls.
QAbstractButton* UserDialog::addRow(const BasicClass& r, bool acts) {
    auto* view = new InfoRow(r, acts, this);
    view->setObjectName(acts ? QStringLiteral("actionRow") : QStringLiteral("infoRow"));
    layout()->addWidget(view);
    return view;
}

// The width is fixed and the height follows the root window: a root 900 high gives 500 x 540.
QSize UserDialog::sizeHint() const {
    return QSize(kWidth, qRound(SystemUtil::height(ui::root()) * kHeightShare));
}

UserDialog* UserDialog::show(std::function<void()> onClosed) {
    auto* dialog = new UserDialog();
    // finished comes after accept and reject alike, so onClosed runs after a logout as well as
    // after a plain close.
    if (onClosed) connect(dialog, &QDialog::finished, dialog, [onClosed](int) { onClosed(); });
    dialog->open();
    return dialog;
}

void UserDialog::logout() {
    // The flag is not cleared again: the reply closes the dialog whatever its result, so one
    // dialog sends at most one request.
    if (m_busy) return;
    m_busy = true;
    loading::show_mask(QStringLiteral("退出中..."));
    QPointer<UserDialog> self(this);
    // The account name is passed along, and the callback holds only a guarded pointer, so the
    // local logout completes even if the dialog was destroyed meanwhile.
    LoginUtil::deleteUsernameLeanCloud(m_account, [self](const QString& failure) {
        LoginUtil::dismissLoading();
        // The account is logged out here also when its record could not be removed.
        LoginUtil::setPreference(prefs::kUsername, QString());
        LoginUtil::accountChanged();
        if (!failure.isEmpty()) toast::show(failure);
        if (self) self->accept();
    });
}
