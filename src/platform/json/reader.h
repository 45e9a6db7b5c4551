// A strict RFC 8259 pull reader: the caller asks for one event at a time.
//
// Each document format that the program reads (manifests, the hash cache, the news and
// status documents) has its own rules on top of plain JSON: which keys may repeat, which
// numbers are allowed, whether skipped strings are UTF-8 checked. A pull reader lets each
// of them apply those rules while reading, in one pass, without building a tree first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/json/error.h"

namespace platform::json {

enum class Token {
    begin_object,
    end_object,
    begin_array,
    end_array,
    key,    // text() is the decoded key
    string, // text() is the decoded string
    number, // text() is the number exactly as written
    true_value,
    false_value,
    null_value,
    end_of_document, // only whitespace followed the value; repeated on further calls
};

// Whether the strings inside a skipped value must be valid UTF-8. They are always checked
// for well-formed escapes and for raw control characters.
enum class Utf8 { check, unchecked };

struct ReaderOptions {
    // Arrays and objects may be nested at most this deep; 0 means no limit.
    std::size_t max_depth = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text, ReaderOptions options = {});

    // The next event. After a failure every further call gives the same failure.
    Expected<Token, Error> next();

    // Reads through the value that comes next, whatever its size and nesting, and keeps
    // nothing of it. Only where a value must come: at the start, after a key, or after a
    // comma in an array (or after a failure, which it gives again).
    Expected<void, Error> skip_value(Utf8 strings = Utf8::check);

    // Reads on until only `target` arrays and objects are open: called with depth() - 1
    // just after a begin event, it reads through the rest of that array or object.
    Expected<void, Error> skip_to_depth(std::size_t target, Utf8 strings = Utf8::check);

    // The text of the last key, string or number event. Valid until the next call.
    std::string_view text() const { return m_text; }

    // How many arrays and objects are open.
    std::size_t depth() const { return m_stack.size(); }

    // An error placed at the first byte of the last event, for the caller's own rules
    // ("invalid type", "duplicate field"...).
    Error error_at_token(std::string what) const;

private:
    enum class State : std::uint8_t {
        top,          // before the document's value
        object_first, // just after '{'
        object_next,  // after ',' in an object: a key must come
        colon,        // after a key
        array_first,  // just after '['
        array_next,   // after ',' in an array: a value must come
        after_value,  // after a value inside an array or object
        end,          // after the document's value
        failed,
    };
    enum class StringMode : std::uint8_t { decode, validate, syntax_only };

    Expected<Token, Error> read_value();
    Expected<Token, Error> read_key();
    Expected<Token, Error> open(Token token, char kind, State next_state);
    Expected<Token, Error> close(Token token);
    Expected<Token, Error> read_number();
    Expected<Token, Error> read_literal(std::string_view word, Token token);
    template <StringMode mode>
    bool scan_string();
    bool scan_string_in_mode();
    void skip_whitespace();
    void after_scalar() { m_state = m_stack.empty() ? State::end : State::after_value; }
    Unexpected<Error> fail(std::string what, std::size_t offset);

    std::string_view m_input;
    std::size_t m_pos = 0;
    std::size_t m_token_start = 0;
    std::size_t m_max_depth;
    State m_state = State::top;
    StringMode m_string_mode = StringMode::decode;
    // '{' or '[' for each open container: nesting lives on the heap, never on the stack.
    std::vector<char> m_stack;
    std::string_view m_text;
    // Holds a string's decoded text when it had escapes; reused, so reading does not
    // allocate per string once it has grown.
    std::string m_buffer;
    Error m_error;
};

// The value of a number event written as an unsigned integer: digits only, no sign,
// fraction or exponent, at most 18446744073709551615. Anything else gives nothing.
std::optional<std::uint64_t> plain_uint(std::string_view number_text);

// An error found `offset` bytes into `text`: line and column are counted from 1, the
// column in bytes.
Error error_at(std::string_view text, std::size_t offset, std::string what);

} // namespace platform::json
