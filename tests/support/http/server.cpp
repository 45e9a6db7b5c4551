#include "support/http/server.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "support/http/listener.h"
#include "support/http/stream.h"

namespace test_support::http {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int alpn_select(SSL* ssl, const unsigned char** out, unsigned char* out_length,
                const unsigned char* in, unsigned int in_length, void*) {
    auto* offered = static_cast<std::vector<std::string>*>(SSL_get_app_data(ssl));
    bool has_http1 = false;
    for (unsigned int at = 0; at < in_length;) {
        const unsigned length = in[at];
        const std::string name(reinterpret_cast<const char*>(in + at + 1), length);
        if (offered != nullptr)
            offered->push_back(name);
        if (name == "http/1.1") {
            *out = in + at + 1;
            *out_length = static_cast<unsigned char>(length);
            has_http1 = true;
        }
        at += 1 + length;
    }
    return has_http1 ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

using Bio = platform::Handle<BIO, BIO_free>;

LoopbackServer::TlsContext make_tls_context(const TlsIdentity& identity, int max_version) {
    LoopbackServer::TlsContext context(SSL_CTX_new(TLS_server_method()));
    if (!context)
        throw std::runtime_error("test server: TLS context");
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    if (max_version != 0)
        SSL_CTX_set_max_proto_version(context.get(), max_version);
    const Bio certificate_bio(BIO_new_mem_buf(identity.certificate_pem.data(),
                                              static_cast<int>(identity.certificate_pem.size())));
    const platform::Handle<X509, X509_free> certificate(
        PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr));
    const Bio key_bio(
        BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size())));
    const platform::Handle<EVP_PKEY, EVP_PKEY_free> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        throw std::runtime_error("test server: certificate or key");
    SSL_CTX_set_alpn_select_cb(context.get(), &alpn_select, nullptr);
    return context;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

bool read_request_head(Stream& stream, std::string& pending, RecordedRequest& request) {
    std::size_t end = std::string::npos;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > std::size_t{64} * 1024 || !stream.read_some(pending))
            return false;
    }
    const std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto first = request_line.find(' ');
    const auto last = request_line.rfind(' ');
    if (first == std::string::npos || last == first)
        return false;
    request.method = request_line.substr(0, first);
    request.target = request_line.substr(first + 1, last - first - 1);
    request.version = request_line.substr(last + 1);
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(
            start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(std::string(line.substr(0, colon)),
                                         std::string(trim(line.substr(colon + 1))));
    }
    return true;
}

bool Exchange::send(std::string_view bytes) {
    return m_stream.write_all(bytes);
}

bool Exchange::send_head(std::string_view status_line, const Headers& headers) {
    std::string head = "HTTP/1.1 ";
    head += status_line;
    head += "\r\n";
    for (const auto& [name, value] : headers)
        head.append(name).append(": ").append(value).append("\r\n");
    head += "\r\n";
    return send(head);
}

bool Exchange::respond(std::string_view status_line, std::string_view body, Headers headers) {
    headers.emplace_back("content-length", std::to_string(body.size()));
    return send_head(status_line, headers) && send(body);
}

bool Exchange::send_chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string piece = size;
    piece += data;
    piece += "\r\n";
    return send(piece);
}

bool Exchange::send_file(const std::filesystem::path& file) {
    return m_stream.send_file(file);
}

void Exchange::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

Handler respond_with(std::string status_line, std::string body, Headers headers) {
    return [status_line = std::move(status_line), body = std::move(body),
            headers = std::move(headers)](Exchange& exchange) {
        exchange.respond(status_line, body, headers);
    };
}

Handler redirect_countdown(std::string prefix, std::string body) {
    return [prefix = std::move(prefix), body = std::move(body)](Exchange& exchange) {
        const std::string path = exchange.request().path();
        const int left = std::stoi(path.substr(prefix.size()));
        if (left <= 0) {
            exchange.respond("200 OK", body);
            return;
        }
        exchange.respond("302 Found", "", {{"location", std::to_string(left - 1)}});
    };
}

struct LoopbackServer::Connection {
    int number = 0;
    std::unique_ptr<Stream> stream;
    std::vector<std::string> alpn_offered;
};

LoopbackServer::LoopbackServer(ServerOptions options) : m_options(std::move(options)) {
    if (m_options.tls)
        m_tls_context = make_tls_context(*m_options.tls, m_options.max_tls_version);
    m_listener = std::make_unique<LoopbackListener<Connection>>(
        "test server", [this](int fd) { return open(fd); },
        [this](Connection& connection) { serve(connection); });
    m_port = m_listener->port();
}

LoopbackServer::~LoopbackServer() {
    // The connections' threads use the handlers, the TLS context and the listener itself:
    // they end first.
    m_listener->stop();
}

std::string LoopbackServer::origin() const {
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackServer::handle(std::string path, Handler handler) {
    const std::lock_guard lock(m_mutex);
    m_exact[std::move(path)] = std::move(handler);
}

void LoopbackServer::handle_prefix(std::string prefix, Handler handler) {
    const std::lock_guard lock(m_mutex);
    m_prefixes[std::move(prefix)] = std::move(handler);
}

void LoopbackServer::serve_folder(std::filesystem::path folder) {
    const std::lock_guard lock(m_mutex);
    m_folder = std::move(folder);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> LoopbackServer::requests_for(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : requests())
        if (request.path() == path)
            found.push_back(request);
    return found;
}

std::unique_ptr<LoopbackServer::Connection> LoopbackServer::open(int fd) {
    auto connection = std::make_unique<Connection>();
    connection->number = ++m_connection_count;
    SSL* ssl = nullptr;
    if (m_tls_context) {
        ssl = SSL_new(m_tls_context.get());
        SSL_set_fd(ssl, fd);
        SSL_set_app_data(ssl, &connection->alpn_offered);
    }
    connection->stream = std::make_unique<Stream>(fd, ssl);
    return connection;
}

Handler LoopbackServer::find_handler(const std::string& path) const {
    const std::lock_guard lock(m_mutex);
    if (const auto exact = m_exact.find(path); exact != m_exact.end())
        return exact->second;
    // The longest prefix wins.
    for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it)
        if (path.compare(0, it->first.size(), it->first) == 0)
            return it->second;
    if (m_folder) {
        const std::filesystem::path root = *m_folder;
        return [root](Exchange& exchange) {
            const std::string relative = exchange.request().path().substr(1);
            const std::filesystem::path file = root / relative;
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            if (relative.find("..") != std::string::npos || error) {
                exchange.respond("404 Not Found", "no such file\n");
                return;
            }
            exchange.send_head("200 OK", {{"content-length", std::to_string(size)}});
            if (!exchange.send_file(file))
                exchange.close_connection();
        };
    }
    return respond_with("404 Not Found", "no handler\n");
}

void LoopbackServer::serve(Connection& connection) {
    Stream& stream = *connection.stream;
    if (m_options.silent) {
        // Hold the connection open until the client or the server gives up.
        std::string ignored;
        while (stream.read_some(ignored))
            ignored.clear();
        return;
    }
    if (stream.ssl() != nullptr && SSL_accept(stream.ssl()) != 1)
        return;
    std::string pending;
    while (!m_listener->stopping()) {
        RecordedRequest request;
        if (!read_request_head(stream, pending, request))
            return;
        request.connection = connection.number;
        if (stream.ssl() != nullptr) {
            const char* name = SSL_get_servername(stream.ssl(), TLSEXT_NAMETYPE_host_name);
            request.server_name = name != nullptr ? name : "";
            request.alpn_offered = connection.alpn_offered;
        }
        // A request body is read and dropped; the client only ever sends GET.
        if (const auto length = request.header("content-length")) {
            std::size_t want = std::stoul(*length);
            while (pending.size() < want && stream.read_some(pending)) {
            }
            pending.erase(0, std::min(want, pending.size()));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        Exchange exchange(stream, request);
        find_handler(request.path())(exchange);
        const auto connection_header = request.header("connection");
        if (exchange.closing() ||
            (connection_header && equal_ignoring_case(*connection_header, "close"))) {
            if (stream.ssl() != nullptr)
                SSL_shutdown(stream.ssl());
            stream.shut_down();
            return;
        }
    }
}

} // namespace test_support::http
