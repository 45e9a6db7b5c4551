// A router with the resource-holding facilities (images, menus, resources:close) granted to
// window "main", and a way to call them with arguments written as JSON text.
#pragma once

#include <gtest/gtest.h>

#include "platform/webshell/facilities/catalogue.h"
#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/images.h"
#include "platform/webshell/facilities/menus.h"
#include "support/recording_answer.h"

namespace webshell::testing {

class FacilityHarness : public ::testing::Test {
protected:
    FacilityHarness() : router(permissions, nullptr) {
        for (const char* permission : {"image:default", "menu:default", "resources:default"}) {
            const auto names = expand_permission(permission);
            for (const std::string& name : names.value()) {
                Grant grant;
                grant.windows = {"main"};
                permissions[name] = {grant};
            }
        }
        context.identifier = "org.example.test";
        PortableFacilities portable{&context, &events, nullptr, &resources};
        add_portable_facilities(router, portable);
    }

    // "resolve <json>" or "reject <text>"; "answered N" when a call was not answered
    // exactly once.
    std::string run(const std::string& name, const std::string& args_json = "{}",
                    const std::string& webview = "main") {
        auto args = platform::json::parse(args_json);
        EXPECT_TRUE(args.has_value()) << args_json;
        return deliver(name, args ? std::move(*args) : platform::json::Value(), webview);
    }

    std::string run_bytes(const std::string& name, std::vector<std::uint8_t> bytes) {
        return deliver(name, Call::RawBytes{std::move(bytes)}, "main");
    }

    // The answer of a call that must succeed, without its "resolve ".
    std::string value(const std::string& name, const std::string& args_json = "{}",
                      const std::string& webview = "main") {
        const std::string answer = run(name, args_json, webview);
        EXPECT_EQ(answer.rfind("resolve ", 0), 0u) << name << " " << args_json << ": " << answer;
        return answer.rfind("resolve ", 0) == 0 ? answer.substr(8) : "";
    }

    Context context;
    EventHub events;
    ResourceTable resources;
    PermissionList permissions;
    Router router;

private:
    std::string deliver(const std::string& name,
                        std::variant<platform::json::Value, Call::RawBytes> args,
                        const std::string& webview) {
        auto answer = std::make_shared<test_support::RecordingAnswer>();
        {
            // Web views of any label inside window "main" are granted.
            Call call = test_support::make_call(name, std::move(args), answer, "main", webview);
            router.deliver(call, {"main", webview, true, "webshell://localhost/"});
        }
        const auto answers = answer->answers();
        return answers.size() == 1 ? answers[0] : "answered " + std::to_string(answers.size());
    }
};

} // namespace webshell::testing
