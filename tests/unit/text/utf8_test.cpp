#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/utf8.h"

namespace {

using platform::text::decode_utf8_lossy;
using platform::text::is_valid_utf8;

const std::string fffd = "\xEF\xBF\xBD";

std::string repeat_fffd(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += fffd;
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string decoded;
};

// Decoded forms follow the maximal-subpart rule: a lead byte and the continuation bytes
// that could still have completed it become one U+FFFD; the first byte that could not is
// read again.
const std::vector<Case> cases = {
    {"empty", "", true, ""},
    {"ascii", "abc", true, "abc"},
    {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"U+D7FF before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"U+E000 after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
    {"bom is ordinary text", "\xEF\xBB\xBF{}", true, "\xEF\xBB\xBF{}"},
    {"nul byte", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"lone continuation", "\x80", false, fffd},
    {"overlong two bytes C0", "\xC0\x80", false, repeat_fffd(2)},
    {"overlong two bytes C1", "\xC1\xBF", false, repeat_fffd(2)},
    {"overlong three bytes", "\xE0\x80\x80", false, repeat_fffd(3)},
    {"overlong four bytes", "\xF0\x80\x80\x80", false, repeat_fffd(4)},
    {"surrogate D800", "\xED\xA0\x80", false, repeat_fffd(3)},
    {"surrogate DFFF", "\xED\xBF\xBF", false, repeat_fffd(3)},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, repeat_fffd(4)},
    {"F5 lead", "\xF5\x80\x80\x80", false, repeat_fffd(4)},
    {"FF byte",
     "a\xFF"
     "b",
     false, "a" + fffd + "b"},
    {"truncated at end", "a\xE2\x82", false, "a" + fffd},
    {"truncated four at end", "\xF0\x9F\x98", false, fffd},
    {"truncated before ascii",
     "\xE2\x82"
     "A",
     false, fffd + "A"},
    {"truncated before a new lead", "\xE2\xC3\xA9", false, fffd + "\xC3\xA9"},
    {"table 3-8 of the Unicode standard", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     false, "a" + repeat_fffd(3) + "b" + fffd + "c" + repeat_fffd(2) + "d"},
};

TEST(Utf8, ValidatesAndDecodesByMaximalSubparts) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded);
    }
}

// An independent reading of the rules: decode by the bit layout, then demand the shortest
// form and a scalar value. Used to check every short sequence exhaustively.
bool reference_valid(const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t extra;
        std::uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

TEST(Utf8, AgreesWithAReferenceOnEveryShortSequence) {
    std::vector<std::uint8_t> bytes(2);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            bytes = {std::uint8_t(a), std::uint8_t(b)};
            const std::string text(bytes.begin(), bytes.end());
            ASSERT_EQ(is_valid_utf8(text), reference_valid(bytes)) << a << " " << b;
            // Valid text decodes to itself; anything else must still come out valid.
            const std::string decoded = decode_utf8_lossy(text);
            ASSERT_TRUE(is_valid_utf8(decoded));
            if (reference_valid(bytes)) {
                ASSERT_EQ(decoded, text);
            }
        }
    }
    for (int a = 0xE0; a < 0x100; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c = 0x70; c < 0xD0; ++c) {
                bytes = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), 0x80};
                const std::string text(bytes.begin(), bytes.end());
                ASSERT_EQ(is_valid_utf8(text), reference_valid(bytes)) << a << " " << b << " " << c;
            }
        }
    }
}

TEST(Utf8, AppendsEveryLength) {
    std::string out;
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'})
        platform::text::append_utf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
}

} // namespace
