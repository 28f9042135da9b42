#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <span>

#include "core/store/Database.h"

// The records of the local database. Times and `sort` are whole milliseconds since
// the epoch; flags are stored as 1 or 0 and read as true exactly when the column
// holds 1. A record made with the default constructor is a new record: it gets a
// fresh UUID `key` and the current time in `sort` and the three dates.

struct FromRow {};  // tag: build an empty record that a row will fill

namespace records {

// How a column is stored and which kind of field holds it.
enum class ColumnKind {
    Id,      // "INTEGER PRIMARY KEY", std::optional<qint64> (unset for a new record)
    Text,    // "TEXT", QString
    Flag,    // "INTEGER" holding 1 or 0, bool
    Number,  // "INTEGER" holding whole milliseconds (or `sort`), qint64
};

// One column of a record's table: its name, its storage and the field that holds
// it. Exactly one of the member pointers is set, the one that `kind` names.
template <typename R>
struct Column {
    const char* name;
    ColumnKind kind;
    std::optional<qint64> R::*id = nullptr;
    QString R::*text = nullptr;
    bool R::*flag = nullptr;
    qint64 R::*number = nullptr;

    constexpr const char* sqlType() const {
        switch (kind) {
            case ColumnKind::Id:
                return "INTEGER PRIMARY KEY";
            case ColumnKind::Text:
                return "TEXT";
            case ColumnKind::Flag:
            case ColumnKind::Number:
                break;
        }
        return "INTEGER";
    }
};

template <typename R>
constexpr Column<R> idColumn(const char* name, std::optional<qint64> R::*member) {
    return {name, ColumnKind::Id, member, nullptr, nullptr, nullptr};
}
template <typename R>
constexpr Column<R> textColumn(const char* name, QString R::*member) {
    return {name, ColumnKind::Text, nullptr, member, nullptr, nullptr};
}
template <typename R>
constexpr Column<R> flagColumn(const char* name, bool R::*member) {
    return {name, ColumnKind::Flag, nullptr, nullptr, member, nullptr};
}
template <typename R>
constexpr Column<R> numberColumn(const char* name, qint64 R::*member) {
    return {name, ColumnKind::Number, nullptr, nullptr, nullptr, member};
}

// One column that an update sets: the record's field and its new value, stored as
// an insert would store it.
template <typename R>
struct Set {
    Set(QString R::*member, QString to) : text(member), value(std::move(to)) {}
    Set(bool R::*member, bool to) : flag(member), value(QVariant::fromValue<qint64>(to)) {}
    Set(qint64 R::*member, qint64 to) : number(member), value(QVariant::fromValue(to)) {}

    QString R::*text = nullptr;
    bool R::*flag = nullptr;
    qint64 R::*number = nullptr;
    QVariant value;
};

}  // namespace records

struct TaskObject {
    static constexpr const char* kTable = "TaskObject";

    TaskObject();
    explicit TaskObject(FromRow) {}

    std::optional<qint64> id;
    QString key;
    QString objectId;
    QString name;
    QString name_low;
    QString homeUrl;
    QString endStr = QStringLiteral("mp4");
    QString groupName;
    QString tag;
    QString category;
    QString error;
    QString imageUrl;
    QString url;
    QString path;
    bool isShow = false;
    bool isFavorites = false;
    bool isDownload = false;
    bool isHistory = false;
    bool isCheck = false;
    bool isCurrent = false;
    bool isFront = false;
    bool isCopy = false;
    bool isSelf = false;
    bool isBuy = false;
    bool isVideo = false;
    qint64 sort = 0;
    qint64 createDate = 0;
    qint64 downloadDate = 0;
    qint64 favoritesDate = 0;

    // The table's columns in their stored order: the one place that names them.
    static std::span<const records::Column<TaskObject>> columns();
    // Every column with this record's value, in column order.
    Database::Columns toRow() const;
};

struct MaterialObject {
    static constexpr const char* kTable = "MaterialObject";

    MaterialObject();
    explicit MaterialObject(FromRow) {}

    std::optional<qint64> id;
    QString key;
    QString taskKey;
    QString objectId;
    QString name;
    QString name_low;
    QString homeUrl;
    QString endStr = QStringLiteral("mp4");
    QString groupName;
    QString tag;
    QString category;
    QString error;
    QString imageUrl;
    QString url;
    QString imagePath;
    QString path;
    bool isShow = true;
    bool isFavorites = false;
    bool isDownload = false;
    bool isHistory = false;
    bool isCheck = false;
    bool isCurrent = false;
    bool isFront = false;
    bool isCopy = false;
    bool isSelf = false;
    bool isBuy = false;
    bool isVideo = false;
    qint64 sort = 0;
    qint64 createDate = 0;
    qint64 downloadDate = 0;
    qint64 favoritesDate = 0;

    // The table's columns in their stored order: the one place that names them.
    static std::span<const records::Column<MaterialObject>> columns();
    // Every column with this record's value, in column order.
    Database::Columns toRow() const;
};

struct ClientObject {
    static constexpr const char* kTable = "ClientObject";

    ClientObject();
    explicit ClientObject(FromRow) {}

    std::optional<qint64> id;
    QString key;
    QString name;
    QString endStr = QStringLiteral("mp4");
    QString imageUrl;
    QString url;
    QString path;
    qint64 createDate = 0;

    // The table's columns in their stored order: the one place that names them.
    static std::span<const records::Column<ClientObject>> columns();
    // Every column with this record's value, in column order.
    Database::Columns toRow() const;
};

// Table creation: runs the CREATE TABLE statement; a failure (the table exists on
// every start after the first) is logged as "错误:" and the sequence goes on.
void createTaskObjectTable(Database& db);
void createMaterialObjectTable(Database& db);
void createClientObjectTable(Database& db);
// Indexes on the columns that rows are looked up by. A failure is logged as "错误:";
// the database works without them, only slower.
void createIndexes(Database& db);

// Inserts one row holding every column. Returns whether the row was stored; a
// failure is logged as "错误insert---:" and its text put into `error`.
bool insertTaskObject(Database& db, const TaskObject& record, QString* error = nullptr);
bool insertMaterialObject(Database& db, const MaterialObject& record, QString* error = nullptr);
bool insertClientObject(Database& db, const ClientObject& record, QString* error = nullptr);

// Sets the given fields on every row that `where` selects (every row without it).
// Returns whether the statement succeeded; the failure's text goes into `error`.
bool updateTaskObject(Database& db, std::initializer_list<records::Set<TaskObject>> values,
                      const QString& where = {}, const QVariantList& args = {},
                      QString* error = nullptr);
bool updateMaterialObject(Database& db, std::initializer_list<records::Set<MaterialObject>> values,
                          const QString& where = {}, const QVariantList& args = {},
                          QString* error = nullptr);
bool updateClientObject(Database& db, std::initializer_list<records::Set<ClientObject>> values,
                        const QString& where = {}, const QVariantList& args = {},
                        QString* error = nullptr);

// The one row reader: SELECT * of the table [WHERE where] [ORDER BY orderBy], one
// record per row in row order, every column read by name. Nothing when the query
// failed or a row could not be read: a row with NULL (or a wrongly typed value) in a
// text, flag or time column; `error` then says why (naming the column).
std::optional<QList<TaskObject>> queryTaskObject(Database& db, const QString& where = {},
                                                 const QVariantList& args = {},
                                                 const QString& orderBy = {},
                                                 QString* error = nullptr);
std::optional<QList<MaterialObject>> queryMaterialObject(Database& db, const QString& where = {},
                                                         const QVariantList& args = {},
                                                         const QString& orderBy = {},
                                                         QString* error = nullptr);
std::optional<QList<ClientObject>> queryClientObject(Database& db, const QString& where = {},
                                                     const QVariantList& args = {},
                                                     const QString& orderBy = {},
                                                     QString* error = nullptr);

namespace tables {
// The CREATE TABLE statements made from the column tables, exactly as the database
// file holds them.
extern const QString kCreateTaskObject;
extern const QString kCreateMaterialObject;
extern const QString kCreateClientObject;
}  // namespace tables
