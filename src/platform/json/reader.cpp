#include "platform/json/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::json {

namespace {

constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view control_in_string =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_utf8 = "invalid UTF-8 in string";

// Bytes that end the fast scan of a string: the quote, the backslash, control characters
// and the lead bytes of multi-byte UTF-8 sequences.
constexpr std::array<bool, 256> string_stop = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    return table;
}();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

enum class Utf8Result { valid, invalid, truncated };

// Checks the multi-byte sequence at `p` (its first byte is >= 0x80) by the table of
// well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Result check_utf8(const unsigned char* p, std::size_t available, std::size_t& length) {
    const unsigned char lead = p[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return Utf8Result::invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= available)
            return Utf8Result::truncated;
        const unsigned char c = p[i];
        if (c < low || c > high)
            return Utf8Result::invalid;
        low = 0x80;
        high = 0xBF;
    }
    return Utf8Result::valid;
}

} // namespace

Error error_at(std::string_view text, std::size_t offset, std::string what) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const auto lines = std::count(before.begin(), before.end(), '\n');
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    return Error{std::move(what), static_cast<std::uint64_t>(lines) + 1,
                 static_cast<std::uint64_t>(offset - line_start) + 1};
}

std::optional<std::uint64_t> plain_uint(std::string_view number_text) {
    if (number_text.empty() || !std::all_of(number_text.begin(), number_text.end(), is_digit))
        return std::nullopt;
    if (number_text.size() > 1 && number_text[0] == '0')
        return std::nullopt;
    std::uint64_t value = 0;
    const char* end = number_text.data() + number_text.size();
    const auto [ptr, ec] = std::from_chars(number_text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

Reader::Reader(std::string_view text, ReaderOptions options)
    : m_input(text), m_max_depth(options.max_depth) {}

Error Reader::error_at_token(std::string what) const {
    return error_at(m_input, m_token_start, std::move(what));
}

Unexpected<Error> Reader::fail(std::string what, std::size_t offset) {
    m_state = State::failed;
    m_error = error_at(m_input, offset, std::move(what));
    return Unexpected<Error>(m_error);
}

void Reader::skip_whitespace() {
    while (m_pos < m_input.size()) {
        const char c = m_input[m_pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++m_pos;
    }
}

Expected<Token, Error> Reader::next() {
    for (;;) {
        switch (m_state) {
        case State::top:
            return read_value();
        case State::array_first:
            skip_whitespace();
            if (m_pos >= m_input.size())
                return fail(std::string(eof_list), m_pos);
            if (m_input[m_pos] == ']')
                return close(Token::end_array);
            return read_value();
        case State::array_next:
            skip_whitespace();
            if (m_pos < m_input.size() && m_input[m_pos] == ']')
                return fail("trailing comma", m_pos);
            return read_value();
        case State::object_first:
            skip_whitespace();
            if (m_pos < m_input.size() && m_input[m_pos] == '}')
                return close(Token::end_object);
            return read_key();
        case State::object_next:
            skip_whitespace();
            if (m_pos < m_input.size() && m_input[m_pos] == '}')
                return fail("trailing comma", m_pos);
            return read_key();
        case State::colon:
            skip_whitespace();
            if (m_pos >= m_input.size())
                return fail(std::string(eof_object), m_pos);
            if (m_input[m_pos] != ':')
                return fail("expected `:`", m_pos);
            ++m_pos;
            return read_value();
        case State::after_value: {
            skip_whitespace();
            const bool in_object = m_stack.back() == '{';
            if (m_pos >= m_input.size())
                return fail(std::string(in_object ? eof_object : eof_list), m_pos);
            const char c = m_input[m_pos];
            if (c == ',') {
                ++m_pos;
                m_state = in_object ? State::object_next : State::array_next;
                continue;
            }
            if (in_object && c == '}')
                return close(Token::end_object);
            if (!in_object && c == ']')
                return close(Token::end_array);
            return fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`", m_pos);
        }
        case State::end:
            skip_whitespace();
            m_token_start = m_pos;
            if (m_pos < m_input.size())
                return fail("trailing characters", m_pos);
            return Token::end_of_document;
        case State::failed:
            return Unexpected<Error>(m_error);
        }
    }
}

Expected<void, Error> Reader::skip_value(Utf8 strings) {
    if (m_state == State::failed)
        return Unexpected<Error>(m_error);
    if (m_state != State::top && m_state != State::colon && m_state != State::array_next &&
        m_state != State::array_first) {
        // Skipping where no value can come is a fault of the calling code.
        std::abort();
    }
    // Just after '[' the array may end instead: that is not a value to skip.
    if (m_state == State::array_first)
        m_state = State::array_next;
    const std::size_t base = m_stack.size();
    const StringMode saved = m_string_mode;
    m_string_mode = strings == Utf8::check ? StringMode::validate : StringMode::syntax_only;
    auto token = next();
    Expected<void, Error> result;
    if (!token)
        result = Unexpected<Error>(std::move(token).error());
    else if (m_stack.size() > base)
        result = skip_to_depth(base, strings);
    m_string_mode = saved;
    m_text = {};
    return result;
}

Expected<void, Error> Reader::skip_to_depth(std::size_t target, Utf8 strings) {
    const StringMode saved = m_string_mode;
    m_string_mode = strings == Utf8::check ? StringMode::validate : StringMode::syntax_only;
    Expected<void, Error> result;
    while (m_stack.size() > target) {
        auto token = next();
        if (!token) {
            result = Unexpected<Error>(std::move(token).error());
            break;
        }
    }
    m_string_mode = saved;
    m_text = {};
    return result;
}

Expected<Token, Error> Reader::read_value() {
    skip_whitespace();
    m_token_start = m_pos;
    if (m_pos >= m_input.size())
        return fail(std::string(eof_value), m_pos);
    switch (m_input[m_pos]) {
    case '{':
        return open(Token::begin_object, '{', State::object_first);
    case '[':
        return open(Token::begin_array, '[', State::array_first);
    case '"':
        if (!scan_string_in_mode())
            return Unexpected<Error>(m_error);
        after_scalar();
        return Token::string;
    case 't':
        return read_literal("true", Token::true_value);
    case 'f':
        return read_literal("false", Token::false_value);
    case 'n':
        return read_literal("null", Token::null_value);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return read_number();
    default:
        return fail("expected value", m_pos);
    }
}

Expected<Token, Error> Reader::read_key() {
    m_token_start = m_pos;
    if (m_pos >= m_input.size())
        return fail(std::string(eof_object), m_pos);
    if (m_input[m_pos] != '"')
        return fail("key must be a string", m_pos);
    if (!scan_string_in_mode())
        return Unexpected<Error>(m_error);
    m_state = State::colon;
    return Token::key;
}

Expected<Token, Error> Reader::open(Token token, char kind, State next_state) {
    if (m_max_depth != 0 && m_stack.size() >= m_max_depth)
        return fail("recursion limit exceeded", m_pos);
    m_stack.push_back(kind);
    ++m_pos;
    m_state = next_state;
    return token;
}

Expected<Token, Error> Reader::close(Token token) {
    m_token_start = m_pos;
    m_stack.pop_back();
    ++m_pos;
    after_scalar();
    return token;
}

Expected<Token, Error> Reader::read_literal(std::string_view word, Token token) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (m_pos + i >= m_input.size())
            return fail(std::string(eof_value), m_pos + i);
        if (m_input[m_pos + i] != word[i])
            return fail("expected value", m_pos + i);
    }
    m_pos += word.size();
    after_scalar();
    return token;
}

Expected<Token, Error> Reader::read_number() {
    const std::size_t size = m_input.size();
    const char* s = m_input.data();
    std::size_t p = m_pos;
    auto digits = [&] {
        while (p < size && is_digit(s[p]))
            ++p;
    };
    auto need_digit = [&]() -> bool {
        return p < size && is_digit(s[p]);
    };

    if (s[p] == '-')
        ++p;
    if (p >= size)
        return fail(std::string(eof_value), p);
    if (s[p] == '0') {
        ++p;
        if (p < size && is_digit(s[p]))
            return fail("invalid number: leading zero", p);
    } else if (is_digit(s[p])) {
        digits();
    } else {
        return fail("invalid number", p);
    }
    if (p < size && s[p] == '.') {
        ++p;
        if (!need_digit())
            return fail(p >= size ? std::string(eof_value) : "invalid number", p);
        digits();
    }
    if (p < size && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < size && (s[p] == '+' || s[p] == '-'))
            ++p;
        if (!need_digit())
            return fail(p >= size ? std::string(eof_value) : "invalid number", p);
        digits();
    }
    m_text = m_input.substr(m_pos, p - m_pos);
    m_pos = p;
    after_scalar();
    return Token::number;
}

bool Reader::scan_string_in_mode() {
    switch (m_string_mode) {
    case StringMode::decode:
        return scan_string<StringMode::decode>();
    case StringMode::validate:
        return scan_string<StringMode::validate>();
    case StringMode::syntax_only:
        return scan_string<StringMode::syntax_only>();
    }
    return false;
}

// Reads the string whose opening quote is at m_pos. In decode mode m_text becomes its
// text: a view of the input when it has no escapes, else the decoded copy in m_buffer.
template <Reader::StringMode mode>
bool Reader::scan_string() {
    const auto* s = reinterpret_cast<const unsigned char*>(m_input.data());
    const std::size_t size = m_input.size();
    const std::size_t start = m_pos + 1;
    std::size_t p = start;
    std::size_t run_start = start; // the bytes from here to p are not yet in m_buffer
    bool decoded = false;

    auto read_hex4 = [&](std::size_t at, std::uint32_t& out) -> bool {
        out = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (at + i >= size) {
                fail(std::string(eof_string), at + i);
                return false;
            }
            const int digit = platform::text::hex_value(static_cast<char>(s[at + i]));
            if (digit < 0) {
                fail(std::string(invalid_escape), at + i);
                return false;
            }
            out = out * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };

    for (;;) {
        while (p < size && !string_stop[s[p]])
            ++p;
        if (p >= size) {
            fail(std::string(eof_string), size);
            return false;
        }
        const unsigned char c = s[p];
        if (c == '"') {
            if constexpr (mode == StringMode::decode) {
                if (decoded) {
                    m_buffer.append(m_input.data() + run_start, p - run_start);
                    m_text = m_buffer;
                } else {
                    m_text = m_input.substr(start, p - start);
                }
            }
            m_pos = p + 1;
            return true;
        }
        if (c < 0x20) {
            fail(std::string(control_in_string), p);
            return false;
        }
        if (c >= 0x80) {
            if constexpr (mode == StringMode::syntax_only) {
                ++p;
            } else {
                std::size_t length = 0;
                switch (check_utf8(s + p, size - p, length)) {
                case Utf8Result::valid:
                    p += length;
                    break;
                case Utf8Result::invalid:
                    fail(std::string(invalid_utf8), p);
                    return false;
                case Utf8Result::truncated:
                    fail(std::string(eof_string), size);
                    return false;
                }
            }
            continue;
        }

        // A backslash.
        [[maybe_unused]] const std::size_t escape_start = p;
        if constexpr (mode == StringMode::decode) {
            if (!decoded) {
                m_buffer.clear();
                decoded = true;
            }
            m_buffer.append(m_input.data() + run_start, p - run_start);
        }
        ++p;
        if (p >= size) {
            fail(std::string(eof_string), size);
            return false;
        }
        [[maybe_unused]] char simple = 0;
        switch (s[p]) {
        case '"':
            simple = '"';
            break;
        case '\\':
            simple = '\\';
            break;
        case '/':
            simple = '/';
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u': {
            std::uint32_t cp = 0;
            if (!read_hex4(p + 1, cp))
                return false;
            p += 5;
            if constexpr (mode != StringMode::syntax_only) {
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    fail("lone trailing surrogate in hex escape", escape_start);
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p + 1 >= size || s[p] != '\\' || s[p + 1] != 'u') {
                        fail("lone leading surrogate in hex escape", escape_start);
                        return false;
                    }
                    std::uint32_t low = 0;
                    if (!read_hex4(p + 2, low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        fail("lone leading surrogate in hex escape", escape_start);
                        return false;
                    }
                    p += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if constexpr (mode == StringMode::decode)
                    platform::text::append_utf8(m_buffer, static_cast<char32_t>(cp));
            }
            run_start = p;
            continue;
        }
        default:
            fail(std::string(invalid_escape), p);
            return false;
        }
        if constexpr (mode == StringMode::decode)
            m_buffer.push_back(simple);
        ++p;
        run_start = p;
    }
}

} // namespace platform::json
