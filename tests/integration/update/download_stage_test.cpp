// The download stage alone, with a client whose read limit is short enough for a test.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "update/http_client.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

using namespace std::chrono_literals;

platform::http::Client client_with_read_limit(std::chrono::milliseconds read_timeout) {
    platform::http::ClientSettings settings;
    settings.user_agent = http_user_agent();
    settings.connect_timeout = 2s;
    settings.read_timeout = read_timeout;
    settings.root_certificates = LoopbackEnvironment::get().ca().certificate_pem();
    auto client = platform::http::Client::create(std::move(settings));
    EXPECT_TRUE(client);
    return std::move(*client);
}

struct Counters {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> done{0};
};

ManifestFile queued(const Published& published, const std::string& base) {
    return ManifestFile{published.path, published.sha256, published.size, base, false};
}

using DownloadStageTest = UpdateTest;

TEST_F(DownloadStageTest, ATimedOutFirstAttemptIsForgottenWhenTheSecondSucceeds) {
    const Published slow = file("slow.bin", std::string(1000, 's'));
    std::atomic<int> attempts{0};
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::mutex starts_mutex;
    server().handle("/stage/timeout/slow.bin", [&](Exchange& exchange) {
        {
            const std::lock_guard lock(starts_mutex);
            starts.push_back(std::chrono::steady_clock::now());
        }
        if (attempts++ == 0) {
            exchange.send_head("200 OK", {{"content-length", "1000"}});
            exchange.send(slow.content.substr(0, 400));
            exchange.pause(1500ms); // past the client's 300 ms limit between chunks
            exchange.close_connection();
            return;
        }
        exchange.respond("200 OK", slow.content);
    });
    const auto client = client_with_read_limit(300ms);
    Counters counters;
    DownloadRun run{client, m_game_folder, m_app, 1, slow.size, counters.bytes, counters.done};
    const auto results =
        download_files(m_game_folder.place({queued(slow, server().url("/stage/timeout/"))}), run);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]) << results[0].error();
    EXPECT_EQ(read_text(m_game / "slow.bin"), slow.content);
    EXPECT_EQ(payloads(), std::vector<std::string>{payload("downloading", 1, 1, 1000, 1000)});
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_GE(starts[1] - starts[0], RETRY_PAUSE);
}

TEST_F(DownloadStageTest, BothAttemptsTimingOutGiveTheTimeoutText) {
    server().handle("/stage/stall/a%20b.bin", [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"content-length", "10"}});
        exchange.pause(1000ms);
        exchange.close_connection();
    });
    const auto client = client_with_read_limit(200ms);
    Counters counters;
    DownloadRun run{client, m_game_folder, m_app, 1, 10, counters.bytes, counters.done};
    run.retry_pause = 10ms;
    const Published stalled{"a b.bin", std::string(64, '0'), std::string(64, '0'), 10};
    const auto results =
        download_files(m_game_folder.place({queued(stalled, server().url("/stage/stall/"))}), run);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].error(), "o servidor de atualização não respondeu a tempo (a b.bin). "
                                  "Verifique a internet e tente de novo.");
    // The part file stays with what was written; here, nothing.
    EXPECT_EQ(read_text(m_game / "a b.bin.part"), "");
}

TEST_F(DownloadStageTest, TheSeventhEntryStartsAsSoonAsAnyOfTheSixEnds) {
    constexpr std::size_t count = 7;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> released(count, false);
    std::vector<bool> requested(count, false);
    std::vector<ManifestFile> queue;
    for (std::size_t i = 0; i < count; ++i) {
        const Published published = file("f" + std::to_string(i), "content " + std::to_string(i));
        queue.push_back(queued(published, server().url("/stage/seventh/")));
        server().handle("/stage/seventh/f" + std::to_string(i), [&, i, published](Exchange& ex) {
            std::unique_lock lock(mutex);
            requested[i] = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released[i]; });
            lock.unlock();
            ex.respond("200 OK", published.content);
        });
    }
    const auto client = client_with_read_limit(10s);
    Counters counters;
    DownloadRun run{client, m_game_folder, m_app, count, 0, counters.bytes, counters.done};
    const PlacedEntries placed = m_game_folder.place(queue);
    std::vector<DownloadResult> results;
    std::thread stage([&] { results = download_files(placed, run); });

    const auto requested_count = [&] {
        return static_cast<int>(std::count(requested.begin(), requested.end(), true));
    };
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return requested_count() == 6; }));
    EXPECT_FALSE(changed.wait_for(lock, 300ms, [&] { return requested[6]; }));
    released[4] = true; // not the first one: any of the six frees a place
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return requested[6]; }));
    std::fill(released.begin(), released.end(), true);
    changed.notify_all();
    lock.unlock();
    stage.join();

    ASSERT_EQ(results.size(), 7u);
    for (const auto& result : results)
        EXPECT_TRUE(result);
    const auto events = payloads();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_TRUE(events[0].starts_with(R"({"phase":"downloading","done":1,"total":7,)"));
    EXPECT_TRUE(events[6].starts_with(R"({"phase":"downloading","done":7,"total":7,)"));
    EXPECT_TRUE(fs::exists(m_game / "f4"));
}

} // namespace
} // namespace murven::testing
