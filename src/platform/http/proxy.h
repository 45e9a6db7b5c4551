// Which proxy a request goes through, decided by the program from the environment once,
// when a client is built; curl's own reading of the environment is never used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace platform::http {

struct ProxySettings {
    // REQUEST_METHOD was present: every request goes direct, whatever the rest says.
    bool disabled = false;
    std::string all;   // ALL_PROXY
    std::string http;  // HTTP_PROXY, for http:// addresses
    std::string https; // HTTPS_PROXY, for https:// addresses (through a CONNECT tunnel)
    // NO_PROXY: comma-separated hosts that are always reached directly.
    std::string no_proxy;
};

using EnvLookupFunction = std::function<os::EnvLookup(std::string_view)>;

// Each setting takes the upper-case variable when it is present and valid Unicode, even
// when empty; else the lower-case one on the same terms; else empty.
ProxySettings proxies_from(const EnvLookupFunction& lookup);
ProxySettings proxies_from_environment();

// The proxy address in a form curl takes without guessing ("http://host:port"), or empty
// when `text` is not a usable proxy address.
std::string usable_proxy(std::string_view text);

// The proxy for an address with `scheme` ("http" or "https"): its own setting when that is
// usable, else ALL_PROXY when usable, else empty (direct).
std::string proxy_for(const ProxySettings& settings, std::string_view scheme);

} // namespace platform::http
