/*
 * Reads and writes for Stream, taking the OpenSSL path when the stream holds an SSL and the raw
 * socket otherwise. send_file uses the system's file sending on plain sockets and encrypted 1 MiB
 * pieces over TLS.
 */
#include "support/http/stream.h"

namespace test_support::http {

bool Stream::read_some(std::string& into) {
    // 64 KiB on the stack; each call appends at most this much, so callers loop until their data
    // is in.
    char buffer[64 * 1024];
    if (m_ssl != nullptr) {
        // SSL_read returns 0 or less on a close, a dropped connection or an error; all are treated
        // alike as the end.
        const int got = SSL_read(m_ssl.get(), buffer, sizeof buffer);
        if (got <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    const long got = net::receive_some(m_fd.get(), buffer, sizeof buffer);
    if (got <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool Stream::write_all(std::string_view bytes) {
    if (m_ssl == nullptr)
        return net::send_all(m_fd.get(), bytes.data(), bytes.size());
    while (!bytes.empty()) {
        // Advances past whatever each SSL_write accepted until nothing is left; a result of 0 or
        // less ends with false.
        const int wrote = SSL_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool Stream::send_file(const std::filesystem::path& file) {
    if (m_ssl == nullptr)
        return net::send_file(m_fd.get(), file);
    // TLS must encrypt in user space, so the file is read in pieces and each goes through
    // write_all.
    return net::send_in_pieces(file, [this](std::string_view piece) { return write_all(piece); });
}

void Stream::shut_down() {
    // Only the socket is shut down; the SSL stays in place, and a blocked SSL_read then fails.
    net::shut_down(m_fd.get());
}

} // namespace test_support::http
