/*
 * Builds the personal page, a scrolling card with an avatar, the user name and rows of actions,
 * and runs the action behind each row. The rows come from sections() and are tied to their
 * handlers purely by position. The name is read from LoginUtil rather than tracked here:
 * readUsername runs at the end of the constructor, on accountChanged, and from the callbacks given
 * to the account and clearing flows. Those callbacks hold a guarded pointer, because the page may
 * be gone when they run.
 */
#include "gui/pages/AboutActivity.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/app/ServiceSettings.h"
#include "core/flows/clearing.h"
#include "core/store/dataEvents.h"
#include "gui/dialogs/FeedBackDialog.h"
#include "gui/dialogs/TutorialDialog.h"
#include "gui/dialogs/UserDialog.h"
#include "gui/kit/ListRow.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/icons.h"
#include "gui/kit/openUri.h"
#include "gui/kit/ui.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/SettingActivity.h"

namespace {

constexpr int kNameWidth = 480;  // a longer user name is cut in the middle

BasicClass entry(const QString& title, const QString& image) {
    BasicClass r;
    r.title = title;
    r.image = image;
    return r;
}

}  // namespace

// The list is built on the first call and shared afterwards. Adding, removing or moving a row here
// needs the same change in the list of actions in the constructor, and row() finds rows by these
// titles.
const QList<QList<BasicClass>>& AboutActivity::sections() {
    static const QList<QList<BasicClass>> list{
        {entry(QStringLiteral("账号"), QStringLiteral("images/user2.png")),
         entry(QStringLiteral("清空云端数据"), QStringLiteral("images/clear.png"))},
        {entry(QStringLiteral("使用教程"), QStringLiteral("images/tutorial.png"))},
        {entry(QStringLiteral("官网地址"), QStringLiteral("images/web.png")),
         entry(QStringLiteral("问题反馈"), QStringLiteral("images/review.png"))},
        {entry(QStringLiteral("设置"), QStringLiteral("images/setting.png"))},
    };
    return list;
}

AboutActivity::AboutActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutActivity"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("aboutScroll"));
    // Lets the content follow the width of the scroll area, which the centring below depends on.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("aboutContent"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    auto* card = new QWidget(content);
    card->setObjectName(QStringLiteral("aboutCard"));
    card->setMaximumWidth(kCardWidth);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral(
        "#aboutCard { background: white; border: 1px solid #E3E7EA; border-radius: 10px; }"));
    centre->addStretch(1);
    // The stretch of 100 against 1 gives the card nearly all the width until it reaches its
    // maximum; the rest is then shared by both sides. On a page 1000 wide the margins leave 968,
    // so the card takes 600 and each side about 184.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    auto* layout = new QVBoxLayout(card);
    // The one pixel at the left and right keeps the rows from covering the card's border.
    layout->setContentsMargins(1, 20, 1, 10);
    layout->setSpacing(0);

    // Header: the avatar and the user name under it.
    m_avatar = new QLabel(card);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setPixmap(icons::roundPicture(QStringLiteral(":/images/user2.png"), kAvatarSize));
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    m_name = new QPushButton(card);
    m_name->setObjectName(QStringLiteral("nameButton"));
    m_name->setFlat(true);
    m_name->setCursor(Qt::PointingHandCursor);
    m_name->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 17px; border: none; padding: 4px 8px; }"
                       "QPushButton:hover { text-decoration: underline; }"
                       "QPushButton:focus { border: 2px solid %1; border-radius: 4px; }")
            .arg(ui::accentName()));
    MaterialButtonEx::pressOnEnter(m_name);
    connect(m_name, &QPushButton::clicked, this, &AboutActivity::onAccount);
    layout->addWidget(m_name, 0, Qt::AlignHCenter);
    layout->addSpacing(14);

    // The four sections, grey bands between them.
    const QList<void (AboutActivity::*)()> actions{
        &AboutActivity::onAccount, &AboutActivity::onClearCloud, &AboutActivity::onTutorial,
        &AboutActivity::onWebsite, &AboutActivity::onFeedback,   &AboutActivity::onSettings};
    // Counts rows across all sections and never restarts, so it is the position in the flat list
    // of actions: 0 is the account, 1 clearing the cloud data, and 2, the first row of the second
    // section, the tutorial. There must be an action for each row, since at() does not allow an
    // index past the end.
    int index = 0;
    for (const QList<BasicClass>& section : sections()) {
        layout->addWidget(ListRow::band(card));
        for (const BasicClass& r : section) {
            // The entries hold paths without a prefix; ":/" turns "images/web.png" into the
            // resource path ":/images/web.png".
            auto* view = new ListRow(r, true, card, QStringLiteral(":/") + r.image);
            view->setObjectName(QStringLiteral("aboutRow%1").arg(index));
            connect(view, &QAbstractButton::clicked, this, actions.at(index));
            layout->addWidget(view);
            m_rows << view;
            ++index;
        }
    }
    layout->addStretch(1);
    m_scroll->setWidget(content);
    // Has to come after the name button is created, because it writes to that button.
    readUsername();
    // A login or logout made on another page shows here at once.
    connect(&DataEvents::instance(), &DataEvents::accountChanged, this,
            &AboutActivity::readUsername);
}

// Returns the first row with exactly this title, so the titles need to stay unique.
ListRow* AboutActivity::row(const QString& title) const {
    for (ListRow* r : m_rows)
        if (r->row().title == title) return r;
    return nullptr;
}

// Keeps the full name in m_username and fits only the button's label to kNameWidth. The accessible
// name and the tooltip carry the full name, so nothing is lost when the label is cut.
void AboutActivity::readUsername() {
    m_username = LoginUtil::username();
    m_name->setText(m_username.isEmpty() ? QStringLiteral("未登录")
                                         : ui::buttonText(m_username, m_name, kNameWidth));
    m_name->setAccessibleName(m_username.isEmpty() ? QStringLiteral("未登录") : m_username);
    m_name->setToolTip(m_username.isEmpty() ? QStringLiteral("登录")
                                            : ui::plainToolTip(m_username));
}

void AboutActivity::onAccount() {
    // The callback can run after this page was destroyed. The QPointer is null by then and the
    // callback does nothing, where a captured this would dangle.
    QPointer<AboutActivity> self(this);
    auto reread = [self] {
        if (self) self->readUsername();
    };
    // Asks LoginUtil again instead of trusting m_username, so the choice between the user dialog
    // and the login page rests on the present state.
    if (!LoginUtil::username().isEmpty()) {
        UserDialog::show(reread);
        return;
    }
    LoginUtil::openLoginPage(reread);
}

void AboutActivity::onClearCloud() {
    QPointer<AboutActivity> self(this);
    // As in onAccount, the callback checks that the page still exists, then reads the name again
    // without assuming how the clearing ended.
    clearing::clearCloud([self] {
        if (self) self->readUsername();
    });
}

void AboutActivity::onTutorial() {
    TutorialDialog::show();
}

void AboutActivity::onWebsite() {
    // A setting made up only of spaces counts as not configured and leads to the message.
    const QString base = ServiceSettings::current().siteBaseUrl.trimmed();
    if (base.isEmpty()) {
        toast::show(QStringLiteral("未配置官网地址(设置 site/base_url)"));
        return;
    }
    // All slashes at the end are removed, so a base with none, one or two of them is joined to the
    // page name by a single slash.
    QString address = base;
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    openUri::openUrl(address + QStringLiteral("/vidrake"));
}

void AboutActivity::onFeedback() {
    FeedBackDialog::show();
}

void AboutActivity::onSettings() {
    // The settings page is created only once an app to push it to is known; otherwise nothing is
    // allocated.
    if (MyApp* app = MyApp::instance()) app->push(new SettingActivity(), ui::kPageTransitionMs);
}
