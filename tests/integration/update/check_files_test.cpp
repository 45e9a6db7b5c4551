// The verification stage on real files: which entries it queues, its events, its cache.
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "update/check_files.h"
#include "update/hash_cache.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

ManifestFile entry(const Published& published, bool is_program = false) {
    return ManifestFile{published.path, published.sha256, published.size, "https://x/", is_program};
}

void set_mtime(const fs::path& path, long seconds, long microseconds = 0) {
    const std::chrono::sys_time<std::chrono::microseconds> when{
        std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds)};
    std::error_code error;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when), error);
    ASSERT_FALSE(error) << error.message();
}

class CheckFilesTest : public UpdateTest {
protected:
    // The entries' list as the update command hands it over: placed in the game folder.
    PlacedEntries check(test_support::RecordingAppHandle& app, std::vector<ManifestFile> entries) {
        const std::uint64_t total = entries.size();
        return check_files(app, m_game_folder, m_game_folder.place(std::move(entries)), total);
    }
    std::vector<std::string> queued_paths(std::vector<ManifestFile> entries) {
        const PlacedEntries queue = check(m_app, std::move(entries));
        std::vector<std::string> out;
        for (std::size_t k = 0; k < queue.size(); ++k)
            out.push_back(queue[k].file.path);
        return out;
    }
    void put(const Published& published, long mtime = 1'700'000'000) {
        write_text(m_game / published.path, published.content);
        set_mtime(m_game / published.path, mtime);
    }
    HashCache cache_on_disk() const {
        return parse_hash_cache(read_text(m_game / "launcher-cache.json"));
    }
};

TEST_F(CheckFilesTest, SendsEventsAfterTheFirstEveryHundredFiftiethAndTheLastEntry) {
    for (const std::size_t count : {300u, 301u, 151u, 1u}) {
        SCOPED_TRACE(count);
        test_support::RecordingAppHandle app;
        std::vector<ManifestFile> entries(count, ManifestFile{"missing", "", 1, "", false});
        const auto queue = check(app, entries);
        EXPECT_EQ(queue.size(), count);
        std::vector<std::string> expected = {payload("checking", 1, count, 0, 0)};
        for (std::uint64_t i = 150; i < count; i += 150)
            expected.push_back(payload("checking", i + 1, count, 0, 0));
        if ((count - 1) % 150 != 0)
            expected.push_back(payload("checking", count, count, 0, 0));
        std::vector<std::string> got;
        for (const auto& emitted : app.emits())
            got.push_back(emitted.payload);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(CheckFilesTest, ARefusedEntryCountsButIsNeitherCheckedQueuedNorReported) {
    const Published good = file("a.txt", "a");
    put(good);
    std::vector<ManifestFile> entries = {entry(good), ManifestFile{"x.exe", "", 0, "", false},
                                         ManifestFile{"../up", "", 0, "", false}};
    EXPECT_TRUE(queued_paths(entries).empty());
    EXPECT_EQ(payloads(), (std::vector<std::string>{payload("checking", 1, 3, 0, 0)}));
    EXPECT_EQ(cache_on_disk().size(), 1u);

    // Left out before it, a refused entry still moves the next one's index: here the last.
    test_support::RecordingAppHandle app;
    EXPECT_EQ(check(app, {ManifestFile{"/root", "", 0, "", false}, entry(good)}).size(), 0u);
    ASSERT_EQ(app.emits().size(), 1u);
    EXPECT_EQ(app.emits()[0].payload, payload("checking", 2, 2, 0, 0));
}

TEST_F(CheckFilesTest, ComparesSizeThenDigestAndCachesWhatMatches) {
    Published upper = file("upper.txt", "upper");
    for (char& c : upper.sha256)
        c = static_cast<char>(std::toupper(c));
    const Published good = file("dir/good.txt", "good");
    const Published changed = file("changed.txt", "right");
    const Published resized = file("resized.txt", "right size");
    const Published old = file("old.txt", "before 1970");
    const Published bad_digest{"bad.txt", "bad", "not a digest", 3};
    put(upper);
    put(good);
    put(file("changed.txt", "wrong"));
    put(file("resized.txt", "short"));
    put(old, -86'400);
    put(file("bad.txt", "bad"));
    const auto queued = queued_paths({entry(upper), entry(good), entry(changed), entry(resized),
                                      ManifestFile{"missing.txt", "", 0, "", false}, entry(old),
                                      entry(bad_digest)});
    EXPECT_EQ(queued, (std::vector<std::string>{"changed.txt", "resized.txt", "missing.txt",
                                                "old.txt", "bad.txt"}));
    const HashCache cache = cache_on_disk();
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.at("upper.txt"),
              (CacheEntry{5, 1'700'000'000, platform::crypto::sha256_hex("upper")}));
    EXPECT_EQ(cache.at("dir/good.txt").digest, good.sha256);
}

TEST_F(CheckFilesTest, TrustsACachedDigestWhenSizeAndWholeSecondsMatch) {
    const Published published = file("a.txt", "aaaa");
    put(published);
    HashCache cache = {{"a.txt", {4, 1'700'000'000, published.sha256}}};
    write_text(m_game / "launcher-cache.json", write_hash_cache(cache));
    // Rewritten within the same second with other bytes of the same size: not read again.
    write_text(m_game / "a.txt", "bbbb");
    set_mtime(m_game / "a.txt", 1'700'000'000, 900'000);
    EXPECT_TRUE(queued_paths({entry(published)}).empty());

    // A digest stored in upper case is taken as it is, and never matches.
    std::string upper = published.sha256;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    put(published);
    cache["a.txt"].digest = upper;
    write_text(m_game / "launcher-cache.json", write_hash_cache(cache));
    EXPECT_EQ(queued_paths({entry(published)}), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(cache_on_disk().empty());
}

TEST_F(CheckFilesTest, AMalformedCacheIsIgnoredWholeAndReplaced) {
    const Published a = file("a.txt", "right");
    const Published b = file("b.txt", "fine");
    put(file("a.txt", "wrong")); // same size: only its digest tells
    put(b);
    const std::string lies = "\"a.txt\":[5,1700000000,\"" + a.sha256 + "\"]";
    for (const std::string& text :
         {"{" + lies + ",\"b.txt\":[1.0,1700000000,\"x\"]}",
          "{" + lies + ",\"b.txt\":[4,1700000000,\"" + b.sha256 + "\",0]}"}) {
        SCOPED_TRACE(text);
        write_text(m_game / "launcher-cache.json", text);
        // Were the cache read, a.txt would pass on its cached digest.
        EXPECT_EQ(queued_paths({entry(a), entry(b)}), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(read_text(m_game / "launcher-cache.json"),
                  "{\"b.txt\":[4,1700000000,\"" + b.sha256 + "\"]}");
    }
}

TEST_F(CheckFilesTest, AnEmptyListSendsNothingAndWritesAnEmptyCache) {
    write_text(m_game / "launcher-cache.json", "{\"a\":[1,2,\"d\"]}");
    EXPECT_TRUE(queued_paths({}).empty());
    EXPECT_TRUE(m_app.emits().empty());
    EXPECT_EQ(read_text(m_game / "launcher-cache.json"), "{}");
    EXPECT_FALSE(fs::exists(m_game / "launcher-cache.json.tmp"));
}

TEST_F(CheckFilesTest, TheSamePathTwiceIsCheckedTwice) {
    const Published updater = file("config.ini", "[a]");
    const Published program = file("config.ini", "[b]");
    put(program);
    EXPECT_EQ(queued_paths({entry(updater), entry(program, true)}),
              std::vector<std::string>{"config.ini"});
    EXPECT_EQ(cache_on_disk().at("config.ini").digest, program.sha256);
}

TEST_F(CheckFilesTest, ACacheThatCannotBeWrittenLeavesTheOldOne) {
    const Published a = file("a.txt", "a");
    put(a);
    write_text(m_game / "launcher-cache.json", "old");
    platform::os::set_file_fault_hook([](platform::os::FileCall call, const fs::path&) {
        return call == platform::os::FileCall::write ? ENOSPC : 0;
    });
    EXPECT_TRUE(queued_paths({entry(a)}).empty());
    platform::os::set_file_fault_hook({});
    EXPECT_EQ(read_text(m_game / "launcher-cache.json"), "old");
}

} // namespace
} // namespace murven::testing
