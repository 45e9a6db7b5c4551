// The HTTP client of one command run, with the program's own settings.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/http/carried_roots.h"
#include "platform/http/client.h"

namespace murven {

// "Murven-Launcher/<major>.<minor>" of the project's version.
std::string http_user_agent();
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds READ_TIMEOUT{30'000};

// Builds a client with the program's settings, the proxies of the environment as it is now
// and `root_certificates` (PEM) as the only roots it trusts: the carried ones, or for tests
// their own CA, so that a loopback HTTPS server can stand in for the update server. Fails
// with a builder error ("builder error").
platform::Expected<platform::http::Client, platform::http::Error>
http_client(std::string_view root_certificates = platform::http::carried_roots());

} // namespace murven
