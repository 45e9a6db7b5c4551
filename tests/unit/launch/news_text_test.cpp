// How a news document's bytes become text before they are read as JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launch/documents.h"

namespace murven {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct Case {
    const char* name;
    std::string bytes;
    std::string decoded;
};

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
} // namespace murven
