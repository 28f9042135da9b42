#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/Database.h"

// The records of the local database. Times and `sort` are whole milliseconds since
// the epoch; flags are stored as 1 or 0 and read as true exactly when the column
// holds 1. A record made with the default constructor is a new record: it gets a
// fresh UUID `key` and the current time in `sort` and the three dates.

struct FromRow {};  // tag: build an empty record that a row will fill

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

    Database::Columns toRow() const;
};

// Table creation: runs the CREATE TABLE statement; a failure (the table exists on
// every start after the first) is logged as "错误:" and the sequence goes on.
void createTaskObjectTable(Database& db);
void createMaterialObjectTable(Database& db);
void createClientObjectTable(Database& db);

// Inserts one row holding every column; a failure is logged as "错误insert---:".
void insertTaskObject(Database& db, const TaskObject& record);
void insertMaterialObject(Database& db, const MaterialObject& record);
void insertClientObject(Database& db, const ClientObject& record);

// One record per row, in row order. A row with NULL (or a wrongly typed value) in a
// text, flag or time column cannot be read: the result is then empty and `error`
// says which column.
std::optional<QList<TaskObject>> toListTaskObject(const QList<Database::Row>& rows,
                                                  QString* error = nullptr);
std::optional<QList<MaterialObject>> toListMaterialObject(const QList<Database::Row>& rows,
                                                          QString* error = nullptr);
std::optional<QList<ClientObject>> toListClientObject(const QList<Database::Row>& rows,
                                                      QString* error = nullptr);

// A query of the table followed by toList: the records, or nothing when the query or
// the reading failed (`error` then says why).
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
// The CREATE TABLE statements, exactly as the database file holds them.
extern const char* const kCreateTaskObject;
extern const char* const kCreateMaterialObject;
extern const char* const kCreateClientObject;
}  // namespace tables
