/*
 * Checks a registration form, sends it and closes the page after a success. The button and Return
 * in a field both end in registerAccount(), which runs checkInput() and then hands the account and
 * password to Sessions. m_running is set from the sending until a failure comes back or the
 * closing delay has passed, and turns further attempts away meanwhile. The page leaves through
 * MyApp, which owns the stack it lies on.
 */
#include "gui/pages/RegisterActivity.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/flows/sessions.h"
#include "core/parse/regexUtil.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/TopRightCloseView.h"
#include "gui/pages/AccountFrame.h"
#include "gui/pages/MyApp.h"

namespace {
constexpr int kMinLength = 4;  // characters (UTF-16 code units) of the password
}  // namespace

// The first check that fails decides the message, so the order counts: "a b" is reported for its
// space before the address pattern is tried, and a password of three characters is reported as too
// short even if the confirmation differs too. It touches no widget and can be called without a
// page.
QString RegisterActivity::checkInput(const QString& account, const QString& password,
                                     const QString& confirmation) {
    if (account.contains(u' ')) return QStringLiteral("×不合法的邮箱账号,不能含有空格!");
    if (!regexUtil::isMatch(account)) return QStringLiteral("×不合法的邮箱账号,请检查邮箱账号");
    if (password.size() < kMinLength) return QStringLiteral("×密码字符长度必须大于4个");
    if (password != confirmation) return QStringLiteral("×密码和确认密码必须一样");
    return {};
}

RegisterActivity::RegisterActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RegisterActivity"));
    const AccountFrame frame =
        AccountFrame::build(this, QStringLiteral("注册账号"), QSize(300, 500),
                            QStringLiteral(":/images/register.png"), [this] { closePage(); });
    m_close = frame.barClose;
    m_cardClose = frame.cardClose->closeButton();
    QWidget* card = frame.card;

    m_account = new QLineEdit(card);
    m_account->setObjectName(QStringLiteral("accountField"));
    AccountFrame::addField(frame.fields, QStringLiteral("注册账号:"), m_account,
                           QStringLiteral("请输入邮箱账号"));
    m_password = new PasswordField(card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    AccountFrame::addField(frame.fields, QStringLiteral("注册密码:"), m_password,
                           QStringLiteral("请输入注册密码"));
    m_confirm = new PasswordField(card);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    AccountFrame::addField(frame.fields, QStringLiteral("确认密码:"), m_confirm,
                           QStringLiteral("请重复输入密码"));
    // One flag hides both passwords; either eye toggles it.
    for (PasswordField* field : {m_password, m_confirm})
        connect(field, &PasswordField::toggleRequested, this, [this] { setHidden(!m_hidden); });

    m_error = AccountFrame::makeErrorLine(card);
    frame.fields->addWidget(m_error);
    frame.fields->addSpacing(6);

    m_register = new MaterialButtonEx(
        QStringLiteral("注册账号"), [this] { registerAccount(); }, false, std::nullopt, card);
    m_register->setObjectName(QStringLiteral("registerButton"));
    frame.fields->addWidget(m_register);
    frame.fields->addStretch(1);
    // Return in any of the three fields submits. The casts give the list one common element type,
    // which the compiler cannot deduce from mixed pointers.
    for (QLineEdit* field :
         {m_account, static_cast<QLineEdit*>(m_password), static_cast<QLineEdit*>(m_confirm)})
        connect(field, &QLineEdit::returnPressed, this, &RegisterActivity::registerAccount);

    setTabOrder(m_account, m_password);
    setTabOrder(m_password, m_confirm);
    setTabOrder(m_confirm, m_register);
    setTabOrder(m_register, m_close);
    // The account field takes the focus when the page opens.
    setFocusProxy(m_account);
}

QString RegisterActivity::errorText() const {
    return m_error->text();
}

void RegisterActivity::setError(const QString& text) {
    AccountFrame::setErrorLine(m_error, text);
}

// QWidget has a setHidden() of its own; within this class the name means this one, which switches
// the two password fields and leaves the page visible.
void RegisterActivity::setHidden(bool hidden) {
    m_hidden = hidden;
    m_password->setHidden(hidden);
    m_confirm->setHidden(hidden);
}

// The flag is what blocks a second request, since Return in a field reaches registerAccount()
// without passing through the greyed button.
void RegisterActivity::setRunning(bool running) {
    m_running = running;
    m_register->setGreyed(running);
}

// Names this page instead of popping the top one, so it closes the right page even with another
// lying over it.
void RegisterActivity::closePage() {
    if (MyApp* app = MyApp::instance()) app->closePage(this);
}

void RegisterActivity::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegisterActivity::registerAccount() {
    if (m_running) return;
    setError(QString());
    const QString account = m_account->text();
    const QString password = m_password->text();
    // The confirmation is only compared here; it is not sent.
    const QString problem = checkInput(account, password, m_confirm->text());
    if (!problem.isEmpty()) {
        setError(problem);
        return;
    }
    setRunning(true);
    // The page can be closed while the request is under way, so the answer has to check that it
    // still exists.
    QPointer<RegisterActivity> self(this);
    Sessions::instance().registerAccount(account, password,
                                         [self](bool ok, const QString& message) {
                                             if (!self) return;
                                             // A failure frees the form again, so the user can
                                             // correct the texts and retry.
                                             if (!ok) {
                                                 self->setRunning(false);
                                                 self->setError(message);
                                                 return;
                                             }
                                             // The page stays marked as running during the delay,
                                             // so the same form cannot be sent twice. With the
                                             // page as context the timer is dropped if the page
                                             // goes first, which is why self needs no test inside.
                                             // closePage() comes last because closing deletes the
                                             // page.
                                             QTimer::singleShot(kCloseDelayMs, self.data(), [self] {
                                                 self->setRunning(false);
                                                 self->closePage();
                                             });
                                         });
}
