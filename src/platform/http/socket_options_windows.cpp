#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/http/socket_options.h"

namespace platform::http::detail {

namespace {
// The Windows SDK's value; the mingw-w64 headers of Debian 12 do not name it yet.
#ifdef TCP_KEEPCNT
constexpr int keepalive_count_option = TCP_KEEPCNT;
#else
constexpr int keepalive_count_option = 16;
#endif
} // namespace

bool set_keepalive_probes(curl_socket_t socket, int probes) {
    // Windows 10 1703 and later take the probe count as a socket option; older systems
    // refuse it and keep their fixed count of 10.
    const DWORD count = static_cast<DWORD>(probes);
    return ::setsockopt(socket, IPPROTO_TCP, keepalive_count_option,
                        reinterpret_cast<const char*>(&count), sizeof count) == 0;
}

} // namespace platform::http::detail
