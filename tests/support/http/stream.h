// A connected socket, plain or TLS, with blocking reads and whole writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "support/http/socket.h"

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
    // The whole file; false when it cannot be read or the client went away.
    bool send_file(const std::filesystem::path& file);
    // Wakes a thread blocked on this stream (used when the server stops).
    void shut_down();

private:
    int m_fd;
    SSL* m_ssl;
};

} // namespace test_support::http
