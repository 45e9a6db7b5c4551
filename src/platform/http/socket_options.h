// Socket settings that curl has no option for on every version we build with.
#pragma once

#include <curl/curl.h>

namespace platform::http::detail {

// Sets the number of unanswered keep-alive probes after which the connection is dropped.
// Returns false when the system refuses.
bool set_keepalive_probes(curl_socket_t socket, int probes);

} // namespace platform::http::detail
