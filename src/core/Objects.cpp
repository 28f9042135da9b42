/*
 * Turns three record types into database rows and back, and creates, fills and queries their
 * tables. A record goes out through toRow(), which gives a value for every column, and
 * insertRow(), which only logs a failure. It comes back through queryAndRead(), where toList()
 * gives each row its own RowReader and a per-type lambda that copies the columns into an empty
 * record. Reading is all or nothing: one unreadable column discards the whole list. Column names
 * are plain strings repeated in the CREATE TABLE text, toRow() and the reading lambda, so a column
 * added or renamed must change in all three.
 */
#include "core/Objects.h"

#include <QDateTime>
#include <QDebug>

#include "core/Global.h"

namespace tables {
// There is no IF NOT EXISTS, so this text has no effect on a database that already holds the
// table. A column added here does not reach such a file, and inserts or reads that name it would
// then fail there.
const char* const kCreateTaskObject =
    "CREATE TABLE TaskObject (id INTEGER PRIMARY KEY, key TEXT, objectId TEXT, name TEXT, "
    "name_low TEXT, homeUrl TEXT, endStr TEXT, groupName TEXT, tag TEXT, category TEXT, "
    "error TEXT, imageUrl TEXT, url TEXT, path TEXT, isShow INTEGER, isDownload INTEGER, "
    "isHistory INTEGER, isCheck INTEGER, isCurrent INTEGER, isFront INTEGER, isCopy INTEGER, "
    "isSelf INTEGER, isBuy INTEGER, isVideo INTEGER, isFavorites INTEGER, sort INTEGER, "
    "createDate INTEGER, downloadDate INTEGER, favoritesDate INTEGER)";
// The columns of TaskObject plus taskKey and imagePath, 31 against 29.
const char* const kCreateMaterialObject =
    "CREATE TABLE MaterialObject (id INTEGER PRIMARY KEY, key TEXT, taskKey TEXT, "
    "objectId TEXT, name TEXT, name_low TEXT, homeUrl TEXT, endStr TEXT, groupName TEXT, "
    "tag TEXT, category TEXT, error TEXT, imageUrl TEXT, imagePath TEXT, url TEXT, path TEXT, "
    "isShow INTEGER, isDownload INTEGER, isHistory INTEGER, isCheck INTEGER, "
    "isCurrent INTEGER, isFront INTEGER, isCopy INTEGER, isSelf INTEGER, isBuy INTEGER, "
    "isVideo INTEGER, isFavorites INTEGER, sort INTEGER, createDate INTEGER, "
    "downloadDate INTEGER, favoritesDate INTEGER)";
// This table has no sort column, no flags and no name_low, so a condition or order written for the
// other two tables may not work here.
const char* const kCreateClientObject =
    "CREATE TABLE ClientObject (id INTEGER PRIMARY KEY, key TEXT, name TEXT, endStr TEXT, "
    "imageUrl TEXT, url TEXT, path TEXT, createDate INTEGER)";
}  // namespace tables

namespace {

// Wall-clock time, independent of the time zone. Two records made within the same millisecond get
// equal values, so sort alone does not guarantee a strict order.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A record without an id yields an invalid QVariant, not 0, so the row never claims a number the
// record does not have.
QVariant idValue(const std::optional<qint64>& id) {
    return id ? QVariant::fromValue<qint64>(*id) : QVariant();
}

// Stored as a 64-bit integer because RowReader::flag() accepts no other type; a bool QVariant has
// a different type id.
QVariant flag(bool b) { return QVariant::fromValue<qint64>(b ? 1 : 0); }
QVariant num(qint64 v) { return QVariant::fromValue<qint64>(v); }

// Reads the columns of one row; the first unreadable column is remembered.
class RowReader {
public:
    // Keeps a reference, so the row must outlive the reader. In toList() both last for one pass of
    // the loop.
    explicit RowReader(const Database::Row& row) : m_row(row) {}

    // Unlike the other readers, this one never records an error: a missing, NULL or non-integer id
    // gives nullopt and the row still counts as readable.
    std::optional<qint64> id() {
        const QVariant v = m_row.value(QStringLiteral("id"));
        if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
        return std::nullopt;
    }
    QString text(const char* column) {
        const QVariant v = value(column);
        if (v.typeId() == QMetaType::QString) return v.toString();
        // A number found in a text column is accepted as its text: an integer 42 reads as "42".
        // NULL and other types fall through to the failure below.
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
            return v.toString();
        fail(column);
        return {};
    }
    bool flag(const char* column) {
        const QVariant v = value(column);
        // Any integer other than 1 is false without an error, so 2 reads as false. A
        // floating-point 1.0 is refused, although number() would take it.
        if (v.typeId() == QMetaType::LongLong) return v.toLongLong() == 1;
        fail(column);
        return false;
    }
    qint64 number(const char* column) {
        const QVariant v = value(column);
        if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
        // The cast drops the fraction toward zero: 12.9 becomes 12.
        if (v.typeId() == QMetaType::Double) return static_cast<qint64>(v.toDouble());
        fail(column);
        return 0;
    }
    const QString& error() const { return m_error; }

private:
    QVariant value(const char* column) {
        // A column missing from the row gives an invalid QVariant, which the callers reject just
        // as they reject NULL.
        const auto it = m_row.constFind(QLatin1String(column));
        return it == m_row.constEnd() ? QVariant() : *it;
    }
    void fail(const char* column) {
        // Only the first failure is kept. The readers go on returning default values after it, so
        // the filling code needs no check after each column.
        if (m_error.isEmpty())
            m_error = QStringLiteral("column %1 holds no readable value").arg(QLatin1String(column));
    }

    const Database::Row& m_row;
    QString m_error;
};

// Builds one T per row, with fill copying the columns through the reader. No rows give an empty
// list, which is a success and differs from nullopt. With three rows and a bad second one, the
// first record is dropped, the third row is never read and nullopt comes back. On success the
// error text is left untouched, so callers should test the result and not the text.
template <typename T, typename Fill>
std::optional<QList<T>> toList(const QList<Database::Row>& rows, QString* error, Fill fill) {
    QList<T> list;
    list.reserve(rows.size());
    for (const Database::Row& row : rows) {
        RowReader r(row);
        // The FromRow constructor skips the new UUID and the clock reading that the default
        // constructor would make, since fill overwrites those fields anyway.
        T record{FromRow{}};
        fill(r, record);
        // Checked once after all columns are read, before the partly filled record can enter the
        // list.
        if (!r.error().isEmpty()) {
            if (error) *error = r.error();
            return std::nullopt;
        }
        list.append(std::move(record));
    }
    return list;
}

// The failure ends in the log and nothing is returned, so a caller cannot tell a table that
// already existed from one that could not be made.
void createTable(Database& db, const char* sql) {
    const QString err = db.execute(QString::fromUtf8(sql));
    if (!err.isEmpty()) qWarning().noquote() << QStringLiteral("错误:") + err;
}

// The caller is not told of a failure. The record is also const in the insert functions, so a
// number the database assigns does not come back into its id; it has to be queried.
void insertRow(Database& db, const char* table, const Database::Columns& row) {
    const QString err = db.insert(QString::fromLatin1(table), row);
    if (!err.isEmpty()) qWarning().noquote() << QStringLiteral("错误insert---:") + err;
}

}  // namespace

// The clock is read once, for sort, and the three dates copy it, so all four are equal in a new
// record. This relies on sort being declared before the dates in the struct: members are
// initialised in declaration order, not in the order written here.
TaskObject::TaskObject()
    : key(global::getUUID()),
      sort(nowMs()),
      createDate(sort),
      downloadDate(sort),
      favoritesDate(sort) {}

// Relies on the same declaration order as TaskObject: sort must stay ahead of the three dates that
// copy it.
MaterialObject::MaterialObject()
    : key(global::getUUID()),
      sort(nowMs()),
      createDate(sort),
      downloadDate(sort),
      favoritesDate(sort) {}

ClientObject::ClientObject() : key(global::getUUID()), createDate(nowMs()) {}

// The keys must match the column names in kCreateTaskObject. The "error" column is the record's
// own field and has nothing to do with failures of the database.
Database::Columns TaskObject::toRow() const {
    return {
        {"id", idValue(id)},         {"key", key},
        {"objectId", objectId},      {"name", name},
        {"name_low", name_low},      {"homeUrl", homeUrl},
        {"endStr", endStr},          {"groupName", groupName},
        {"tag", tag},                {"category", category},
        {"error", error},            {"imageUrl", imageUrl},
        {"url", url},                {"path", path},
        {"isShow", flag(isShow)},    {"isDownload", flag(isDownload)},
        {"isHistory", flag(isHistory)}, {"isCheck", flag(isCheck)},
        {"isCurrent", flag(isCurrent)}, {"isFront", flag(isFront)},
        {"isCopy", flag(isCopy)},    {"isSelf", flag(isSelf)},
        {"isBuy", flag(isBuy)},      {"isVideo", flag(isVideo)},
        {"isFavorites", flag(isFavorites)}, {"sort", num(sort)},
        {"createDate", num(createDate)}, {"downloadDate", num(downloadDate)},
        {"favoritesDate", num(favoritesDate)},
    };
}

// Names every column of kCreateMaterialObject; a field added to the struct is not saved until it
// is listed here too.
Database::Columns MaterialObject::toRow() const {
    return {
        {"id", idValue(id)},         {"key", key},
        {"taskKey", taskKey},        {"objectId", objectId},
        {"name", name},              {"name_low", name_low},
        {"homeUrl", homeUrl},        {"endStr", endStr},
        {"groupName", groupName},    {"tag", tag},
        {"category", category},      {"error", error},
        {"imageUrl", imageUrl},      {"imagePath", imagePath},
        {"url", url},                {"path", path},
        {"isShow", flag(isShow)},    {"isDownload", flag(isDownload)},
        {"isHistory", flag(isHistory)}, {"isCheck", flag(isCheck)},
        {"isCurrent", flag(isCurrent)}, {"isFront", flag(isFront)},
        {"isCopy", flag(isCopy)},    {"isSelf", flag(isSelf)},
        {"isBuy", flag(isBuy)},      {"isVideo", flag(isVideo)},
        {"isFavorites", flag(isFavorites)}, {"sort", num(sort)},
        {"createDate", num(createDate)}, {"downloadDate", num(downloadDate)},
        {"favoritesDate", num(favoritesDate)},
    };
}

Database::Columns ClientObject::toRow() const {
    return {
        {"id", idValue(id)}, {"key", key}, {"name", name},   {"endStr", endStr},
        {"imageUrl", imageUrl}, {"url", url}, {"path", path}, {"createDate", num(createDate)},
    };
}

void createTaskObjectTable(Database& db) { createTable(db, tables::kCreateTaskObject); }
void createMaterialObjectTable(Database& db) { createTable(db, tables::kCreateMaterialObject); }
void createClientObjectTable(Database& db) { createTable(db, tables::kCreateClientObject); }

void insertTaskObject(Database& db, const TaskObject& record) {
    insertRow(db, TaskObject::kTable, record.toRow());
}
void insertMaterialObject(Database& db, const MaterialObject& record) {
    insertRow(db, MaterialObject::kTable, record.toRow());
}
void insertClientObject(Database& db, const ClientObject& record) {
    insertRow(db, ClientObject::kTable, record.toRow());
}

// The lambda must assign every field. One left out raises no error and silently keeps the default
// from the struct, such as "mp4" for endStr.
std::optional<QList<TaskObject>> toListTaskObject(const QList<Database::Row>& rows,
                                                  QString* error) {
    return toList<TaskObject>(rows, error, [](RowReader& r, TaskObject& t) {
        t.id = r.id();
        t.key = r.text("key");
        t.objectId = r.text("objectId");
        t.name = r.text("name");
        t.name_low = r.text("name_low");
        t.homeUrl = r.text("homeUrl");
        t.endStr = r.text("endStr");
        t.groupName = r.text("groupName");
        t.tag = r.text("tag");
        t.category = r.text("category");
        // This is the stored field of the record; the reason for a failed read goes to the
        // function's error parameter instead.
        t.error = r.text("error");
        t.imageUrl = r.text("imageUrl");
        t.url = r.text("url");
        t.path = r.text("path");
        t.isShow = r.flag("isShow");
        t.isFavorites = r.flag("isFavorites");
        t.isDownload = r.flag("isDownload");
        t.isHistory = r.flag("isHistory");
        t.isCheck = r.flag("isCheck");
        t.isCurrent = r.flag("isCurrent");
        t.isFront = r.flag("isFront");
        t.isCopy = r.flag("isCopy");
        t.isSelf = r.flag("isSelf");
        t.isBuy = r.flag("isBuy");
        t.isVideo = r.flag("isVideo");
        t.sort = r.number("sort");
        t.createDate = r.number("createDate");
        t.downloadDate = r.number("downloadDate");
        t.favoritesDate = r.number("favoritesDate");
    });
}

// Here a forgotten isShow would read as true, because that is the struct's default for this type,
// unlike TaskObject.
std::optional<QList<MaterialObject>> toListMaterialObject(const QList<Database::Row>& rows,
                                                          QString* error) {
    return toList<MaterialObject>(rows, error, [](RowReader& r, MaterialObject& m) {
        m.id = r.id();
        m.key = r.text("key");
        m.taskKey = r.text("taskKey");
        m.objectId = r.text("objectId");
        m.name = r.text("name");
        m.name_low = r.text("name_low");
        m.homeUrl = r.text("homeUrl");
        m.endStr = r.text("endStr");
        m.groupName = r.text("groupName");
        m.tag = r.text("tag");
        m.category = r.text("category");
        m.error = r.text("error");
        m.imageUrl = r.text("imageUrl");
        m.url = r.text("url");
        m.imagePath = r.text("imagePath");
        m.path = r.text("path");
        m.isShow = r.flag("isShow");
        m.isFavorites = r.flag("isFavorites");
        m.isDownload = r.flag("isDownload");
        m.isHistory = r.flag("isHistory");
        m.isCheck = r.flag("isCheck");
        m.isCurrent = r.flag("isCurrent");
        m.isFront = r.flag("isFront");
        m.isCopy = r.flag("isCopy");
        m.isSelf = r.flag("isSelf");
        m.isBuy = r.flag("isBuy");
        m.isVideo = r.flag("isVideo");
        m.sort = r.number("sort");
        m.createDate = r.number("createDate");
        m.downloadDate = r.number("downloadDate");
        m.favoritesDate = r.number("favoritesDate");
    });
}

std::optional<QList<ClientObject>> toListClientObject(const QList<Database::Row>& rows,
                                                      QString* error) {
    return toList<ClientObject>(rows, error, [](RowReader& r, ClientObject& c) {
        c.id = r.id();
        c.key = r.text("key");
        c.name = r.text("name");
        c.endStr = r.text("endStr");
        c.imageUrl = r.text("imageUrl");
        c.url = r.text("url");
        c.path = r.text("path");
        c.createDate = r.number("createDate");
    });
}

namespace {
// Joins two sources of failure, the query and the reading, into one nullopt and one error text.
// The error pointer may be null, in which case the reason is lost.
template <typename T, typename ToList>
std::optional<QList<T>> queryAndRead(Database& db, const char* table, const QString& where,
                                     const QVariantList& args, const QString& orderBy,
                                     QString* error, ToList toListFn) {
    const Database::Rows rows = db.query(QString::fromLatin1(table), where, args, orderBy);
    if (!rows.ok()) {
        if (error) *error = rows.error;
        return std::nullopt;
    }
    // The error is passed explicitly because a function handed over as a parameter does not bring
    // its default arguments along.
    return toListFn(rows.rows, error);
}
}  // namespace

std::optional<QList<TaskObject>> queryTaskObject(Database& db, const QString& where,
                                                 const QVariantList& args, const QString& orderBy,
                                                 QString* error) {
    return queryAndRead<TaskObject>(db, TaskObject::kTable, where, args, orderBy, error,
                                    toListTaskObject);
}

std::optional<QList<MaterialObject>> queryMaterialObject(Database& db, const QString& where,
                                                         const QVariantList& args,
                                                         const QString& orderBy, QString* error) {
    return queryAndRead<MaterialObject>(db, MaterialObject::kTable, where, args, orderBy, error,
                                        toListMaterialObject);
}

std::optional<QList<ClientObject>> queryClientObject(Database& db, const QString& where,
                                                     const QVariantList& args,
                                                     const QString& orderBy, QString* error) {
    return queryAndRead<ClientObject>(db, ClientObject::kTable, where, args, orderBy, error,
                                      toListClientObject);
}
