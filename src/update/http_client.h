// The HTTP client of one command run, with the program's own settings.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/http/client.h"

namespace murven {

inline constexpr char http_user_agent[] = "Murven-Launcher/0.1";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds READ_TIMEOUT{30'000};

// Builds a client with the program's settings, the carried roots and the proxies of the
// environment as it is now. Fails with a builder error ("builder error").
platform::Expected<platform::http::Client, platform::http::Error> http_client();

// The same with other roots: tests pass their own CA so that a loopback HTTPS server can
// stand in for the update server.
platform::Expected<platform::http::Client, platform::http::Error>
http_client_with_roots(std::string_view root_certificates);

} // namespace murven
