// What the Windows backend decides from the WebView2 loader's answer, before any window.
#include <gtest/gtest.h>

#include "platform/webshell/webview2_runtime.h"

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
        for (const WebViewBackend backend : {WebViewBackend::present, WebViewBackend::absent}) {
            const StartDecision decision = decide_start(c.probe, backend);
            EXPECT_TRUE(decision.show_missing_runtime_dialog);
            EXPECT_EQ(decision.failure, c.failure);
        }
    }
    EXPECT_EQ(missing_runtime_title, "Error");
}

TEST(Webview2Runtime, WithARuntimeOnlyABuildWithoutWebViewsStops) {
    const RuntimeProbe installed{0, "120.0.2210.91"};
    const StartDecision with_views = decide_start(installed, WebViewBackend::present);
    EXPECT_FALSE(with_views.show_missing_runtime_dialog);
    EXPECT_EQ(with_views.failure, std::nullopt);
    const StartDecision without = decide_start(installed, WebViewBackend::absent);
    EXPECT_FALSE(without.show_missing_runtime_dialog);
    EXPECT_EQ(without.failure, "Failed to setup app: web view not available in this build");
}

} // namespace
} // namespace webshell
