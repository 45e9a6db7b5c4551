#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/http/socket_options.h"

namespace platform::http::detail {

bool set_keepalive_probes(curl_socket_t socket, int probes) {
    return setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

} // namespace platform::http::detail
