/*
 * Compares Values through one three-way function: equality here and operator< in the header both
 * reduce to compare(), so the two cannot disagree. Kinds are compared first, then contents, and
 * containers call compare() again on their elements. The codec requires map keys in this order, so
 * a change to it also changes which encoded maps are canonical.
 */
#include "plugin_api/Value.h"

#include <algorithm>
#include <cstring>

namespace vidrake::plugin {

namespace {

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compared as unsigned numbers, the patterns do not follow numeric order: -1.0 has its sign bit
// set and so sorts after 1.0.
std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

int Value::compare(const Value& a, const Value& b) {
    // Past this line both kinds match, so every get() below is non-null on both sides. An Int32 5
    // and an Int64 5 stop here with -1.
    if (a.kind() != b.kind()) return threeWay(a.kind(), b.kind());
    switch (a.kind()) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
            return threeWay(*a.get<bool>(), *b.get<bool>());
        case Kind::Int32:
            return threeWay(*a.get<std::int32_t>(), *b.get<std::int32_t>());
        case Kind::Int64:
            return threeWay(*a.get<std::int64_t>(), *b.get<std::int64_t>());
        case Kind::Double:
            return threeWay(bitsOf(*a.get<double>()), bitsOf(*b.get<double>()));
        case Kind::Text:
            return threeWay(*a.get<std::string>(), *b.get<std::string>());
        case Kind::Bytes:
            return threeWay(*a.get<Bytes>(), *b.get<Bytes>());
        case Kind::List: {
            const List& x = *a.get<List>();
            const List& y = *b.get<List>();
            const std::size_t n = std::min(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i) {
                if (const int c = compare(x[i], y[i])) return c;
            }
            // With a shared prefix the shorter list comes first: [1, 2] against [1, 2, 3] compares
            // 2 with 3 and gives -1.
            return threeWay(x.size(), y.size());
        }
        case Kind::Map: {
            const Map& x = *a.get<Map>();
            const Map& y = *b.get<Map>();
            auto i = x.begin();
            auto j = y.begin();
            for (; i != x.end() && j != y.end(); ++i, ++j) {
                if (const int c = compare(i->first, j->first)) return c;
                if (const int c = compare(i->second, j->second)) return c;
            }
            return threeWay(x.size(), y.size());
        }
    }
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    return Value::compare(a, b) == 0;
}

}  // namespace vidrake::plugin
