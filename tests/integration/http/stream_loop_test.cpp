// Several streamed GETs driven together from one thread.
#include <atomic>
#include <ctime>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/http/engine.h"

namespace http_tests {
namespace {

using platform::Expected;
using platform::http::Error;
using platform::http::Flow;
using platform::http::ResponseHead;
using platform::http::StreamHandler;
using platform::http::StreamLoop;
using test_support::http::Exchange;
using test_support::http::respond_with;

// Collects one body; can hold the transfer after each piece for a while.
struct Collector : StreamHandler {
    StreamLoop* loop = nullptr;
    platform::http::TransferId id = 0;
    std::chrono::milliseconds hold_each_piece{0};
    std::function<void(Collector&)> finished;

    int status = 0;
    std::string body;
    int pieces = 0;
    std::optional<Expected<void, Error>> result;

    Flow on_head(const ResponseHead& head) override {
        status = head.status;
        return Flow::proceed;
    }
    Flow on_chunk(std::string_view chunk) override {
        body += chunk;
        pieces += 1;
        if (hold_each_piece.count() == 0)
            return Flow::proceed;
        loop->post_after(hold_each_piece, [this] { loop->resume(id); });
        return Flow::pause;
    }
    void on_finish(Expected<void, Error> outcome) override {
        result = std::move(outcome);
        if (finished)
            finished(*this);
    }
};

TEST(StreamLoop, RunsSixAtOnceAndRefillsAsEachEnds) {
    auto& server = servers().plain();
    const std::string prefix = unique_path("/");
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    server.handle_prefix(prefix, [&](Exchange& exchange) {
        const int now = ++in_flight;
        int seen = most_in_flight.load();
        while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
        }
        exchange.pause(100ms);
        const std::string name = exchange.request().path().substr(prefix.size());
        --in_flight;
        exchange.respond("200 OK", std::string(100'000, name[0]));
    });

    const Client client = loopback_client();
    StreamLoop loop(client);
    std::vector<std::unique_ptr<Collector>> collectors;
    std::size_t next = 0;
    const std::string names = "abcdefghijklmn";
    std::function<void()> start_next = [&] {
        if (next == names.size())
            return;
        auto collector = std::make_unique<Collector>();
        collector->loop = &loop;
        collector->finished = [&](Collector&) {
            start_next();
        };
        collector->id = loop.start(server.url(prefix + names[next]), *collector);
        ++next;
        collectors.push_back(std::move(collector));
    };
    for (int i = 0; i < 6; ++i)
        start_next();
    loop.run();

    ASSERT_EQ(collectors.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(collectors[i]->result.has_value());
        EXPECT_TRUE(*collectors[i]->result);
        EXPECT_EQ(collectors[i]->body, std::string(100'000, names[i]));
    }
    EXPECT_EQ(most_in_flight.load(), 6);
    EXPECT_EQ(loop.active(), 0u);
}

TEST(StreamLoop, PausedHandlerTimeDoesNotCountButAStalledServerDoes) {
    auto& server = servers().plain();
    const std::string slow_reader = unique_path("/reader");
    const std::string stalled = unique_path("/stalled");
    server.handle(slow_reader, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        for (int i = 0; i < 3; ++i) {
            exchange.send_chunk("x");
            exchange.pause(50ms);
        }
        exchange.send_chunk("");
    });
    server.handle(stalled, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        exchange.send_chunk("x");
        exchange.pause(2500ms);
        exchange.send_chunk("");
    });
    const Client client = loopback_client(1s);
    StreamLoop loop(client);
    Collector reader;
    reader.loop = &loop;
    reader.hold_each_piece = 1500ms; // longer than the limit, each time
    reader.id = loop.start(server.url(slow_reader), reader);
    Collector waiting;
    waiting.loop = &loop;
    waiting.id = loop.start(server.url(stalled), waiting);
    loop.run();

    ASSERT_TRUE(reader.result.has_value());
    EXPECT_TRUE(*reader.result);
    EXPECT_EQ(reader.body, "xxx");
    ASSERT_TRUE(waiting.result.has_value());
    ASSERT_FALSE(*waiting.result);
    EXPECT_EQ(waiting.result->error().text(), "error decoding response body");
    EXPECT_TRUE(waiting.result->error().is_timeout());
}

TEST(StreamLoop, FailuresReachTheirOwnHandlerOnly) {
    auto& server = servers().plain();
    const std::string good = unique_path("/good");
    const std::string missing = unique_path("/missing");
    server.handle(good, respond_with("200 OK", "fine"));
    server.handle(missing, respond_with("404 Not Found", "gone"));
    const Client client = loopback_client();
    StreamLoop loop(client);

    struct StatusChecker : Collector {
        std::optional<Error> refused;
        Flow on_head(const ResponseHead& head) override {
            if (auto checked = head.check_status(); !checked) {
                refused = checked.error();
                return Flow::stop;
            }
            return Flow::proceed;
        }
    };
    StatusChecker ok;
    StatusChecker refused;
    Collector bad_address;
    loop.start(server.url(good), ok);
    loop.start(server.url(missing), refused);
    loop.start("gopher://old.example/", bad_address);
    loop.run();

    EXPECT_TRUE(ok.result && *ok.result);
    EXPECT_EQ(ok.body, "fine");
    ASSERT_TRUE(refused.refused);
    EXPECT_EQ(refused.refused->text(),
              "HTTP status client error (404 Not Found) for url (" + server.url(missing) + ")");
    EXPECT_TRUE(refused.result && *refused.result);
    EXPECT_TRUE(refused.body.empty());
    ASSERT_TRUE(bad_address.result && !*bad_address.result);
    EXPECT_EQ(bad_address.result->error().text(), "builder error for url (gopher://old.example/)");
}

// Trailer fields after a chunked body come through curl's header callback too; they are
// not a second response head.
TEST(StreamLoop, TrailersAfterAChunkedBodyAreNoSecondHead) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ntrailer: x-digest\r\n\r\n"
                      "5\r\nhello\r\n0\r\nx-digest: abc\r\n\r\n");
    });
    const Client client = loopback_client();
    StreamLoop loop(client);
    struct HeadCounter : Collector {
        int heads = 0;
        Flow on_head(const ResponseHead& head) override {
            heads += 1;
            return Collector::on_head(head);
        }
    };
    HeadCounter counter;
    counter.loop = &loop;
    counter.id = loop.start(server.url(path), counter);
    loop.run();
    EXPECT_EQ(counter.heads, 1);
    EXPECT_EQ(counter.body, "hello");
    EXPECT_TRUE(counter.result && *counter.result);

    // The pulled form reads the same body to its end.
    auto response = client.get(server.url(path));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->read_all().value_or("failed"), "hello");
}

// Puts a poll of the test's choosing in the loop's place, and curl's back at the end.
class LoopWaits : public ::testing::Test {
protected:
    static inline std::atomic<int> s_polls{0};
    static inline std::atomic<bool> s_fail{false};

    static CURLMcode counting_poll(CURLM* multi, curl_waitfd* extra, unsigned int count,
                                   int timeout_ms, int* ready) {
        s_polls += 1;
        if (s_fail)
            return CURLM_UNRECOVERABLE_POLL;
        return curl_multi_poll(multi, extra, count, timeout_ms, ready);
    }

    void SetUp() override {
        s_polls = 0;
        s_fail = false;
        platform::http::detail::set_poll_function(&counting_poll);
    }
    void TearDown() override { platform::http::detail::set_poll_function(nullptr); }

    static double thread_cpu_seconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
};

// When the loop can no longer wait on its connections, what is in flight fails at once,
// and the loop then sleeps until its next timer instead of spinning on the broken wait.
TEST_F(LoopWaits, FailedPollFailsTheTransfersInFlight) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.pause(2s);
        exchange.respond("200 OK", "too late");
    });
    const Client client = loopback_client();
    StreamLoop loop(client);
    s_fail = true;
    Collector first;
    Collector second;
    bool timer_ran = false;
    second.finished = [&](Collector&) {
        loop.post_after(300ms, [&] { timer_ran = true; });
    };
    loop.start(server.url(path), first);
    loop.start(server.url(path), second);
    const double cpu_before = thread_cpu_seconds();
    loop.run();
    for (Collector* collector : {&first, &second}) {
        ASSERT_TRUE(collector->result.has_value());
        ASSERT_FALSE(*collector->result);
        EXPECT_EQ(collector->result->error().text(),
                  "error sending request for url (" + server.url(path) + ")");
    }
    EXPECT_TRUE(timer_ran);
    EXPECT_LE(s_polls.load(), 2);
    EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.15);
}

// Between transfers (the pause before a second attempt), the loop sleeps.
TEST_F(LoopWaits, TimerWithNoTransferIsWaitedForAsleep) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "again"));
    const Client client = loopback_client();
    StreamLoop loop(client);
    Collector first;
    Collector second;
    first.finished = [&](Collector&) {
        loop.post_after(500ms, [&] { loop.start(server.url(path), second); });
    };
    loop.start(server.url(path), first);
    const double cpu_before = thread_cpu_seconds();
    const int polls_before = s_polls.load();
    loop.run();
    EXPECT_EQ(first.body, "again");
    EXPECT_EQ(second.body, "again");
    // A loop that spun would wait about 500 ms on the processor and poll thousands of times.
    EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.25);
    EXPECT_LT(s_polls.load() - polls_before, 50);
}

// A timer that another thread adds while the loop sleeps towards a later one is not held
// up until that later one falls due.
TEST_F(LoopWaits, EarlierTimerFromAnotherThreadShortensTheWait) {
    const Client client = loopback_client();
    StreamLoop loop(client);
    std::atomic<bool> early_ran{false};
    loop.post_after(900ms, [] {});
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        loop.post_after(100ms, [&] { early_ran = true; });
        std::this_thread::sleep_for(550ms);
        // The early timer fell due 400 ms ago; the late one is still 300 ms away.
        EXPECT_TRUE(early_ran.load());
    });
    loop.run();
    other.join();
    EXPECT_TRUE(early_ran.load());
}

} // namespace
} // namespace http_tests
