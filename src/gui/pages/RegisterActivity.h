#pragma once

#include <QWidget>

class ElidedLabel;
class MaterialButtonEx;
class PasswordField;
class QAbstractButton;
class QLineEdit;

// The register page ("/registerActivity"): an e-mail account, a password and its
// confirmation (hidden by one shared flag), the error line and "注册账号". A completed
// registration stores the account under "username_last" and closes the page 2 seconds
// later; it does not log in.
class RegisterActivity : public QWidget {
    Q_OBJECT
public:
    explicit RegisterActivity(QWidget* parent = nullptr);

    // Checks the texts and sends the registration ("注册账号"); ignored while one runs.
    void registerAccount();

    // The error line the page's checks give these texts; empty when they pass.
    static QString checkInput(const QString& account, const QString& password,
                              const QString& confirmation);
    static constexpr int kCloseDelayMs = 2000;  // from the success to the page closing

    QString errorText() const;
    bool passwordsHidden() const { return m_hidden; }
    bool running() const { return m_running; }

    QLineEdit* accountField() const { return m_account; }
    PasswordField* passwordField() const { return m_password; }
    PasswordField* confirmField() const { return m_confirm; }
    ElidedLabel* errorLine() const { return m_error; }
    MaterialButtonEx* registerButton() const { return m_register; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* cardCloseButton() const { return m_cardClose; }

protected:
    // Esc closes the page, as its close controls do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void closePage();
    void setError(const QString& text);
    void setHidden(bool hidden);
    void setRunning(bool running);

    QLineEdit* m_account = nullptr;
    PasswordField* m_password = nullptr;
    PasswordField* m_confirm = nullptr;
    ElidedLabel* m_error = nullptr;
    MaterialButtonEx* m_register = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_cardClose = nullptr;
    bool m_hidden = true;
    bool m_running = false;
};
