// A connected socket, plain or TLS, with blocking reads and whole writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace test_support::http {

class Stream {
public:
    Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();

    int fd() const { return m_fd; }
    SSL* ssl() const { return m_ssl; }
    // Appends what arrives; false at the end of the stream or on an error.
    bool read_some(std::string& into);
    bool write_all(std::string_view bytes);
    bool send_file(int file, std::size_t size);
    // Wakes a thread blocked on this stream (used when the server stops).
    void shut_down();

private:
    int m_fd;
    SSL* m_ssl;
};

// A TCP connection to 127.0.0.1 (or `host`) and `port`; -1 when it fails.
int connect_to(const std::string& host, int port);
// A listening socket on 127.0.0.1 with a free port.
int listen_on_loopback(std::uint16_t& port);

} // namespace test_support::http
