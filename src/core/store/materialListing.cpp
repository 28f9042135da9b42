/*
 * Keeps a listing as parallel vectors indexed by row: ids, records and, for a group, dates.
 * ofGroup() fills the ids and dates in one read and leaves the record slots null; at() then fills
 * them through readChunk(). Reading is const but writes through the shared pointer, so a chunk
 * read by one copy is there for the copies that share its data. Methods that change rows call
 * detach() first and must keep the vectors in step.
 */
#include "core/store/materialListing.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

#include "core/app/logFailure.h"
#include "core/store/Database.h"

struct MaterialListing::Data {
    Database* db = nullptr;  // none: every row was given; looked at only while open
    std::vector<qint64> ids;
    // As long as ids for a group, empty for given records: reverse() and removeAt() tell the two
    // apart by this length.
    std::vector<qint64> dates;  // a group's: the order's createDate of each row
    // The records read so far, shared between copies until one of them changes.
    std::vector<std::shared_ptr<const MaterialObject>> rows;
    qsizetype lastAsked = -1;  // the row at() was last asked for
};

namespace {
const QString kTable = QString::fromLatin1(MaterialObject::kTable);

// SQLite types each value, not the column, so a number may arrive as a float: 2.9 becomes 2. Text
// and NULL count as 0.
qint64 numberOf(const Database::Cursor& row, int column) {
    switch (row.type(column)) {
        case Database::Cursor::Type::Integer:
            return row.integer(column);
        case Database::Cursor::Type::Float:
            return qint64(row.real(column));
        default:
            return 0;
    }
}
}  // namespace

MaterialListing::MaterialListing() : d(std::make_shared<Data>()) {}

MaterialListing::MaterialListing(QList<MaterialObject> rows) : d(std::make_shared<Data>()) {
    d->ids.reserve(size_t(rows.size()));
    d->rows.reserve(size_t(rows.size()));
    for (MaterialObject& m : rows) {
        // A record without an id is listed as 0, which sameRows() takes as the sign to compare
        // keys.
        d->ids.push_back(m.id.value_or(0));
        d->rows.push_back(std::make_shared<const MaterialObject>(std::move(m)));
    }
}

std::optional<MaterialListing> MaterialListing::ofGroup(Database& db, const QString& groupKey,
                                                        QString* error) {
    MaterialListing listing;
    Data& data = *listing.d;
    data.db = &db;
    // Only sizes the vectors: the rows come from the read below, so a count that differs costs no
    // more than a reallocation. The test for > 0 keeps a negative number from turning into a huge
    // size_t.
    const qint64 expected = db.count(kTable, QStringLiteral("taskKey == ?"), {groupKey});
    if (expected > 0) {
        data.ids.reserve(size_t(expected));
        data.dates.reserve(size_t(expected));
    }
    // The order of materials::materialsOf, from the index on (taskKey, createDate).
    const QString failure = db.selectColumns(
        kTable, {QStringLiteral("id"), QStringLiteral("createDate")},
        QStringLiteral("taskKey == ?"), {groupKey}, QStringLiteral("createDate DESC, id DESC"),
        [&data](const Database::Cursor& row) {
            data.ids.push_back(numberOf(row, 0));
            data.dates.push_back(numberOf(row, 1));
            return true;
        });
    if (error) *error = failure;
    if (!failure.isEmpty()) return std::nullopt;
    // One null slot for each id; null means not read yet.
    data.rows.resize(data.ids.size());
    return listing;
}

qsizetype MaterialListing::size() const {
    return qsizetype(d->ids.size());
}

qint64 MaterialListing::idAt(qsizetype row) const {
    return d->ids.at(size_t(row));
}

bool MaterialListing::isRead(qsizetype row) const {
    return d->rows.at(size_t(row)) != nullptr;
}

const MaterialObject& MaterialListing::at(qsizetype row) const {
    const auto& slot = d->rows.at(size_t(row));
    // Noted after the checked access above, so a row out of range throws before it gets here.
    d->lastAsked = row;
    if (!slot) readChunk(row);
    return *d->rows.at(size_t(row));
}

void MaterialListing::readChunk(qsizetype row) const {
    Data& data = *d;
    // Chunks start at multiples of kChunk: row 300 of 310 gives from = 300 - 44 = 256 and to =
    // 310.
    const qsizetype from = row - row % kChunk;
    const qsizetype to = std::min(from + kChunk, size());
    QStringList wanted;
    for (qsizetype r = from; r < to; ++r)
        if (!data.rows[size_t(r)]) wanted << QString::number(data.ids[size_t(r)]);
    if (wanted.isEmpty()) return;  // the whole chunk was read already
    // The statement promises no order, so the records are matched to their rows by id.
    QHash<qint64, std::shared_ptr<const MaterialObject>> byId;
    if (data.db && Database::isOpen(data.db)) {
        QString error;
        const auto read =
            queryMaterialObject(*data.db, QStringLiteral("id IN (SELECT value FROM json_each(?))"),
                                {Database::valueList(wanted)}, {}, &error);
        // After a failed read the wanted rows still get records with only an id below, so they
        // count as read and this listing does not ask for them again.
        if (!read) global::logFailure(error);
        for (const MaterialObject& m : read ? *read : QList<MaterialObject>{})
            byId.insert(m.id.value_or(0), std::make_shared<const MaterialObject>(m));
    }
    for (qsizetype r = from; r < to; ++r) {
        auto& slot = data.rows[size_t(r)];
        // A filled slot may hold a change made by replace() or setChecked(), so it is not
        // overwritten.
        if (slot) continue;
        const qint64 id = data.ids[size_t(r)];
        if (auto found = byId.value(id)) {
            slot = std::move(found);
        } else {
            // Gone since the order was read, or unreadable: an empty card, never a crash.
            auto gone = std::make_shared<MaterialObject>(FromRow{});
            gone->id = id;
            slot = std::move(gone);
        }
    }
}

bool MaterialListing::sameRows(const MaterialListing& other) const {
    if (d == other.d) return true;
    if (d->ids != other.d->ids) return false;
    // Given records may carry no id: their keys tell them apart.
    for (size_t r = 0; r < d->ids.size(); ++r) {
        // The id lists are equal by now, so a 0 here means that neither row has an id.
        if (d->ids[r] != 0) continue;
        if (at(qsizetype(r)).key != other.at(qsizetype(r)).key) return false;
    }
    return true;
}

// A key is known only once its row is read, so -1 may also mean that the material is in a chunk
// not read yet.
qsizetype MaterialListing::rowOfKey(const QString& key) const {
    for (size_t r = 0; r < d->rows.size(); ++r)
        if (d->rows[r] && d->rows[r]->key == key) return qsizetype(r);
    return -1;
}

QList<MaterialObject> MaterialListing::toList() const {
    QList<MaterialObject> list;
    list.reserve(size());
    for (qsizetype r = 0; r < size(); ++r) list.append(at(r));
    return list;
}

void MaterialListing::detach() {
    // Copies the vectors but not the records, which stay shared. It may put another Data behind d,
    // so references into the data are taken after this call.
    if (d.use_count() > 1) d = std::make_shared<Data>(*d);
}

void MaterialListing::setChecked(bool checked) {
    detach();
    for (auto& slot : d->rows) {
        if (!slot || slot->isCheck == checked) continue;
        // The record may be shared with other copies, so a changed one takes its place. Unread
        // rows get their flag from the database when they are read.
        auto changed = std::make_shared<MaterialObject>(*slot);
        changed->isCheck = checked;
        slot = std::move(changed);
    }
}

// Belongs before both the database write and reverse(), since the mirror is counted in the present
// order. With 1000 rows and row 10 last asked for, the mirror is 989 and the range 861 to 999, so
// the chunks at 768 and 896 are read.
void MaterialListing::readReversedView() const {
    const qsizetype n = size();
    if (d->lastAsked < 0 || d->lastAsked >= n) return;
    // Rows of equal dates keep their own order in a turn, so the place a row comes to
    // is near its mirror, not always on it: a chunk either side covers that.
    const qsizetype mirror = n - 1 - d->lastAsked;
    const qsizetype from = std::max<qsizetype>(0, mirror - kChunk);
    const qsizetype to = std::min(n - 1, mirror + kChunk);
    for (qsizetype r = from - from % kChunk; r <= to; r += kChunk) readChunk(r);
}

void MaterialListing::reverse() {
    detach();
    Data& data = *d;
    const bool dated = data.dates.size() == data.ids.size();
    for (auto& slot : data.rows) {
        if (!slot) continue;
        auto changed = std::make_shared<MaterialObject>(*slot);
        // Unread rows are skipped because they come later with the date already negated in the
        // database. A row read between that write and this call would be negated twice.
        changed->createDate = -changed->createDate;
        slot = std::move(changed);
    }
    std::reverse(data.ids.begin(), data.ids.end());
    std::reverse(data.rows.begin(), data.rows.end());
    if (!dated) return;
    for (qint64& date : data.dates) date = -date;
    std::reverse(data.dates.begin(), data.dates.end());
    // Runs of the same date come back to their own order (the larger id first), as a
    // fresh read lists them.
    for (size_t run = 0; run < data.ids.size();) {
        size_t end = run + 1;
        while (end < data.ids.size() && data.dates[end] == data.dates[run]) ++end;
        std::reverse(data.ids.begin() + qsizetype(run), data.ids.begin() + qsizetype(end));
        std::reverse(data.rows.begin() + qsizetype(run), data.rows.begin() + qsizetype(end));
        run = end;
    }
}

// The listed id and date of the row stay as they were, so the new record should carry the same
// ones.
void MaterialListing::replace(qsizetype row, const MaterialObject& material) {
    detach();
    d->rows.at(size_t(row)) = std::make_shared<const MaterialObject>(material);
}

// The row must exist, as erase() does not check it. Later rows move up by one, so a chunk that was
// wholly read can end with an unread row; readChunk() fills just that slot.
void MaterialListing::removeAt(qsizetype row) {
    detach();
    Data& data = *d;
    data.ids.erase(data.ids.begin() + row);
    data.rows.erase(data.rows.begin() + row);
    if (size_t(row) < data.dates.size()) data.dates.erase(data.dates.begin() + row);
}
