#include "platform/webshell/facilities/acl.h"

namespace webshell {
namespace {

// Glob match where '*' stands for any run of bytes (also none) and '?' for one byte.
// Iterative with one back-tracking point, so a pattern cannot make the match explode.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
    for (const std::string& pattern : patterns) {
        if (glob_match(pattern, text))
            return true;
    }
    return false;
}

bool context_fits(const Grant& grant, const CallOrigin& origin) {
    switch (grant.context) {
    case Grant::Context::local:
        return origin.local_page;
    case Grant::Context::remote:
        return !origin.local_page && any_matches(grant.remote_urls, origin.page_url);
    }
    return false;
}

} // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
    return glob_match(pattern, text);
}

bool acl_allows(const PermissionList& list, std::string_view full_name, const CallOrigin& origin) {
    const auto found = list.find(full_name);
    if (found == list.end())
        return false;
    for (const Grant& grant : found->second) {
        if (!context_fits(grant, origin))
            continue;
        // A web-view pattern decides first; the window's label is the fallback, so a web
        // view of any label inside a granted window is allowed.
        if (any_matches(grant.webviews, origin.webview_label) ||
            any_matches(grant.windows, origin.window_label))
            return true;
    }
    return false;
}

std::string acl_refusal(std::string_view full_name) {
    std::string text = "Command ";
    text += full_name;
    text += " not allowed by ACL";
    return text;
}

} // namespace webshell
