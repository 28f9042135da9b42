/*
 * Brings the shared state up through the event loop: the preferences, the documents folder and the
 * database are each prepared in a deferred step that fills AppContext, which the names below refer
 * to. The database is published in db only after its tables and task groups are ready, and a
 * locked file is tried again by a timer. Status messages are kept until a sink can show them. The
 * text helpers at the end are independent of this state, and resetForTests() clears it.
 */
#include "core/app/Global.h"
#include "core/app/logFailure.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>

#include "core/app/AppContext.h"
#include "core/app/LoopUtil.h"
#include "core/app/Preferences.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/taskGroups.h"

namespace global {

// These are references to the context's members, so resetState() changes what they read without
// binding them again. AppContext::current() builds the context on first use, so it exists by the
// time they are bound.
Database*& db = AppContext::current().db;
Preferences*& sharedPreferences = AppContext::current().sharedPreferences;
std::optional<QString>& defaultDir = AppContext::current().defaultDir;
std::optional<QString>& defaultDocumentDir = AppContext::current().defaultDocumentDir;
QString& only = AppContext::current().only;
std::optional<QString>& os = AppContext::current().os;

namespace {

// The context owns the database and the preferences; they are never released while
// the process runs, only dropped by resetForTests().
AppContext& context() {
    return AppContext::current();
}
std::function<void(const QString&)>& statusBarSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
std::optional<QString>& statusBarText() {
    static std::optional<QString> text;
    return text;
}

// Runs `work` on the interface thread once control is back in the event loop.
void later(std::function<void()> work) {
    QTimer::singleShot(0, std::move(work));
}

QString reversed(QString text) {
    std::reverse(text.begin(), text.end());
    return text;
}

}  // namespace

qint64 currentTimeMs() {
    return environment().now();
}

SystemInfo systemInfo() {
    return environment().system();
}

void initdata(bool database) {
    initSharedPreferences([](Preferences*) {});
    initSystemLocalPath();
    if (database) initDataBase();
}

void initSharedPreferences(std::function<void(Preferences*)> done) {
    later([done = std::move(done)] {
        std::unique_ptr<Preferences> store = Preferences::openNative();
        // On this path done is never called and sharedPreferences stays null, so a pending
        // loopWait_sharedPreferences goes on polling.
        if (!store) return;  // logged by the opening
        sharedPreferences = store.get();
        context().preferences = std::move(store);
        Preferences* prefs = sharedPreferences;

        defaultDir = prefs->defaultDir();
        // The first start stores its clock reading, for example "1700000000000", and later starts
        // read that same text back. If the write fails, this run still uses the new identity, but
        // the next start makes another one unless a later write carried it to the file.
        if (const std::optional<QString> stored = prefs->only()) {
            only = *stored;
        } else {
            only = QString::number(currentTimeMs());
            QString error;
            if (!prefs->setOnly(only, &error))
                qWarning().noquote() << QStringLiteral("错误:客户端识别码未能写入") << error;
        }
        qInfo().noquote() << QStringLiteral("客户端识别码:") + only;
        os = platformLabel(systemInfo().platform);
        if (done) done(prefs);
    });
}

bool rememberDefaultDir(const QString& folder, QString* error) {
    defaultDir = folder;
    if (!sharedPreferences) {
        if (error) *error = QStringLiteral("偏好设置尚未打开");
        return false;
    }
    return sharedPreferences->setDefaultDir(folder, error);
}

void getLocalDocumentFile(std::function<void(const QString&)> done) {
    later([done = std::move(done)] {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // A folder that cannot be made is only logged; done still receives the path, which is
        // empty when Qt knows no documents location.
        if (!dir.isEmpty() && !QDir().mkpath(dir))
            qWarning().noquote() << QStringLiteral("错误:无法创建文档目录") << dir;
        done(dir);
    });
}

void initSystemLocalPath() {
    qInfo().noquote() << QStringLiteral("我是被调用的...");
    getLocalDocumentFile([](const QString& path) { defaultDocumentDir = path; });
}

Database* openDataBaseIn(const QString& documentDir, bool readOnly, QString* failure) {
    // Logs the error, hands it to the caller and gives the null result. Returning through it after
    // the opening also closes the database, because the local unique_ptr still owns it.
    const auto fail = [failure](const QString& error) -> Database* {
        global::logFailure(error);
        if (failure) *failure = error;
        return nullptr;
    };
    const QString path = documentDir + QStringLiteral("/sqlite.db");
    qInfo().noquote() << QStringLiteral("sqlite数据库地址:") + path;

    QString error;
    std::unique_ptr<Database> database = Database::open(
        path, &error, readOnly ? Database::OpenMode::ReadOnly : Database::OpenMode::ReadWrite);
    if (!database) return fail(error);
    // The opening runs on the interface thread: while another program holds the file
    // it fails at once (and is tried again later) instead of waiting on every step.
    database->setBusyTimeout(0);
    // Only a lock stops the start here; another probe error does not, and the steps below run
    // regardless.
    if (const QString probe = database->probe(); Database::isLockedError(probe)) return fail(probe);
    if (database->isReadOnly()) {
        const QString text = QStringLiteral("数据库为只读,无法保存:") + path;
        qWarning().noquote() << text;
        zhuangtailan(text);
    }
    createTaskObjectTable(*database);
    createMaterialObjectTable(*database);
    createClientObjectTable(*database);
    createIndexes(*database);

    if (!taskGroups::prepareForStart(*database, QStringLiteral("window第一个任务组"), &error))
        return fail(error);
    // The normal waiting time comes back only once the start-up steps are through; a database that
    // failed earlier is already gone.
    database->setBusyTimeout(Database::kBusyTimeoutMs);
    // Ownership moves to the context, destroying any database it held before. The caller gets a
    // borrowed pointer and has to publish it in db itself, as DatabaseOpener does.
    context().database = std::move(database);
    return context().database.get();
}

namespace {

// The opening of the database, tried again while another program holds it locked.
class DatabaseOpener : public QObject {
public:
    static DatabaseOpener& instance() {
        // The opener is a child of the application object. The QPointer turns null when that
        // object is destroyed, so the next call builds a new opener instead of using a dangling
        // pointer.
        if (!current()) current() = new DatabaseOpener(QCoreApplication::instance());
        return *current();
    }
    // Stops a pending retry (for tests that start over).
    static void reset() {
        if (!current()) return;
        current()->m_retry.stop();
        current()->m_locked = false;
    }
    void start() {
        getLocalDocumentFile([this](const QString& dir) { attempt(dir); });
    }

private:
    explicit DatabaseOpener(QObject* parent) : QObject(parent) {
        m_retry.setSingleShot(true);
        m_retry.setInterval(kLockedRetryMs);
        connect(&m_retry, &QTimer::timeout, this, [this] { attempt(m_dir); });
    }
    // Ends in one of three ways: it publishes db, arms the timer again because the file is locked,
    // or gives up on another error. After giving up, db stays null until initDataBase() is called
    // again.
    void attempt(const QString& dir) {
        if (db) return;  // published once, never replaced
        m_dir = dir;
        QString error;
        db = openDataBaseIn(dir, false, &error);
        if (db) {
            if (m_locked) {
                qInfo().noquote() << QStringLiteral("数据库已可以使用");
                zhuangtailan(QStringLiteral("数据库已可以使用"));
            }
            m_locked = false;
            return;
        }
        if (!Database::isLockedError(error)) return;  // logged by the opening
        // m_locked limits this message to the first locked attempt. With the file locked at about
        // 0, 3000 and 6000 ms and free at 9000 ms, the warning appears at 0, the next two attempts
        // only arm the timer again, and the message that the database is usable appears at 9000.
        if (!m_locked) {
            const QString text = QString::fromUtf8(kLockedText) +
                                 QStringLiteral(",关闭占用它的程序后将自动重试:") + dir +
                                 QStringLiteral("/sqlite.db");
            qWarning().noquote() << text;
            zhuangtailan(text);
        }
        m_locked = true;
        m_retry.start();
    }

    static QPointer<DatabaseOpener>& current() {
        static QPointer<DatabaseOpener> opener;
        return opener;
    }

    QTimer m_retry;
    QString m_dir;
    bool m_locked = false;
};

}  // namespace

void initDataBase() {
    DatabaseOpener::instance().start();
}

void zhuangtailan(const QString& text) {
    statusBarText() = text;
    if (statusBarSink()) statusBarSink()(text);
}

void setStatusBarSink(std::function<void(const QString&)> sink) {
    statusBarSink() = std::move(sink);
    // An empty sink unregisters the window; the kept text stays for the next one.
    if (statusBarSink() && statusBarText()) statusBarSink()(*statusBarText());
}

QString getUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString randomString(int length) {
    static constexpr char kPool[] = "0123456789abcdefghijklmnopqrstuvw";
    static_assert(sizeof(kPool) - 1 == 33);
    QString out;
    out.reserve(length);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < length; ++i) {
        // bounded(33) yields 0 to 32, one index for each pool character; the assertion above ties
        // that number to the pool.
        QChar c = QLatin1Char(kPool[rng->bounded(33)]);
        // Upper-casing leaves the digits as they are, so the coin toss matters only for letters.
        if (rng->bounded(2) == 1) c = c.toUpper();
        out.append(c);
    }
    return out;
}

QString encode_base64(const QString& text) {
    const QString b64 = QString::fromLatin1(text.toUtf8().toBase64());
    // "Hi" becomes "SGk=" in Base64, then "=kGS" reversed, and five random characters on either
    // side make 14 in all. The same text therefore gives different results from call to call.
    return randomString(5) + reversed(b64) + randomString(5);
}

QString decode_base64(const QString& text) {
    static const QString kUndecodable = QStringLiteral("...");
    // Anything shorter than the two paddings cannot have been encoded here. Exactly 10 characters
    // leave an empty middle, which decodes to an empty text.
    if (text.size() < 10) return kUndecodable;
    // Reversing the whole text puts the Base64 part the right way round and swaps the paddings,
    // which are equally long. For the 14 characters of "Hi", mid(5, 4) gives "SGk=".
    const QString middle = reversed(text).mid(5, text.size() - 10);
    bool ascii =
        std::all_of(middle.cbegin(), middle.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) return kUndecodable;
    const auto decoded =
        QByteArray::fromBase64Encoding(middle.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return kUndecodable;
    // Stateless makes a sequence cut off at the end count as an error, and ConvertInitialBom keeps
    // a leading byte order mark in the result.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = utf8.decode(*decoded);
    // The conversion takes place when the decode result is turned into a QString, so the error can
    // be asked for only after that.
    if (utf8.hasError()) return kUndecodable;
    return result;
}

void resetForTests() {
    // A retry left running would find db null again and open the database in the middle of the
    // next case.
    DatabaseOpener::reset();
    context().resetState();
    statusBarSink() = nullptr;
    statusBarText().reset();
    LoopUtil::cancelAll();
}

}  // namespace global
