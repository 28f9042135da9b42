#pragma once

#include <QList>
#include <QString>

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "core/store/Objects.h"

class Database;

// The materials a page lists, in their order, read as they are looked at. A group's
// listing reads the order of the whole group at once (each material's id and
// `createDate`, from the index alone) and the full rows a chunk at a time when a row
// of the chunk is first asked for: a group of 100 000 materials opens by reading
// 1.6 MB, and only what the grid draws (or a caller walks through) is made into
// records. A listing of given records (search hits) holds them all.
//
// A copy is cheap and reads the same rows; a change through one copy (setChecked,
// reverse, replace, removeAt) leaves the others as they were. Rows read later come
// from the database as it is then: the owner reads the listing again after writes it
// does not mirror itself.
class MaterialListing {
public:
    // Rows are read this many at a time.
    static constexpr qsizetype kChunk = 128;

    MaterialListing();
    // Holds exactly these records.
    MaterialListing(QList<MaterialObject> rows);  // NOLINT: a list is a listing

    // The group `groupKey` in the order materials::materialsOf reads it. Nothing when
    // the order could not be read, with the reason in `error`. Rows asked for once the
    // connection was closed are empty records.
    static std::optional<MaterialListing> ofGroup(Database& db, const QString& groupKey,
                                                  QString* error = nullptr);

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    // The material at `row` (0 <= row < size()), read with its chunk when not read yet.
    // A row that cannot be read (the database failed, or the material was deleted by
    // another program since the order was read) is an empty record with only its id.
    const MaterialObject& at(qsizetype row) const;
    const MaterialObject& operator[](qsizetype row) const { return at(row); }
    const MaterialObject& first() const { return at(0); }
    const MaterialObject& last() const { return at(size() - 1); }
    // The stored id of the row, without reading the row.
    qint64 idAt(qsizetype row) const;

    // Whether both list the same materials in the same order (by id; records without
    // an id by key).
    bool sameRows(const MaterialListing& other) const;
    // Whether the rows were read already (the rows not read yet are not looked at).
    bool isRead(qsizetype row) const;
    // The row of the material with this key among the rows read, or -1.
    qsizetype rowOfKey(const QString& key) const;

    // Every row read into records (the whole group for a group listing).
    QList<MaterialObject> toList() const;

    // What a write to the database did, done to the rows read: every `isCheck`; the
    // order turned as materials::reverse turns it (each createDate negated; of equal
    // dates the larger id first); one record replaced or taken out.
    void setChecked(bool checked);
    void reverse();
    // Reads now the rows that reverse() brings to where the rows last asked for are
    // (the ones drawn): after the turn they are drawn without reading, also while a
    // write of the database holds it.
    void readReversedView() const;
    void replace(qsizetype row, const MaterialObject& material);
    void removeAt(qsizetype row);

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MaterialObject;
        using difference_type = qsizetype;
        using pointer = const MaterialObject*;
        using reference = const MaterialObject&;

        const_iterator() = default;
        const_iterator(const MaterialListing* listing, qsizetype row) : m_l(listing), m_row(row) {}
        reference operator*() const { return m_l->at(m_row); }
        pointer operator->() const { return &m_l->at(m_row); }
        reference operator[](difference_type n) const { return m_l->at(m_row + n); }
        const_iterator& operator++() { return ++m_row, *this; }
        const_iterator operator++(int) { return {m_l, m_row++}; }
        const_iterator& operator--() { return --m_row, *this; }
        const_iterator operator--(int) { return {m_l, m_row--}; }
        const_iterator& operator+=(difference_type n) { return m_row += n, *this; }
        const_iterator& operator-=(difference_type n) { return m_row -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_row - b.m_row;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_row == b.m_row;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_row <=> b.m_row;
        }

    private:
        const MaterialListing* m_l = nullptr;
        qsizetype m_row = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    struct Data;
    // Reads the chunk holding `row` into this listing's records.
    void readChunk(qsizetype row) const;
    // Makes this copy's data its own before a change.
    void detach();

    std::shared_ptr<Data> d;
};
