/*
 * Maps the TaskObject, MaterialObject and ClientObject records to their SQLite tables through one
 * constexpr column table per record, which pairs a column name and kind with a member pointer.
 * CREATE TABLE, insert, update and query are all derived from those tables, so the order and names
 * of the columns are set in one place. On the way in, rowOf() turns a record into name and value
 * pairs for Database; on the way out, queryAndRead() finds each column by name and CursorReader
 * fills the fields by position. The public functions are thin typed wrappers around these
 * templates. Tables have to exist before createIndexes() runs.
 */
#include "core/store/Objects.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/app/Global.h"
#include "core/app/logFailure.h"

namespace {

using records::Column;
using records::ColumnKind;
using records::flagColumn;
using records::idColumn;
using records::numberColumn;
using records::textColumn;

// Joins runs of columns into one table, in the order given.
template <typename R, std::size_t... N>
constexpr std::array<Column<R>, (N + ...)> join(const std::array<Column<R>, N>&... runs) {
    // The length is the sum of the runs' lengths, fixed at compile time: for TaskObject 2 + 10 + 2
    // + 11 + 4 = 29 columns.
    std::array<Column<R>, (N + ...)> out{};
    // Next free slot. The comma fold below runs left to right, and each copy comes before its own
    // `at += N`, so for TaskObject the runs start at 0, 2, 12, 14 and 25.
    std::size_t at = 0;
    ((std::copy(runs.begin(), runs.end(), out.begin() + at), at += N), ...);
    return out;
}

// Runs of columns that groups and materials share, each in its stored order.
template <typename R>
constexpr std::array<Column<R>, 10> describingColumns() {
    // This order goes into the CREATE TABLE text and into inserted rows. Reading looks columns up
    // by name, so a table with another order still reads correctly.
    return {textColumn("objectId", &R::objectId), textColumn("name", &R::name),
            textColumn("name_low", &R::name_low), textColumn("homeUrl", &R::homeUrl),
            textColumn("endStr", &R::endStr),     textColumn("groupName", &R::groupName),
            textColumn("tag", &R::tag),           textColumn("category", &R::category),
            textColumn("error", &R::error),       textColumn("imageUrl", &R::imageUrl)};
}
template <typename R>
constexpr std::array<Column<R>, 11> flagColumns() {
    // isFavorites is stored last although both records declare it second.
    return {flagColumn("isShow", &R::isShow),
            flagColumn("isDownload", &R::isDownload),
            flagColumn("isHistory", &R::isHistory),
            flagColumn("isCheck", &R::isCheck),
            flagColumn("isCurrent", &R::isCurrent),
            flagColumn("isFront", &R::isFront),
            flagColumn("isCopy", &R::isCopy),
            flagColumn("isSelf", &R::isSelf),
            flagColumn("isBuy", &R::isBuy),
            flagColumn("isVideo", &R::isVideo),
            flagColumn("isFavorites", &R::isFavorites)};
}
template <typename R>
constexpr std::array<Column<R>, 4> timeColumns() {
    // All four are Number columns, so a REAL found in one of them is clamped to whole milliseconds
    // when read.
    return {numberColumn("sort", &R::sort), numberColumn("createDate", &R::createDate),
            numberColumn("downloadDate", &R::downloadDate),
            numberColumn("favoritesDate", &R::favoritesDate)};
}

// The three tables, each in its stored column order.
constexpr auto kTaskColumns =
    join(std::array{idColumn("id", &TaskObject::id), textColumn("key", &TaskObject::key)},
         describingColumns<TaskObject>(),
         std::array{textColumn("url", &TaskObject::url), textColumn("path", &TaskObject::path)},
         flagColumns<TaskObject>(), timeColumns<TaskObject>());

// Differs from the TaskObject table by taskKey right after key and by imagePath ahead of url: 3 +
// 10 + 3 + 11 + 4 = 31 columns.
constexpr auto kMaterialColumns = join(
    std::array{idColumn("id", &MaterialObject::id), textColumn("key", &MaterialObject::key),
               textColumn("taskKey", &MaterialObject::taskKey)},
    describingColumns<MaterialObject>(),
    std::array{textColumn("imagePath", &MaterialObject::imagePath),
               textColumn("url", &MaterialObject::url), textColumn("path", &MaterialObject::path)},
    flagColumns<MaterialObject>(), timeColumns<MaterialObject>());

constexpr std::array kClientColumns{
    idColumn("id", &ClientObject::id),
    textColumn("key", &ClientObject::key),
    textColumn("name", &ClientObject::name),
    textColumn("endStr", &ClientObject::endStr),
    textColumn("imageUrl", &ClientObject::imageUrl),
    textColumn("url", &ClientObject::url),
    textColumn("path", &ClientObject::path),
    numberColumn("createDate", &ClientObject::createDate),
};

// Reading and writing go through the one member pointer that matches the column's kind. Going
// through a null one is undefined behaviour, so this is checked while compiling.
template <typename R>
constexpr bool namesItsField(const Column<R>& c) {
    switch (c.kind) {
        case ColumnKind::Id:
            return c.id != nullptr;
        case ColumnKind::Text:
            return c.text != nullptr;
        case ColumnKind::Flag:
            return c.flag != nullptr;
        case ColumnKind::Number:
            return c.number != nullptr;
    }
    // Reached for a kind without a case above; such a column then fails the static_assert.
    return false;
}
template <typename R>
constexpr bool sameField(const Column<R>& a, const Column<R>& b) {
    return a.kind == b.kind && a.id == b.id && a.text == b.text && a.flag == b.flag &&
           a.number == b.number;
}
// Compares each pair of columns once, which is 29 * 28 / 2 = 406 pairs for TaskObject, at no cost
// at run time. It catches a line copied without changing its field.
template <typename R, std::size_t N>
constexpr bool eachColumnOnce(const std::array<Column<R>, N>& cols) {
    for (std::size_t i = 0; i < N; ++i) {
        if (cols[i].name == nullptr || !namesItsField(cols[i])) return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (sameField(cols[i], cols[j])) return false;
    }
    return true;
}
// A field missing from the table does not trip these checks: a new field is stored and read only
// once it has a column above.
static_assert(eachColumnOnce(kTaskColumns));
static_assert(eachColumnOnce(kMaterialColumns));
static_assert(eachColumnOnce(kClientColumns));

// The text has no IF NOT EXISTS, so executing it where the table is already present returns an
// error.
template <typename R>
QString createTableSql(std::span<const Column<R>> cols) {
    QStringList parts;
    for (const Column<R>& c : cols)
        parts << QLatin1String(c.name) + QLatin1Char(' ') + QLatin1String(c.sqlType());
    return QStringLiteral("CREATE TABLE ") + QLatin1String(R::kTable) + QStringLiteral(" (") +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run.
std::span<const Column<TaskObject>> TaskObject::columns() {
    return kTaskColumns;
}
std::span<const Column<MaterialObject>> MaterialObject::columns() {
    return kMaterialColumns;
}
std::span<const Column<ClientObject>> ClientObject::columns() {
    return kClientColumns;
}

namespace tables {
// Built during static initialisation from constexpr tables, so they depend on no other file's
// statics. Static initialisers elsewhere must not read them, as the order between files is not
// fixed.
const QString kCreateTaskObject = createTableSql(TaskObject::columns());
const QString kCreateMaterialObject = createTableSql(MaterialObject::columns());
const QString kCreateClientObject = createTableSql(ClientObject::columns());
}  // namespace tables

namespace {

qint64 nowMs() {
    return global::currentTimeMs();
}

// Written as the integer 1 or 0 because the reader accepts only an integer for a flag and takes
// exactly 1 as true.
QVariant flagValue(bool b) {
    return QVariant::fromValue<qint64>(b ? 1 : 0);
}

// A stored number as a whole number of milliseconds. A REAL written by another
// program may lie outside the 64-bit range: it is held at the nearest end of the
// range, and NaN reads as 0.
qint64 clampToInt64(double d) {
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double; every double below it and at or above -2^63 fits.
    constexpr double kTwo63 = 9223372036854775808.0;
    // `>=` because 2^63 itself is already one above the largest qint64, 9223372036854775807.
    if (d >= kTwo63) return std::numeric_limits<qint64>::max();
    // `<` because -2^63 is exactly the smallest qint64 and may be cast.
    if (d < -kTwo63) return std::numeric_limits<qint64>::min();
    // The cast cuts toward zero: 1500.9 gives 1500 and -1.5 gives -1.
    return static_cast<qint64>(d);
}

// Reads the columns of one row of Database::select into a record, by column position
// (-1: the table lacks the column); the first unreadable column is remembered. A text
// column may hold a number another program wrote (read as its text); a flag is true
// exactly when it holds the integer 1; a time may be a REAL (clamped to whole
// milliseconds). NULL, or a blob, in a text, flag or time column cannot be read.
// Reads the records of one statement, row after row. A text equal to the one the same
// column held in the row before is shared, not made again: a group's materials repeat
// their group key, file type, folder and often their cover, and a large group reads
// a hundred thousand rows.
class CursorReader {
public:
    CursorReader(const Database::Cursor& row, size_t columns)
        : m_row(row), m_lastBytes(columns), m_lastText(columns) {}

    // `index` is the column's place in the record's column table and picks the text slot;
    // `position` is its place in the statement's result. The two differ when the stored table has
    // another column order.
    template <typename R>
    void read(const Column<R>& c, size_t index, R& record, int position) {
        using Type = Database::Cursor::Type;
        // A missing column is treated like NULL: an Id becomes empty, while the other kinds report
        // an error, so a single row is enough to make the query fail.
        const Type t = position < 0 ? Type::Null : m_row.type(position);
        switch (c.kind) {
            case ColumnKind::Id:
                // Anything but an integer leaves the id unset and is not an error, unlike in the
                // other kinds.
                record.*c.id = t == Type::Integer ? std::optional<qint64>(m_row.integer(position))
                                                  : std::nullopt;
                break;
            case ColumnKind::Text:
                if (t == Type::Text)
                    record.*c.text = text(index, position);
                else if (t == Type::Integer)
                    record.*c.text = QString::number(m_row.integer(position));
                else if (t == Type::Float)
                    record.*c.text = QVariant(m_row.real(position)).toString();
                else
                    fail(c.name);
                break;
            case ColumnKind::Flag:
                // An integer such as 2 reads as false; a REAL is an error, even 1.0.
                if (t == Type::Integer)
                    record.*c.flag = m_row.integer(position) == 1;
                else
                    fail(c.name);
                break;
            case ColumnKind::Number:
                if (t == Type::Integer)
                    record.*c.number = m_row.integer(position);
                else if (t == Type::Float)
                    record.*c.number = clampToInt64(m_row.real(position));
                else
                    fail(c.name);
                break;
        }
    }
    const QString& error() const { return m_error; }

private:
    // Returns the text through a slot per column that remembers the previous bytes and their
    // QString. For rows "a", "a", "b" the first fills the slot, the second shares the same string
    // data, and the third replaces it.
    QString text(size_t index, int position) {
        const QByteArrayView bytes = m_row.bytes(position);
        // Empty text bypasses the slot, which keeps its last value: in "a", "", "a" the third row
        // still shares the first one's string.
        if (bytes.isEmpty()) return QString::fromUtf8(bytes);
        std::string& last = m_lastBytes[index];
        // The sizes are compared first, so memcmp never reads past the end of the shorter text.
        if (bytes.size() != qsizetype(last.size()) ||
            std::memcmp(bytes.data(), last.data(), last.size()) != 0) {
            // The bytes are copied because the view is valid only until the cursor moves on.
            last.assign(bytes.data(), size_t(bytes.size()));
            m_lastText[index] = QString::fromUtf8(bytes);
        }
        return m_lastText[index];
    }

    // Keeps the first error; later failures in the same row do not replace it.
    void fail(const char* column) {
        if (m_error.isEmpty())
            m_error =
                QStringLiteral("column %1 holds no readable value").arg(QLatin1String(column));
    }

    // Bound to the cursor of the first row and used for the later ones too, so select() has to
    // pass the same Cursor object for every row.
    const Database::Cursor& m_row;
    std::vector<std::string> m_lastBytes;
    std::vector<QString> m_lastText;
    QString m_error;
};

// Lists every column of the table in stored order, including those whose value is empty.
template <typename R>
Database::Columns rowOf(const R& record) {
    Database::Columns row;
    for (const Column<R>& c : R::columns()) {
        // Stays an invalid QVariant when the record has no id; the id column is listed all the
        // same.
        QVariant v;
        switch (c.kind) {
            case ColumnKind::Id: {
                const std::optional<qint64>& id = record.*c.id;
                if (id) v = QVariant::fromValue<qint64>(*id);
                break;
            }
            case ColumnKind::Text:
                v = record.*c.text;
                break;
            case ColumnKind::Flag:
                v = flagValue(record.*c.flag);
                break;
            case ColumnKind::Number:
                v = QVariant::fromValue<qint64>(record.*c.number);
                break;
        }
        row.append({QLatin1String(c.name), v});
    }
    return row;
}

// The record is const: whatever id the new row gets is not written back into it. `error` may be
// null, as the failure is logged either way.
template <typename R>
bool insertRecord(Database& db, const R& record, QString* error) {
    const QString err = db.insert(QLatin1String(R::kTable), rowOf(record));
    if (err.isEmpty()) return true;
    qWarning().noquote() << QStringLiteral("错误insert---:") + err;
    if (error) *error = err;
    return false;
}

// The column that an update names, found by its field in the record's table.
template <typename R>
const char* columnName(const records::Set<R>& set) {
    // The null checks matter: a Set that names a flag has no text field, and comparing its null
    // pointer alone would match a column whose text pointer is null as well. The id pointer is not
    // looked at, so an update cannot name the id.
    for (const Column<R>& c : R::columns()) {
        if ((set.text && c.text == set.text) || (set.flag && c.flag == set.flag) ||
            (set.number && c.number == set.number))
            return c.name;
    }
    return nullptr;
}

// Resolves all fields to column names before any SQL runs, so one unknown field means that nothing
// is written. Success means the statement ran, even if no row matched `where`.
template <typename R>
bool updateRecords(Database& db, std::initializer_list<records::Set<R>> values,
                   const QString& where, const QVariantList& args, QString* error) {
    Database::Columns sets;
    QString err;
    for (const records::Set<R>& set : values) {
        const char* name = columnName(set);
        if (!name) {
            err = QStringLiteral("field without a column");
            break;
        }
        sets.append({QLatin1String(name), set.value});
    }
    if (err.isEmpty()) err = db.update(QLatin1String(R::kTable), sets, where, args);
    if (err.isEmpty()) return true;
    // Unlike insertRecord(), this logs nothing; the caller learns of the failure from the result
    // and `error`.
    if (error) *error = err;
    return false;
}

// The error goes to the log only, so callers cannot tell whether the table was made.
void createTable(Database& db, const QString& sql) {
    const QString err = db.execute(sql);
    if (!err.isEmpty()) global::logFailure(err);
}

}  // namespace

// The clock is read once and the three dates copy `sort`, so all four are equal in a new record.
// Members are initialised in declaration order, so `sort` has to be declared before the dates.
TaskObject::TaskObject()
    : key(global::getUUID()),
      sort(nowMs()),
      createDate(sort),
      downloadDate(sort),
      favoritesDate(sort) {}

// taskKey is not set here; the creator of the material has to fill it in to tie it to a group.
MaterialObject::MaterialObject()
    : key(global::getUUID()),
      sort(nowMs()),
      createDate(sort),
      downloadDate(sort),
      favoritesDate(sort) {}

ClientObject::ClientObject() : key(global::getUUID()), createDate(nowMs()) {}

Database::Columns TaskObject::toRow() const {
    return rowOf(*this);
}
Database::Columns MaterialObject::toRow() const {
    return rowOf(*this);
}
Database::Columns ClientObject::toRow() const {
    return rowOf(*this);
}

void createTaskObjectTable(Database& db) {
    createTable(db, tables::kCreateTaskObject);
}
void createMaterialObjectTable(Database& db) {
    createTable(db, tables::kCreateMaterialObject);
}
void createClientObjectTable(Database& db) {
    createTable(db, tables::kCreateClientObject);
}

// Can be repeated on each start thanks to IF NOT EXISTS. The first index also keeps the rows of
// one taskKey in createDate order, so reading a group in that order needs no separate sort.
void createIndexes(Database& db) {
    // Every statement that reads or writes one row or one group's rows selects by these
    // columns: without them an update by key scans the whole table.
    static const char* const statements[] = {
        "CREATE INDEX IF NOT EXISTS MaterialObject_taskKey ON MaterialObject (taskKey, createDate)",
        "CREATE INDEX IF NOT EXISTS MaterialObject_key ON MaterialObject (key)",
        "CREATE INDEX IF NOT EXISTS TaskObject_key ON TaskObject (key)",
    };
    // Creating an index is a write, which would fail and be logged for each statement here.
    if (db.isReadOnly()) return;
    // One failure is logged and the remaining indexes are still tried.
    for (const char* sql : statements) {
        if (const QString error = db.execute(QString::fromLatin1(sql)); !error.isEmpty())
            global::logFailure(error);
    }
}

bool insertTaskObject(Database& db, const TaskObject& record, QString* error) {
    return insertRecord(db, record, error);
}
bool insertMaterialObject(Database& db, const MaterialObject& record, QString* error) {
    return insertRecord(db, record, error);
}
bool insertClientObject(Database& db, const ClientObject& record, QString* error) {
    return insertRecord(db, record, error);
}

bool updateTaskObject(Database& db, std::initializer_list<records::Set<TaskObject>> values,
                      const QString& where, const QVariantList& args, QString* error) {
    return updateRecords(db, values, where, args, error);
}
bool updateMaterialObject(Database& db, std::initializer_list<records::Set<MaterialObject>> values,
                          const QString& where, const QVariantList& args, QString* error) {
    return updateRecords(db, values, where, args, error);
}
bool updateClientObject(Database& db, std::initializer_list<records::Set<ClientObject>> values,
                        const QString& where, const QVariantList& args, QString* error) {
    return updateRecords(db, values, where, args, error);
}

namespace {
// Returns an empty list when no row matches and nullopt on failure, so callers can tell the two
// apart. select() first reports the column names, which fix the positions, and then hands over the
// rows.
template <typename T>
std::optional<QList<T>> queryAndRead(Database& db, const char* table, const QString& where,
                                     const QVariantList& args, const QString& orderBy,
                                     QString* error) {
    // Each record is filled straight from the statement, column by position.
    const auto columns = T::columns();
    // If the table holds id, key, note, objectId, the first three TaskObject columns get positions
    // 0, 1 and 3, and note is ignored. A name that is not found stays at -1.
    std::vector<int> positions(columns.size(), -1);
    QList<T> list;
    // Created at the first row, since it needs a cursor, and kept across rows so that repeated
    // texts can be shared.
    std::optional<CursorReader> reader;
    QString readError;
    const QString failure = db.select(
        QString::fromLatin1(table), where, args, orderBy,
        [&](const QStringList& names) {
            for (size_t i = 0; i < columns.size(); ++i)
                positions[i] = int(names.indexOf(QLatin1String(columns[i].name)));
        },
        [&](const Database::Cursor& row) {
            if (!reader) reader.emplace(row, columns.size());
            // The record is built in place in the list. The FromRow tag avoids the default
            // constructor, which would make a UUID and read the clock for fields about to be
            // overwritten.
            T& record = list.emplace_back(FromRow{});
            for (size_t i = 0; i < columns.size(); ++i)
                reader->read(columns[i], i, record, positions[i]);
            if (!reader->error().isEmpty()) {
                // Kept apart from select()'s own result, because stopping early by returning false
                // is not an error to select().
                readError = reader->error();
                list.removeLast();
                return false;
            }
            return true;
        });
    // Either error discards the rows read so far, so a caller never receives a partial list.
    if (!failure.isEmpty() || !readError.isEmpty()) {
        if (error) *error = failure.isEmpty() ? readError : failure;
        return std::nullopt;
    }
    return list;
}
}  // namespace

std::optional<QList<TaskObject>> queryTaskObject(Database& db, const QString& where,
                                                 const QVariantList& args, const QString& orderBy,
                                                 QString* error) {
    return queryAndRead<TaskObject>(db, TaskObject::kTable, where, args, orderBy, error);
}

std::optional<QList<MaterialObject>> queryMaterialObject(Database& db, const QString& where,
                                                         const QVariantList& args,
                                                         const QString& orderBy, QString* error) {
    return queryAndRead<MaterialObject>(db, MaterialObject::kTable, where, args, orderBy, error);
}

std::optional<QList<ClientObject>> queryClientObject(Database& db, const QString& where,
                                                     const QVariantList& args,
                                                     const QString& orderBy, QString* error) {
    return queryAndRead<ClientObject>(db, ClientObject::kTable, where, args, orderBy, error);
}
