// `play` in the launcher on a real X server with a window manager and a compositor: the
// fake game client is started from a temporary game folder, and the test looks at the
// windows from outside, as the user sees them.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/os/test_folder.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::run_tool;
using test_support::XSession;
using Child = test_support::ChildProcess;

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
// The launcher's pause for the splash page's closing animation.
constexpr auto SPLASH_OUT_PAUSE = std::chrono::milliseconds(400);

std::optional<int> number_after(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(\s*(-?\d+))")))
        return std::nullopt;
    return std::stoi(match[1]);
}

class Play : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_session = new XSession(XSession::Compositor::xcompmgr); }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_session->ready()) << "no Xvfb could be started";
        m_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        game = m_root / "game";
        fs::create_directories(game);
        fs::create_directories(m_root / "data");
        fs::create_directories(ARTIFACT_DIR);
    }
    void TearDown() override {
        app.reset();
        if (const auto pid = client_pid())
            ::kill(*pid, SIGKILL);
    }

    void install_client(const std::string& plan) {
        fs::copy_file(FAKE_GAME_CLIENT, game / "otclient.exe");
        std::ofstream(game / "fake-client.txt") << plan << "\n";
    }

    // Starts the launcher and waits until its page runs (its first command calls).
    void start_launcher() {
        std::vector<std::string> env = s_session->env();
        env.push_back("MURVEN_GAME_DIR=" + game.string());
        env.push_back("XDG_DATA_HOME=" + (m_root / "data").string());
        // The update server is out of reach at once: news and status fail fast.
        for (const char* proxy : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            env.push_back(std::string(proxy) + "=http://127.0.0.1:1");
        app.emplace(std::vector<std::string>{LAUNCH_TEST_APP}, env, true);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(app->wait_for_line("COMMAND check_and_update", 60000ms))
            << "the main page did not run";
    }

    // Makes the main page call play; the page's answer.
    std::string press_play() {
        app->write_line("play");
        const auto answer = app->wait_for_line("REPORT play", 60000ms);
        return answer ? answer->substr(std::string("REPORT ").size()) : "(no answer)";
    }

    // The ids of the shown windows titled "Murven".
    std::vector<std::string> murven_windows() {
        const std::string found = run_tool(
            {"xdotool", "search", "--onlyvisible", "--name", "^Murven$"}, s_session->env());
        std::vector<std::string> ids;
        std::istringstream lines(found);
        for (std::string id; std::getline(lines, id);)
            if (!id.empty())
                ids.push_back(id);
        return ids;
    }

    std::string window_info(const std::string& id) {
        return run_tool({"xwininfo", "-id", id}, s_session->env());
    }

    std::string client_log() {
        std::ifstream in(game / "fake-client.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::optional<pid_t> client_pid() {
        const auto pid = number_after(client_log(), "pid");
        if (!pid)
            return std::nullopt;
        return static_cast<pid_t>(*pid);
    }

    bool client_runs() {
        const auto pid = client_pid();
        return pid && ::kill(*pid, 0) == 0;
    }

    // The colour of one pixel of the screen, or of a picture of it, as "r,g,b".
    std::string pixel(int x, int y, const std::string& picture = "") {
        const std::string area = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
        const std::string text =
            picture.empty()
                ? run_tool({"import", "-window", "root", "-crop", area, "-depth", "8", "txt:-"},
                           s_session->env())
                : run_tool({"convert", picture, "-crop", area, "-depth", "8", "txt:-"},
                           s_session->env());
        const std::size_t open = text.find('(', text.find('\n'));
        const std::size_t close = text.find(')', open);
        if (open == std::string::npos || close == std::string::npos)
            return "";
        return text.substr(open + 1, close - open - 1);
    }

    static XSession* s_session;
    std::string m_name;
    test_support::os::TestFolder m_root{"murven-play-shell"};
    fs::path game;
    std::optional<Child> app;
};

XSession* Play::s_session = nullptr;

TEST_F(Play, ShowsTheSplashUntilTheGameWindowIsUpThenEndsAndLeavesTheGameRunning) {
    // The game's window comes when the test has looked at the splash.
    install_client("window 800 600 usr1");
    start_launcher();
    ASSERT_EQ(murven_windows().size(), 1U);
    EXPECT_EQ(press_play(), "play=null");

    // Only the splash is shown now: 520 x 420, centred, main hidden.
    std::vector<std::string> shown;
    ASSERT_TRUE(eventually(
        [&] {
            shown = murven_windows();
            return shown.size() == 1 && number_after(window_info(shown[0]), "Width:") == 520;
        },
        20000ms))
        << "shown: " << shown.size();
    const std::string info = window_info(shown[0]);
    EXPECT_EQ(number_after(info, "Height:"), 420) << info;
    const int left = (screen_width - 520) / 2;
    const int top = (screen_height - 420) / 2;
    EXPECT_EQ(number_after(info, "Absolute upper-left X:"), left) << info;
    EXPECT_EQ(number_after(info, "Absolute upper-left Y:"), top) << info;
    const std::string props = run_tool(
        {"xprop", "-id", shown[0], "_NET_WM_STATE", "_NET_FRAME_EXTENTS", "WM_NORMAL_HINTS"},
        s_session->env());
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    // No frame, and a fixed size.
    EXPECT_NE(props.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos) << props;
    EXPECT_NE(props.find("minimum size: 520 by 420"), std::string::npos) << props;
    EXPECT_NE(props.find("maximum size: 520 by 420"), std::string::npos) << props;

    // Its corners are clear: they show the screen behind, as a spot far from any window
    // does, while its middle is painted. The picture is kept for a look; it is taken before
    // the game's window comes, which would show through the corners.
    const std::string picture = std::string(ARTIFACT_DIR) + "/splash.png";
    const std::string behind = pixel(3, screen_height - 3);
    EXPECT_TRUE(
        eventually([&] { return pixel(left + 520 / 2, top + 420 / 2) != behind; }, 30000ms));
    std::this_thread::sleep_for(1000ms);
    run_tool({"import", "-window", "root", picture}, s_session->env());
    EXPECT_EQ(pixel(3, screen_height - 3, picture), behind);
    for (const auto& [x, y] : {std::pair{left + 2, top + 2}, std::pair{left + 517, top + 2},
                               std::pair{left + 2, top + 417}, std::pair{left + 517, top + 417}})
        EXPECT_EQ(pixel(x, y, picture), behind) << "corner " << x << "," << y;
    EXPECT_NE(pixel(left + 520 / 2, top + 420 / 2, picture), behind);

    // The launcher waits for the game's window...
    EXPECT_FALSE(app->wait(0ms));
    ASSERT_NE(client_log().find("waiting"), std::string::npos);
    ::kill(*client_pid(), SIGUSR1);
    ASSERT_TRUE(
        eventually([&] { return client_log().find("mapped") != std::string::npos; }, 20000ms));
    const auto mapped = std::chrono::steady_clock::now();
    // ...takes the 800 x 600 one, lets the splash fade for 400 ms and ends with code 0.
    const auto code = app->wait(30000ms);
    ASSERT_EQ(code, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - mapped, SPLASH_OUT_PAUSE);
    EXPECT_TRUE(murven_windows().empty());
    // The game runs on, its window still shown.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(client_runs());
    const std::string game_window =
        run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(*client_pid())},
                 s_session->env());
    EXPECT_FALSE(game_window.empty());
}

TEST_F(Play, A400By300WindowIsNotTheGameAndTheClientsEndEndsTheLauncher) {
    install_client("window 400 300 0");
    start_launcher();
    EXPECT_EQ(press_play(), "play=null");
    ASSERT_TRUE(
        eventually([&] { return client_log().find("mapped") != std::string::npos; }, 20000ms));
    // Well past the first searches: the launcher waits on.
    std::this_thread::sleep_for(5000ms);
    EXPECT_FALSE(app->wait(0ms));
    EXPECT_EQ(murven_windows().size(), 1U);

    // When the client ends, so does the launcher, with code 0.
    ::kill(*client_pid(), SIGTERM);
    EXPECT_EQ(app->wait(30000ms), 0);
}

TEST_F(Play, AClientThatEndsAtOnceLetsTheLauncherEnd) {
    install_client("exit");
    start_launcher();
    EXPECT_EQ(press_play(), "play=null");
    EXPECT_EQ(app->wait(30000ms), 0);
    EXPECT_NE(client_log().find("arg --from-launcher"), std::string::npos) << client_log();
}

TEST_F(Play, WithoutAClientSaysSoAndKeepsTheLauncherWindow) {
    start_launcher();
    EXPECT_EQ(press_play(), "play!otclient.exe não encontrado em " + game.string());
    // A folder in the client's place passes the first test and fails to start.
    fs::create_directories(game / "otclient.exe");
    EXPECT_EQ(press_play(), "play!não foi possível abrir o jogo: Permission denied (os error 13)");
    std::this_thread::sleep_for(1000ms);
    const auto shown = murven_windows();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(number_after(window_info(shown[0]), "Width:"), 1080);
    EXPECT_FALSE(app->wait(0ms));
}

} // namespace
