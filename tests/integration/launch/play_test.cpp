// `play` with real processes in a temporary game folder: the fake game client is started
// as otclient.exe, and the shell is a recording stand-in.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/play.h"
#include "support/os/test_folder.h"
#include "support/recording_app_handle.h"

namespace murven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::RecordingAppHandle;

// What the fake client wrote about its start.
struct ClientLog {
    std::vector<std::string> lines;

    std::optional<std::string> value(const std::string& key) const {
        for (const std::string& line : lines)
            if (line.starts_with(key + " "))
                return line.substr(key.size() + 1);
        return std::nullopt;
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.starts_with("arg "))
                out.push_back(line.substr(4));
        return out;
    }
};

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        folder = m_root / "Jogo Murven";
        fs::create_directories(folder);
        // No desktop: the watchers started here find no window.
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        for (const auto& launch : launches)
            if (launch.client && launch.client->id() > 0 && !launch.client->has_ended())
                ::kill(static_cast<pid_t>(launch.client->id()), SIGKILL);
        launches.clear();
        ::unsetenv("FAKE_CLIENT_MARK");
    }

    void install_client(const fs::path& where, const std::string& plan) {
        fs::copy_file(FAKE_GAME_CLIENT, where / "otclient.exe",
                      fs::copy_options::overwrite_existing);
        std::ofstream(where / "fake-client.txt") << plan << "\n";
    }

    // Plays in `game` (the test's game folder unless another is given), keeping the launch
    // instead of starting a watcher.
    platform::Expected<void, std::string> play_here(const std::optional<fs::path>& game = {}) {
        return play(GameFolder(game.value_or(folder)), app,
                    [this](WatchedLaunch launch) { launches.push_back(std::move(launch)); });
    }

    // The fake client's log in `where`, once `starts` clients have written their descriptors.
    static ClientLog client_log(const fs::path& where, std::size_t starts = 1) {
        ClientLog log;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(where / "fake-client.log");
            log.lines.clear();
            for (std::string line; std::getline(in, line);)
                log.lines.push_back(line);
            if (std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
                    return line.starts_with("fds ");
                }) >= static_cast<std::ptrdiff_t>(starts))
                break;
            std::this_thread::sleep_for(20ms);
        }
        return log;
    }

    test_support::os::TestFolder m_root{"murven-play"};
    fs::path folder;
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
    std::vector<WatchedLaunch> launches;
};

TEST_F(Play, WithoutOtclientExeNamesTheFolderAndStartsNothing) {
    const auto played = play_here();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), "otclient.exe não encontrado em " + folder.string());
    EXPECT_TRUE(app->created_windows().empty());
    EXPECT_TRUE(app->hidden_windows().empty());
    EXPECT_TRUE(launches.empty());
}

TEST_F(Play, AMissingGameFolderReadsTheSame) {
    EXPECT_EQ(play_here(m_root / "nowhere").error(),
              "otclient.exe não encontrado em " + (m_root / "nowhere").string());
}

TEST_F(Play, AFolderNamedOtclientExeFailsToStartWithTheSystemsText) {
    fs::create_directories(folder / "otclient.exe");
    const auto played = play_here();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), "não foi possível abrir o jogo: Permission denied (os error 13)");
    EXPECT_TRUE(app->created_windows().empty());
    EXPECT_TRUE(app->hidden_windows().empty());
    EXPECT_TRUE(launches.empty());
}

TEST_F(Play, StartsTheClientInTheGameFolderThenShowsTheSplashAndHidesMain) {
    install_client(folder, "run");
    ::setenv("FAKE_CLIENT_MARK", "passed on", 1);
    ASSERT_TRUE(play_here());

    ASSERT_EQ(launches.size(), 1U);
    const WatchedLaunch& launch = launches[0];
    const ClientLog log = client_log(folder);
    EXPECT_EQ(log.value("pid"), std::to_string(launch.process_id));
    EXPECT_EQ(launch.client->id(), launch.process_id);
    EXPECT_EQ(log.value("cwd"), folder.string());
    EXPECT_THAT(log.arguments(), ::testing::ElementsAre("--from-launcher"));
    EXPECT_EQ(log.value("env"), "FAKE_CLIENT_MARK=passed on");
    // Standard input, output and error, and nothing else of ours.
    std::set<std::string> fds;
    std::stringstream list(log.value("fds").value_or(""));
    for (std::string fd; std::getline(list, fd, ',');)
        fds.insert(fd);
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));

    ASSERT_EQ(app->created_windows().size(), 1U);
    EXPECT_EQ(app->created_windows()[0], splash_window_settings());
    EXPECT_EQ(launch.splash, "splash");
    EXPECT_EQ(app->hidden_windows(), std::vector<std::string>{"main"});
    EXPECT_EQ(launch.app, app);
    EXPECT_FALSE(launch.client->has_ended());
}

TEST_F(Play, GoesOnWithoutASplashOrAMainWindow) {
    install_client(folder, "run");
    app = std::make_shared<RecordingAppHandle>(std::vector<std::string>{});
    app->fail_create_window("no more windows");
    ASSERT_TRUE(play_here());
    ASSERT_EQ(launches.size(), 1U);
    EXPECT_EQ(launches[0].splash, std::nullopt);
    EXPECT_TRUE(app->hidden_windows().empty());
}

TEST_F(Play, ASecondCallStartsASecondClientWhoseWatcherHasNoSplash) {
    install_client(folder, "run");
    ASSERT_TRUE(play_here());
    ASSERT_TRUE(play_here());
    ASSERT_EQ(launches.size(), 2U);
    EXPECT_NE(launches[0].process_id, launches[1].process_id);
    EXPECT_EQ(launches[0].splash, "splash");
    EXPECT_EQ(launches[1].splash, std::nullopt);
    EXPECT_EQ(app->hidden_windows(), (std::vector<std::string>{"main", "main"}));
}

TEST_F(Play, ARelativeGameFolderIsTakenFromTheLaunchersFolder) {
    // Relative to where the launcher runs, not to the folder the client is started in.
    const fs::path previous = fs::current_path();
    fs::current_path(m_root.path());
    install_client(folder, "run");
    const auto relative = play_here("Jogo Murven");
    // The empty path means the current folder itself.
    fs::current_path(folder);
    const auto empty = play_here(fs::path());
    fs::current_path(previous);

    ASSERT_TRUE(relative) << relative.error();
    ASSERT_TRUE(empty) << empty.error();
    const ClientLog log = client_log(folder, 2);
    std::vector<std::string> folders;
    for (const std::string& line : log.lines)
        if (line.starts_with("cwd "))
            folders.push_back(line.substr(4));
    EXPECT_EQ(folders, (std::vector<std::string>{folder.string(), folder.string()}));
}

TEST_F(Play, AClientThatEndsAtOnceLetsTheRealWatcherEndTheLauncher) {
    install_client(folder, "exit");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(play(GameFolder(folder), app));
    // First poll at 250 ms sees the end; the exit follows the 400 ms pause.
    const auto code = app->wait_for_exit(10s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(code, 0);
    EXPECT_GE(took, WATCH_POLL_INTERVAL + SPLASH_OUT_PAUSE);
    EXPECT_EQ(app->evals(), (std::vector<test_support::EvaluatedScript>{
                                {"splash", std::string(splash_out_script)}}));
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

} // namespace
} // namespace murven
