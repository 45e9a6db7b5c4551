// An HTTP/1.1 client over libcurl's multi interface. It knows nothing of the program that
// uses it: the program hands it a user agent, two time limits, the roots to trust and the
// proxies to use.
//
// Time limits: the connect timeout covers setting up each new connection (name lookup, TCP,
// proxy tunnel, TLS). The read timeout covers, separately, (a) the wait from starting a
// request to the head of its final response, redirects and connection set-up included, and
// (b) each wait for the next piece of the body, counted from when the reader asks for it.
// Nothing limits a whole request: a body that keeps coming is received to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/http/error.h"
#include "platform/http/proxy.h"

namespace platform::http {

namespace detail {
struct ClientState;
class Engine;
class PullReader;
} // namespace detail

struct ClientSettings {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds read_timeout{30'000};
    // The only roots that servers are checked against (PEM). The system store is never used.
    std::string root_certificates;
    ProxySettings proxies;
};

struct Header {
    std::string name; // as the server wrote it
    std::string value;
};

struct ResponseHead {
    int status = 0;
    std::string reason; // the phrase as sent, possibly empty
    std::vector<Header> headers;
    std::string url; // the final address, after redirects

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    // A failure when the status is 400..599.
    Expected<void, Error> check_status() const;
};

// A response whose head has arrived; its body is pulled by the reader. Time the reader
// spends between its calls does not count against the read timeout. Move-only; dropping it
// mid-body closes its connection.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    const ResponseHead& head() const;

    // The next piece of the body; an empty view at the end. The view lives until the next
    // call. After a failure the body is over.
    Expected<std::string_view, Error> next_chunk();
    // The rest of the body as one string.
    Expected<std::string, Error> read_all();

private:
    friend class Client;
    Response(std::unique_ptr<detail::Engine>, std::unique_ptr<detail::PullReader>);
    std::unique_ptr<detail::Engine> m_engine;
    std::unique_ptr<detail::PullReader> m_reader;
};

// Cheap to copy; copies share settings and idle connections and may be used from any
// thread at the same time.
class Client {
public:
    // Fails with "builder error" when curl or the roots cannot be set up.
    static Expected<Client, Error> create(ClientSettings settings);

    // Sends a GET and waits for the final response head.
    Expected<Response, Error> get(std::string_view url) const;

    const ClientSettings& settings() const;

private:
    friend class StreamLoop;
    explicit Client(std::shared_ptr<const detail::ClientState> state);
    std::shared_ptr<const detail::ClientState> m_state;
};

// What a stream handler wants next.
enum class Flow {
    proceed, // deliver the next piece as it comes
    pause,   // hold the transfer (and its read timer) until StreamLoop::resume
    stop,    // end the transfer now; its connection is closed
};

// Receives one streamed GET of a StreamLoop, on the loop's thread.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // The head of the final response.
    virtual Flow on_head(const ResponseHead& head) = 0;
    // The next piece of the body, never empty. The read timer for the piece after it starts
    // when this returns.
    virtual Flow on_chunk(std::string_view chunk) = 0;
    // Called once at the end: success at the end of the body or after the handler stopped
    // the transfer, else the failure (before the head: request, redirect, builder).
    virtual void on_finish(Expected<void, Error> result) = 0;
};

using TransferId = std::uint64_t;

// Runs several streamed GETs at once in the calling thread, over connections of one client.
// Every handler call happens inside run().
class StreamLoop {
public:
    explicit StreamLoop(const Client& client);
    StreamLoop(const StreamLoop&) = delete;
    StreamLoop& operator=(const StreamLoop&) = delete;
    ~StreamLoop();

    // Starts a GET; the handler must outlive the transfer. May be called from handlers.
    TransferId start(const std::string& url, StreamHandler& handler);
    // Lets a paused transfer go on; its read timer starts afresh. Any thread.
    void resume(TransferId id);
    // Runs `task` on the loop's thread, inside run(). Any thread.
    void post(std::function<void()> task);
    // The same after `delay`. Any thread.
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);
    // Returns when no transfer is left and no task is waiting.
    void run();
    // Transfers started and not yet finished.
    std::size_t active() const;

private:
    std::unique_ptr<detail::Engine> m_engine;
};

} // namespace platform::http
