// Time to the response head when every request needs a new TLS connection (the server
// closes each one), with the carried roots plus the test CA and with the test CA alone, and
// the same for six requests at once on one stream loop. The gap between the two root sets
// is what verifying against the bundle costs each handshake.
//
//   bench_tls_head [--requests N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "count_argument.h"
#include "platform/http/carried_roots.h"
#include "platform/http/client.h"
#include "support/http/server.h"
#include "support/http/tls.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = platform::http;
namespace support = test_support::http;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
    double one_at_a_time_ms = 0; // median time to head, requests one after the other
    double six_at_once_ms = 0;   // median time to head, six started together
};

struct HeadTimer : http::StreamHandler {
    Clock::time_point started;
    double ms = -1;
    http::Flow on_head(const http::ResponseHead&) override {
        ms = milliseconds(Clock::now() - started);
        return http::Flow::stop;
    }
    http::Flow on_chunk(std::string_view) override { return http::Flow::proceed; }
    void on_finish(platform::Expected<void, http::Error>) override {}
};

bool measure(const std::string& roots, const std::string& url, int requests, Figures& figures) {
    http::ClientSettings settings;
    settings.user_agent = "bench";
    settings.root_certificates = roots;
    auto client = http::Client::create(settings);
    if (!client) {
        std::fprintf(stderr, "client: %s\n", client.error().text().c_str());
        return false;
    }
    std::vector<double> times;
    for (int i = 0; i < requests; ++i) {
        const auto started = Clock::now();
        auto response = client->get(url);
        if (!response) {
            std::fprintf(stderr, "request: %s (%s)\n", response.error().text().c_str(),
                         response.error().detail.c_str());
            return false;
        }
        times.push_back(milliseconds(Clock::now() - started));
    }
    figures.one_at_a_time_ms = median(times);

    times.clear();
    for (int round = 0; round < std::max(1, requests / 6); ++round) {
        http::StreamLoop loop(*client);
        HeadTimer timers[6];
        for (auto& timer : timers) {
            timer.started = Clock::now();
            loop.start(url, timer);
        }
        loop.run();
        for (const auto& timer : timers) {
            if (timer.ms < 0) {
                std::fprintf(stderr, "a stream loop request failed\n");
                return false;
            }
            times.push_back(timer.ms);
        }
    }
    figures.six_at_once_ms = median(times);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int requests = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--requests") == 0)
            requests = bench::count_argument("--requests", argv[i + 1], 1);

    const support::TestCa ca("Bench CA");
    support::ServerOptions options;
    options.tls = ca.issue_server({"localhost"}, {"127.0.0.1"});
    support::LoopbackServer server(options);
    server.handle("/head", [](support::Exchange& exchange) {
        exchange.respond("200 OK", "x");
        exchange.close_connection(); // every request needs a new handshake
    });
    const std::string url = server.url("/head");

    const std::string carried = std::string(http::carried_roots()) + ca.certificate_pem();
    std::size_t count = 0;
    for (auto at = carried.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = carried.find("BEGIN CERTIFICATE", at + 1))
        ++count;

    Figures bundle;
    Figures single;
    if (!measure(carried, url, requests, bundle) ||
        !measure(ca.certificate_pem(), url, requests, single))
        return 1;
    std::printf("time to head over a new TLS connection, median of %d requests\n", requests);
    std::printf("%-28s %14s %14s\n", "roots", "one at a time", "six at once");
    std::printf("%-28s %11.2f ms %11.2f ms\n",
                (std::to_string(count) + " (carried + test CA)").c_str(), bundle.one_at_a_time_ms,
                bundle.six_at_once_ms);
    std::printf("%-28s %11.2f ms %11.2f ms\n", "1 (test CA)", single.one_at_a_time_ms,
                single.six_at_once_ms);
    std::printf("ratio bundle / one root     %11.2fx %13.2fx\n",
                bundle.one_at_a_time_ms / single.one_at_a_time_ms,
                bundle.six_at_once_ms / single.six_at_once_ms);
    return 0;
}
