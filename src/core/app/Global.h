#pragma once

#include <QString>

#include <functional>
#include <optional>

class Database;
class Preferences;

// Process-wide application state and the start-up tasks. Everything here lives on
// the interface thread and is set once during start-up (`defaultDir` excepted).
namespace global {

extern Database* db;                       // set once the tables and groups exist
extern Preferences* sharedPreferences;      // set once the store is open
extern std::optional<QString> defaultDir;  // the chosen save folder
extern std::optional<QString> defaultDocumentDir;
extern QString only;                       // client identity (ms of the first start)
extern std::optional<QString> os;          // platform label, e.g. "Linux,Linux电脑"
inline constexpr unsigned color_default = 0xFF2196F3u;  // accent blue, ARGB

enum class Platform { Android, Ios, MacOs, Windows, Fuchsia, Linux, Other };
Platform currentPlatform();
std::optional<QString> platformLabel(Platform platform);

// The system the application runs on: its platform and the operating system's
// version text (on Windows 7 it contains "Windows 7"). Tests replace it.
struct SystemInfo {
    Platform platform = Platform::Other;
    QString versionText;
    static SystemInfo native();
};
const SystemInfo& systemInfo();
// Replaces the system the application sees; nothing (std::nullopt) brings back the real one.
void setSystemInfo(std::optional<SystemInfo> info);

// Starts the three start-up tasks in order without waiting for any of them. With
// `database` false the database is left to a later initDataBase() (the window opens
// it once it has painted).
void initdata(bool database = true);
void initSharedPreferences(std::function<void(Preferences*)> done);
void initSystemLocalPath();
void getLocalDocumentFile(std::function<void(const QString&)> done);
// Opens the database in the documents folder on a later turn of the event loop. While
// another program holds it locked, the log and the status bar say so and the opening
// is tried again every kLockedRetryMs; the application works on without it meanwhile.
void initDataBase();
inline constexpr int kLockedRetryMs = 3000;
inline constexpr const char* kLockedText = "数据库被其他程序占用";

// Runs the start-up steps of the database at `documentDir` right away; returns the
// open database, or null when a step failed (the error is in the log). A database
// that can only be read is still returned; the log and the status bar say so.
// `failure` receives the error that stopped it.
Database* openDataBaseIn(const QString& documentDir, bool readOnly = false, QString* failure = nullptr);

// Sets the text of the home window's status bar. The last text is kept, so a home
// window that registers later shows it at once.
void zhuangtailan(const QString& text);
// The home window registers its status bar here while it exists; registering shows
// the last text set.
void setStatusBarSink(std::function<void(const QString&)> sink);

QString getUUID();
QString randomString(int length);
QString encode_base64(const QString& text);
QString decode_base64(const QString& text);

qint64 currentTimeMs();

// Forgets the whole state and cancels every pending wait of LoopUtil (tests start
// each case from a fresh process state).
void resetForTests();

}  // namespace global
