// A generic JSON value, and whole-document parsing and writing.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/expected.h"
#include "platform/json/error.h"

namespace platform::json {

class Value;
using Array = std::vector<Value>;
// Members in ascending byte order of their keys; a repeated key keeps its last value.
using Object = std::map<std::string, Value, std::less<>>;

class Value {
public:
    // Integers written without fraction or exponent stay exact when they fit 64 bits:
    // unsigned when not negative, signed otherwise; every other number is a double.
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                                 std::string, Array, Object>;

    Value() : m_storage(nullptr) {}
    Value(std::nullptr_t) : m_storage(nullptr) {}
    Value(bool b) : m_storage(b) {}
    Value(std::uint64_t n) : m_storage(n) {}
    // A non-negative integer is kept unsigned, as parsing keeps it, so that equal numbers
    // compare equal however they were made.
    Value(std::int64_t n) : m_storage(integer_storage(n)) {}
    // Any other integer type (int, unsigned, long long...), by the same rule.
    template <std::integral I>
    requires(!std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I n)
        : Value(std::is_signed_v<I> ? Value(static_cast<std::int64_t>(n))
                                    : Value(static_cast<std::uint64_t>(n))) {}
    Value(double d) : m_storage(d) {}
    Value(std::string s) : m_storage(std::move(s)) {}
    Value(const char* s) : m_storage(std::string(s)) {}
    Value(Array a) : m_storage(std::move(a)) {}
    Value(Object o) : m_storage(std::move(o)) {}

    // Copying, comparing and destroying walk the tree with a heap stack of their own, so
    // that a document nested a hundred thousand levels deep cannot overflow the C++ stack.
    Value(const Value& other);
    Value(Value&& other) noexcept = default;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept = default;
    ~Value();

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(m_storage); }
    bool is_bool() const { return std::holds_alternative<bool>(m_storage); }
    bool is_number() const {
        return std::holds_alternative<std::uint64_t>(m_storage) ||
               std::holds_alternative<std::int64_t>(m_storage) ||
               std::holds_alternative<double>(m_storage);
    }
    bool is_string() const { return std::holds_alternative<std::string>(m_storage); }
    bool is_array() const { return std::holds_alternative<Array>(m_storage); }
    bool is_object() const { return std::holds_alternative<Object>(m_storage); }

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&m_storage);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&m_storage);
    }

    // The member `key` of an object, or nullptr (also when this is not an object).
    const Value* find(std::string_view key) const;

    // Any number as a double; nothing when this is not a number.
    std::optional<double> as_double() const;

    const Storage& storage() const { return m_storage; }
    // Same kinds and equal contents; numbers of different kinds (1 and 1.0) are not equal.
    bool operator==(const Value& other) const;

private:
    static Storage integer_storage(std::int64_t n) {
        if (n >= 0)
            return Storage(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(n));
        return Storage(std::in_place_type<std::int64_t>, n);
    }

    Storage m_storage;
};

struct ParseOptions {
    // Arrays and objects may be nested at most this deep; 0 means no limit.
    std::size_t max_depth = 0;
};

// Parses exactly one JSON value (RFC 8259) from UTF-8 text: whitespace may surround it,
// nothing else may follow. Never recurses, whatever the nesting. A number too large for a
// double (1e400) is refused with "number out of range"; one too small becomes zero.
Expected<Value, Error> parse(std::string_view text, ParseOptions options = {});

// Compact JSON: no whitespace, members in the object's order, shortest round-trip doubles
// (with ".0" added to a whole double, so that it reads back as a double), null for a
// double that is not finite (parsing never makes one). Never recurses.
std::string write(const Value& value);

// Appends a double as write() does.
void write_double(std::string& out, double d);

// Appends `text` as a JSON string: '"' and '\' escaped with '\', the bytes 8, 9, 10, 12
// and 13 as \b \t \n \f \r, every other byte below 32 as \u00XX (lower-case hex), all
// other bytes as they are.
void write_string(std::string& out, std::string_view text);

// Appends `n` in plain decimal.
void write_uint(std::string& out, std::uint64_t n);

// How a mismatch names a value's type and content, for example "integer `5`",
// "string \"x\"", "map", "sequence", "boolean `true`", "null", "floating point `1.5`".
std::string describe_for_mismatch(const Value& value);

} // namespace platform::json
