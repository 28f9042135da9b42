#pragma once

#include <QAnyStringView>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Every key the application keeps in its preferences store. The names are in users'
// files: they never change.
namespace prefs {
inline constexpr const char* kDefaultDir = "默认文件夹";       // text: chosen save folder
inline constexpr const char* kOnly = "only";                   // text: client identity
inline constexpr const char* kUsername = "username";           // text: logged-in account
inline constexpr const char* kUsernameLast = "username_last";  // text: last account used
inline constexpr const char* kLoopCanLogin = "loopCanLogin";   // integer: last session check (ms)
inline constexpr const char* kClipboardBar = "clipboardBar";   // boolean: offer clipboard links
}  // namespace prefs

// The application's preferences: the one way every key above is read and written.
// Each write reaches the file at once (it is synced) and says whether it did: false,
// a log line and, when `error` is given, the reason in it. A value that could not be
// written stays readable for the rest of the run, and reaches the file with the next
// write that succeeds.
class Preferences {
public:
    // The store of the application ("Vidrake", native format, user scope).
    static std::unique_ptr<Preferences> openNative(QString* error = nullptr);
    // A store in the ini file at `path` (tools that keep their own home).
    static std::unique_ptr<Preferences> openFile(const QString& path, QString* error = nullptr);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    QString fileName() const;

    // The chosen save folder; nothing while none was chosen.
    std::optional<QString> defaultDir() const;
    bool setDefaultDir(const std::optional<QString>& folder, QString* error = nullptr);

    // The client identity; nothing before the first start stored one.
    std::optional<QString> only() const;
    bool setOnly(const QString& identity, QString* error = nullptr);

    // The logged-in account; "" when none.
    QString username() const;
    bool setUsername(const QString& account, QString* error = nullptr);

    // The last account that logged in (the login page offers it); "" when none.
    QString usernameLast() const;
    bool setUsernameLast(const QString& account, QString* error = nullptr);

    // When the session was last checked, in milliseconds since the epoch; 0 never.
    qint64 loopCanLogin() const;
    bool setLoopCanLogin(qint64 ms, QString* error = nullptr);

    // Whether the extraction page offers a share link it finds on the clipboard when
    // the window becomes active; on until the user turns it off.
    bool clipboardBar() const;
    bool setClipboardBar(bool on, QString* error = nullptr);

private:
    bool setValue(QAnyStringView key, const QVariant& value, QString* error);
    bool remove(QAnyStringView key, QString* error);
    using Opener = std::function<std::unique_ptr<QSettings>()>;
    Preferences(Opener open, std::unique_ptr<QSettings> store);
    static std::unique_ptr<Preferences> adopt(Opener open, QString* error);
    bool written(QAnyStringView key, QString* error);
    void renew();

    Opener m_open;  // opens the store again (a store keeps its first error for good)
    std::unique_ptr<QSettings> m_store;
};
