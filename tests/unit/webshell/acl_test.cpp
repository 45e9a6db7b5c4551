#include <gtest/gtest.h>

#include "platform/webshell/facilities/acl.h"

namespace webshell {
namespace {

Grant local_main() {
    Grant grant;
    grant.windows = {"main"};
    return grant;
}

TEST(Acl, DecisionTable) {
    Grant remote;
    remote.context = Grant::Context::remote;
    remote.remote_urls = {"https://*.example.org/*"};
    remote.windows = {"main"};
    Grant by_webview;
    by_webview.webviews = {"panel-?"};
    Grant globbed;
    globbed.windows = {"tool*"};

    const PermissionList list{
        {"window:minimize", {local_main()}},
        {"window:close", {local_main()}},
        {"event:listen", {local_main(), remote}},
        {"webview:list_webviews", {by_webview}},
        {"app:name", {globbed}},
        {"tray:new", {local_main()}},
    };

    struct Row {
        const char* name;
        const char* window;
        const char* webview;
        const char* url;
        bool local;
        bool allowed;
    };
    const Row rows[] = {
        {"window:minimize", "main", "main", "webshell://localhost/", true, true},
        // The window pattern decides when the grant names no web view.
        {"window:minimize", "main", "other", "webshell://localhost/", true, true},
        {"window:minimize", "splash", "splash", "webshell://localhost/splash", true, false},
        {"window:minimize", "main", "main", "http://127.0.0.1/", false, false},
        {"window:maximize", "main", "main", "webshell://localhost/", true, false},
        {"window:Minimize", "main", "main", "webshell://localhost/", true, false},
        {"window:minimize ", "main", "main", "webshell://localhost/", true, false},
        {"event:listen", "main", "main", "https://a.example.org/x", false, true},
        {"event:listen", "main", "main", "https://example.com/x", false, false},
        // A remote grant never fits a page the shell served.
        {"event:listen", "splash", "splash", "https://a.example.org/x", true, false},
        {"webview:list_webviews", "anything", "panel-1", "", true, true},
        {"webview:list_webviews", "anything", "panel-12", "", true, false},
        {"app:name", "toolbox", "x", "", true, true},
        {"app:name", "tool", "x", "", true, true},
        {"app:name", "atool", "x", "", true, false},
        {"tray:new", "main", "main", "", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " from " + row.window + "/" + row.webview);
        const CallOrigin origin{row.window, row.webview, row.local, row.url};
        EXPECT_EQ(acl_allows(list, row.name, origin), row.allowed);
    }
}

TEST(Acl, EmptyListRefusesEverything) {
    EXPECT_FALSE(acl_allows({}, "window:minimize", {"main", "main", true, ""}));
}

TEST(Acl, RefusalText) {
    EXPECT_EQ(acl_refusal("window:maximize"), "Command window:maximize not allowed by ACL");
}

TEST(Acl, GlobMatching) {
    struct Row {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Row rows[] = {
        {"*", "", true},
        {"*", "main", true},
        {"main", "main", true},
        {"main", "mai", false},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"?ain", "main", true},
        {"?", "", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "", true},
        {"", "x", false},
        {"**", "abc", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.text);
        EXPECT_EQ(glob_matches(row.pattern, row.text), row.matches);
    }
    // Many stars against a long mismatch must not take exponential time.
    EXPECT_FALSE(glob_matches("*a*a*a*a*a*a*a*a*b", std::string(200, 'a')));
}

} // namespace
} // namespace webshell
