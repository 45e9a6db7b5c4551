#include <string>
#include <vector>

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

TEST(CacheLookup, ReadsLikeTheMapAndOutlivesTheText) {
    const std::string digest_b = std::string(64, 'b');
    const std::vector<std::string> texts = {
        "{\"a\":[1,2,\"x\"],\"a\":[3,4,\"" + digest_b + "\"],\"\\u00e7\":[5,6,\"\"]}",
        "{\"\":[0,0,\"\"]}",
        "{\"a\":[1,2,\"x\"],\"b\":[1.0,2,\"x\"]}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const HashCache map = parse_hash_cache(text);
        // Read from a view of a text that is then overwritten, and from a text handed over
        // (whose paths and digests are looked up where they stand), then moved.
        CacheLookup viewed;
        CacheLookup owned;
        {
            std::string copy = text;
            viewed = CacheLookup::parse(std::string_view(copy));
            copy.assign(copy.size(), '#');
            CacheLookup first = CacheLookup::parse(std::string(text));
            owned = std::move(first);
        }
        for (const CacheLookup* lookup : {&viewed, &owned}) {
            EXPECT_EQ(lookup->size(), map.size());
            for (const auto& [path, entry] : map) {
                const CacheLookup::Member* found = lookup->find(path);
                ASSERT_NE(found, nullptr) << path;
                EXPECT_EQ(found->size, entry.size);
                EXPECT_EQ(found->mtime, entry.mtime);
                EXPECT_EQ(found->digest, entry.digest);
            }
        }
    }
    EXPECT_EQ(CacheLookup::parse(std::string_view(texts[0])).find("a")->digest, digest_b);
    EXPECT_EQ(CacheLookup::parse(std::string_view(texts[0])).find("\xc3\xa7")->size, 5u);
    EXPECT_EQ(CacheLookup::parse(std::string_view(texts[0])).find("b"), nullptr);
}

} // namespace
} // namespace murven
