#pragma once

#include <QString>

#include "core/app/Environment.h"

#include <functional>
#include <optional>

class Database;
class Preferences;

// Process-wide application state and the start-up tasks. Everything here lives on
// the interface thread and is set once during start-up (`defaultDir` excepted).
namespace global {

// Names onto the application context (AppContext), one each.
extern Database*& db;                       // set once the tables and groups exist
extern Preferences*& sharedPreferences;     // set once the store is open
extern std::optional<QString>& defaultDir;  // the chosen save folder
extern std::optional<QString>& defaultDocumentDir;
extern QString& only;                                   // client identity (ms of the first start)
extern std::optional<QString>& os;                      // platform label, e.g. "Linux,Linux电脑"
inline constexpr unsigned color_default = 0xFF2196F3u;  // accent blue, ARGB

// The system the application runs on, as the environment tells it.
SystemInfo systemInfo();

// Starts the three start-up tasks in order without waiting for any of them. With
// `database` false the database is left to a later initDataBase() (the window opens
// it once it has painted).
void initdata(bool database = true);
void initSharedPreferences(std::function<void(Preferences*)> done);
void initSystemLocalPath();
// Makes `folder` the save folder, for this run (defaultDir) and in the preferences.
// False, with the reason in `error`, when the preferences could not keep it (or are
// not open yet); this run uses the folder all the same.
bool rememberDefaultDir(const QString& folder, QString* error = nullptr);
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
Database* openDataBaseIn(const QString& documentDir, bool readOnly = false,
                         QString* failure = nullptr);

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

// The environment's clock: milliseconds since the epoch.
qint64 currentTimeMs();

// Forgets the whole state, brings back the real environment and cancels every pending
// wait of LoopUtil (tests start each case from a fresh process state).
void resetForTests();

}  // namespace global
