#include "support/http/proxy.h"

#include "support/http/listener.h"
#include "support/http/socket.h"
#include "support/http/stream.h"

namespace test_support::http {

namespace {

// Splits "host:port".
bool split_authority(const std::string& authority, std::string& host, int& port) {
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = authority.substr(0, colon);
    port = std::stoi(authority.substr(colon + 1));
    return true;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b, const std::string& pending_for_b) {
    if (!pending_for_b.empty())
        net::send_all(b, pending_for_b.data(), pending_for_b.size());
    char buffer[64 * 1024];
    while (true) {
        const int side = net::wait_readable(a, b);
        if (side < 0)
            return;
        const int from = side == 0 ? a : b;
        const int to = side == 0 ? b : a;
        const long got = net::receive_some(from, buffer, sizeof buffer);
        if (got <= 0 || !net::send_all(to, buffer, static_cast<std::size_t>(got)))
            return;
    }
}

} // namespace

struct LoopbackProxy::Connection {
    std::unique_ptr<Stream> stream;
};

LoopbackProxy::LoopbackProxy() {
    m_listener = std::make_unique<LoopbackListener<Connection>>(
        "test proxy",
        [](int fd) {
            auto connection = std::make_unique<Connection>();
            connection->stream = std::make_unique<Stream>(fd, nullptr);
            return connection;
        },
        [this](Connection& connection) { serve(connection); });
    m_port = m_listener->port();
}

LoopbackProxy::~LoopbackProxy() {
    // The connections' threads use the recorded requests: they end first.
    m_listener->stop();
}

std::string LoopbackProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> LoopbackProxy::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackProxy::clear() {
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackProxy::serve(Connection& connection) {
    Stream& client = *connection.stream;
    std::string pending;
    RecordedRequest request;
    if (!read_request_head(client, pending, request))
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    std::string host;
    int port = 0;
    if (request.method == "CONNECT") {
        const Socket upstream(split_authority(request.target, host, port) ? connect_to(host, port)
                                                                          : -1);
        if (!upstream) {
            client.write_all("HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n");
            return;
        }
        client.write_all("HTTP/1.1 200 Connection established\r\n\r\n");
        relay(client.fd(), upstream.get(), pending);
        return;
    }
    // Absolute form: "http://host:port/path".
    const std::string prefix = "http://";
    if (request.target.compare(0, prefix.size(), prefix) != 0) {
        client.write_all("HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\n\r\n");
        return;
    }
    const auto slash = request.target.find('/', prefix.size());
    const std::string authority = request.target.substr(prefix.size(), slash - prefix.size());
    const std::string path = slash == std::string::npos ? "/" : request.target.substr(slash);
    const Socket upstream(split_authority(authority, host, port) ? connect_to(host, port) : -1);
    if (!upstream) {
        client.write_all("HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n");
        return;
    }
    // One request per connection keeps the relay simple: the client opens a new one next time.
    std::string forwarded = request.method + " " + path + " " + request.version + "\r\n";
    for (const auto& [name, value] : request.headers) {
        if (name == "Proxy-Connection" || name == "Connection")
            continue;
        forwarded.append(name).append(": ").append(value).append("\r\n");
    }
    forwarded += "Connection: close\r\n\r\n";
    relay(client.fd(), upstream.get(), forwarded + pending);
}

} // namespace test_support::http
