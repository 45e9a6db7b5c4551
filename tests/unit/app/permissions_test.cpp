#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/permissions.h"
#include "platform/webshell/facilities/acl.h"
#include "platform/webshell/facilities/catalogue.h"

namespace murven {
namespace {

TEST(PermissionList, GrantsTheDefaultSetsAndThreeWindowOperationsToMainOnly) {
    const webshell::PermissionList list = permission_list();

    // Every facility's default set from the catalogue, plus the three window operations the
    // launcher's own title bar needs.
    std::set<std::string> expected_names{"window:minimize", "window:close",
                                         "window:start_dragging"};
    for (const webshell::Facility& facility : webshell::catalogue()) {
        for (const webshell::FacilityCommand& command : facility.commands) {
            if (command.in_default_set)
                expected_names.insert(std::string(facility.name) + ":" + std::string(command.name));
        }
    }
    std::set<std::string> granted_names;
    webshell::Grant expected;
    expected.context = webshell::Grant::Context::local;
    expected.windows = {"main"};
    for (const auto& [name, grants] : list) {
        SCOPED_TRACE(name);
        EXPECT_EQ(grants, std::vector<webshell::Grant>{expected});
        granted_names.insert(name);
    }
    EXPECT_EQ(granted_names, expected_names);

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
