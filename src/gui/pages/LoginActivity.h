#pragma once

#include <QWidget>

class ElidedLabel;
class MaterialButtonEx;
class PasswordField;
class QAbstractButton;
class QLineEdit;
class QPushButton;

// The login page ("/loginActivity"): account and password on a white card, the
// error line, "登录账号", and the way to register an account or reset a password.
// A completed login stores the account under "username" and "username_last", writes
// this client's session record and closes the page.
class LoginActivity : public QWidget {
    Q_OBJECT
public:
    explicit LoginActivity(QWidget* parent = nullptr);

    // Checks the texts and sends the login ("登录账号").
    void login();
    // Asks for the address of the account and sends the password reset ("忘记密码").
    void forget();

    // The error line the page's checks give these texts; empty when they pass.
    static QString checkInput(const QString& account, const QString& password);

    QString errorText() const;
    bool passwordHidden() const;
    bool busy() const { return m_busy; }

    QLineEdit* accountField() const { return m_account; }
    PasswordField* passwordField() const { return m_password; }
    ElidedLabel* errorLine() const { return m_error; }
    MaterialButtonEx* loginButton() const { return m_login; }
    QPushButton* registerButton() const { return m_toRegister; }
    QPushButton* forgetButton() const { return m_forget; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* cardCloseButton() const { return m_cardClose; }

protected:
    // Esc closes the page, as its close controls do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void closePage();
    void setError(const QString& text);
    void fillAccount();
    void openRegister();

    QLineEdit* m_account = nullptr;
    PasswordField* m_password = nullptr;
    ElidedLabel* m_error = nullptr;
    MaterialButtonEx* m_login = nullptr;
    QPushButton* m_toRegister = nullptr;
    QPushButton* m_forget = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_cardClose = nullptr;
    bool m_busy = false;       // a login runs (from the request to its end)
    bool m_resetting = false;  // a password reset request runs
};
