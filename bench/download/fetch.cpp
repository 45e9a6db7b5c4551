/*
 * Downloads a URL list through one StreamLoop, each body written by its own FileSink. fetch_all
 * starts in_flight requests, and each sink's on_finish calls start_next, which creates the next
 * URL's file and starts it, until the list is used up. Every sink sets one shared failure flag.
 * Wall and thread CPU time cover the loop only, not the client's creation.
 */
#include "fetch.h"

#include <chrono>
#include <functional>
#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/http/carried_roots.h"
#include "platform/http/client.h"
#include "platform/os/file.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Writes one body to its file in pieces of 1 MiB, optionally hashing it as it streams.
struct FileSink : platform::http::StreamHandler {
    platform::os::File file;
    std::string buffer;
    platform::crypto::Sha256* hash = nullptr;
    bool* failed = nullptr;
    std::function<void()> next;

    bool flush() {
        const bool wrote = buffer.empty() || file.write_all(buffer).has_value();
        buffer.clear();
        return wrote;
    }
    platform::http::Flow on_head(const platform::http::ResponseHead& head) override {
        return head.status == 200 ? platform::http::Flow::proceed : platform::http::Flow::stop;
    }
    platform::http::Flow on_chunk(std::string_view chunk) override {
        if (hash != nullptr)
            hash->update(chunk);
        buffer.append(chunk);
        // The buffer is written once it reaches 1 MiB, so one write can carry up to one chunk more
        // than that.
        if (buffer.size() >= (1u << 20) && !flush())
            return platform::http::Flow::stop;
        return platform::http::Flow::proceed;
    }
    void on_finish(platform::Expected<void, platform::http::Error> result) override {
        // The next URL is started even after a failure, so the remaining downloads still run.
        if (!result || !flush() || !file.close())
            *failed = true;
        if (hash != nullptr)
            hash->digest();
        next();
    }
};

// The last part of the URL's path; std::filesystem would read "http:" as a drive on Windows.
std::string last_part(const std::string& url) {
    // With no slash, npos + 1 wraps to 0 and the whole URL becomes the name.
    return url.substr(url.rfind('/') + 1);
}

} // namespace

FetchTimes fetch_all(const std::vector<std::string>& urls, const fs::path& out, Hashing hashing) {
    platform::http::ClientSettings settings;
    settings.user_agent = "bench/1";
    settings.root_certificates = std::string(platform::http::carried_roots());
    auto client = platform::http::Client::create(settings);
    if (!client)
        return {};
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const double cpu_started = thread_cpu_seconds();
    platform::http::StreamLoop loop(*client);
    // Sized once and never grown, so each sink keeps one address while its request runs.
    std::vector<FileSink> sinks(urls.size());
    // With hashing, a pool of in_flight * 2 hashes, picked by URL index modulo its size.
    std::vector<platform::crypto::Sha256> hashes(hashing == Hashing::on ? in_flight * 2 : 0);
    std::size_t next = 0;
    bool failed = false;
    std::function<void()> start_next = [&] {
        if (next == urls.size())
            return;
        FileSink& sink = sinks[next];
        sink.failed = &failed;
        sink.next = start_next;
        sink.hash = hashes.empty() ? nullptr : &hashes[next % hashes.size()];
        auto file = platform::os::File::create(out / last_part(urls[next]));
        if (!file) {
            failed = true;
        } else {
            sink.file = std::move(*file);
            loop.start(urls[next], sink);
        }
        ++next;
    };
    for (std::size_t i = 0; i < in_flight; ++i)
        start_next();
    loop.run();
    return {std::chrono::duration<double>(Clock::now() - started).count(),
            thread_cpu_seconds() - cpu_started, !failed};
}

} // namespace bench
