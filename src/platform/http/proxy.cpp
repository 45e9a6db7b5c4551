#include "platform/http/proxy.h"

#include <array>

#include <curl/curl.h>

#include "platform/http/curl_handles.h"

namespace platform::http {

namespace {

std::string setting(const EnvLookupFunction& lookup, std::string_view upper,
                    std::string_view lower) {
    for (const std::string_view name : {upper, lower}) {
        os::EnvLookup found = lookup(name);
        if (found.state == os::EnvState::present)
            return std::move(found.value);
    }
    return {};
}

std::string part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr)
        return {};
    const detail::CurlText owned(raw);
    return raw;
}

} // namespace

ProxySettings proxies_from(const EnvLookupFunction& lookup) {
    ProxySettings settings;
    if (lookup("REQUEST_METHOD").state != os::EnvState::absent) {
        // A CGI-style parent may set HTTP_PROXY from a request header, so it is never
        // trusted there; nothing else is either, to keep the rule simple.
        settings.disabled = true;
        return settings;
    }
    settings.all = setting(lookup, "ALL_PROXY", "all_proxy");
    settings.http = setting(lookup, "HTTP_PROXY", "http_proxy");
    settings.https = setting(lookup, "HTTPS_PROXY", "https_proxy");
    settings.no_proxy = setting(lookup, "NO_PROXY", "no_proxy");
    return settings;
}

ProxySettings proxies_from_environment() {
    return proxies_from([](std::string_view name) { return os::lookup_env(name); });
}

std::string usable_proxy(std::string_view text) {
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos)
        return {};
    const detail::CurlUrl url(curl_url());
    if (!url)
        return {};
    // A bare "host:port" is an HTTP proxy (curl's own default scheme would be https).
    const std::string full = text.find("://") == std::string_view::npos
                                 ? "http://" + std::string(text)
                                 : std::string(text);
    if (curl_url_set(url.get(), CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    static constexpr std::array<std::string_view, 6> schemes{"http",    "https",  "socks4",
                                                             "socks4a", "socks5", "socks5h"};
    bool known = false;
    for (const std::string_view candidate : schemes)
        known = known || scheme == candidate;
    if (!known || part(url.get(), CURLUPART_HOST).empty())
        return {};
    return part(url.get(), CURLUPART_URL);
}

std::string proxy_for(const ProxySettings& settings, std::string_view scheme) {
    if (settings.disabled)
        return {};
    std::string own = usable_proxy(scheme == "https" ? settings.https : settings.http);
    if (!own.empty())
        return own;
    return usable_proxy(settings.all);
}

} // namespace platform::http
