#include <random>
#include <set>

#include <gtest/gtest.h>

#include "brotli_store.h"
#include "generate.h"
#include "inline_script.h"
#include "perfect_hash_builder.h"

namespace embed {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

TEST(UncompressedStream, IsAcceptedByTheDecoderAtEveryLengthBoundary) {
    struct Case {
        std::size_t size;
        std::size_t framing;
    };
    // Length nibbles: 4 up to 64 KiB, 5 up to 1 MiB, 6 up to 16 MiB, then a second block.
    const Case cases[] = {
        {0, 1},         {1, 4},
        {65536, 4},     {65537, 5},
        {1 << 20, 5},   {(1 << 20) + 1, 5},
        {(1 << 24), 5}, {(1 << 24) + 3, 5 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes plain = noise(c.size, static_cast<unsigned>(c.size));
        const Bytes stream = uncompressed_stream(plain);
        EXPECT_EQ(stream.size(), plain.size() + c.framing);
        EXPECT_EQ(declared_window_bits(stream), 22);
        EXPECT_EQ(decode_stream(stream), plain);
    }
}

TEST(StoredStream, CompressesWhatItCanAndFramesTheRest) {
    const std::string text(20000, 'm');
    const Bytes repetitive(text.begin(), text.end());
    const auto compressed = stored_stream(repetitive);
    ASSERT_TRUE(compressed) << compressed.error();
    EXPECT_LT(compressed->size(), 100U);
    EXPECT_EQ(declared_window_bits(*compressed), 22);
    EXPECT_EQ(decode_stream(*compressed), repetitive);

    const Bytes random = noise(5000, 1);
    const auto framed = stored_stream(random);
    ASSERT_TRUE(framed) << framed.error();
    EXPECT_EQ(*framed, uncompressed_stream(random));

    const auto empty = stored_stream(Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(declared_window_bits(*empty), 22);
    EXPECT_EQ(decode_stream(*empty), Bytes{});
}

TEST(InlineScript, TakesTheExactBytesOfThePagesOneScript) {
    struct Case {
        const char* page;
        const char* script;
    };
    const Case cases[] = {
        {"<p>a</p><script>\n  go();\n</script>\n", "\n  go();\n"},
        {"<SCRIPT>x</Script >", "x"},
        {"<script></script>", ""},
        {"<scripts></scripts><script>let s = '<script';</script>", "let s = '<script';"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const auto script = inline_script(c.page);
        ASSERT_TRUE(script) << script.error();
        EXPECT_EQ(*script, c.script);
    }
}

TEST(InlineScript, RefusesPagesWithoutExactlyOneBareScript) {
    struct Case {
        const char* page;
        const char* message;
    };
    const Case cases[] = {
        {"<p>no script</p>", "the page has no script element"},
        {"<script>a</script><script>b</script>",
         "the page has more than one script element; it must have exactly one"},
        {"<script src=\"app.js\"></script>",
         "the page's script element has attributes; it must be a bare <script>"},
        {"<script type=module>a</script>",
         "the page's script element has attributes; it must be a bare <script>"},
        {"<script>never closed", "the page's script element is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const auto script = inline_script(c.page);
        ASSERT_FALSE(script);
        EXPECT_EQ(script.error(), c.message);
    }
}

TEST(Sha256Source, IsTheQuotedBase64Digest) {
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlot) {
    for (const std::size_t count : {1U, 2U, 5U, 35U, 1000U}) {
        SCOPED_TRACE(count);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i)
            keys.push_back("/img/outfits/file-" + std::to_string(i) + ".webp");
        const auto hash = build_perfect_hash(keys);
        ASSERT_TRUE(hash);
        EXPECT_EQ(
            std::set<std::uint32_t>(hash->slot_of_key.begin(), hash->slot_of_key.end()).size(),
            count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto h = murven::phf::hash_key(keys[i], hash->seed);
            const auto d = hash->displacements[h.bucket_hash % hash->displacements.size()];
            EXPECT_EQ(murven::phf::slot_of(h, d, static_cast<std::uint32_t>(count)),
                      hash->slot_of_key[i]);
        }
    }
    EXPECT_FALSE(build_perfect_hash({"/a", "/b", "/a"}));
}

TEST(ApplyDefines, ReplacesEveryOccurrenceOfEachNamedPlaceholderOnly) {
    const std::vector<std::pair<std::string, std::string>> defines = {{"SITE", "https://a.example"},
                                                                      {"EMPTY", ""}};
    EXPECT_EQ(embed::apply_defines("x=__SITE__;y=__SITE__/p;z=__EMPTY__;w=__OTHER__", defines),
              "x=https://a.example;y=https://a.example/p;z=;w=__OTHER__");
    // A value that itself looks like the placeholder is not expanded again.
    EXPECT_EQ(embed::apply_defines("__SITE__", {{"SITE", "__SITE__!"}}), "__SITE__!");
}

TEST(CppLiteral, EscapesEverythingThatCouldChangeMeaning) {
    EXPECT_EQ(cpp_literal("a\"b\\c?d\n\x01"
                          "7"),
              "\"a\\042b\\134c\\077d\\012\\0017\"");
}

} // namespace
} // namespace embed
