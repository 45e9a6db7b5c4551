// check_and_update against the loopback HTTPS server, in temporary game folders.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "platform/os/path_text.h"
#include "support/os/env.h"
#include "update/hash_cache.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

// What renaming a file over a folder fails with.
#ifdef _WIN32
constexpr int folder_in_the_way = 5; // ERROR_ACCESS_DENIED
#else
constexpr int folder_in_the_way = EISDIR;
#endif

std::size_t requests_for(std::string_view path) {
    return LoopbackEnvironment::get().tls().requests_for(path).size();
}

TEST_F(UpdateTest, FillsAnEmptyFolderThenFindsItCurrent) {
    Published upper = file("data/upper.dat", "upper-case digest in the manifest");
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
    const std::vector<Published> updater = {
        file("data/things.dat", std::string(300'000, 't')),
        file("dados/a b/ação.txt", "encoded"),
        file("empty.txt", ""),
        upper,
    };
    const std::vector<Published> program = {file("otclient.exe", "#!/bin/sh\nexit 0\n")};
    publish(updater_folder, updater, "\"2.1\"");
    publish(program_folder, program);

    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary_json(*summary), R"({"version":"2.1","downloaded":5})");
    for (const auto& f : updater)
        EXPECT_EQ(read_text(m_game / platform::os::path_from_utf8(f.path)), f.content) << f.path;
    EXPECT_EQ(read_text(m_game / "otclient.exe"), program[0].content);
#ifndef _WIN32
    // Linux runs a file only with its execute bit; Windows runs it by its name.
    struct stat st {};
    ASSERT_EQ(::stat((m_game / "otclient.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
#endif
    EXPECT_EQ(folder_files(),
              (std::vector<std::string>{"dados/a b/ação.txt", "data/things.dat", "data/upper.dat",
                                        "empty.txt", "launcher-cache.json", "otclient.exe"}));

    // Checking events, the opening downloading event, one per finished file, done.
    const std::uint64_t total_bytes = 300'000 + 7 + 0 + upper.size + program[0].size;
    const auto events = payloads();
    ASSERT_EQ(events.size(), 2u + 1u + 5u + 1u);
    EXPECT_EQ(events[0], payload("checking", 1, 5, 0, 0));
    EXPECT_EQ(events[1], payload("checking", 5, 5, 0, 0));
    EXPECT_EQ(events[2], payload("downloading", 0, 5, 0, total_bytes));
    for (std::uint64_t d = 1; d <= 5; ++d)
        EXPECT_TRUE(events[2 + d].starts_with(payload("downloading", d, 5, 0, 0).substr(0, 38)))
            << events[2 + d];
    EXPECT_EQ(events[7], payload("downloading", 5, 5, total_bytes, total_bytes));
    EXPECT_EQ(events[8], payload("done", 5, 5, total_bytes, total_bytes));

    // The next start downloads nothing: the files are current and none is read again.
    const std::size_t fetched = requests_for(file_address(updater_folder, "data/things.dat"));
    test_support::RecordingAppHandle second_app;
    auto again = check_and_update(second_app, m_game_folder, update_server());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(summary_json(*again), R"({"version":"2.1","downloaded":0})");
    EXPECT_EQ(requests_for(file_address(updater_folder, "data/things.dat")), fetched);
    std::vector<std::string> second;
    for (const auto& emitted : second_app.emits())
        second.push_back(emitted.payload);
    EXPECT_EQ(second, (std::vector<std::string>{payload("checking", 1, 5, 0, 0),
                                                payload("checking", 5, 5, 0, 0),
                                                payload("done", 0, 0, 0, 0)}));
}

TEST_F(UpdateTest, ReplacesAProgramFileLeavingNeitherPartNorOld) {
    write_text(m_game / "otclient.exe", "old client");
    write_text(m_game / "config.ini.old", "stale copy of an earlier run");
    publish(updater_folder, {});
    publish(program_folder, {file("otclient.exe", "new client"), file("config.ini", "[a]")});
    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(read_text(m_game / "otclient.exe"), "new client");
    EXPECT_EQ(folder_files(),
              (std::vector<std::string>{"config.ini", "launcher-cache.json", "otclient.exe"}));
}

TEST_F(UpdateTest, TheUpdaterManifestFailingEndsTheRunBeforeAnyEvent) {
    write_text(m_game / "otclient.exe.old", "stale");
    const struct {
        Handler answer;
        std::string text;
    } cases[] = {
        {test_support::http::respond_with("404 Not Found", "nope"),
         "servidor de atualização indisponível: HTTP status client error (404 Not Found) for "
         "url (" +
             server().url("/client/updater/files.json") + ")"},
        {test_support::http::respond_with("503 Busy", ""),
         "servidor de atualização indisponível: HTTP status server error (503 Busy) for url (" +
             server().url("/client/updater/files.json") + ")"},
        {test_support::http::respond_with("200 OK", "{\"files\":[}"),
         "manifesto inválido: error decoding response body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        server().handle("/client/updater/files.json", c.answer);
        auto summary = update();
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), c.text);
        EXPECT_TRUE(m_app.emits().empty());
        EXPECT_TRUE(fs::exists(m_game / "otclient.exe.old"));
    }
}

TEST_F(UpdateTest, AProgramManifestOutOfReachOrNot2xxIsNone) {
    const Published data = file("data.bin", "d");
    publish(updater_folder, {data});
    const Handler answers[] = {
        test_support::http::respond_with("404 Not Found", ""),
        test_support::http::respond_with("500 Internal Server Error", "{}"),
    };
    for (const Handler& answer : answers) {
        server().handle("/client/launcher/bin/files.json", answer);
        auto summary = update();
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_EQ(read_text(m_game / "data.bin"), "d");
    }
    // Out of reach: nothing listens on port 1.
    test_support::os::set_env("MURVEN_BIN_URL", "https://127.0.0.1:1/bin/");
    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();

    // An empty value gives the bare "files.json", which is no address at all.
    test_support::os::set_env("MURVEN_BIN_URL", "");
    const std::size_t before = server().requests().size();
    summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(server().requests().size(), before + 1); // the updater manifest alone
}

TEST_F(UpdateTest, AMalformedProgramManifestFailsTheRunAndLeavesStaleCopies) {
    publish(updater_folder, {});
    write_text(m_game / "cacert.pem.old", "stale");
    server().handle("/client/launcher/bin/files.json",
                    test_support::http::respond_with("200 OK", "[null]"));
    auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "manifesto de programa inválido: error decoding response body");
    EXPECT_TRUE(fs::exists(m_game / "cacert.pem.old"));
    EXPECT_TRUE(m_app.emits().empty());
}

TEST_F(UpdateTest, MurvenBinUrlIsFollowedDirectlyByTheFileName) {
    publish(updater_folder, {});
    no_program_manifest();
    const Published client = file("otclient.exe", "from the other folder");
    server().handle("/alt/binfiles.json",
                    test_support::http::respond_with("200 OK", manifest_json({client})));
    server().handle("/alt/binotclient.exe",
                    test_support::http::respond_with("200 OK", client.content));
    test_support::os::set_env("MURVEN_BIN_URL", server().url("/alt/bin").c_str());
    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(read_text(m_game / "otclient.exe"), client.content);
}

TEST_F(UpdateTest, ABodyOfTheWrongLengthFailsBothAttemptsAndTakesItsBytesBack) {
    no_program_manifest();
    for (const int delta : {-1, +1}) {
        SCOPED_TRACE(delta);
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        test_support::RecordingAppHandle app;
        const Published good = file("good.bin", "0123456789");
        Published lying = file("lying.bin", "abcdefghij");
        const std::string sent = delta < 0 ? "abcdefghi" : "abcdefghijk";
        publish(updater_folder, {lying, good});
        server().handle(file_address(updater_folder, lying.path),
                        test_support::http::respond_with("200 OK", sent));

        const auto started = std::chrono::steady_clock::now();
        auto summary = check_and_update(app, m_game_folder, update_server());
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), "arquivo corrompido no download: lying.bin");
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
        EXPECT_FALSE(fs::exists(m_game / "lying.bin.part"));
        EXPECT_FALSE(fs::exists(m_game / "lying.bin"));
        EXPECT_EQ(read_text(m_game / "good.bin"), good.content);
        // The good file finishes first; the lying one's failed attempts count for nothing.
        std::vector<std::string> events;
        for (const auto& emitted : app.emits())
            events.push_back(emitted.payload);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), payload("downloading", 2, 2, 10, 20));
        const auto requests = server().requests_for(file_address(updater_folder, lying.path));
        EXPECT_GE(requests.size(), 2u);
    }
}

TEST_F(UpdateTest, AFolderInTheTargetsPlaceKeepsTheVerifiedPart) {
    no_program_manifest();
    const Published blocked = file("data/x", "content");
    publish(updater_folder, {blocked});
    write_text(m_game / "data/x/inside", "a folder where the file should be");
    auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "não foi possível trocar data/x (feche o jogo e tente de novo): " +
                                   platform::os::error_from_code(folder_in_the_way).text);
    EXPECT_EQ(read_text(m_game / "data/x.part"), "content");
}

TEST_F(UpdateTest, AFailedSwapOfAProgramFilePutsThePreviousVersionBack) {
    publish(updater_folder, {});
    publish(program_folder, {file("otclient.exe", "new client")});
    write_text(m_game / "otclient.exe", "old client");
    // Each attempt renames into the target twice: the swap of the part file, which fails,
    // and then the return of the previous version.
    int renames_into_target = 0;
    platform::os::set_file_fault_hook([&](platform::os::FileCall call, const fs::path& path) {
        if (call != platform::os::FileCall::rename || path != m_game / "otclient.exe")
            return 0;
        return renames_into_target++ % 2 == 0 ? EACCES : 0;
    });
    auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(),
              "não foi possível trocar otclient.exe (feche o jogo e tente de novo): " +
                  platform::os::error_from_code(EACCES).text);
    EXPECT_EQ(read_text(m_game / "otclient.exe"), "old client");
    EXPECT_EQ(read_text(m_game / "otclient.exe.part"), "new client");
    EXPECT_FALSE(fs::exists(m_game / "otclient.exe.old"));
}

TEST_F(UpdateTest, ADiskFullOnAWriteLeavesNoTarget) {
    no_program_manifest();
    const Published big = file("big.bin", std::string(3 << 20, 'b'));
    publish(updater_folder, {big});
    write_text(m_game / "big.bin", "the previous version");
    platform::os::set_file_fault_hook([](platform::os::FileCall call, const fs::path& path) {
        return call == platform::os::FileCall::write && path.filename() == "big.bin.part" ? ENOSPC
                                                                                          : 0;
    });
    auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), platform::os::error_from_code(ENOSPC).text);
    EXPECT_EQ(read_text(m_game / "big.bin"), "the previous version");
    EXPECT_EQ(payloads().back(), payload("downloading", 1, 1, 0, big.size));
}

TEST_F(UpdateTest, TheSamePathInBothManifestsIsFetchedOneAfterTheOther) {
    const Published first = file("config.ini", "[updater]");
    const Published second = file("config.ini", "[program]");
    server().handle("/client/updater/files.json",
                    test_support::http::respond_with("200 OK", manifest_json({first})));
    server().handle("/client/launcher/bin/files.json",
                    test_support::http::respond_with("200 OK", manifest_json({second})));
    std::atomic<int> open{0};
    std::atomic<bool> overlapped{false};
    const auto slow = [&](const std::string& body) {
        return [&, body](Exchange& exchange) {
            if (++open > 1)
                overlapped = true;
            exchange.send_head("200 OK", {{"content-length", std::to_string(body.size())}});
            exchange.pause(std::chrono::milliseconds(200));
            exchange.send(body);
            --open;
        };
    };
    server().handle("/client/updater/config.ini", slow(first.content));
    server().handle("/client/launcher/bin/config.ini", slow(second.content));
    auto summary = update();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary_json(*summary), R"({"version":"1.0","downloaded":2})");
    EXPECT_FALSE(overlapped.load());
    const auto events = payloads();
    EXPECT_EQ(events.back(), payload("done", 2, 2, 18, 18));
    EXPECT_EQ(read_text(m_game / "config.ini"), second.content);
    EXPECT_FALSE(fs::exists(m_game / "config.ini.part"));
}

TEST_F(UpdateTest, TheFirstFailureInFinishingOrderIsTheAnswer) {
    no_program_manifest();
    const Published fine = file("fine.bin", "fine");
    const Published late = file("late.bin", "late");
    const Published early = file("early.bin", "early");
    publish(updater_folder, {late, fine, early});
    server().handle(file_address(updater_folder, late.path), [](Exchange& exchange) {
        exchange.pause(std::chrono::milliseconds(400));
        exchange.respond("404 Not Found", "");
    });
    server().handle(file_address(updater_folder, early.path),
                    test_support::http::respond_with("410 Gone", ""));
    auto summary = update();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "early.bin: HTTP status client error (410 Gone) for url (" +
                                   server().url("/client/updater/early.bin") + ")");
    EXPECT_EQ(read_text(m_game / "fine.bin"), "fine");
    EXPECT_EQ(payloads().back(), payload("downloading", 3, 3, 4, 13));
}

} // namespace
} // namespace murven::testing
