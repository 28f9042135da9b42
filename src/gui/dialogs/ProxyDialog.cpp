/*
 * Lets the user choose between the system's proxy, none and a manual one, and applies the choice.
 * The constructor builds the widgets and then fills them from the current ServiceSettings; each
 * toggle of a choice runs updateFields, which enables the text fields for the manual choice alone.
 * The button and Enter in a field both lead to save(). It writes the services file first and only
 * then changes the settings in memory and the network layer, so a failed write leaves the running
 * state as it was.
 */
#include "gui/dialogs/ProxyDialog.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/app/AppContext.h"
#include "core/app/ServiceSettings.h"
#include "core/net/proxy.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/ui.h"

namespace {
constexpr int kWidth = 460;
}  // namespace

ProxyDialog::ProxyDialog() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("proxyDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(TitleCloseView::rejecting(this, QStringLiteral("网络代理"), this));

    const QString text = QStringLiteral("font-size: 15px; color: #212121;");
    m_system = new QRadioButton(QStringLiteral("跟随系统"), this);
    m_none = new QRadioButton(QStringLiteral("不使用"), this);
    m_manual = new QRadioButton(QStringLiteral("手动"), this);
    auto* choices = new QButtonGroup(this);
    for (QRadioButton* choice : {m_system, m_none, m_manual}) {
        choice->setStyleSheet(text);
        choices->addButton(choice);
        layout->addWidget(choice);
        // Changing the choice toggles two buttons, so this runs twice; updateFields works from the
        // current state alone, which makes the repeat harmless.
        connect(choice, &QRadioButton::toggled, this, [this] { updateFields(); });
    }
    auto* note = new QLabel(
        QStringLiteral("跟随系统:使用桌面的代理设置和 http_proxy、https_proxy、no_proxy 环境变量"),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 13px; color: #607D8B;"));
    // The title has index 0 and the system choice index 1, so index 2 puts the note right under
    // the choice it explains.
    layout->insertWidget(2, note);

    auto* form = new QFormLayout();
    form->setContentsMargins(24, 0, 0, 0);
    form->setSpacing(8);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("proxyAddress"));
    m_address->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5://主机:端口"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("proxyUser"));
    m_user->setPlaceholderText(QStringLiteral("可不填"));
    m_password = new PasswordField(this);
    m_password->setObjectName(QStringLiteral("proxyPassword"));
    m_password->setPlaceholderText(QStringLiteral("可不填"));
    connect(m_password, &PasswordField::toggleRequested, this,
            [this] { m_password->setHidden(!m_password->isHidden()); });
    // The cast gives the braced list a single element type; without it the list's type could not
    // be deduced.
    for (QLineEdit* field : {m_address, m_user, static_cast<QLineEdit*>(m_password)}) {
        field->setMinimumHeight(34);
        field->setStyleSheet(
            QStringLiteral("QLineEdit { font-size: 14px; color: #212121; background: white;"
                           " border: 1px solid #CFD8DC; border-radius: 6px; padding: 0 8px; }"
                           "QLineEdit:disabled { color: #78909C; background: #F5F7F8; }"));
        connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    }
    form->addRow(QStringLiteral("地址"), m_address);
    form->addRow(QStringLiteral("用户名"), m_user);
    form->addRow(QStringLiteral("密码"), m_password);
    layout->addLayout(form);
    // textEdited reports only the user's typing, not setText, so an error disappears as soon as
    // the address is being corrected.
    connect(m_address, &QLineEdit::textEdited, this, [this] { showError({}); });

    m_error = ui::plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("proxyError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("font-size: 13px; color: #C62828;"));
    m_error->hide();
    layout->addWidget(m_error);

    m_save = new MaterialButtonEx(
        QStringLiteral("保存"), [this] { save(); }, false, std::nullopt, this);
    m_save->setObjectName(QStringLiteral("proxySave"));
    layout->addWidget(m_save);

    // Filling has to wait until all widgets exist: setChecked emits toggled, which runs
    // updateFields and so touches the three fields and possibly m_error.
    const ServiceSettings& settings = ServiceSettings::current();
    const net::Proxy current = settings.proxyChoice();
    switch (current.mode) {
        case net::Proxy::Mode::System:
            m_system->setChecked(true);
            break;
        case net::Proxy::Mode::None:
            m_none->setChecked(true);
            break;
        case net::Proxy::Mode::Manual:
            m_manual->setChecked(true);
            m_address->setText(current.setting());
            break;
    }
    // User name and password are filled in for every mode, though they can be edited only under
    // the manual choice.
    m_user->setText(settings.proxyUser);
    m_password->setText(settings.proxyPassword);
    updateFields();
}

void ProxyDialog::updateFields() {
    const bool manual = m_manual->isChecked();
    for (QLineEdit* field : {m_address, m_user, static_cast<QLineEdit*>(m_password)})
        field->setEnabled(manual);
    // Errors about the address lose their meaning once another choice is made.
    if (!manual) showError({});
}

void ProxyDialog::showError(const QString& text) {
    ui::setPlainText(m_error, text);
    // An empty text hides the label, so that it takes no room in the layout.
    m_error->setVisible(!text.isEmpty());
}

// Returns true once the choice is stored and the dialog closed; on false the dialog stays open and
// shows the reason.
bool ProxyDialog::save() {
    QString setting = QStringLiteral("system");
    if (m_none->isChecked()) setting = QStringLiteral("none");
    // These stay empty for the system and none choices, so saving either of them also drops a
    // stored user name and password.
    QString user, password;
    if (m_manual->isChecked()) {
        QString why;
        const std::optional<net::Proxy> proxy = net::Proxy::fromSetting(m_address->text(), &why);
        // A blank field gets a hint about the expected form in place of the parser's own reason.
        if (m_address->text().trimmed().isEmpty())
            why = QStringLiteral("请填写代理地址:http://主机:端口 或 socks5://主机:端口");
        // The address field may only yield a manual proxy; a text that parses to another mode is
        // refused too.
        if (!proxy || proxy->mode != net::Proxy::Mode::Manual) {
            showError(why);
            m_address->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // Keeps the parsed proxy's own text form rather than the text as typed.
        setting = proxy->setting();
        user = m_user->text().trimmed();
        // Unlike the user name, the password is not trimmed, as spaces at its ends may belong to
        // it.
        password = m_password->text();
    }
    QString error;
    if (!ServiceSettings::saveProxy(AppContext::current().servicesFile, setting, user, password,
                                    &error)) {
        showError(error);
        return false;
    }
    ServiceSettings& settings = ServiceSettings::current();
    settings.proxy = setting;
    settings.proxyUser = user;
    settings.proxyPassword = password;
    // proxyChoice() is called after the three assignments, so the network layer gets the new
    // values.
    net::useProxy(settings.proxyChoice());
    // Receivers connected directly run while the dialog is still open and find the new settings
    // already in force.
    emit saved();
    accept();
    return true;
}

QSize ProxyDialog::sizeHint() const {
    // Only the width is fixed; the height is what the layout asks for.
    return {kWidth, QWidget::sizeHint().height()};
}

ProxyDialog* ProxyDialog::show() {
    auto* dialog = new ProxyDialog();
    dialog->open();
    return dialog;
}
