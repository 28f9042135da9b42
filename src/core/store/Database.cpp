/*
 * Wraps one SQLite connection: statements are prepared, cached, bound and stepped in run, and the
 * select, insert, update and delete helpers build their SQL text and end there. Table, column and
 * ordering texts are checked before they enter the SQL, while values go through placeholders.
 * Failures come back as a text, empty on success. Long work can run in a thread on a second
 * connection to the same file; run waits for that thread first, so the two never work at the same
 * time.
 */
#include "core/store/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>
#include <utility>

namespace {

QString sqliteError(sqlite3* db) {
    if (!db) return QStringLiteral("out of memory");
    // The low byte of an extended code is its primary code: 1032 (SQLITE_READONLY_DBMOVED) & 0xff
    // is 8, SQLITE_READONLY. All variants of an error thus get the same message.
    switch (sqlite3_extended_errcode(db) & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("磁盘空间不足");
        case SQLITE_READONLY:
            return QStringLiteral("数据库为只读");
        default:
            return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

// Binds one value; returns SQLite's result code.
int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return sqlite3_bind_int64(stmt, index, value.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // SQLite integers are signed 64-bit. A larger value is stored as a floating-point
            // number, close but not exact, rather than wrapping to a negative one.
            if (v > static_cast<qulonglong>(std::numeric_limits<sqlite3_int64>::max()))
                return sqlite3_bind_double(stmt, index, static_cast<double>(v));
            return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(v));
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            // Times are whole milliseconds kept in INTEGER columns.
            const double d = value.toDouble();
            // 1700000000000.0 is bound as an integer and 1.5 as a real. The limit lies below 2^63
            // (about 9.22e18), so the cast cannot overflow; infinities and NaN fail the first
            // test.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
                return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(d));
            return sqlite3_bind_double(stmt, index, d);
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy. It is needed because the local byte
            // array is gone before the statement is stepped.
            return sqlite3_bind_blob64(stmt, index, bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text64(stmt, index, text.constData(),
                                       static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
    }
}

// An ordering cannot be a placeholder, so its text is limited to plain names with an optional
// direction. "time DESC, name" passes; "time desc" and "lower(name)" do not.
bool isOrdering(const QString& orderBy) {
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z_][A-Za-z0-9_]*( (ASC|DESC))?(, [A-Za-z_][A-Za-z0-9_]*( (ASC|DESC))?)*$"));
    return re.match(orderBy).hasMatch();
}

}  // namespace

namespace {
// The connections open in this process, for isOpen(). Never destroyed: connections
// held by other static objects close after the statics of this file are gone.
std::mutex g_openMutex;
// Use the set only while holding g_openMutex, since connections may be opened and closed on
// different threads.
std::set<const Database*>& openConnections() {
    static auto* open = new std::set<const Database*>;
    return *open;
}
}  // namespace

// Compares addresses and never follows the pointer, so it may be asked about a connection that has
// already been destroyed.
bool Database::isOpen(const Database* db) {
    const std::lock_guard lock(g_openMutex);
    return openConnections().count(db) > 0;
}

Database::Database(sqlite3* handle, QString path) : m_db(handle), m_path(std::move(path)) {}

Database::~Database() {
    // The worker must have ended before its connection is closed, and the cached statements are
    // finalized before the main handle, which could not be fully closed while they exist.
    settle();
    m_aside.reset();
    {
        const std::lock_guard lock(g_openMutex);
        openConnections().erase(this);
    }
    for (const Cached& c : std::as_const(m_statements)) sqlite3_finalize(c.stmt);
    if (m_db) sqlite3_close_v2(m_db);
}

// Names cannot be bound as values either. This check keeps quotes and other syntax out of the SQL
// they are put into.
bool Database::isIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

std::unique_ptr<Database> Database::open(const QString& path, QString* error, OpenMode mode) {
    sqlite3* handle = nullptr;
    const QByteArray file = path.toUtf8();
    // A connection is used by one thread at a time (the interface thread, or the one
    // worker that owns it), so SQLite's own mutex on every call is not needed: reading
    // a large group takes millions of calls.
    const int flags = SQLITE_OPEN_NOMUTEX |
                      (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(file.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It holds the error message, so
        // it is read first and closed afterwards; a null handle is fine for both calls.
        if (error) *error = sqliteError(handle);
        sqlite3_close_v2(handle);
        return nullptr;
    }
    sqlite3_extended_result_codes(handle, 1);
    // A change of a whole large group (select-all, reverse) touches thousands of pages
    // in one transaction; a page cache that holds them all writes each once, instead of
    // spilling to the file half-way. Memory is taken only as pages are used.
    sqlite3_exec(handle, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    std::unique_ptr<Database> db(new Database(handle, path));
    {
        const std::lock_guard lock(g_openMutex);
        openConnections().insert(db.get());
    }
    // The handler keeps a raw pointer to the object. Moving the unique_ptr does not move the
    // object, so the pointer stays good until the connection is closed.
    sqlite3_busy_handler(handle, &Database::onBusy, db.get());
    return db;
}

namespace {
// Counts the waits of all connections in the process, hence atomic: a worker's connection may wait
// too.
std::atomic<int> g_busyWaits{0};
constexpr int kBusyStepMs = 5;
}  // namespace

// SQLite calls this while another connection holds a lock; attempts starts at 0 for each wait.
// With a timeout of 12 ms, attempts 0, 1 and 2 sleep and attempt 3 gives up, as 3 * 5 >= 12. A
// timeout of 0 gives up at once.
int Database::onBusy(void* self, int attempts) {
    const auto* db = static_cast<const Database*>(self);
    if (qint64(attempts) * kBusyStepMs >= db->m_busyTimeoutMs) return 0;  // give up: locked
    ++g_busyWaits;
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

// A negative time counts as 0. The second connection copies the value when runAside opens it.
void Database::setBusyTimeout(int ms) {
    m_busyTimeoutMs = std::max(0, ms);
}

int Database::busyWaits() {
    return g_busyWaits.load();
}

// Works on SQLite's English message, which sqliteError passes through unchanged for lock errors.
// Translating those there would break this test.
bool Database::isLockedError(const QString& error) {
    return error.contains(QLatin1String("database is locked")) ||
           error.contains(QLatin1String("database table is locked"));
}

bool Database::isReadOnly() const {
    return sqlite3_db_readonly(m_db, "main") == 1;
}

// Runs one statement from start to end. onColumns gets the column names before the first row, even
// when no row follows; onRow gets each row and may return false to stop early, which is not an
// error. Either may be null. Callbacks may run other statements on this connection, even one with
// the same text.
QString Database::run(const QString& sql, const QVariantList& args,
                      const std::function<void(const QStringList&)>* onColumns,
                      const std::function<bool(const Cursor&)>* onRow) {
    settle();
    // Reuse the prepared statement of this text when it is free; otherwise prepare one
    // (kept for next time unless the same text is running right now).
    sqlite3_stmt* stmt = nullptr;
    Cached* cached = nullptr;
    // A busy entry belongs to a run further up the call stack. Sharing its statement would reset
    // that run's rows, so the inner run gets one of its own, with cached left null so that finish
    // finalizes it.
    if (auto it = m_statements.find(sql); it != m_statements.end() && !it->busy) {
        cached = &*it;
        stmt = cached->stmt;
    } else {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return sqliteError(m_db);
        }
        if (it == m_statements.end()) {
            if (m_statements.size() >= kMaxCached) {
                // Drop the free ones; a running statement stays until its run ends.
                for (auto c = m_statements.begin(); c != m_statements.end();) {
                    if (c->busy) {
                        ++c;
                        continue;
                    }
                    sqlite3_finalize(c->stmt);
                    c = m_statements.erase(c);
                }
            }
            cached = &*m_statements.insert(sql, Cached{stmt, false});
        }
    }
    if (cached) cached->busy = true;
    // Ends the run: a kept statement is reset for its next use, another one finalized.
    // The entry is looked up again: statements run meanwhile may have grown the table.
    auto finish = [&] {
        if (cached) {
            // The reset also ends the statement's hold on the database. Clearing the bindings
            // frees the copied texts and blobs.
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            if (auto it = m_statements.find(sql); it != m_statements.end() && it->stmt == stmt)
                it->busy = false;
        } else {
            sqlite3_finalize(stmt);
        }
    };

    // Checked because SQLite treats a placeholder without a value as NULL and would run the
    // statement anyway. The number is the highest placeholder index, so a text that uses ?1 twice
    // takes one value.
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != args.size()) {
        finish();
        return QStringLiteral("%1 values given for %2 placeholders").arg(args.size()).arg(expected);
    }
    for (int i = 0; i < args.size(); ++i) {
        if (bindValue(stmt, i + 1, args.at(i)) != SQLITE_OK) {
            // Read the message before finish, whose calls on the same connection may replace it.
            const QString err = sqliteError(m_db);
            finish();
            return err;
        }
    }
    QStringList names;
    const int columns = sqlite3_column_count(stmt);
    if (onColumns && *onColumns) {
        names.reserve(columns);
        for (int c = 0; c < columns; ++c) names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    }
    if (onColumns && *onColumns) (*onColumns)(names);
    // The cursor reads straight from the statement's current row, so a callback must not keep it
    // after returning.
    const Cursor cursor(stmt);

    QString err;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (onRow && *onRow && !(*onRow)(cursor)) break;
            continue;
        }
        if (rc != SQLITE_DONE) err = sqliteError(m_db);
        break;
    }
    finish();
    return err;
}

QString Database::execute(const QString& sql) {
    return run(sql, {});
}

// Opening a file does not yet read it. This query does, so a file that is no database, or a locked
// one, shows up here.
QString Database::probe() {
    return run(QStringLiteral("SELECT count(*) FROM sqlite_master"), {});
}

// Runs work in a transaction, in a thread where possible. A returned error means that done will
// not be called; an empty text means that done follows later with the outcome. In the thread case
// an error of work itself therefore arrives through done, while in the direct case it is returned.
QString Database::runAside(std::function<QString(Database&)> work, QObject* context,
                           std::function<void(const QString& error)> done) {
    settle();
    // A file this connection cannot write (the second one must not write it either),
    // or no second connection: the work runs here and now.
    if (!isReadOnly() && !m_aside) {
        QString error;
        m_aside = open(m_path, &error);
        if (m_aside) m_aside->setBusyTimeout(m_busyTimeoutMs);
    }
    auto result = std::make_shared<QString>();
    if (isReadOnly() || !m_aside) {
        *result = transaction([&] { return work(*this); });
        if (!result->isEmpty()) return *result;
        // Posted rather than called, so that done comes after this method has returned, just as
        // with the thread.
        QTimer::singleShot(0, context, [done = std::move(done), result] { done(*result); });
        return {};
    }
    // The write lock is taken here, so that a database another program holds fails
    // now, as every write does, and nothing of this connection can come first.
    if (QString begun = m_aside->run(QStringLiteral("BEGIN IMMEDIATE"), {}); !begun.isEmpty())
        return begun;
    // The thread alone uses the second connection until it ends; settle() joins it
    // before this connection runs anything, or runs aside again.
    QThread* thread = QThread::create([aside = m_aside.get(), work = std::move(work), result] {
        *result = work(*aside);
        // COMMIT runs only if work succeeded. If either fails, the rollback frees the write lock,
        // and its own result is dropped so that the first error is the one reported.
        if (result->isEmpty()) *result = aside->run(QStringLiteral("COMMIT"), {});
        if (!result->isEmpty()) aside->run(QStringLiteral("ROLLBACK"), {});
    });
    // With context as the receiver, done runs in context's thread and is dropped if context is
    // destroyed first. Connecting before the start makes sure the signal is not missed.
    QObject::connect(thread, &QThread::finished, context,
                     [done = std::move(done), result] { done(*result); });
    m_asideThread.reset(thread);
    thread->start();
    return {};
}

// Turns false as soon as the thread has finished, even if settle has not yet joined it.
bool Database::isBusyAside() const {
    return m_asideThread && !m_asideThread->isFinished();
}

// Blocks the caller until the work aside has ended. On the second connection itself, which has no
// thread of its own, it returns at once unless work calls runAside there.
void Database::settle() {
    if (!m_asideThread) return;
    m_asideThread->wait();
    m_asideThread.reset();
}

// Runs body between BEGIN and COMMIT; an error text from body undoes everything. BEGIN IMMEDIATE
// takes the write lock up front, so a locked database fails before body has done anything.
QString Database::transaction(const std::function<QString()>& body) {
    // Inside a transaction begun already, the body is part of it: it commits or rolls
    // back with it.
    if (!sqlite3_get_autocommit(m_db)) return body();
    if (const QString begun = run(QStringLiteral("BEGIN IMMEDIATE"), {}); !begun.isEmpty())
        return begun;
    QString error = body();
    if (error.isEmpty()) error = run(QStringLiteral("COMMIT"), {});
    // Needed after a failed COMMIT too, which can leave the transaction open; later calls would
    // then silently become part of it.
    if (!error.isEmpty()) run(QStringLiteral("ROLLBACK"), {});
    return error;
}

// Builds the query text. Columns a and b of table t give SELECT "a", "b" FROM "t", and an empty
// list gives *. The where text is inserted unchecked, so values belong in placeholders. error must
// not be null and is written only on failure, so callers pass an empty text and test it.
QString Database::selectSql(const QString& table, const QString& where, const QString& orderBy,
                            QString* error, const QStringList& columns) {
    for (const QString& c : columns) {
        if (!isIdentifier(c)) {
            *error = QStringLiteral("invalid column name");
            return {};
        }
    }
    if (!isIdentifier(table)) {
        *error = QStringLiteral("invalid table name");
        return {};
    }
    if (!orderBy.isEmpty() && !isOrdering(orderBy)) {
        *error = QStringLiteral("invalid ordering");
        return {};
    }
    const QString what = columns.isEmpty() ? QStringLiteral("*")
                                           : u'"' + columns.join(QStringLiteral("\", \"")) + u'"';
    QString sql = QStringLiteral("SELECT %1 FROM \"%2\"").arg(what, table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
    return sql;
}

QString Database::select(const QString& table, const QString& where, const QVariantList& args,
                         const QString& orderBy,
                         const std::function<void(const QStringList&)>& onColumns,
                         const std::function<bool(const Cursor&)>& onRow) {
    QString error;
    const QString sql = selectSql(table, where, orderBy, &error);
    if (!error.isEmpty()) return error;
    return run(sql, args, &onColumns, &onRow);
}

// Gives a JSON array such as ["a","b"], or [] for no values. A list of any length thus fits in one
// placeholder, and the SQL text, which is the cache key, stays the same.
QString Database::valueList(const QStringList& values) {
    QJsonArray array;
    for (const QString& value : values) array.append(value);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

qint64 Database::count(const QString& table, const QString& where, const QVariantList& args,
                       QString* error) {
    if (!isIdentifier(table)) {
        if (error) *error = QStringLiteral("invalid table name");
        return -1;
    }
    QString sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    qint64 n = -1;
    const std::function<void(const QStringList&)> onColumns = [](const QStringList&) {};
    const std::function<bool(const Cursor&)> onRow = [&n](const Cursor& row) {
        n = row.integer(0);
        // The query has a single row, so the run can stop here.
        return false;
    };
    const QString failure = run(sql, args, &onColumns, &onRow);
    if (error) *error = failure;
    return failure.isEmpty() ? n : -1;
}

QString Database::selectColumns(const QString& table, const QStringList& columns,
                                const QString& where, const QVariantList& args,
                                const QString& orderBy,
                                const std::function<bool(const Cursor& row)>& onRow) {
    // selectSql would read an empty list as all columns, so it is refused here.
    if (columns.isEmpty()) return QStringLiteral("no columns to select");
    QString error;
    const QString sql = selectSql(table, where, orderBy, &error, columns);
    if (!error.isEmpty()) return error;
    const std::function<void(const QStringList&)> onColumns = [](const QStringList&) {};
    return run(sql, args, &onColumns, &onRow);
}

// Tells how this row's value is stored, which in SQLite may differ from the column's declared
// type. Ask before reading the value as text, since a conversion leaves the type undefined.
Database::Cursor::Type Database::Cursor::type(int column) const {
    switch (sqlite3_column_type(static_cast<sqlite3_stmt*>(m_stmt), column)) {
        case SQLITE_INTEGER:
            return Type::Integer;
        case SQLITE_FLOAT:
            return Type::Float;
        case SQLITE_TEXT:
            return Type::Text;
        case SQLITE_BLOB:
            return Type::Blob;
        default:
            return Type::Null;
    }
}

// SQLite converts other types: NULL gives 0, and a text gives the number it starts with, or 0.
qint64 Database::Cursor::integer(int column) const {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(m_stmt), column);
}

double Database::Cursor::real(int column) const {
    return sqlite3_column_double(static_cast<sqlite3_stmt*>(m_stmt), column);
}

// Returns a view into SQLite's own memory, gone at the next row or the end of the run. The text is
// fetched before its length, because fetching may convert the value and change its size. NULL
// gives an empty view.
QByteArrayView Database::Cursor::bytes(int column) const {
    auto* stmt = static_cast<sqlite3_stmt*>(m_stmt);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(stmt, column));
}

// Unlike bytes, this makes a copy that may be kept after the row.
QString Database::Cursor::text(int column) const {
    auto* stmt = static_cast<sqlite3_stmt*>(m_stmt);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
}

// Names and placeholders are built in step, so the n-th value belongs to the n-th column: id and
// name give ("id","name") VALUES (?,?).
QString Database::insert(const QString& table, const Columns& values) {
    if (!isIdentifier(table)) return QStringLiteral("invalid table name");
    if (values.isEmpty()) return QStringLiteral("no columns to insert");
    QStringList cols;
    QStringList marks;
    QVariantList args;
    for (const auto& [name, value] : values) {
        if (!isIdentifier(name)) return QStringLiteral("invalid column name");
        cols << QLatin1Char('"') + name + QLatin1Char('"');
        marks << QStringLiteral("?");
        args << value;
    }
    return run(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                   .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
               args);
}

QString Database::update(const QString& table, const Columns& values, const QString& where,
                         const QVariantList& args) {
    if (!isIdentifier(table)) return QStringLiteral("invalid table name");
    if (values.isEmpty()) return QStringLiteral("no columns to update");
    QStringList sets;
    QVariantList all;
    for (const auto& [name, value] : values) {
        if (!isIdentifier(name)) return QStringLiteral("invalid column name");
        sets << QStringLiteral("\"%1\" = ?").arg(name);
        all << value;
    }
    // The new values stand before the condition in the SQL and must be bound first: SET "a" = ?,
    // "b" = ? WHERE id = ? with values 1, 2 and argument 7 binds 1, 2, 7.
    all += args;
    QString sql =
        QStringLiteral("UPDATE \"%1\" SET %2").arg(table, sets.join(QStringLiteral(", ")));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return run(sql, all);
}

// Flips the sign inside SQLite without reading the rows: 5 becomes -5, while 0 and NULL stay as
// they are. An empty where changes the whole table.
QString Database::negate(const QString& table, const QString& column, const QString& where,
                         const QVariantList& args) {
    if (!isIdentifier(table)) return QStringLiteral("invalid table name");
    if (!isIdentifier(column)) return QStringLiteral("invalid column name");
    QString sql = QStringLiteral("UPDATE \"%1\" SET \"%2\" = -\"%2\"").arg(table, column);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return run(sql, args);
}

// An empty where deletes every row of the table.
QString Database::remove(const QString& table, const QString& where, const QVariantList& args) {
    if (!isIdentifier(table)) return QStringLiteral("invalid table name");
    QString sql = QStringLiteral("DELETE FROM \"%1\"").arg(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return run(sql, args);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so read it before
// running another. Work done on the second connection does not show here.
int Database::changes() const {
    return sqlite3_changes(m_db);
}
