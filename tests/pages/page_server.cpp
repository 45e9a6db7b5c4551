// Serves the program's embedded pages to a browser over plain HTTP on loopback, through
// the same page protocol and policy as the web view, so that page tests meet the real
// content-security policy and the real asset table.
//
// Prints "listening http://127.0.0.1:<port>" once it accepts connections, and exits when
// its standard input reaches end of file (so that it never outlives the test that
// started it).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "platform/webshell/core/context.h"
#include "platform/webshell/core/page_protocol.h"
#include "support/descriptor.h"

namespace {

using Fd = test_support::Descriptor;

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to the end of the request head; nothing when the peer goes away first or the
// head is unreasonably large.
std::optional<std::string> read_head(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > std::size_t{64} * 1024)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

std::string_view reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Status";
    }
}

void send_simple(int fd, int status) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status)) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    write_all(fd, text);
}

class Server {
public:
    Server() : m_assets(murven::embedded_assets()), m_random(std::random_device{}()) {
        m_security.csp = murven::content_security_policy();
    }

    void serve(Fd connection) {
        const auto head = read_head(connection.get());
        if (!head)
            return;
        const std::string_view line = std::string_view(*head).substr(0, head->find("\r\n"));
        const auto first_space = line.find(' ');
        const auto second_space = line.find(' ', first_space + 1);
        if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
            send_simple(connection.get(), 400);
            return;
        }
        const std::string_view method = line.substr(0, first_space);
        std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
        if (method != "GET" && method != "HEAD") {
            send_simple(connection.get(), 405);
            return;
        }
        // The page protocol wants the path alone; the query only matters to the page.
        target = target.substr(0, target.find_first_of("?#"));

        const auto response = webshell::answer_page_request(*m_assets, m_security, target,
                                                            [this] { return next_nonce(); });

        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                            std::string(reason_of(response.status)) + "\r\n";
        reply += "Content-Type: " + response.media_type + "\r\n";
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        reply += "Cache-Control: no-store\r\nConnection: close\r\n";
        if (response.content_security_policy)
            reply += "Content-Security-Policy: " + *response.content_security_policy + "\r\n";
        reply += "\r\n";
        if (method == "GET")
            reply.append(response.body.begin(), response.body.end());
        write_all(connection.get(), reply);
    }

private:
    std::uint64_t next_nonce() {
        std::lock_guard lock(m_random_mutex);
        return m_random();
    }

    std::unique_ptr<webshell::AssetProvider> m_assets;
    webshell::SecuritySettings m_security;
    std::mutex m_random_mutex;
    std::mt19937_64 m_random;
};

} // namespace

int main() {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        std::perror("socket");
        return 1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        std::perror("bind/listen");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

    Server server;
    std::printf("listening http://127.0.0.1:%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    // End of standard input means the test is done with us: wake the accept loop.
    std::thread([fd = listener.get()] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        ::shutdown(fd, SHUT_RDWR);
    }).detach();

    for (;;) {
        const int connection = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        // A browser opens spare connections that may never carry a request, so each one
        // gets a thread of its own rather than holding up the others.
        std::thread([&server, connection] { server.serve(Fd(connection)); }).detach();
    }
    // Connection threads may still be using the server; leave without running destructors.
    std::fflush(stdout);
    std::_Exit(0);
}
