// What the update does to the game folder when it is not alone there: a second run over the
// same folder, links planted in it, the remains of a run stopped in a program file's swap.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "links.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

using namespace std::chrono_literals;

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

// Every file and folder under `folder` (links not followed) with the content of each file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = utf8(fs::relative(item.path(), folder));
        out[name] = item.is_directory() ? std::string("<folder>") : read_text(item.path());
    }
    return out;
}

TEST_F(UpdateTest, TwoRunsInOneProcessOverTheFolderTakeTurns) {
    const Published big = file("data/big.bin", patterned(std::size_t{12} << 20, 'b'));
    publish(updater_folder, {big});
    serve_slowly(updater_folder, big, std::size_t{256} * 1024, 20ms);
    no_program_manifest();
    const std::string address = file_address(updater_folder, big.path);
    const std::size_t fetched_before = server().requests_for(address).size();

    std::optional<platform::Expected<UpdateSummary, std::string>> first_answer;
    std::thread first([&] { first_answer = update(); });
    // The first run's "checking" event and its opening "downloading" event: it streams.
    const bool downloading = m_app.wait_for_emits(2, 30s);
    // A page loaded anew starts the second run meanwhile: it waits for the first one's end
    // and then finds the folder current.
    test_support::RecordingAppHandle second_app;
    const auto second = check_and_update(second_app, m_game_folder, update_server());
    first.join();
    ASSERT_TRUE(downloading);

    ASSERT_TRUE(first_answer && *first_answer) << first_answer->error();
    EXPECT_EQ(summary_json(**first_answer), R"({"version":"1.0","downloaded":1})");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(summary_json(*second), R"({"version":"1.0","downloaded":0})");
    EXPECT_EQ(server().requests_for(address).size() - fetched_before, 1u);
    EXPECT_TRUE(read_text(m_game / "data/big.bin") == big.content);
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"data/big.bin", "launcher-cache.json"}));
}

// A link that somebody who may write the game folder planted there must not make the
// update, which may run with more rights, write anywhere else.
TEST_F(UpdateTest, LinksPlantedInTheGameFolderLeaveEveryOutsideFileUntouched) {
    const Published data = file("data/x.dat", "the server's data");
    const Published nested = file("data/sub/y.dat", "nested data");
    const Published linked = file("linked/y.dat", "the server's y");
    const Published plain = file("plain.dat", "plain");
    const Published client = file("otclient.exe", "new client");
    using Plant = std::function<bool(const fs::path& game, const fs::path& outside)>;
    const struct Case {
        const char* name;
        std::vector<Published> updater;
        std::vector<Published> program;
        Plant plant;
        // The run's answer: its failure text, or nothing when it succeeds.
        std::optional<std::string> failure;
        // What the game folder holds afterwards.
        std::map<std::string, std::string> after;
    } cases[] = {
        {"a folder of the game folder is a link to a folder outside it",
         {data, nested},
         {},
         [](const fs::path& game, const fs::path& outside) {
             return plant_folder_link(game / "data", outside);
         },
         platform::os::access_denied_error().text,
         {}},
        {"a part file is a link to an outside file",
         {linked},
         {},
         [](const fs::path& game, const fs::path& outside) {
             fs::create_directories(game / "linked");
             return plant_file_link(game / "linked/y.dat.part", outside / "file");
         },
         std::nullopt,
         {{"linked/y.dat", linked.content}}},
        {"the cache's temporary file is a link to an outside file",
         {plain},
         {},
         [](const fs::path& game, const fs::path& outside) {
             return plant_file_link(game / "launcher-cache.json.tmp", outside / "file");
         },
         std::nullopt,
         {{"plain.dat", plain.content}}},
        {"a target is a link to an outside file of other content",
         {plain},
         {},
         [](const fs::path& game, const fs::path& outside) {
             return plant_file_link(game / "plain.dat", outside / "file");
         },
         std::nullopt,
         {{"plain.dat", plain.content}}},
        {"the old copy becomes a link just as the client is set aside",
         {},
         {client},
         [](const fs::path& game, const fs::path& outside) {
             write_text(game / "otclient.exe", "old client");
             // Planted after the stale copies were removed, right before the rename that
             // sets the previous client aside under that name.
             platform::os::set_file_fault_hook(
                 [old = game / "otclient.exe.old",
                  target = outside / "file"](platform::os::FileCall call, const fs::path& path) {
                     if (call == platform::os::FileCall::rename && path == old)
                         plant_file_link(old, target);
                     return 0;
                 });
             return true;
         },
         std::nullopt,
         {{"otclient.exe", client.content}}},
    };
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path game = m_game / ("game" + std::to_string(i));
        const fs::path outside = m_game / ("outside" + std::to_string(i));
        fs::create_directories(game);
        write_text(outside / "file", "an outside file");
        write_text(outside / "other", "another outside file");
        if (!c.plant(game, outside)) {
            // Only the Windows build meets a link that it cannot make (Wine 8 makes neither
            // junctions nor symbolic links); the row is left out, and said so.
            platform::os::set_file_fault_hook({});
            std::printf("[ SKIPPED  ] %s: the system makes no such link here\n", c.name);
            ++left_out;
            continue;
        }
        const auto before = snapshot(outside);
        publish(updater_folder, c.updater);
        if (c.program.empty())
            no_program_manifest();
        else
            publish(program_folder, c.program);

        const auto summary = update(game);
        platform::os::set_file_fault_hook({});
        if (c.failure) {
            ASSERT_FALSE(summary);
            EXPECT_EQ(summary.error(), *c.failure);
        } else {
            EXPECT_TRUE(summary) << summary.error();
        }
        EXPECT_EQ(snapshot(outside), before);
        for (const auto& [path, content] : c.after) {
            EXPECT_FALSE(fs::is_symlink(game / path)) << path;
            EXPECT_EQ(read_text(game / path), content) << path;
        }
        EXPECT_FALSE(fs::is_symlink(game / "launcher-cache.json"));
    }
    if (left_out + 1 >= std::size(cases))
        GTEST_SKIP() << "this system made none of the links planted before the run";
}

TEST_F(UpdateTest, AProgramSwapStoppedBetweenItsRenamesIsUndoneBeforeAnythingElse) {
    publish(updater_folder, {});
    publish(program_folder, {file("otclient.exe", "new client")});
    write_text(m_game / "otclient.exe", "old client");
    // Every rename into the client fails, the return of the previous version included: the
    // run ends where one killed between the swap's two renames would.
    platform::os::set_file_fault_hook([&](platform::os::FileCall call, const fs::path& path) {
        return call == platform::os::FileCall::rename && path == m_game / "otclient.exe" ? EACCES
                                                                                         : 0;
    });
    ASSERT_FALSE(update());
    platform::os::set_file_fault_hook({});
    ASSERT_FALSE(fs::exists(m_game / "otclient.exe"));
    ASSERT_EQ(read_text(m_game / "otclient.exe.old"), "old client");
    ASSERT_EQ(read_text(m_game / "otclient.exe.part"), "new client");

    // The next run cannot fetch the client: the previous version must still be there.
    server().handle(file_address(program_folder, "otclient.exe"),
                    test_support::http::respond_with("404 Not Found", ""));
    const auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_TRUE(summary.error().starts_with("otclient.exe: HTTP status client error (404"))
        << summary.error();
    EXPECT_EQ(read_text(m_game / "otclient.exe"), "old client");
    EXPECT_FALSE(fs::exists(m_game / "otclient.exe.old"));
}

} // namespace
} // namespace murven::testing
