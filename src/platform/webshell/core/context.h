// Everything the shell must know about an application, supplied by the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webshell/core/assets.h"
#include "platform/webshell/core/window_settings.h"
#include "platform/webshell/facilities/acl.h"

namespace webshell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    bool operator==(const SemVer&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (Semantic Versioning 2.0.0); nothing when the
// text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// A window icon: straight RGBA pixels, or an encoded PNG file that the backend decodes.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> png;
};

struct SecuritySettings {
    // The configured content-security policy; the page protocol adds to it per response.
    std::string csp;
    // When true the shell never adds nonces or hashes to the policy.
    bool forbid_csp_additions = false;
    bool freeze_prototype = false;
};

struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    // Adds the script API (the global `shell_api`) to every web view before its page runs.
    bool inject_script_api = true;
    std::optional<Icon> default_window_icon;
    std::unique_ptr<AssetProvider> assets;
    PermissionList permissions;
};

} // namespace webshell
