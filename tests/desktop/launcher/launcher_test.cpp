// Starts the real launcher on a virtual screen and looks at its window from outside, the
// way a user's window manager sees it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int screen_width = 1600;
constexpr int screen_height = 1000;

// A started program that is ended (SIGTERM, then reaped) when its owner goes. It sees only
// `env`; its input is /dev/null and its output goes to `log`.
test_support::ChildProcess start(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, const fs::path& log) {
    test_support::ChildOptions options;
    options.env = env;
    options.only_given_environment = true;
    options.output_file = log;
    options.with_errors = true;
    options.grace = 5s;
    return test_support::ChildProcess(argv, options);
}

// Runs a tool to its end and returns what it printed, or nothing when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& display) {
    test_support::ChildOptions options;
    options.env = {"DISPLAY=" + display, "PATH=/usr/local/bin:/usr/bin:/bin"};
    options.only_given_environment = true;
    // ImageMagick's -fx works pixel by pixel and takes its time on a busy machine.
    return test_support::run_to_end(argv, options, 3min);
}

// The number at the start of what a tool printed (ImageMagick's %k or %[fx:...]); nothing
// when the tool failed or printed no number.
std::optional<double> number_in(const std::optional<std::string>& printed) {
    std::istringstream in(printed ? *printed : std::string());
    double number = 0;
    if (!(in >> number))
        return std::nullopt;
    return number;
}

std::optional<int> number_after(const std::string& text, const std::string& label) {
    const std::regex pattern(label + R"(\s*(-?\d+))");
    std::smatch match;
    if (!std::regex_search(text, match, pattern))
        return std::nullopt;
    return std::stoi(match[1]);
}

// Xvfb on a display nobody uses, with openbox managing it, for each test.
class VirtualDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(MURVEN_ARTIFACT_DIR) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
        test_support::XSession::Options screen;
        screen.width = screen_width;
        screen.height = screen_height;
        screen.first_display = 100;
        screen.log_dir = m_dir;
        m_session.emplace(screen);
        ASSERT_TRUE(m_session->ready()) << "no free display for Xvfb";
        m_display = m_session->display();
    }

    // The page starts an update as it opens: it works on a folder of the test's own, and a
    // proxy that refuses every connection keeps it off the network.
    std::vector<std::string> base_env() const {
        return {"DISPLAY=" + m_display,
                "HOME=" + (m_dir / "home").string(),
                "XDG_DATA_HOME=" + (m_dir / "home" / "data").string(),
                "XDG_RUNTIME_DIR=" + (m_dir / "runtime").string(),
                "PATH=/usr/local/bin:/usr/bin:/bin",
                "MURVEN_GAME_DIR=" + (m_dir / "game").string(),
                "HTTPS_PROXY=http://127.0.0.1:9"};
    }

    // The id of the visible window titled exactly "Murven", waiting up to `limit`.
    std::optional<std::string> find_window(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const auto found =
                run({"xdotool", "search", "--onlyvisible", "--name", "^Murven$"}, m_display);
            if (found && !found->empty())
                return found->substr(0, found->find('\n'));
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    fs::path m_dir;
    std::optional<test_support::XSession> m_session;
    std::string m_display;
};

TEST_F(VirtualDesktop, LauncherOpensAFramelessCentredWindowAndEndsWithCodeZeroWhenClosed) {
    // The launcher reads no arguments: these must change nothing, not even the display.
    auto launcher = start({MURVEN_LAUNCHER_PATH, "--display=:0", "--help", "x"}, base_env(),
                          m_dir / "launcher.log");
    ASSERT_TRUE(launcher.started());
    const auto window = find_window(60s);
    ASSERT_TRUE(window) << "no window titled Murven appeared";

    const auto info = run({"xwininfo", "-id", *window}, m_display);
    ASSERT_TRUE(info);
    EXPECT_EQ(number_after(*info, "Width:"), 1080) << *info;
    EXPECT_EQ(number_after(*info, "Height:"), 640) << *info;
    EXPECT_EQ(number_after(*info, "Absolute upper-left X:"), (screen_width - 1080) / 2) << *info;
    EXPECT_EQ(number_after(*info, "Absolute upper-left Y:"), (screen_height - 640) / 2) << *info;

    const auto props = run({"xprop", "-id", *window, "_NET_FRAME_EXTENTS", "_NET_WM_PID",
                            "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"},
                           m_display);
    ASSERT_TRUE(props);
    // No frame: the window manager draws nothing around it.
    EXPECT_NE(props->find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos)
        << *props;
    // Motif hints: flags, functions, then decorations, which must be none.
    EXPECT_TRUE(std::regex_search(*props, std::regex(R"(_MOTIF_WM_HINTS\S* = 0x\w+, 0x\w+, 0x0,)")))
        << *props;
    EXPECT_EQ(number_after(*props, "_NET_WM_PID\\(CARDINAL\\) ="), launcher.pid());
    // Not resizable: its smallest and largest sizes are its size.
    EXPECT_NE(props->find("minimum size: 1080 by 640"), std::string::npos) << *props;
    EXPECT_NE(props->find("maximum size: 1080 by 640"), std::string::npos) << *props;

    // The picture is taken once the page has drawn: a blank web view is one colour.
    const fs::path screenshot = m_dir / "launcher-window.png";
    const std::string page_area = "1080x640+" + std::to_string((screen_width - 1080) / 2) + "+" +
                                  std::to_string((screen_height - 640) / 2);
    int colours = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (colours < 16 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(run({"import", "-window", "root", screenshot.string()}, m_display));
        const auto counted =
            run({"convert", screenshot.string(), "-crop", page_area, "-format", "%k", "info:"},
                m_display);
        colours = static_cast<int>(number_in(counted).value_or(0));
    }
    EXPECT_GE(colours, 16) << "the page was not drawn; see " << screenshot;

    // Closing the only window ends the process with code 0. The window manager's close
    // key is pressed again if a busy machine let the first press reach no window.
    std::optional<int> status;
    for (int attempt = 0; attempt < 6 && !status; ++attempt) {
        run({"xdotool", "windowactivate", "--sync", *window}, m_display);
        run({"xdotool", "key", "--clearmodifiers", "alt+F4"}, m_display);
        status = launcher.wait(5s);
    }
    ASSERT_TRUE(status) << "the launcher did not end after its window was closed";
    ASSERT_GE(*status, 0) << "ended by signal " << -*status;
    EXPECT_EQ(*status, 0);
}

TEST_F(VirtualDesktop, TheWindowShowsThePagesDarkColourFromItsFirstFrame) {
    auto launcher = start({MURVEN_LAUNCHER_PATH}, base_env(), m_dir / "launcher.log");
    ASSERT_TRUE(launcher.started());
    // The first picture as soon as the window is mapped, long before the page has painted.
    const fs::path first = m_dir / "first-frame.png";
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() < until) {
        const auto found =
            run({"xdotool", "search", "--onlyvisible", "--name", "^Murven$"}, m_display);
        mapped = found && !found->empty();
    }
    ASSERT_TRUE(mapped) << "no window titled Murven appeared";
    ASSERT_TRUE(run({"import", "-window", "root", first.string()}, m_display));

    // The painted page, to tell where it is dark.
    const fs::path painted = m_dir / "painted.png";
    const std::string page_area = "1080x640+" + std::to_string((screen_width - 1080) / 2) + "+" +
                                  std::to_string((screen_height - 640) / 2);
    int colours = 0;
    const auto painted_until = std::chrono::steady_clock::now() + 60s;
    while (colours < 16 && std::chrono::steady_clock::now() < painted_until) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(run({"import", "-window", "root", painted.string()}, m_display));
        const auto counted = run(
            {"convert", painted.string(), "-crop", page_area, "-format", "%k", "info:"}, m_display);
        colours = static_cast<int>(number_in(counted).value_or(0));
    }
    ASSERT_GE(colours, 16) << "the page was not drawn; see " << painted;

    // Share of the page's dark pixels that were light in the first frame.
    const auto light =
        run({"convert", first.string(), painted.string(), "-crop", page_area, "+repage",
             "-colorspace", "Gray", "-fx", "(u>0.5)*(v<0.15)", "-format", "%[fx:mean]", "info:"},
            m_display);
    ASSERT_TRUE(light);
    EXPECT_EQ(number_in(light).value_or(-1), 0.0)
        << "light pixels where the page is dark; see " << first << " and " << painted;
}

TEST(LauncherStartUp, WithoutADisplayEndsWithOneReportAndAnAbort) {
    const fs::path dir = fs::path(MURVEN_ARTIFACT_DIR) / "no-display";
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // The abort is expected; a core file of it would only litter the build folder.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    auto launcher = start({MURVEN_LAUNCHER_PATH},
                          {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (dir / "home").string()},
                          dir / "launcher.log");
    ASSERT_TRUE(launcher.started());
    const auto status = launcher.wait(30s);
    ASSERT_TRUE(status);
    ASSERT_LT(*status, 0) << "exit code " << *status;
    EXPECT_EQ(-*status, SIGABRT);

    std::ifstream in(dir / "launcher.log");
    const std::string report((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_match(
        report, std::regex("fatal error in thread '[^']+' at [^\\n]*main\\.cpp:\\d+: erro ao "
                           "iniciar o launcher: [^\\n]+\\n")))
        << report;
}

} // namespace
