// An update killed at any moment leaves no target file with partial content, and the next
// run brings the folder to exactly what the manifests list.
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

using namespace std::chrono_literals;

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class CrashSafetyTest : public UpdateTest {
protected:
    // Starts the runner for the game folder; its output goes to a file beside the folder.
    test_support::ChildProcess start_runner() { return start_runner(m_output); }
    test_support::ChildProcess start_runner(const fs::path& output) {
        test_support::ChildOptions options;
        options.output_file = output;
        test_support::ChildProcess runner({UPDATE_RUNNER, "update", "--origin", server().origin(),
                                           "--ca", m_ca_file.string(), "--game-dir",
                                           m_game.string()},
                                          options);
        EXPECT_TRUE(runner.started());
        return runner;
    }

    void SetUp() override {
        UpdateTest::SetUp();
        m_ca_file = m_game.string() + ".ca.pem";
        m_output = m_game.string() + ".out";
        m_second_output = m_game.string() + ".second.out";
        write_text(m_ca_file, LoopbackEnvironment::get().ca().certificate_pem());
    }
    void TearDown() override {
        fs::remove(m_ca_file);
        fs::remove(m_output);
        fs::remove(m_second_output);
        UpdateTest::TearDown();
    }

    // Waits until the runner writing `output` has begun its downloads.
    static void wait_for_downloads(test_support::ChildProcess& runner, const fs::path& output) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (count_of(read_text(output), "\"phase\":\"downloading\"") == 0 &&
               std::chrono::steady_clock::now() < limit) {
            ASSERT_TRUE(runner.running()) << "the update ended early: " << read_text(output);
            std::this_thread::sleep_for(1ms);
        }
    }

    // A large file on a slow link: a run spends about a second on its body.
    static Published publish_large_file_slowly() {
        Published big = file("data/big.bin", patterned(std::size_t{12} << 20, 'b'));
        publish(updater_folder, {big});
        serve_slowly(updater_folder, big, std::size_t{256} * 1024, 20ms);
        no_program_manifest();
        return big;
    }

    static std::size_t requests_for(const Published& published) {
        return server().requests_for(file_address(updater_folder, published.path)).size();
    }

    fs::path m_ca_file;
    fs::path m_output;
    fs::path m_second_output;
};

TEST_F(CrashSafetyTest, ASecondLauncherOverTheFolderWaitsForTheFirstRun) {
    const Published big = publish_large_file_slowly();
    const std::size_t fetched_before = requests_for(big);
    test_support::ChildProcess first = start_runner();
    wait_for_downloads(first, m_output);
    // The second starts while the first streams the file into its part file: it waits for
    // the first run's end, then finds the folder current.
    test_support::ChildProcess second = start_runner(m_second_output);
    EXPECT_EQ(first.wait(), 0) << read_text(m_output);
    EXPECT_EQ(second.wait(), 0) << read_text(m_second_output);
    EXPECT_NE(read_text(m_output).find("resolved {\"version\":\"1.0\",\"downloaded\":1}"),
              std::string::npos)
        << read_text(m_output);
    EXPECT_NE(read_text(m_second_output).find("resolved {\"version\":\"1.0\",\"downloaded\":0}"),
              std::string::npos)
        << read_text(m_second_output);
    EXPECT_EQ(requests_for(big) - fetched_before, 1u);
    EXPECT_TRUE(read_text(m_game / "data/big.bin") == big.content);
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"data/big.bin", "launcher-cache.json"}));
}

TEST_F(CrashSafetyTest, ARunKilledWhileItHoldsTheFolderLeavesItFreeForTheNext) {
    const Published big = publish_large_file_slowly();
    test_support::ChildProcess killed = start_runner();
    wait_for_downloads(killed, m_output);
    killed.signal(SIGKILL);
    killed.wait();
    // Were the folder still taken, this would wait for ever (and the test time out).
    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary_json(*summary), R"({"version":"1.0","downloaded":1})");
    EXPECT_TRUE(read_text(m_game / "data/big.bin") == big.content);
}

TEST_F(CrashSafetyTest, AKilledUpdateNeverLeavesAPartlyWrittenTarget) {
    std::vector<Published> updater;
    updater.reserve(6);
    for (unsigned i = 0; i < 6; ++i)
        updater.push_back(file("big/file" + std::to_string(i) + ".bin",
                               patterned((4u << 20) + 1000u * i, static_cast<char>('A' + i))));
    updater.push_back(file("small.txt", "small"));
    const std::vector<Published> program = {file("otclient.exe", patterned(1 << 20, 'z'))};
    server().handle(std::string(updater_folder) + "files.json",
                    test_support::http::respond_with("200 OK", manifest_json(updater)));
    server().handle(std::string(program_folder) + "files.json",
                    test_support::http::respond_with("200 OK", manifest_json(program)));
    // Bodies come in pieces with short pauses, so that a kill finds several in flight.
    std::map<std::string, std::string> wanted;
    std::map<std::string, std::string> previous;
    for (const auto& published : updater) {
        serve_slowly(updater_folder, published);
        wanted[published.path] = published.content;
    }
    serve_slowly(program_folder, program[0]);
    wanted["otclient.exe"] = program[0].content;
    // An older game folder: every file there in a previous version.
    for (const auto& [path, content] : wanted)
        previous[path] = "previous version of " + path;

    // Kills land after a number of "downloading" events (the first one opens the stage)
    // and a delay. Each killed run starts from the previous versions again, with what the
    // kill before it left behind (part files, old copies, the cache).
    const struct {
        std::size_t events;
        std::chrono::milliseconds delay;
    } kills[] = {{1, 0ms}, {1, 40ms}, {1, 120ms}, {2, 0ms}, {3, 0ms}, {4, 10ms}, {6, 0ms}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(std::to_string(kill.events) + " events + " +
                     std::to_string(kill.delay.count()) + " ms");
        for (const auto& [path, content] : previous)
            write_text(m_game / path, content);
        test_support::ChildProcess runner = start_runner();
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (count_of(read_text(m_output), "\"phase\":\"downloading\"") < kill.events &&
               std::chrono::steady_clock::now() < limit) {
            if (!runner.running())
                FAIL() << "the update ended before the kill: " << read_text(m_output);
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(kill.delay);
        runner.signal(SIGKILL);
        runner.wait();
        for (const auto& [path, content] : wanted) {
            SCOPED_TRACE(path);
            if (!fs::exists(m_game / path))
                continue; // a program file can be between its old copy and its swap
            const std::string held = read_text(m_game / path);
            EXPECT_TRUE(held == content || held == previous[path])
                << "holds " << held.size() << " bytes";
        }
    }

    const int status = start_runner().wait();
    ASSERT_GE(status, 0) << "ended by signal " << -status;
    EXPECT_EQ(status, 0) << read_text(m_output);
    std::vector<std::string> expected_files = {"launcher-cache.json"};
    for (const auto& [path, content] : wanted) {
        EXPECT_EQ(read_text(m_game / path), content) << path;
        expected_files.push_back(path);
    }
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(folder_files(), expected_files);

    EXPECT_EQ(start_runner().wait(), 0);
    const std::string output = read_text(m_output);
    EXPECT_NE(output.find("resolved {\"version\":\"1.0\",\"downloaded\":0}"), std::string::npos)
        << output;
}

} // namespace
} // namespace murven::testing
