#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/decode.h"
#include "platform/text/utf8.h"

namespace {

using platform::text::decode;
using platform::text::decode_news_text;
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

TEST(NewsText, PicksTheEncodingByTheRulesForNews) {
    const std::vector<Case> cases = {
        {"valid utf-8 unchanged",
         "{\"t\":\"Not\xC3\xAD"
         "cias\"}",
         "{\"t\":\"Not\xC3\xAD"
         "cias\"}"},
        {"empty", "", ""},
        {"valid utf-8 keeps its mark", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        {"utf-8 mark with bad bytes later: mark dropped, bad bytes replaced",
         "\xEF\xBB\xBF\"a\xFF\xC3\"", "\"a" + fffd + fffd + "\""},
        {"utf-16le with mark", std::string("\xFF\xFE\"\0\xED\0\"\0", 8), "\"\xC3\xAD\""},
        {"utf-16be with mark", std::string("\xFE\xFF\0\"\0\xED\0\"", 8), "\"\xC3\xAD\""},
        {"utf-16le with an unpaired surrogate",
         std::string("\xFF\xFE\x00\xD8"
                     "1\0",
                     6),
         fffd + "1"},
        {"windows-1252 without mark", "\"Not\xEDias\"", "\"Not\xC3\xADias\""},
        {"two bytes of a utf-8 mark are windows-1252", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        {"lone FF is windows-1252", "\xFF", "\xC3\xBF"},
        {"windows-1252 C1 hole", "\x81", "\xC2\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_news_text(c.bytes), c.decoded);
    }
}

} // namespace
