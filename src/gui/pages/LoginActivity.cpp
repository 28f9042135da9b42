/*
 * Builds the login page on the card that AccountFrame lays out and turns clicks, Return and Esc
 * into calls on Sessions and MyApp. A login passes checkInput first and then goes to Sessions,
 * whose callback closes the page, fills the error line or leaves the page as it is. The register
 * page and the password reset can end after this page is gone, so their callbacks hold a QPointer
 * to it. m_busy and m_resetting keep a second login or reset from starting while one runs.
 */
#include "gui/pages/LoginActivity.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/flows/sessions.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/TopRightCloseView.h"
#include "gui/kit/alert.h"
#include "gui/kit/ui.h"
#include "gui/pages/AccountFrame.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyApp.h"

namespace {
// The comparison in checkInput is `size() < kMinLength`, so "abc" is refused and "abcd" passes.
constexpr int kMinLength = 4;  // characters (UTF-16 code units) of account and password

QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("textButton", true);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    MaterialButtonEx::pressOnEnter(button);
    return button;
}
}  // namespace

// The account is checked first, so when both texts are too short only its message appears. Nothing
// is trimmed: spaces count as characters.
QString LoginActivity::checkInput(const QString& account, const QString& password) {
    if (account.size() < kMinLength) return QStringLiteral("×账号字符长度必须大于4个");
    if (password.size() < kMinLength) return QStringLiteral("×密码字符长度必须大于4个");
    return {};
}

// Fields, error line, button and links enter frame.fields from top to bottom, so the order of the
// calls is the order on the card. MyApp::push gives the page the focus, and the focus proxy set
// near the end passes it on to the account field.
LoginActivity::LoginActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginActivity"));
    const AccountFrame frame =
        AccountFrame::build(this, QStringLiteral("登录账号"), QSize(300, 450),
                            QStringLiteral(":/images/user.png"), [this] { closePage(); });
    m_close = frame.barClose;
    m_cardClose = frame.cardClose->closeButton();
    QWidget* card = frame.card;

    m_account = new QLineEdit(card);
    m_account->setObjectName(QStringLiteral("accountField"));
    AccountFrame::addField(frame.fields, QStringLiteral("账号:"), m_account,
                           QStringLiteral("请输入账号"));
    m_password = new PasswordField(card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    AccountFrame::addField(frame.fields, QStringLiteral("密码:"), m_password,
                           QStringLiteral("请输入密码"));
    // The field only reports the click on its toggle; the page flips the state, which
    // passwordHidden() then reads back.
    connect(m_password, &PasswordField::toggleRequested, this,
            [this] { m_password->setHidden(!m_password->isHidden()); });

    m_error = AccountFrame::makeErrorLine(card);
    frame.fields->addWidget(m_error);
    frame.fields->addSpacing(6);

    m_login = new MaterialButtonEx(
        QStringLiteral("登录账号"), [this] { login(); }, false, std::nullopt, card);
    m_login->setObjectName(QStringLiteral("loginButton"));
    frame.fields->addWidget(m_login);
    frame.fields->addSpacing(4);

    auto* links = new QHBoxLayout();
    links->setSpacing(4);
    links->addStretch(1);
    m_toRegister = textButton(QStringLiteral("注册账号"), card);
    m_toRegister->setObjectName(QStringLiteral("registerButton"));
    links->addWidget(m_toRegister);
    auto* bar = new QFrame(card);
    bar->setFixedSize(1, 14);
    bar->setStyleSheet(QStringLiteral("background: #BDBDBD; border: none;"));
    links->addWidget(bar);
    m_forget = textButton(QStringLiteral("忘记密码"), card);
    m_forget->setObjectName(QStringLiteral("forgetButton"));
    links->addWidget(m_forget);
    links->addStretch(1);
    frame.fields->addLayout(links);
    frame.fields->addStretch(1);
    connect(m_toRegister, &QPushButton::clicked, this, &LoginActivity::openRegister);
    connect(m_forget, &QPushButton::clicked, this, &LoginActivity::forget);
    // Return in a field logs in, as the button does.
    connect(m_account, &QLineEdit::returnPressed, this, &LoginActivity::login);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginActivity::login);

    // Each call places its second widget right after its first, so the pairs have to follow one
    // another in this order to form one chain from the account field to the bar's close button.
    setTabOrder(m_account, m_password);
    setTabOrder(m_password, m_login);
    setTabOrder(m_login, m_toRegister);
    setTabOrder(m_toRegister, m_forget);
    setTabOrder(m_forget, m_close);
    // The account field takes the focus when the page opens.
    setFocusProxy(m_account);
    fillAccount();
}

QString LoginActivity::errorText() const {
    return m_error->text();
}

bool LoginActivity::passwordHidden() const {
    return m_password->isHidden();
}

void LoginActivity::setError(const QString& text) {
    AccountFrame::setErrorLine(m_error, text);
}

// Replaces whatever the field holds with the last account, or empties it while the preferences are
// not open.
void LoginActivity::fillAccount() {
    m_account->setText(global::sharedPreferences ? global::sharedPreferences->usernameLast()
                                                 : QString());
}

// MyApp takes the page off the stack, schedules it with deleteLater and runs the closed callback,
// so `this` stays valid until control is back in the event loop. A page that is not on the stack
// is left alone.
void LoginActivity::closePage() {
    if (MyApp* app = MyApp::instance()) app->closePage(this);
}

// Only a plain Esc closes the page; with a modifier such as Shift it goes to QWidget like other
// keys.
void LoginActivity::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoginActivity::openRegister() {
    MyApp* app = MyApp::instance();
    if (!app) return;
    // MyApp keeps the callback until the register page closes, and the login page may be deleted
    // before that.
    QPointer<LoginActivity> self(this);
    app->open(QStringLiteral("/registerActivity"), ui::kPageTransitionMs, [self] {
        if (!self) return;
        // The error line spoke of the attempt before the register page; a password typed
        // for another account than the one now shown is of no use.
        self->setError(QString());
        // With "userA" in the field and "userB" as the last account, the text changes and the
        // password is cleared; if the last account is still "userA", the password stays.
        const QString before = self->m_account->text();
        self->fillAccount();
        if (self->m_account->text() != before) self->m_password->clear();
    });
}

// The button and Return in both fields end up here, so the busy check has to come before anything
// is changed: a second Return leaves the running attempt and the error line untouched.
void LoginActivity::login() {
    if (m_busy) return;
    setError(QString());
    const QString account = m_account->text();
    const QString password = m_password->text();
    const QString problem = checkInput(account, password);
    if (!problem.isEmpty()) {
        setError(problem);
        return;
    }
    // Set before the call, so that an end reported while the call is still running is not
    // overwritten with true.
    m_busy = true;
    Sessions::instance().login(account, password, this,
                               [this](Sessions::LoginEnd end, const QString& message) {
                                   // Cleared for every end, since a refused or stopped login
                                   // leaves the page open for another try.
                                   m_busy = false;
                                   switch (end) {
                                       case Sessions::LoginEnd::LoggedIn:
                                           closePage();
                                           return;
                                       case Sessions::LoginEnd::Refused:
                                           setError(message);
                                           return;
                                       // The page stays open with its texts, and the error line
                                       // stays empty as login() left it.
                                       case Sessions::LoginEnd::Stopped:
                                           return;
                                   }
                               });
}

void LoginActivity::forget() {
    if (m_resetting) return;
    QPointer<LoginActivity> self(this);
    alert::show_input(
        QStringLiteral("重置密码"), QStringLiteral("请输入您注册过的邮箱账号,用于重置密码"),
        [self](const QString& email) {
            // Checked again because the page may have closed, or another reset may have begun,
            // while the dialog was open.
            if (!self || self->m_resetting) return;
            self->m_resetting = true;
            // The outcome is shown even when the page has closed meanwhile; only the flag needs
            // the page. The address is captured by value because the tip repeats it.
            Sessions::instance().requestPasswordReset(email, [self, email](bool ok,
                                                                           const QString& message) {
                if (self) self->m_resetting = false;
                if (ok)
                    alert::show_Tips(
                        QStringLiteral("请前往邮箱:") + email + QStringLiteral(",重置密码"), {});
                else
                    toast::show(message, LoginUtil::kNoticeMs);
            });
        });
}
