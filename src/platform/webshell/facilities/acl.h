// Permission lists: which facility commands a page may call.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct Grant {
    // Local grants fit pages served by the shell's own page protocol; remote grants fit
    // pages whose address matches one of `remote_urls` (glob patterns).
    enum class Context { local, remote };
    Context context = Context::local;
    std::vector<std::string> remote_urls;
    // Glob patterns matched against the calling window's and web view's labels.
    std::vector<std::string> windows;
    std::vector<std::string> webviews;

    bool operator==(const Grant&) const = default;
};

// Full command name ("window:minimize") -> its grants.
using PermissionList = std::map<std::string, std::vector<Grant>, std::less<>>;

// Where a facility call comes from.
struct CallOrigin {
    std::string_view window_label;
    std::string_view webview_label;
    // True when the page was served by the shell's page protocol.
    bool local_page = false;
    // The page's address (used for remote grants).
    std::string_view page_url;
};

// Whether `list` allows the call of `full_name` from `origin`.
bool acl_allows(const PermissionList& list, std::string_view full_name, const CallOrigin& origin);

// Glob match of a label or address: '*' is any run of bytes (none included), '?' one byte.
bool glob_matches(std::string_view pattern, std::string_view text);

// The refusal text: "Command " + full_name + " not allowed by ACL".
std::string acl_refusal(std::string_view full_name);

} // namespace webshell
