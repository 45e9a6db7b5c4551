// `play` and the game-start watcher with real processes and real windows under Wine: the
// Windows fake client is started as otclient.exe and opens a window of a given size after a
// given delay; the shell is a recording stand-in.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "launch/play.h"
#include "launch/watcher.h"
#include "platform/os/window_search.h"
#include "support/os/env.h"
#include "support/os/test_folder.h"
#include "support/recording_app_handle.h"

namespace murven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::RecordingAppHandle;

using test_support::os::utf8;

class PlayWindows : public ::testing::Test {
protected:
    void SetUp() override {
        folder = m_root / u8"Jogo Murv\u00ean";
        fs::create_directories(folder);
    }
    void TearDown() override { end_clients(); }

    // Ends the clients started so far: the launcher never does.
    void end_clients() {
        for (const std::uint32_t id : m_started) {
            const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
            if (process != nullptr) {
                ::TerminateProcess(process, 0);
                ::WaitForSingleObject(process, 10000);
                ::CloseHandle(process);
            }
        }
        m_started.clear();
    }

    void install_client(const std::string& plan) {
        fs::copy_file(FAKE_GAME_CLIENT, folder / "otclient.exe",
                      fs::copy_options::overwrite_existing);
        std::ofstream(folder / "fake-client.txt") << plan << "\n";
    }

    // Plays, keeping the launch instead of starting a watcher.
    std::optional<WatchedLaunch> play_here() {
        std::optional<WatchedLaunch> kept;
        const auto played =
            play(GameFolder(folder), app, [&](WatchedLaunch launch) { kept = std::move(launch); });
        EXPECT_TRUE(played) << played.error();
        if (kept)
            m_started.push_back(kept->process_id);
        return kept;
    }

    // The fake client's log once it holds a line starting with `key`.
    std::vector<std::string> client_log(const std::string& key) {
        std::vector<std::string> lines;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            lines.clear();
            std::ifstream in(folder / "fake-client.log");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            for (const std::string& line : lines)
                if (line.starts_with(key))
                    return lines;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the fake client never wrote " << key;
        return lines;
    }

    static bool window_found(std::uint32_t process_id) {
        WindowProbe probe{process_id, false};
        platform::os::open_window_search()->for_each_top_level_window(
            [&](const platform::os::TopLevelWindow& window) {
                return find_game_window(window, probe);
            });
        return probe.found;
    }

    test_support::os::TestFolder m_root{"murven-play"};
    fs::path folder;
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
    std::vector<std::uint32_t> m_started;
};

TEST_F(PlayWindows, StartsTheClientInTheGameFolderWithItsOneArgument) {
    install_client("run");
    const auto launch = play_here();
    ASSERT_TRUE(launch);
    const std::vector<std::string> log = client_log("arg ");
    EXPECT_EQ(log.at(0), "pid " + std::to_string(launch->process_id));
    EXPECT_EQ(log.at(1), "cwd " + utf8(folder));
    EXPECT_EQ(log.at(2), "arg --from-launcher");
    EXPECT_EQ(log.size(), 3u);
    EXPECT_FALSE(launch->client->has_ended());
    EXPECT_EQ(app->hidden_windows(), std::vector<std::string>{"main"});
}

// Only a visible top-level window of the client's own process, larger than 400 x 300 in
// its outer size, is the game's window.
TEST_F(PlayWindows, TheWindowSearchAcceptsOnlyAVisibleWindowLargerThan400By300) {
    struct Case {
        const char* plan;
        bool accepted;
    };
    const Case cases[] = {
        {"window 400 300 0", false}, {"window 401 300 0", false},
        {"window 400 301 0", false}, {"window 800 600 0 hidden", false},
        {"window 401 301 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        end_clients();
        fs::remove(folder / "fake-client.log");
        install_client(c.plan);
        const auto launch = play_here();
        ASSERT_TRUE(launch);
        client_log(c.plan == std::string("window 800 600 0 hidden") ? "created " : "shown ");
        // A window shows up in the search at once; give a refused one time to be seen.
        bool found = false;
        const auto until = std::chrono::steady_clock::now() + (c.accepted ? 10s : 1s);
        while (!found && std::chrono::steady_clock::now() < until) {
            found = window_found(launch->process_id);
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(found, c.accepted);
        // Another process's window, however large, is never the game's.
        EXPECT_FALSE(window_found(::GetCurrentProcessId()));
    }
}

// A Windows name is UTF-16 that need not be valid: a game folder whose name holds an
// unpaired surrogate is shown with U+FFFD in its place, and the call answers.
TEST_F(PlayWindows, AFolderNameWithAnUnpairedSurrogateIsShownWithTheReplacementCharacter) {
    const fs::path odd = m_root.path().native() + L"\\Jogo \xD800x";
    const auto played = play(GameFolder(odd), app, [](WatchedLaunch) { ADD_FAILURE(); });
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(),
              "otclient.exe não encontrado em " + utf8(m_root.path()) + "\\Jogo \xEF\xBF\xBDx");
    EXPECT_TRUE(app->hidden_windows().empty());
}

// The real watcher on the real clock: the window is there after half a second, but it is
// looked for only past 2.5 s; then the splash closes and the launcher ends with code 0,
// leaving the client running.
TEST_F(PlayWindows, TheWatcherEndsTheLauncherOnceTheGamesWindowIsUp) {
    install_client("window 800 600 500");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(play(GameFolder(folder), app));
    const std::vector<std::string> log = client_log("pid ");
    m_started.push_back(static_cast<std::uint32_t>(std::stoul(log.at(0).substr(4))));
    const auto code = app->wait_for_exit(30s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(code, 0);
    EXPECT_GT(took, WINDOW_SEARCH_DELAY + SPLASH_OUT_PAUSE);
    EXPECT_LT(took, 20s);
    EXPECT_EQ(app->evals(), (std::vector<test_support::EvaluatedScript>{
                                {"splash", std::string(splash_out_script)}}));
    const HANDLE client = ::OpenProcess(SYNCHRONIZE, FALSE, m_started.back());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(::WaitForSingleObject(client, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::CloseHandle(client);
}

} // namespace
} // namespace murven
