// A scriptable HTTP/1.1 server on loopback, plain or TLS, for tests and benchmarks. Each
// connection has a thread of its own, so a handler may sleep, send a body in slow pieces or
// cut the connection without holding up the others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "platform/base/handle.h"
#include "support/http/tls.h"

namespace test_support::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target; // as sent: a path, or an absolute address through a forward proxy
    std::string version;
    Headers headers;
    int connection = 0; // numbers the connections of one server from 1
    // TLS only: the name the client sent, and the application protocols it offered.
    std::string server_name;
    std::vector<std::string> alpn_offered;

    std::optional<std::string> header(std::string_view name) const;
    // The target without its query.
    std::string path() const;
};

// Both directions of one accepted connection, over TLS or not.
class Stream;
template <class Connection>
class LoopbackListener;

// One request being answered. Handlers write the answer with these calls; writes to a
// connection that the client has closed fail quietly.
class Exchange {
public:
    Exchange(Stream& stream, const RecordedRequest& request)
        : m_stream(stream), m_request(request) {}

    const RecordedRequest& request() const { return m_request; }

    // Raw bytes, for answers that no helper below writes.
    bool send(std::string_view bytes);
    // "HTTP/1.1 " + status line (code and any phrase, e.g. "404 Nope" or "599"), the
    // headers, then the blank line.
    bool send_head(std::string_view status_line, const Headers& headers = {});
    // A whole answer with content-length.
    bool respond(std::string_view status_line, std::string_view body, Headers headers = {});
    // One chunk of a body sent with transfer-encoding: chunked; an empty one ends it.
    bool send_chunk(std::string_view data);
    // The file's bytes (after a head the caller sent); sendfile on plain connections.
    bool send_file(const std::filesystem::path& file);
    void pause(std::chrono::milliseconds duration);
    // Ends the connection after this exchange, or at once when the body is unfinished:
    // the client sees it cut.
    void close_connection() { m_close = true; }
    bool closing() const { return m_close; }

private:
    Stream& m_stream;
    const RecordedRequest& m_request;
    bool m_close = false;
};

using Handler = std::function<void(Exchange&)>;

// Ready-made handlers.
Handler respond_with(std::string status_line, std::string body, Headers headers = {});
// /<prefix>/<n> redirects to /<prefix>/<n-1> (relative location) until 0, which answers
// 200 with `body`. Register it for the prefix with handle_prefix.
Handler redirect_countdown(std::string prefix, std::string body);

struct ServerOptions {
    std::optional<TlsIdentity> tls;
    // Accept connections and never answer or read: for connect-timeout tests.
    bool silent = false;
    // 0 = TLS 1.3; TLS1_2_VERSION to offer at most TLS 1.2.
    int max_tls_version = 0;
};

class LoopbackServer {
public:
    using TlsContext = platform::Handle<SSL_CTX, SSL_CTX_free>;

    explicit LoopbackServer(ServerOptions options = {});
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    // Exact path (query ignored), or every path under a prefix ending in "/".
    void handle(std::string path, Handler handler);
    void handle_prefix(std::string prefix, Handler handler);
    // Paths that no handler takes are looked up as files under `folder`.
    void serve_folder(std::filesystem::path folder);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_for(std::string_view path) const;
    int connections() const { return m_connection_count.load(); }

private:
    struct Connection;
    std::unique_ptr<Connection> open(int fd);
    void serve(Connection& connection);
    Handler find_handler(const std::string& path) const;

    ServerOptions m_options;
    std::uint16_t m_port = 0;
    TlsContext m_tls_context;
    std::atomic<int> m_connection_count{0};

    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_exact;
    std::map<std::string, Handler> m_prefixes;
    std::optional<std::filesystem::path> m_folder;
    std::vector<RecordedRequest> m_requests;
    std::unique_ptr<LoopbackListener<Connection>> m_listener;
};

// Reads one request head from `stream` into `request`; false at the end of the connection.
bool read_request_head(Stream& stream, std::string& pending, RecordedRequest& request);

} // namespace test_support::http
