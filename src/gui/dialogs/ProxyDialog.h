#pragma once

#include "gui/kit/ModalLayer.h"

class MaterialButtonEx;
class PasswordField;
class QLabel;
class QLineEdit;
class QRadioButton;

// "网络代理": how every request of the application (and yt-dlp) reaches the network.
// 跟随系统 (the desktop's proxy, and http_proxy, https_proxy and no_proxy), 不使用, or
// 手动 with an address (http://host:port or socks5://host:port) and an optional user
// name and password. "保存" refuses an address that is not one, with the reason beneath
// the field; otherwise it writes the choice to the service settings file ([network]
// proxy, proxy_user, proxy_password), applies it at once and closes.
class ProxyDialog : public ModalPanel {
    Q_OBJECT
public:
    // Opens the dialog and returns it at once.
    static ProxyDialog* show();

    QRadioButton* systemChoice() const { return m_system; }
    QRadioButton* noneChoice() const { return m_none; }
    QRadioButton* manualChoice() const { return m_manual; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* userField() const { return m_user; }
    PasswordField* passwordField() const { return m_password; }
    // The reason an address is refused; hidden while there is none.
    QLabel* errorLabel() const { return m_error; }
    MaterialButtonEx* saveButton() const { return m_save; }

    // Checks and saves the choice; false (and the reason shown) when it cannot be.
    bool save();

    QSize sizeHint() const override;

signals:
    // The choice was saved and is in use.
    void saved();

private:
    ProxyDialog();
    void updateFields();
    void showError(const QString& text);

    QRadioButton* m_system = nullptr;
    QRadioButton* m_none = nullptr;
    QRadioButton* m_manual = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    PasswordField* m_password = nullptr;
    QLabel* m_error = nullptr;
    MaterialButtonEx* m_save = nullptr;
};
