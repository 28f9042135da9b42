#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "core/store/Objects.h"

class Database;

// The search over every material's title, across all groups.
//
// The titles are kept beside the three tables, in an FTS5 table with the trigram
// tokenizer (MaterialTitleSearch, row id = the material's id, with the view
// MaterialTitleMatch giving its hits' ids) and in a narrow table of the titles with
// Latin capitals made small (MaterialTitle), which three triggers on MaterialObject
// keep right on every insert, update of the title and delete, whichever program or
// connection writes. A text of three characters or more is looked up in the index
// (case folded: Latin and other cased letters); a shorter text is looked for in the
// narrow table one title at a time, Latin letters A-Z folded, every other character as
// typed. Every character of the text is literal: "%", "_", quotes match themselves. A
// database without the search data (read-only, or from a version before it) is
// searched in MaterialObject's titles one at a time, the same way as a short text.
namespace materialSearch {

// At most this many hits are read and shown; the total is counted all the same.
constexpr int kMaxHits = 200;

// One material found, with the name of its group (empty when its group is gone).
struct Hit {
    MaterialObject material{FromRow{}};
    QString groupName;
};

struct Result {
    QList<Hit> hits;  // newest stored first, at most the cap
    int total = 0;    // every material that matched
    QString error;    // empty on success
};

// How the titles are searched.
enum class Method {
    Best,  // the trigram index when the database has it, else the titles one by one
    Scan,  // MaterialObject's titles one by one (for measuring against the index)
};

// Makes the search table and its triggers when the database lacks them, and fills the
// table from the stored materials, all in one transaction. Returns the error text,
// empty on success (also when there was nothing to do). A read-only database is left
// alone.
QString prepare(Database& db);

// A read-only connection to the database file at `path` for searching off the
// interface thread, kept from query to query by its owner: the file is mapped into
// memory, so a scan of the titles reads its pages without copying them. Null, with
// the reason in `error`, when the file cannot be opened.
std::unique_ptr<Database> openReader(const QString& path, QString* error = nullptr);

// Whether the database holds the search table and its triggers.
bool isPrepared(Database& db);

// The text as searched: without the blanks at its ends.
QString searchedText(const QString& text);

// The materials whose title contains `text`. An empty text finds nothing.
Result search(Database& db, const QString& text, int maxHits = kMaxHits,
              Method method = Method::Best);

}  // namespace materialSearch
