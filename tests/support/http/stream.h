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
    // Takes both: the TLS state goes before the socket it runs on.
    Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    int fd() const { return m_fd.get(); }
    SSL* ssl() const { return m_ssl.get(); }
    // Appends what arrives; false at the end of the stream or on an error.
    bool read_some(std::string& into);
    bool write_all(std::string_view bytes);
    // The whole file; false when it cannot be read or the client went away.
    bool send_file(const std::filesystem::path& file);
    // Wakes a thread blocked on this stream (used when the server stops).
    void shut_down();

private:
    Socket m_fd;
    platform::Handle<SSL, SSL_free> m_ssl;
};

} // namespace test_support::http
