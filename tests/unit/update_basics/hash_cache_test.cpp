#include <string>

#include <gtest/gtest.h>

#include "update/hash_cache.h"

namespace murven {
namespace {

const std::string digest(64, 'a');

TEST(HashCache, ReadsTheStrictFormAndKeepsTheLastOfARepeatedMember) {
    const HashCache cache =
        parse_hash_cache(" \t\r\n{\"a/b.dat\":[3,1700000000,\"" + digest +
                         "\"],\"x\":[0,0,\"ABC\"]," + "\"x\":[18446744073709551615,5,\"\"]}\n");
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.at("a/b.dat"), (CacheEntry{3, 1700000000, digest}));
    EXPECT_EQ(cache.at("x"), (CacheEntry{18446744073709551615u, 5, ""}));
    EXPECT_TRUE(parse_hash_cache("{}").empty());
}

TEST(HashCache, AnyDeviationEmptiesTheWholeCache) {
    const std::string good = "\"good\":[1,2,\"d\"]";
    const char* const bad_members[] = {
        "\"k\":[1.0,2,\"d\"]",
        "\"k\":[1,2,\"d\",4]",
        "\"k\":[1,2]",
        "\"k\":[-1,2,\"d\"]",
        "\"k\":[01,2,\"d\"]",
        "\"k\":[1e3,2,\"d\"]",
        "\"k\":[18446744073709551616,2,\"d\"]",
        "\"k\":[\"1\",2,\"d\"]",
        "\"k\":[1,2,null]",
        "\"k\":{\"size\":1}",
        "\"k\":[1,2,\"\xff\"]",
    };
    for (const char* member : bad_members) {
        SCOPED_TRACE(member);
        EXPECT_TRUE(parse_hash_cache("{" + good + "," + member + "}").empty());
    }
    for (const std::string& text :
         {std::string(), std::string("\xEF\xBB\xBF{}"), std::string("[]"), "{" + good + ",}",
          "{" + good + "} x", "{" + good + "}{}", "{" + good, std::string("null")}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse_hash_cache(text).empty());
    }
}

TEST(HashCache, WritesTheCompactFormThatReadsBack) {
    EXPECT_EQ(write_hash_cache({}), "{}");
    EXPECT_EQ(write_hash_cache({{"dados/a \"b\".txt", {7, 1700000000, digest}}}),
              "{\"dados/a \\\"b\\\".txt\":[7,1700000000,\"" + digest + "\"]}");
    const HashCache cache = {{"a", {1, 2, digest}}, {"b\n", {3, 4, "x"}}, {"ção", {0, 0, ""}}};
    EXPECT_EQ(parse_hash_cache(write_hash_cache(cache)), cache);
}

} // namespace
} // namespace murven
