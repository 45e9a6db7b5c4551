// The two time limits at the program's real values (10 s connect, 30 s read). Each test is
// its own CTest test, so they wait side by side under `ctest -j`.
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"

namespace http_tests {
namespace {

using test_support::http::Exchange;

using Seconds = std::chrono::duration<double>;

// A chunked body: "a", a pause, "b".
test_support::http::Handler pause_between_chunks(std::chrono::milliseconds gap) {
    return [gap](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        exchange.send_chunk("a");
        exchange.pause(gap);
        exchange.send_chunk("b");
        exchange.send_chunk("");
    };
}

TEST(RealTimeouts, HeadAfter31SecondsFailsWithTheAddress) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.pause(31s);
        exchange.respond("200 OK", "quick body, late head");
    });
    auto response = loopback_client().get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + server.url(path) + ")");
    EXPECT_TRUE(response.error().is_timeout());
}

TEST(RealTimeouts, ChunkEvery29SecondsArrives) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, pause_between_chunks(29s));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response);
    auto body = response->read_all();
    ASSERT_TRUE(body) << body.error().detail;
    EXPECT_EQ(*body, "ab");
}

TEST(RealTimeouts, PauseOf31SecondsBetweenChunksFailsAsTimeout) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, pause_between_chunks(31s));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->next_chunk().value(), "a");
    auto next = response->next_chunk();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text(), "error decoding response body");
    EXPECT_TRUE(next.error().is_timeout());
}

TEST(RealTimeouts, ReaderAway40SecondsBetweenChunksGetsNoTimeout) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, pause_between_chunks(100ms));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->next_chunk().value(), "a");
    std::this_thread::sleep_for(40s); // writing a chunk to a slow disk, say
    auto rest = response->read_all();
    ASSERT_TRUE(rest) << rest.error().detail;
    EXPECT_EQ(*rest, "b");
}

TEST(RealTimeouts, ConnectionNotSetUpIn10SecondsFailsAsTimeout) {
    // The silent server accepts TCP and never answers the TLS handshake.
    auto& server = servers().silent();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
    const auto started = std::chrono::steady_clock::now();
    auto response = loopback_client().get(url);
    const Seconds waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + url + ")");
    EXPECT_TRUE(response.error().is_timeout());
    // The connect limit ended it, not the 30 s read limit.
    EXPECT_GE(waited.count(), 9.5);
    EXPECT_LT(waited.count(), 20.0);
}

} // namespace
} // namespace http_tests
