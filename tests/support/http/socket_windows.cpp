/*
 * Windows spellings of the same socket calls, on Winsock. Socket handles travel as int and are
 * turned back into SOCKET at each call through handle and number, with INVALID_SOCKET mapped to
 * -1. Winsock is started once, lazily, on each path that creates a socket, and new sockets are
 * made non-inheritable. Sizes are capped per call because Winsock counts bytes in int, and files
 * go out through send_in_pieces.
 */
#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/http/socket.h"

namespace test_support::http {

namespace {

// Winsock wants one WSAStartup before its first use in the process.
void start_winsock() {
    // A function-local static is initialised exactly once even with concurrent first callers, so
    // WSAStartup runs a single time per process.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET handle(int socket) {
    return static_cast<SOCKET>(socket);
}

int number(SOCKET socket) {
    return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

// Sockets made with WSA_FLAG_NO_HANDLE_INHERIT are not handed on to child processes.
SOCKET new_socket(int family, int type, int protocol) {
    start_winsock();
    // WSA_FLAG_OVERLAPPED gives the same kind of socket that plain socket() makes; the second flag
    // keeps it out of child processes.
    return ::WSASocketW(family, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

} // namespace

int connect_to(const std::string& host, int port) {
    start_winsock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    const platform::Handle<addrinfo, freeaddrinfo> owned(found);
    Socket fd;
    for (addrinfo* entry = found; entry != nullptr && !fd; entry = entry->ai_next) {
        // No close-on-exec flag is added to the type here; non-inheritance comes from new_socket's
        // flag.
        fd.reset(number(new_socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol)));
        if (fd &&
            ::connect(handle(fd.get()), entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0)
            fd.reset();
    }
    if (fd) {
        const BOOL on = TRUE;
        setsockopt(handle(fd.get()), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
    }
    return fd.take();
}

int listen_on_loopback(std::uint16_t& port) {
    Socket owned(number(new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!owned)
        return -1;
    const SOCKET fd = handle(owned.get());
    // Not SO_REUSEADDR: on Windows it would let another socket take the same port.
    const BOOL on = TRUE;
    // Exclusive use means no other socket can bind this port while the listener holds it.
    setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0)
        return -1;
    // Winsock's getsockname takes an int length, not socklen_t.
    int length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return owned.take();
}

namespace net {

int accept_connection(int listener) {
    // An accepted socket takes its listener's attributes, no inheritance included.
    return number(::accept(handle(listener), nullptr, nullptr));
}

bool wake_accept(int listener) {
    // Winsock ignores shutdown on a listening socket; only closing it ends a blocked accept.
    ::closesocket(handle(listener));
    // The listener is already closed when this returns true, so its owner must not close the
    // number again.
    return true;
}

void close_socket(int socket) {
    ::closesocket(handle(socket));
}

void reset_connection(int socket) {
    // Linger on with a zero timeout turns closesocket into an abortive close that sends RST.
    const linger reset{1, 0};
    ::setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
    ::closesocket(handle(socket));
}

void shut_down(int socket) {
    ::shutdown(handle(socket), SD_BOTH);
}

long send_some(int socket, const char* data, std::size_t size) {
    // Capping at 1 << 30 keeps the count within int; a 3 GiB buffer goes out as at most 1 GiB per
    // call, and send_all loops over the rest.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    // Flags stay 0: there is no SIGPIPE to suppress on Winsock.
    return ::send(handle(socket), data, chunk, 0);
}

long receive_some(int socket, char* data, std::size_t size) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    return ::recv(handle(socket), data, chunk, 0);
}

int wait_readable(int a, int b) {
    // Only normal data is requested; hangups and errors come back in revents regardless, so the
    // check below includes them.
    WSAPOLLFD fds[2] = {{handle(a), POLLRDNORM, 0}, {handle(b), POLLRDNORM, 0}};
    while (true) {
        const int ready = ::WSAPoll(fds, 2, -1);
        // With an infinite timeout WSAPoll does not return 0, so any result of 0 or less is
        // reported as -1.
        if (ready <= 0)
            return -1;
        for (int side = 0; side < 2; ++side)
            if (fds[side].revents & (POLLRDNORM | POLLHUP | POLLERR))
                return side;
    }
}

bool send_file(int socket, const std::filesystem::path& file) {
    // Each 1 MiB piece is written whole with send_all, so a short send partway through a piece
    // resumes where it stopped.
    return send_in_pieces(file, [socket](std::string_view piece) {
        return send_all(socket, piece.data(), piece.size());
    });
}

void block_broken_pipe_in_this_thread() {
    // Winsock reports a write to a closed connection as an error; there is no signal.
}

} // namespace net
} // namespace test_support::http
