/*
 * Wraps a QSettings store so that every write is synced and its outcome reported. Both ways of
 * opening go through adopt(), which refuses a store that starts with an error and keeps the
 * function that opened it. A write runs renew(), changes the value and ends in written(); renew()
 * uses the kept function to replace a store that has failed. Reads go straight to the current
 * store and turn a missing key into nullopt or a default.
 */
#include "core/app/Preferences.h"

#include <QDebug>
#include <QSettings>

namespace {

QString keyOf(const char* key) {
    return QString::fromUtf8(key);
}

}  // namespace

Preferences::Preferences(Opener open, std::unique_ptr<QSettings> store)
    : m_open(std::move(open)), m_store(std::move(store)) {}

Preferences::~Preferences() = default;

std::unique_ptr<Preferences> Preferences::adopt(Opener open, QString* error) {
    std::unique_ptr<QSettings> store = open();
    if (store->status() != QSettings::NoError) {
        const QString text = QStringLiteral("错误:无法打开偏好设置");
        qWarning().noquote() << text << store->fileName();
        if (error) *error = text + QLatin1Char(' ') + store->fileName();
        return nullptr;
    }
    // The constructor is private, which rules out make_unique here.
    return std::unique_ptr<Preferences>(new Preferences(std::move(open), std::move(store)));
}

std::unique_ptr<Preferences> Preferences::openNative(QString* error) {
    return adopt(
        [] {
            return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QStringLiteral("Vidrake"),
                                               QStringLiteral("Vidrake"));
        },
        error);
}

std::unique_ptr<Preferences> Preferences::openFile(const QString& path, QString* error) {
    return adopt([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); }, error);
}

QString Preferences::fileName() const {
    return m_store->fileName();
}

bool Preferences::written(QAnyStringView key, QString* error) {
    // QSettings otherwise writes at a time of its own choosing, so without the sync the status
    // would say nothing about this value yet.
    m_store->sync();
    if (m_store->status() == QSettings::NoError) return true;
    const QString text = QStringLiteral("错误:偏好设置未能写入");
    qWarning().noquote() << text << key.toString() << m_store->fileName();
    if (error) *error = text + QLatin1Char(' ') + m_store->fileName();
    return false;
}

void Preferences::renew() {
    // A store reports its first error for good: after a failed write the next one is
    // judged by a fresh store, once the file can be read again. Opened while the old
    // one lives, it shares the values that are not written yet.
    if (m_store->status() == QSettings::NoError) return;
    std::unique_ptr<QSettings> fresh = m_open();
    // If the fresh store fails as well, the old one stays: the value still lands in memory and
    // written() reports the failure.
    if (fresh->status() == QSettings::NoError) m_store = std::move(fresh);
}

bool Preferences::setValue(QAnyStringView key, const QVariant& value, QString* error) {
    renew();
    m_store->setValue(key, value);
    return written(key, error);
}

bool Preferences::remove(QAnyStringView key, QString* error) {
    renew();
    m_store->remove(key);
    return written(key, error);
}

std::optional<QString> Preferences::defaultDir() const {
    const QString key = keyOf(prefs::kDefaultDir);
    // Asking for the key first tells a stored empty text from a folder that was never chosen.
    if (!m_store->contains(key)) return std::nullopt;
    return m_store->value(key).toString();
}

bool Preferences::setDefaultDir(const std::optional<QString>& folder, QString* error) {
    const QString key = keyOf(prefs::kDefaultDir);
    // Passing nullopt removes the key, so defaultDir() gives nullopt again; an empty text is
    // stored as a value.
    return folder ? setValue(key, *folder, error) : remove(key, error);
}

std::optional<QString> Preferences::only() const {
    const QString key = keyOf(prefs::kOnly);
    if (!m_store->contains(key)) return std::nullopt;
    return m_store->value(key).toString();
}

bool Preferences::setOnly(const QString& identity, QString* error) {
    return setValue(keyOf(prefs::kOnly), identity, error);
}

QString Preferences::username() const {
    // A missing key and a stored empty text both read as empty.
    return m_store->value(keyOf(prefs::kUsername)).toString();
}

bool Preferences::setUsername(const QString& account, QString* error) {
    return setValue(keyOf(prefs::kUsername), account, error);
}

QString Preferences::usernameLast() const {
    return m_store->value(keyOf(prefs::kUsernameLast)).toString();
}

bool Preferences::setUsernameLast(const QString& account, QString* error) {
    return setValue(keyOf(prefs::kUsernameLast), account, error);
}

qint64 Preferences::loopCanLogin() const {
    // A missing key gives 0, and so does stored text that is not a number.
    return m_store->value(keyOf(prefs::kLoopCanLogin), 0).toLongLong();
}

bool Preferences::setLoopCanLogin(qint64 ms, QString* error) {
    return setValue(keyOf(prefs::kLoopCanLogin), ms, error);
}

bool Preferences::clipboardBar() const {
    // An ini file gives the value back as text; toBool() reads "false" as false, so the default of
    // true applies only while the key is missing.
    return m_store->value(keyOf(prefs::kClipboardBar), true).toBool();
}

bool Preferences::setClipboardBar(bool on, QString* error) {
    return setValue(keyOf(prefs::kClipboardBar), on, error);
}
