#include "core/store/addressHeaders.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "core/app/logFailure.h"
#include "core/store/Database.h"

namespace addressHeaders {
namespace {

const QString kTable = QStringLiteral("address_headers");
// The table lives beside the three tables of the records and is made the first time
// it is needed; the headers are kept as a JSON list of [name, value] pairs.
const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS address_headers (address TEXT PRIMARY KEY, headers TEXT NOT "
    "NULL, namedCookie INTEGER NOT NULL)");

// Every header the resolver named, cookies included, for this run of the program:
// by database file and address.
QHash<QString, parse::Headers>& memory() {
    static QHash<QString, parse::Headers> known;
    return known;
}

QString memoryKey(const Database& db, const QString& address) {
    return db.path() + QLatin1Char('\n') + address;
}

// A cookie, as a Cookie header or as a Set-Cookie line that says where it belongs.
bool isCookie(const QByteArray& name) {
    const QByteArray trimmed = name.trimmed();
    return trimmed.compare("cookie", Qt::CaseInsensitive) == 0 ||
           trimmed.compare("set-cookie", Qt::CaseInsensitive) == 0;
}

QString ensureTable(Database& db) {
    return db.execute(kCreate);
}

QString encoded(const parse::Headers& headers) {
    QJsonArray list;
    for (const auto& [name, value] : headers)
        list.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::optional<parse::Headers> decoded(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return std::nullopt;
    parse::Headers headers;
    for (const QJsonValue& item : doc.array()) {
        const QJsonArray pair = item.toArray();
        if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) return std::nullopt;
        headers.append({pair[0].toString().toLatin1(), pair[1].toString().toLatin1()});
    }
    return headers;
}

}  // namespace

void remember(Database& db, const QString& address, const parse::Headers& headers) {
    if (address.isEmpty()) return;
    memory().insert(memoryKey(db, address), headers);

    parse::Headers kept;
    bool namedCookie = false;
    for (const auto& header : headers) {
        if (isCookie(header.first))
            namedCookie = true;
        else
            kept.append(header);
    }
    const QString failure = db.transaction([&]() -> QString {
        if (QString err = ensureTable(db); !err.isEmpty()) return err;
        if (QString err = db.remove(kTable, QStringLiteral("address == ?"), {address});
            !err.isEmpty())
            return err;
        if (kept.isEmpty() && !namedCookie) return {};  // nothing to send: no row
        return db.insert(kTable, {{QStringLiteral("address"), address},
                                  {QStringLiteral("headers"), encoded(kept)},
                                  {QStringLiteral("namedCookie"), namedCookie ? 1 : 0}});
    });
    // The headers stay in memory for this run; only a later start goes without them.
    if (!failure.isEmpty()) global::logFailure(failure);
}

std::optional<parse::Headers> lookup(Database& db, const QString& address) {
    const auto known = memory().constFind(memoryKey(db, address));
    if (known != memory().constEnd()) return *known;

    // Only remember() makes the table: a file without it has no headers to send, and
    // the select's failure says just that.
    bool found = false;
    bool namedCookie = false;
    QString text;
    const QString err = db.select(
        kTable, QStringLiteral("address == ?"), {address}, {}, [](const QStringList&) {},
        [&](const Database::Cursor& row) {
            found = true;
            text = row.text(1);
            namedCookie = row.integer(2) != 0;
            return false;
        });
    if (!err.isEmpty() || !found) return parse::Headers{};
    if (namedCookie) return std::nullopt;
    const std::optional<parse::Headers> headers = decoded(text);
    if (!headers) {
        global::logFailure(QStringLiteral("address_headers: 无法读取保存的请求头"));
        return std::nullopt;
    }
    return headers;
}

}  // namespace addressHeaders
