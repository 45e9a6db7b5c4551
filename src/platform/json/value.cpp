/*
 * Parses JSON text into a Value tree, writes a Value back as compact JSON, and gives Value its
 * deep copy, comparison and destruction. None of these recurse: each keeps its own heap stack of
 * pending work, so nesting depth is bounded by memory, not by the C++ stack. parse() pulls events
 * from a Reader and keeps one frame per open container; place() puts each finished value into the
 * innermost frame, or into the root when no frame is open. write() walks the tree with a stack of
 * its own and uses the string, number and scalar writers below.
 */
#include "platform/json/value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/json/reader.h"

// g++ 12 at -O1 and above reports moves of a std::variant that holds strings and
// containers as "maybe uninitialized" (a false positive of its optimiser, seen on the
// frame stack of parse()); the code reads no uninitialized value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace platform::json {

namespace {

// Empty arrays and objects count as flat: freeing one destroys no child Values, so it never needs
// to be taken apart.
bool is_nonempty_container(const Value& value) {
    if (const auto* array = value.get_if<Array>())
        return !array->empty();
    if (const auto* object = value.get_if<Object>())
        return !object->empty();
    return false;
}

// Lets the destructor return at once for a flat value, without allocating a pending list.
bool has_nested_containers(const Value& value) {
    if (const auto* array = value.get_if<Array>()) {
        for (const Value& child : *array)
            if (is_nonempty_container(child))
                return true;
    } else if (const auto* object = value.get_if<Object>()) {
        for (const auto& [key, child] : *object)
            if (is_nonempty_container(child))
                return true;
    }
    return false;
}

// Moves every child of `value` that holds further values onto `pending`, leaving null in
// its place, so that destroying `value` afterwards goes one level deep only.
void take_nested_containers(Value& value, std::vector<Value>& pending) {
    // The child is reset to null after the move, so it owns nothing nested when its parent is
    // destroyed.
    auto take = [&](Value& child) {
        if (is_nonempty_container(child)) {
            pending.push_back(std::move(child));
            child = Value();
        }
    };
    if (auto* array = value.get_if<Array>()) {
        for (Value& child : *array)
            take(child);
    } else if (auto* object = value.get_if<Object>()) {
        for (auto& [key, child] : *object)
            take(child);
    }
}

// The order of magnitude of a decimal number text, to tell an overflow (which is refused)
// from an underflow (which becomes zero) when std::from_chars reports out of range.
bool decimal_overflows(std::string_view raw) {
    // The sign does not change the magnitude, so it is skipped.
    std::size_t p = raw.empty() || raw[0] != '-' ? 0 : 1;
    std::int64_t order = 0;
    bool found = false;
    std::int64_t int_digits = 0;
    for (; p < raw.size() && raw[p] >= '0' && raw[p] <= '9'; ++p) {
        if (!found && raw[p] != '0') {
            found = true;
            // Example "00500": the first nonzero digit is seen when int_digits is 2, so order
            // becomes -2. After all five digits, order is -2 + 4 = 2, which is 5e2.
            order = -int_digits; // corrected by the count of integer digits below
        }
        ++int_digits;
    }
    if (found)
        order += int_digits - 1;
    if (p < raw.size() && raw[p] == '.') {
        ++p;
        std::int64_t k = 0;
        for (; p < raw.size() && raw[p] >= '0' && raw[p] <= '9'; ++p, ++k) {
            if (!found && raw[p] != '0') {
                found = true;
                // Example "0.00012": the '1' is at fraction index k = 3, so order is -4, which is
                // 1.2e-4.
                order = -(k + 1);
            }
        }
    }
    std::int64_t exponent = 0;
    if (p < raw.size() && (raw[p] == 'e' || raw[p] == 'E')) {
        ++p;
        bool negative = false;
        if (p < raw.size() && (raw[p] == '+' || raw[p] == '-'))
            negative = raw[p++] == '-';
        for (; p < raw.size(); ++p) {
            // The cap keeps a very long exponent from overflowing int64. Any exponent near the cap
            // is far outside the range of a double either way.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (raw[p] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // Example "0.00012e-400": -4 + -400 is not positive, so this is an underflow and becomes zero.
    // For "1e400", 0 + 400 > 0, so it is refused. When found is false, every digit was zero, so
    // the magnitude is not an overflow.
    return found && order + exponent > 0;
}

// Integers without '.', 'e' or 'E' are tried as exact 64-bit values first. "-5" becomes int64 -5.
// "-0" parses as int64 0, which Value(int64_t) stores as uint64 0. "18446744073709551616" fails
// from_chars, so it falls through and becomes a double.
Expected<Value, Error> number_value(const Reader& reader, std::string_view raw) {
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    if (raw.find_first_of(".eE") == std::string_view::npos) {
        if (raw[0] != '-') {
            std::uint64_t n = 0;
            const auto [ptr, ec] = std::from_chars(begin, end, n);
            if (ec == std::errc() && ptr == end)
                return Value(n);
        } else {
            std::int64_t n = 0;
            const auto [ptr, ec] = std::from_chars(begin, end, n);
            if (ec == std::errc() && ptr == end)
                return Value(n);
        }
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, d);
    if (ec == std::errc::result_out_of_range) {
        if (decimal_overflows(raw))
            return unexpected(reader.error_at_token("number out of range"));
        // An underflow keeps its sign as a signed zero.
        return Value(raw[0] == '-' ? -0.0 : 0.0);
    }
    // This rejects trailing text that from_chars did not consume and any non-finite result.
    if (ec != std::errc() || ptr != end || !std::isfinite(d))
        return unexpected(reader.error_at_token("number out of range"));
    return Value(d);
}

void write_scalar(std::string& out, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                write_uint(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
                std::array<char, 24> buffer{};
                const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
                out.append(buffer.data(), result.ptr);
            } else if constexpr (std::is_same_v<T, double>) {
                write_double(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_string(out, v);
            }
            // Arrays and objects are written by write(), which walks them without recursion.
        },
        value.storage());
}

} // namespace

// Each work item pairs a source node with the already-made target slot it fills. An array copy is
// sized once before its children are queued, and map nodes never move, so the queued target
// pointers stay valid while later items are processed.
Value::Value(const Value& other) : m_storage(nullptr) {
    std::vector<std::pair<const Value*, Value*>> work{{&other, this}};
    while (!work.empty()) {
        const auto [source, target] = work.back();
        work.pop_back();
        if (const auto* array = source->get_if<Array>()) {
            target->m_storage = Array(array->size());
            auto& copy = std::get<Array>(target->m_storage);
            for (std::size_t i = 0; i < array->size(); ++i)
                work.emplace_back(&(*array)[i], &copy[i]);
        } else if (const auto* object = source->get_if<Object>()) {
            target->m_storage = Object();
            auto& copy = std::get<Object>(target->m_storage);
            for (const auto& [key, child] : *object) {
                // Keys arrive in ascending order, so a hint at end() makes each insertion
                // amortised constant time.
                auto placed = copy.emplace_hint(copy.end(), key, Value());
                work.emplace_back(&child, &placed->second);
            }
        } else {
            // Neither an array nor an object: copying the variant does not recurse.
            target->m_storage = source->m_storage;
        }
    }
}

// The full copy is built before *this changes. This keeps `v = child_of_v` correct, because the
// source is read before it could be destroyed. It also leaves *this untouched if copying throws.
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Each container is detached from its children before it dies, so the implicit destruction of
// m_storage frees only one level. The loop then empties `pending` the same way.
Value::~Value() {
    if (!has_nested_containers(*this))
        return;
    std::vector<Value> pending;
    take_nested_containers(*this, pending);
    while (!pending.empty()) {
        // The value is moved out before pop_back, so take_nested_containers may grow `pending`
        // without invalidating it.
        Value value = std::move(pending.back());
        pending.pop_back();
        take_nested_containers(value, pending);
    }
}

bool Value::operator==(const Value& other) const {
    std::vector<std::pair<const Value*, const Value*>> work{{this, &other}};
    while (!work.empty()) {
        const auto [a, b] = work.back();
        work.pop_back();
        // Different variant indices mean different kinds, so uint64 1 and double 1.0 are unequal
        // here.
        if (a->m_storage.index() != b->m_storage.index())
            return false;
        if (const auto* left = a->get_if<Array>()) {
            const auto& right = *b->get_if<Array>();
            if (left->size() != right.size())
                return false;
            for (std::size_t i = 0; i < left->size(); ++i)
                work.emplace_back(&(*left)[i], &right[i]);
        } else if (const auto* left_object = a->get_if<Object>()) {
            const auto& right = *b->get_if<Object>();
            if (left_object->size() != right.size())
                return false;
            // Both maps are sorted by key, so equal objects line up member by member. A key
            // mismatch at any position means the key sets differ.
            auto r = right.begin();
            for (auto l = left_object->begin(); l != left_object->end(); ++l, ++r) {
                if (l->first != r->first)
                    return false;
                work.emplace_back(&l->second, &r->second);
            }
        } else if (a->m_storage != b->m_storage) {
            return false;
        }
    }
    return true;
}

const Value* Value::find(std::string_view key) const {
    const auto* object = get_if<Object>();
    if (object == nullptr)
        return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::optional<double> Value::as_double() const {
    if (const double* d = get_if<double>())
        return *d;
    if (const std::uint64_t* u = get_if<std::uint64_t>())
        return static_cast<double>(*u);
    if (const std::int64_t* i = get_if<std::int64_t>())
        return static_cast<double>(*i);
    return std::nullopt;
}

Expected<Value, Error> parse(std::string_view text, ParseOptions options) {
    Reader reader(text, ReaderOptions{options.max_depth});
    // One frame per open array or object, with the key waiting for its value.
    struct Frame {
        Value container;
        std::string key;
    };
    std::vector<Frame> stack;
    Value root;

    // Takes a finished value and stores it where it belongs: in root at top level, appended to an
    // array, or stored under the key saved by the frame's last key event.
    auto place = [&](Value value) {
        if (stack.empty()) {
            root = std::move(value);
            return;
        }
        Frame& frame = stack.back();
        if (auto* array = frame.container.get_if<Array>())
            array->push_back(std::move(value));
        else
            frame.container.get_if<Object>()->insert_or_assign(std::move(frame.key),
                                                               std::move(value));
    };

    for (;;) {
        auto token = reader.next();
        if (!token)
            return unexpected(std::move(token).error());
        switch (*token) {
        case Token::begin_object:
            stack.push_back(Frame{Value(Object()), {}});
            break;
        case Token::begin_array:
            stack.push_back(Frame{Value(Array()), {}});
            break;
        case Token::end_object:
        case Token::end_array: {
            // The frame popped here is the one pushed by the matching begin event. The finished
            // container then goes to its parent, or to root.
            Value done = std::move(stack.back().container);
            stack.pop_back();
            place(std::move(done));
            break;
        }
        case Token::key:
            // Key events come only inside an object, so the top frame is an object waiting for
            // this member's value.
            stack.back().key.assign(reader.text());
            break;
        case Token::string:
            place(Value(std::string(reader.text())));
            break;
        case Token::number: {
            auto number = number_value(reader, reader.text());
            if (!number)
                return unexpected(std::move(number).error());
            place(std::move(*number));
            break;
        }
        case Token::true_value:
            place(Value(true));
            break;
        case Token::false_value:
            place(Value(false));
            break;
        case Token::null_value:
            place(Value());
            break;
        // Reaching the end of the document means every container has closed, so root holds the
        // whole value.
        case Token::end_of_document:
            return root;
        }
    }
}

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t n) {
    // 20 bytes hold the largest uint64, 18446744073709551615.
    std::array<char, 20> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    out.append(buffer.data(), result.ptr);
}

void write_double(std::string& out, double d) {
    // Non-finite doubles are written as null, because JSON has no literal for them and to_chars
    // would write text such as "inf".
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    out += text;
    // Example: 1.0 prints as "1", which becomes "1.0". 1e20 prints as "1e+20", which already
    // contains 'e' and is left as is.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

// `current` is the next value to write. Opening a non-empty container pushes a frame and descends
// into its first child. After a scalar or an empty container, the climb loop moves to the next
// sibling, closing each finished container on the way up.
std::string write(const Value& value) {
    std::string out;
    // One frame per array or object being written: which child comes next.
    struct Frame {
        const Array* array = nullptr;
        std::size_t index = 0;
        const Object* object = nullptr;
        Object::const_iterator member;
    };
    std::vector<Frame> stack;
    const Value* current = &value;
    for (;;) {
        if (const auto* array = current->get_if<Array>()) {
            out.push_back('[');
            if (!array->empty()) {
                stack.push_back(Frame{array, 0, nullptr, {}});
                current = &array->front();
                continue;
            }
            out.push_back(']');
        } else if (const auto* object = current->get_if<Object>()) {
            out.push_back('{');
            if (!object->empty()) {
                // The first member's key is written here. Later keys are written in the climb
                // loop, each after a comma.
                stack.push_back(Frame{nullptr, 0, object, object->begin()});
                write_string(out, object->begin()->first);
                out.push_back(':');
                current = &object->begin()->second;
                continue;
            }
            out.push_back('}');
        } else {
            write_scalar(out, *current);
        }

        // Climb until a container has another child to write.
        current = nullptr;
        while (!stack.empty() && current == nullptr) {
            Frame& frame = stack.back();
            if (frame.array != nullptr) {
                if (++frame.index < frame.array->size()) {
                    out.push_back(',');
                    current = &(*frame.array)[frame.index];
                } else {
                    out.push_back(']');
                    stack.pop_back();
                }
            } else if (++frame.member != frame.object->end()) {
                out.push_back(',');
                write_string(out, frame.member->first);
                out.push_back(':');
                current = &frame.member->second;
            } else {
                out.push_back('}');
                stack.pop_back();
            }
        }
        // The stack is empty and nothing remains to write: the whole value has been written.
        if (current == nullptr)
            return out;
    }
}

std::string describe_for_mismatch(const Value& value) {
    std::string out;
    if (value.is_null()) {
        out = "null";
    } else if (const auto* b = value.get_if<bool>()) {
        out = *b ? "boolean `true`" : "boolean `false`";
    } else if (value.get_if<std::uint64_t>() != nullptr || value.get_if<std::int64_t>()) {
        out = "integer `";
        write_scalar(out, value);
        out += "`";
    } else if (const auto* d = value.get_if<double>()) {
        out = "floating point `";
        write_double(out, *d);
        out += "`";
    } else if (const auto* s = value.get_if<std::string>()) {
        out = "string ";
        write_string(out, *s);
    } else if (value.is_array()) {
        out = "sequence";
    } else {
        out = "map";
    }
    return out;
}

} // namespace platform::json
