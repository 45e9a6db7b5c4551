#include "update/http_client.h"

#include <utility>

#include "platform/base/version.h"
#include "platform/http/proxy.h"

namespace murven {

std::string http_user_agent() {
    return std::string("Murven-Launcher/") + platform::project_version_short;
}

platform::Expected<platform::http::Client, platform::http::Error>
http_client(std::string_view root_certificates) {
    platform::http::ClientSettings settings;
    settings.user_agent = http_user_agent();
    settings.connect_timeout = CONNECT_TIMEOUT;
    settings.read_timeout = READ_TIMEOUT;
    settings.root_certificates = std::string(root_certificates);
    settings.proxies = platform::http::proxies_from_environment();
    return platform::http::Client::create(std::move(settings));
}

} // namespace murven
