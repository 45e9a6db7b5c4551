// Parses any input; whatever parses must write out and read back as the same value, and
// the pull reader must agree with parse() on whether the input is JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace json = platform::json;

namespace {

// Reads the whole input as events, skipping the value of every key that starts with 's'
// without UTF-8 checks.
bool reads_through(std::string_view text) {
    json::Reader reader(text);
    for (;;) {
        auto token = reader.next();
        if (!token)
            return false;
        if (*token == json::Token::end_of_document)
            return true;
        if (*token == json::Token::key && !reader.text().empty() && reader.text()[0] == 's') {
            if (!reader.skip_value(json::Utf8::unchecked))
                return false;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text);
    json::Reader plain(text);
    bool plain_ok = true;
    for (;;) {
        auto token = plain.next();
        if (!token) {
            plain_ok = false;
            break;
        }
        if (*token == json::Token::end_of_document)
            break;
    }
    // parse() refuses numbers beyond a double, which the reader itself passes on.
    if (value.has_value() && !plain_ok)
        std::abort();
    if (!value.has_value() && plain_ok && value.error().what != "number out of range")
        std::abort();
    if (plain_ok && !reads_through(text))
        std::abort();

    if (value) {
        const std::string written = json::write(*value);
        auto again = json::parse(written);
        if (!again || !(*again == *value) || json::write(*again) != written)
            std::abort();
        const json::Value copy = *value;
        if (!(copy == *value))
            std::abort();
        (void)json::describe_for_mismatch(*value);
    }
    // The depth limit only ever refuses more.
    auto limited = json::parse(text, {4});
    if (limited && !value)
        std::abort();
    return 0;
}
