/*
 * Linux spellings of the socket calls declared in socket.h, on POSIX sockets and descriptors. Each
 * socket made here is created with SOCK_CLOEXEC or accepted with it, so child processes a test
 * starts never hold a connection open. Sends, receives, poll and sendfile are retried when a
 * signal interrupts them. Sends use MSG_NOSIGNAL, so a vanished peer yields an error instead of
 * SIGPIPE.
 */
#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/descriptor_linux.h"
#include "support/http/socket.h"

namespace test_support::http {

int connect_to(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    const platform::Handle<addrinfo, freeaddrinfo> owned(found);
    Socket fd;
    // Tries each resolved address in turn and stops at the first that connects; a failed connect
    // drops that socket, so the next entry starts fresh.
    for (addrinfo* entry = found; entry != nullptr && !fd; entry = entry->ai_next) {
        fd.reset(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (fd && ::connect(fd.get(), entry->ai_addr, entry->ai_addrlen) != 0)
            fd.reset();
    }
    if (fd) {
        const int on = 1;
        // Nagle off, so small writes such as a request head go out at once instead of waiting for
        // an earlier segment's acknowledgement.
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Hands the descriptor to the caller; when no entry connected the Socket is empty and this
    // yields -1.
    return fd.take();
}

int listen_on_loopback(std::uint16_t& port) {
    Socket fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one; getsockname below reads back which one it
    // chose.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 128) != 0)
        return -1;
    socklen_t length = sizeof address;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd.take();
}

namespace net {

int accept_connection(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool wake_accept(int listener) {
    // Shutting the listener down makes a blocked accept fail at once; the descriptor stays
    // valid, so no other thread can be handed its number until the acceptor has ended.
    ::shutdown(listener, SHUT_RDWR);
    return false;
}

void close_socket(int socket) {
    ::close(socket);
}

void reset_connection(int socket) {
    // Linger on with a zero timeout makes close drop unsent data and send RST instead of FIN.
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(socket);
}

void shut_down(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

long send_some(int socket, const char* data, std::size_t size) {
    while (true) {
        const ssize_t wrote = ::send(socket, data, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        return static_cast<long>(wrote);
    }
}

long receive_some(int socket, char* data, std::size_t size) {
    while (true) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

int wait_readable(int a, int b) {
    // Only POLLIN is requested, but poll reports hangups and errors in revents regardless, which
    // is why the check below includes them.
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (true) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // With an infinite timeout poll never returns 0, so this catches real failures only.
        if (ready <= 0)
            return -1;
        // When both are ready at once, `a` wins because it is checked first.
        for (int side = 0; side < 2; ++side)
            if (fds[side].revents & (POLLIN | POLLHUP | POLLERR))
                return side;
    }
}

bool send_file(int socket, const std::filesystem::path& file) {
    const platform::os::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd.get(), &info) == 0;
    off_t offset = 0;
    // sendfile advances `offset` itself and may send less than asked, hence the loop. A return of
    // 0 (the file shrank) or an error ends with false; an empty file skips the loop and succeeds.
    while (ok && offset < info.st_size) {
        const ssize_t sent =
            ::sendfile(socket, fd.get(), &offset, static_cast<std::size_t>(info.st_size - offset));
        if (sent < 0 && errno == EINTR)
            continue;
        ok = sent > 0;
    }
    return ok;
}

void block_broken_pipe_in_this_thread() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // pthread_sigmask changes only the calling thread's mask, so other threads and the
    // process-wide handler are untouched.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

} // namespace net
} // namespace test_support::http
