#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/decode.h"
#include "platform/text/utf8.h"

namespace {

using platform::text::decode;
using platform::text::Encoding;
using platform::text::sniff_bom;

const std::string fffd = "\xEF\xBF\xBD";

// Byte strings with NULs in them, which literals would cut short.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    std::string decoded;
};

TEST(Utf16, DecodesLittleEndian) {
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii", std::string("a\0b\0", 4), "ab"},
        {"latin letter", std::string("\xED\0", 2), "\xC3\xAD"},
        {"pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
        {"bom kept as U+FEFF", "\xFF\xFE", "\xEF\xBB\xBF"},
        {"lone trail",
         std::string("\x00\xDC"
                     "a\0",
                     4),
         fffd + "a"},
        {"lone lead then letter",
         std::string("\x3D\xD8"
                     "a\0",
                     4),
         fffd + "a"},
        {"lead then lead then trail", bytes({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}),
         fffd + "\xF0\x9F\x98\x80"},
        {"lead at end", "\x3D\xD8", fffd},
        {"odd trailing byte", std::string("a\0b", 3), "a" + fffd},
        {"lead then odd byte is one error", "\x3D\xD8\x41", fffd},
        {"trail then odd byte is two errors", bytes({0x00, 0xDC, 0x41}), fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes, Encoding::utf16le), c.decoded);
    }
}

TEST(Utf16, DecodesBigEndian) {
    EXPECT_EQ(decode(std::string("\0a\0\xED", 4), Encoding::utf16be), "a\xC3\xAD");
    EXPECT_EQ(decode(bytes({0xD8, 0x3D, 0xDE, 0x00}), Encoding::utf16be), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode(bytes({0xDE, 0x00, 0xD8, 0x3D}), Encoding::utf16be), fffd + fffd);
    EXPECT_EQ(decode(std::string("\0a\0", 3), Encoding::utf16be), "a" + fffd);
}

TEST(Windows1252, MapsEveryByteToOneCharacter) {
    const std::vector<Case> cases = {
        {"ascii", "Ol\x41", "OlA"},
        {"i acute", "\xED", "\xC3\xAD"},
        {"euro", "\x80", "\xE2\x82\xAC"},
        {"y diaeresis", "\x9F", "\xC5\xB8"},
        {"right quote", "\x92", "\xE2\x80\x99"},
        {"nbsp", "\xA0", "\xC2\xA0"},
        {"last byte", "\xFF", "\xC3\xBF"},
        // The five holes of the code page are C1 controls in WHATWG's index.
        {"81", "\x81", "\xC2\x81"},
        {"8D", "\x8D", "\xC2\x8D"},
        {"8F", "\x8F", "\xC2\x8F"},
        {"90", "\x90", "\xC2\x90"},
        {"9D", "\x9D", "\xC2\x9D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes, Encoding::windows_1252), c.decoded);
    }

    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte.push_back(static_cast<char>(b));
    const std::string text = decode(every_byte, Encoding::windows_1252);
    EXPECT_TRUE(platform::text::is_valid_utf8(text));
    EXPECT_EQ(text.find(fffd), std::string::npos);
}

TEST(Bom, IsSniffedOnlyAtTheStart) {
    struct Sniff {
        std::string bytes;
        bool found;
        Encoding encoding;
        std::size_t length;
    };
    const std::vector<Sniff> cases = {
        {"\xEF\xBB\xBF", true, Encoding::utf8, 3},
        {"\xEF\xBB\xBFx", true, Encoding::utf8, 3},
        {"\xFF\xFE", true, Encoding::utf16le, 2},
        {"\xFE\xFFxx", true, Encoding::utf16be, 2},
        {"\xEF\xBB", false, Encoding::utf8, 0},
        {"\xFF", false, Encoding::utf8, 0},
        {"", false, Encoding::utf8, 0},
        {"x\xFF\xFE", false, Encoding::utf8, 0},
    };
    for (const Sniff& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const auto bom = sniff_bom(c.bytes);
        ASSERT_EQ(bom.has_value(), c.found);
        if (bom) {
            EXPECT_EQ(bom->encoding, c.encoding);
            EXPECT_EQ(bom->length, c.length);
        }
    }
}

} // namespace
