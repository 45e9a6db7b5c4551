#include <map>

#include <gtest/gtest.h>

#include "platform/webshell/acl.h"
#include "shell/permissions.h"

namespace murven {
namespace {

TEST(PermissionList, GrantsTheDefaultSetsAndThreeWindowOperationsToMainOnly) {
    const webshell::PermissionList list = permission_list();
    EXPECT_EQ(list.size(), 95U);

    webshell::Grant expected;
    expected.context = webshell::Grant::Context::local;
    expected.windows = {"main"};
    std::map<std::string, int> per_facility;
    for (const auto& [name, grants] : list) {
        SCOPED_TRACE(name);
        EXPECT_EQ(grants, std::vector<webshell::Grant>{expected});
        ++per_facility[name.substr(0, name.find(':'))];
    }
    const std::map<std::string, int> counts{
        {"window", 31}, {"menu", 22}, {"tray", 12},   {"app", 8},       {"path", 8},
        {"image", 5},   {"event", 4}, {"webview", 4}, {"resources", 1},
    };
    EXPECT_EQ(per_facility, counts);

    for (const char* granted :
         {"window:minimize", "window:close", "window:start_dragging",
          "window:internal_toggle_maximize", "window:inner_size", "event:listen", "event:emit_to",
          "app:version", "tray:new", "resources:close", "webview:internal_toggle_devtools"}) {
        EXPECT_TRUE(list.contains(granted)) << granted;
    }
    for (const char* left_out :
         {"window:maximize", "window:hide", "window:set_title", "window:set_size", "window:create",
          "app:exit", "app:hide", "webview:create_webview_window", "webview:set_zoom"}) {
        EXPECT_FALSE(list.contains(left_out)) << left_out;
    }
}

TEST(PermissionList, DecidesFacilityCallsByWindowAndPageKind) {
    const webshell::PermissionList list = permission_list();
    struct Case {
        const char* command;
        const char* window;
        const char* webview;
        bool local_page;
        bool allowed;
    };
    const Case cases[] = {
        {"window:minimize", "main", "main", true, true},
        {"window:close", "main", "main", true, true},
        {"window:start_dragging", "main", "main", true, true},
        {"event:listen", "main", "main", true, true},
        {"window:maximize", "main", "main", true, false},
        {"window:hide", "main", "main", true, false},
        {"window:set_title", "main", "main", true, false},
        {"window:set_size", "main", "main", true, false},
        {"webview:create_webview_window", "main", "main", true, false},
        {"window:create", "main", "main", true, false},
        // The window's pattern decides when a grant names no web view.
        {"window:minimize", "main", "other", true, true},
        // The splash window gets nothing, listening included.
        {"event:listen", "splash", "splash", true, false},
        {"window:start_dragging", "splash", "splash", true, false},
        {"window:is_visible", "splash", "splash", true, false},
        // A page the shell did not serve gets nothing, even in main.
        {"event:listen", "main", "main", false, false},
        {"window:minimize", "main", "main", false, false},
        // Granted by the list; the shell then refuses it for want of a tray facility.
        {"tray:new", "main", "main", true, true},
        {"no:such_command", "main", "main", true, false},
        {"window:minimize", "Main", "Main", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.window + "/" + c.webview +
                     (c.local_page ? " (local)" : " (remote)"));
        webshell::CallOrigin origin;
        origin.window_label = c.window;
        origin.webview_label = c.webview;
        origin.local_page = c.local_page;
        origin.page_url = c.local_page ? "webshell://localhost/index.html" : "https://example.org/";
        EXPECT_EQ(webshell::acl_allows(list, c.command, origin), c.allowed);
    }
    EXPECT_EQ(webshell::acl_refusal("window:maximize"),
              "Command window:maximize not allowed by ACL");
}

} // namespace
} // namespace murven
