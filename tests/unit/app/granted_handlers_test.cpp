// Every command the launcher grants its pages reaches a handler of the shell: the catalogue
// walked against the router the shell's core builds over a backend.
#include <gtest/gtest.h>

#include "app/permissions.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/core/shell.h"
#include "platform/webshell/facilities/catalogue.h"
#include "support/recording_answer.h"
#include "support/recording_backend.h"

namespace murven {
namespace {

TEST(GrantedCommands, EachReachesAHandlerOrTheTrayRefusal) {
    webshell::Context context;
    context.identifier = "org.example.test";
    context.permissions = permission_list();
    const webshell::PermissionList granted = context.permissions;
    auto backend = std::make_unique<test_support::RecordingBackend>();
    test_support::RecordingBackend& recording = *backend;
    auto shell = std::make_shared<webshell::Shell>(
        std::move(context), nullptr, "0123456789abcdef0123456789abcdef", std::move(backend));
    ASSERT_TRUE(shell->prepare());
    ASSERT_TRUE(shell->create_window_here(webshell::WindowSettings{}));
    const webshell::CallOrigin origin{"main", "main", true, "webshell://localhost/index.html"};

    std::size_t walked = 0;
    for (const webshell::Facility& facility : webshell::catalogue()) {
        for (const webshell::FacilityCommand& command : facility.commands) {
            const std::string name = std::string(facility.name) + ":" + std::string(command.name);
            if (!granted.contains(name))
                continue;
            SCOPED_TRACE(name);
            ++walked;
            auto answer = std::make_shared<test_support::RecordingAnswer>();
            {
                webshell::Call call = test_support::make_call(
                    name, platform::json::Value(platform::json::Object{}), answer);
                shell->router().deliver(call, origin);
            }
            recording.run_posted();
            ASSERT_EQ(answer->count(), 1);
            // The tray is granted by its default set, but this shell has no tray: its calls
            // get their own refusal, never "not found".
            if (facility.name == "tray")
                EXPECT_EQ(answer->first(),
                          "reject Command " + name + " not available: no tray facility");
            else
                EXPECT_NE(answer->first(), "reject " + webshell::not_found_text(name));
        }
    }
    EXPECT_EQ(walked, granted.size());
}

} // namespace
} // namespace murven
