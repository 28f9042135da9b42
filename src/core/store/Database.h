#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;
struct sqlite3;
struct sqlite3_stmt;

// One open SQLite database. Every statement is prepared from identifiers that come
// from the program itself (table and column names are checked against a plain
// identifier pattern) and every value is bound to a "?" placeholder; nothing the
// user or a remote service sends ever becomes part of the SQL text.
class Database {
public:
    using Columns = QList<QPair<QString, QVariant>>;  // ordered column -> value

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    enum class OpenMode {
        ReadWrite,  // created when missing; read-only when the file cannot be written
        ReadOnly,   // never written, whatever the file's permissions
    };

    // How long a statement waits for a lock another program holds before it fails
    // with "database is locked". Every call runs on the interface thread, so the wait
    // stays short enough not to be seen.
    static constexpr int kBusyTimeoutMs = 100;

    // Sets how long a statement of this connection waits for another program's lock;
    // 0 fails at once with "database is locked".
    void setBusyTimeout(int ms);
    // How many times a statement of any connection has waited for a lock since the
    // process started (each wait a few milliseconds): a lock wait on the interface
    // thread is a frozen window, so callers that must never freeze can check it.
    static int busyWaits();

    // Whether `db` is a connection of this process that is still open (it may have been
    // closed since a pointer to it was kept).
    static bool isOpen(const Database* db);

    // Whether an error text is SQLite's report of a lock held by another connection.
    static bool isLockedError(const QString& error);

    // Opens the file at `path`. On failure returns null and puts SQLite's message into
    // `error`.
    static std::unique_ptr<Database> open(const QString& path, QString* error,
                                          OpenMode mode = OpenMode::ReadWrite);

    QString path() const { return m_path; }

    // True when SQLite opened the file without write access (no write permission,
    // a read-only mount, or OpenMode::ReadOnly): every write then fails.
    bool isReadOnly() const;

    // Runs one statement that takes no values (CREATE TABLE). Returns the error text,
    // empty on success. Error texts are SQLite's own, except that a full disk reads
    // "磁盘空间不足" and a write to a read-only database "数据库为只读".
    QString execute(const QString& sql);

    // Reads the file's schema once: the error text when the file cannot be read now
    // (another program holds it locked, it is not a database), empty otherwise.
    QString probe();

    // The row a select() stands on: its values by column position, straight from
    // SQLite without a QVariant in between.
    class Cursor {
    public:
        enum class Type { Integer, Float, Text, Blob, Null };
        Type type(int column) const;
        qint64 integer(int column) const;
        double real(int column) const;
        QString text(int column) const;
        // A text column's UTF-8 bytes, valid until the cursor moves on.
        QByteArrayView bytes(int column) const;

    private:
        friend class Database;
        explicit Cursor(void* statement) : m_stmt(statement) {}
        void* m_stmt;
    };

    // SELECT * FROM table [WHERE where] [ORDER BY orderBy], calling `onColumns` once
    // with the column names and then `onRow` for each row; `onRow` returns false to
    // stop early. Returns the error text, empty on success. `orderBy` is one or more
    // column names separated by ", ", each optionally followed by ASC or DESC. The one
    // way rows are read: the records are filled from it (queryTaskObject and its
    // siblings).
    QString select(const QString& table, const QString& where, const QVariantList& args,
                   const QString& orderBy,
                   const std::function<void(const QStringList& columns)>& onColumns,
                   const std::function<bool(const Cursor& row)>& onRow);

    // SELECT columns... FROM table [WHERE where] [ORDER BY orderBy]: like select(), with
    // the row's values at the positions of `columns` (plain identifiers). Reading only
    // columns an index holds reads the index alone.
    QString selectColumns(const QString& table, const QStringList& columns, const QString& where,
                          const QVariantList& args, const QString& orderBy,
                          const std::function<bool(const Cursor& row)>& onRow);

    // SELECT count(*) FROM table [WHERE where]: the number of rows, or -1 with the error
    // text in `error`.
    qint64 count(const QString& table, const QString& where, const QVariantList& args,
                 QString* error = nullptr);

    // INSERT INTO table (columns...) VALUES (?...). Returns the error text, empty on success.
    QString insert(const QString& table, const Columns& values);

    // UPDATE table SET col = ?, ... [WHERE where]. Returns the error text, empty on success.
    QString update(const QString& table, const Columns& values, const QString& where = {},
                   const QVariantList& args = {});

    // UPDATE table SET column = -column [WHERE where]: each matching row's number turns
    // its sign, in one statement. Returns the error text, empty on success.
    QString negate(const QString& table, const QString& column, const QString& where = {},
                   const QVariantList& args = {});

    // DELETE FROM table [WHERE where]. Returns the error text, empty on success.
    QString remove(const QString& table, const QString& where = {}, const QVariantList& args = {});

    // Runs `body` inside one transaction: committed when it returns the empty text,
    // rolled back otherwise. Returns the first error (the body's, or BEGIN's or
    // COMMIT's), empty on success. Many writes in one transaction cost one disk sync.
    // Inside a transaction begun already (runAside) the body is simply part of it.
    QString transaction(const std::function<QString()>& body);

    // Runs `work` on a connection of its own to the same file, in one transaction, on a
    // thread of its own, and returns at once: a write of a whole large group takes
    // longer than a frame. The transaction begins here: when the file cannot be written
    // now (another program holds it) this returns the error text and nothing runs.
    // Every later statement of this connection waits until `work` has ended, so nothing
    // read or written here comes between it and what it does. Then `done` runs on this
    // connection's thread, from the event loop, with the error text of `work` or of the
    // commit (empty on success); it is dropped when `context` is gone by then. When the
    // second connection cannot be opened, `work` runs here and now; on a connection
    // that cannot write (a read-only file or mode) too, and its failure is returned.
    QString runAside(std::function<QString(Database&)> work, QObject* context,
                     std::function<void(const QString& error)> done);
    // Whether work started by runAside() is still running.
    bool isBusyAside() const;
    // Waits until work started by runAside() has ended (at once when there is none).
    void settle();
    // Number of rows the last insert, update or delete changed.
    int changes() const;

    static bool isIdentifier(const QString& name);

    // `values` as one JSON array text, to bind to `column IN (SELECT value FROM
    // json_each(?))`: a list of any length in one bound value, never in the SQL text.
    static QString valueList(const QStringList& values);

private:
    Database(sqlite3* handle, QString path);
    QString run(const QString& sql, const QVariantList& args,
                const std::function<void(const QStringList&)>* onColumns = nullptr,
                const std::function<bool(const Cursor&)>* onRow = nullptr);
    // The SELECT statement of select() (every column) or selectColumns() (`columns`,
    // plain identifiers), or the reason it cannot be made.
    static QString selectSql(const QString& table, const QString& where, const QString& orderBy,
                             QString* error, const QStringList& columns = {});

    // Prepared statements kept for reuse, by their SQL text. A statement that is
    // running (a select whose row callback runs another statement of the same text)
    // is not handed out twice: the nested run prepares its own.
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    static constexpr int kMaxCached = 64;
    QHash<QString, Cached> m_statements;

    static int onBusy(void* self, int attempts);

    sqlite3* m_db = nullptr;
    QString m_path;
    // runAside(): the second connection (opened at its first use) and the thread that
    // uses it while it runs.
    std::unique_ptr<Database> m_aside;
    std::unique_ptr<QThread> m_asideThread;
    int m_busyTimeoutMs = kBusyTimeoutMs;
};
