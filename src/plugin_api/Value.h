#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// The values that travel between the application and its plug-ins: null, bool,
// 32- and 64-bit integers, doubles, UTF-8 texts, byte strings, lists and maps
// whose keys are values themselves. Standard library only, so the same code
// builds into the host and into every plug-in, on Linux and on Windows.
namespace vidrake::plugin {

class Value {
public:
    using Bytes = std::vector<std::uint8_t>;
    using List = std::vector<Value>;
    // Ordered by operator< below; the encoding writes entries in this order.
    using Map = std::map<Value, Value>;

    // The order of the alternatives is the order of Kind.
    enum class Kind : std::uint8_t { Null, Bool, Int32, Int64, Double, Text, Bytes, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    Value(std::int32_t i) : storage_(i) {}
    Value(std::int64_t i) : storage_(i) {}
    Value(double d) : storage_(d) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(Bytes bytes) : storage_(std::move(bytes)) {}
    Value(List list) : storage_(std::move(list)) {}
    Value(Map map) : storage_(std::move(map)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // The stored alternative, or null when the value holds another kind.
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    template <typename T>
    T* get() {
        return std::get_if<T>(&storage_);
    }

    // Structural equality; doubles are equal when their bit patterns are, so a
    // NaN equals the same NaN and -0.0 differs from 0.0.
    friend bool operator==(const Value& a, const Value& b);
    // A total order for map keys: first by kind, then by content (integers by
    // number, doubles by bit pattern, texts and bytes by bytes, containers
    // element by element).
    friend bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }
    static int compare(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes, List,
                 Map>
        storage_;
};

}  // namespace vidrake::plugin
