#include "support/http/stream.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support::http {

Stream::~Stream() {
    if (m_ssl != nullptr)
        SSL_free(m_ssl);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Stream::read_some(std::string& into) {
    char buffer[64 * 1024];
    if (m_ssl != nullptr) {
        const int got = SSL_read(m_ssl, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    while (true) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

bool Stream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_ssl != nullptr) {
            const int wrote = SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
            if (wrote <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        const ssize_t wrote = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool Stream::send_file(int file, std::size_t size) {
    if (m_ssl == nullptr) {
        off_t offset = 0;
        while (static_cast<std::size_t>(offset) < size) {
            const ssize_t sent = ::sendfile(m_fd, file, &offset, size - offset);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
        }
        return true;
    }
    std::vector<char> buffer(1024 * 1024);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t got = ::read(file, buffer.data(), std::min(left, buffer.size()));
        if (got <= 0)
            return false;
        if (!write_all(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

void Stream::shut_down() {
    ::shutdown(m_fd, SHUT_RDWR);
}

int connect_to(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace test_support::http
