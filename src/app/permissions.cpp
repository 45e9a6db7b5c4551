#include "app/permissions.h"

#include <array>
#include <string_view>

#include "launch/play.h"
#include "platform/os/fatal.h"
#include "platform/webshell/facilities/catalogue.h"

namespace murven {

namespace {

// The window's title bar is drawn by the launcher page, so it needs these three beyond the
// read-only default set.
constexpr std::array<std::string_view, 4> granted_permissions{
    "core:default",
    "window:allow-minimize",
    "window:allow-close",
    "window:allow-start-dragging",
};

} // namespace

webshell::PermissionList permission_list() {
    webshell::Grant grant;
    grant.context = webshell::Grant::Context::local;
    grant.windows = {std::string(main_label)};
    webshell::PermissionList list;
    for (const std::string_view permission : granted_permissions) {
        const auto commands = webshell::expand_permission(permission);
        if (!commands)
            platform::os::fatal_error("the shell's catalogue has no permission " +
                                      std::string(permission));
        for (const std::string& command : *commands) {
            auto& grants = list[command];
            if (grants.empty())
                grants.push_back(grant);
        }
    }
    return list;
}

} // namespace murven
