#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "app/permissions.h"
#include "main/startup.h"
#include "murven/settings.h"
#include "platform/base/version.h"
#include "support/descriptor.h"

namespace murven {
namespace {

class NoAssets final : public webshell::AssetProvider {
public:
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
        return {};
    }
    std::vector<webshell::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

TEST(ContentSecurityPolicy, HasItsFiveDirectivesInOrder) {
    const std::string update = settings::update_origin;
    const std::string site = settings::site_origin;
    EXPECT_EQ(
        content_security_policy(),
        "default-src 'self' ipc: http://ipc.webshell.localhost; img-src 'self' data: asset: " +
            update + " " + site +
            "; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src ipc: "
            "http://ipc.webshell.localhost");
}

TEST(MainWindowSettings, DifferFromTheDefaultsInTitleSizeCentringThreeSwitchesAndFirstColour) {
    webshell::WindowSettings expected;
    expected.title = "Murven";
    expected.width = 1080.0;
    expected.height = 640.0;
    expected.centered = true;
    expected.resizable = false;
    expected.maximizable = false;
    expected.decorations = false;
    // The launcher page's background, so that the window never flashes light before it.
    expected.background_color = webshell::Rgb{0x0a, 0x09, 0x09};
    const webshell::WindowSettings main = main_window_settings();
    EXPECT_EQ(main, expected);
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_TRUE(main.shadow);
    EXPECT_TRUE(main.minimizable);
    EXPECT_TRUE(main.closable);
    EXPECT_FALSE(main.transparent);
}

void expect_launcher_context(const AppContext& context) {
    EXPECT_EQ(context.product_name, "Murven");
    EXPECT_EQ(context.version, product_version);
    EXPECT_EQ(context.identifier, settings::app_identifier);
    EXPECT_EQ(context.package.name, "Murven");
    EXPECT_EQ(context.package.version,
              (webshell::SemVer{platform::project_version_major, platform::project_version_minor,
                                platform::project_version_patch, "", ""}));
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, "Launcher do Murven");
    EXPECT_EQ(context.package.package_name, "murven-launcher");
    ASSERT_EQ(context.windows.size(), 1U);
    EXPECT_EQ(context.windows[0], main_window_settings());
    EXPECT_EQ(context.security.csp, content_security_policy());
    EXPECT_FALSE(context.security.forbid_csp_additions);
    EXPECT_FALSE(context.security.freeze_prototype);
    EXPECT_TRUE(context.inject_script_api);
    EXPECT_EQ(context.permissions, permission_list());
    // The window icon is the embedded icons/icon.png when the build found one.
    if (embedded_icon_png()) {
        ASSERT_TRUE(context.default_window_icon);
        EXPECT_GT(context.default_window_icon->width, 0U);
        EXPECT_EQ(context.default_window_icon->png, *embedded_icon_png());
    } else {
        EXPECT_FALSE(context.default_window_icon);
    }
}

TEST(BuildContext, FillsTheLauncherIdentityAndTakesTheAssets) {
    auto assets = std::make_unique<NoAssets>();
    const webshell::AssetProvider* given = assets.get();
    const AppContext context = build_context(std::move(assets));
    expect_launcher_context(context);
    EXPECT_EQ(context.assets.get(), given);
}

TEST(BuildContext, RunsOnTheConfigurationThread) {
    auto assets = std::make_unique<NoAssets>();
    const webshell::AssetProvider* given = assets.get();
    auto context = build_context_on_config_thread(std::move(assets));
    ASSERT_TRUE(context) << context.error();
    expect_launcher_context(*context);
    EXPECT_EQ(context->assets.get(), given);
}

TEST(BuildContext, ThreadCreationFailureGivesCodeKindAndMessage) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {EAGAIN, "unable to create thread with 8MiB stack: Resource temporarily unavailable (os "
                 "error 11, kind: resource temporarily exhausted)"},
        {EINVAL, "unable to create thread with 8MiB stack: Invalid argument (os error 22, kind: "
                 "invalid input)"},
        {EPERM, "unable to create thread with 8MiB stack: Operation not permitted (os error 1, "
                "kind: permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(thread_creation_failure(platform::os::error_from_code(c.code)), c.text);
    }
}

// Writes to a pipe whose reading end is closed, then exits 0 when the write failed with EPIPE.
[[noreturn]] void write_to_closed_pipe() {
    auto pipe = test_support::open_pipe();
    if (!pipe)
        std::_Exit(2);
    pipe->read_end.reset();
    const bool failed = ::write(pipe->write_end.get(), "x", 1) < 0 && errno == EPIPE;
    std::_Exit(failed ? 0 : 1);
}

TEST(BrokenPipe, EndsAProcessUnlessStartUpIgnoresIt) {
    EXPECT_EXIT(write_to_closed_pipe(), ::testing::KilledBySignal(SIGPIPE), "");
    EXPECT_EXIT(
        {
            ignore_broken_pipe();
            write_to_closed_pipe();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace murven
