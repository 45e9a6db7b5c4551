// The socket helpers that read the same on every system.
#include "support/http/socket.h"

#include <fstream>
#include <vector>

namespace test_support::http::net {

bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const long wrote = send_some(socket, data, size);
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool send_in_pieces(const std::filesystem::path& file,
                    const std::function<bool(std::string_view)>& send) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(std::size_t{1024} * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && !send(std::string_view(buffer.data(), got)))
            return false;
    }
    return in.eof();
}

} // namespace test_support::http::net
