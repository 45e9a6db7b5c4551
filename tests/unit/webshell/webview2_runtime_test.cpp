// What the Windows backend decides from the WebView2 loader's answer, before any window.
#include <gtest/gtest.h>

#include "platform/webshell/core/webview2_runtime.h"

namespace webshell {
namespace {

constexpr std::int32_t file_not_found = static_cast<std::int32_t>(0x80070002);

TEST(Webview2Runtime, WithoutARuntimeTheDialogComesFirstAndWindowCreationFails) {
    struct Case {
        const char* what;
        RuntimeProbe probe;
        std::string failure;
    };
    const Case cases[] = {
        {"the loader finds none",
         {file_not_found, std::nullopt},
         "Failed to setup app: the WebView2 runtime could not be found (HRESULT 0x80070002)"},
        {"a failure with a version",
         {file_not_found, "120.0"},
         "Failed to setup app: the WebView2 runtime could not be found (HRESULT 0x80070002)"},
        {"success without a version",
         {0, std::nullopt},
         "Failed to setup app: the WebView2 runtime could not be found"},
        {"success with an empty version",
         {0, ""},
         "Failed to setup app: the WebView2 runtime could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StartDecision decision = decide_start(c.probe);
        EXPECT_TRUE(decision.show_missing_runtime_dialog);
        EXPECT_EQ(decision.failure, c.failure);
    }
    EXPECT_EQ(missing_runtime_title, "Error");
}

TEST(Webview2Runtime, WithARuntimeTheWindowsAreCreated) {
    const StartDecision decision = decide_start({0, "120.0.2210.91"});
    EXPECT_FALSE(decision.show_missing_runtime_dialog);
    EXPECT_EQ(decision.failure, std::nullopt);
}

} // namespace
} // namespace webshell
