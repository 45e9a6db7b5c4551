#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "launch/documents.h"
#include "support/recording_answer.h"
#include "support/recording_app_handle.h"

namespace murven {
namespace {

namespace fs = std::filesystem;
using platform::json::Object;
using platform::json::Value;
using test_support::make_call;
using test_support::RecordingAnswer;

Value url_args(std::string_view url) {
    return Value(Object{{"url", Value(std::string(url))}});
}

TEST(DispatchCommand, LeavesEveryOtherNameToTheShell) {
    for (const char* name : {"Play", "play ", " play", "open-url", "OPEN_URL", "fetch_new",
                             "fetch_statuss", "", "check_and_update\n", "pla"}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        auto answer = std::make_shared<RecordingAnswer>();
        webshell::Call call = make_call(name, Value(Object{}), answer);
        EXPECT_FALSE(dispatch_command(call));
        // Unanswered, so that the shell can refuse it with its not-found text.
        EXPECT_FALSE(call.answered());
        EXPECT_EQ(answer->count(), 0);
    }
}

TEST(DispatchCommand, StartsEachTaskCommandOnAWorkerOfItsOwn) {
    // Each command fails fast here: the game folder holds no client, and the update server
    // lies behind a loopback proxy that refuses connections, so nothing reaches the network.
    const fs::path folder =
        fs::temp_directory_path() / ("murven-dispatch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("MURVEN_GAME_DIR", folder.c_str(), 1);
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        ::setenv(name, "http://127.0.0.1:1", 1);
    for (const char* name : {"NO_PROXY", "no_proxy", "REQUEST_METHOD"})
        ::unsetenv(name);
    const std::pair<const char*, std::string> cases[] = {
        {"check_and_update", "servidor de atualização indisponível: error sending request for "
                             "url (" MURVEN_UPDATE_ORIGIN "/client/updater/files.json)"},
        {"play", "otclient.exe não encontrado em " + folder.string()},
        {"fetch_news", "error sending request for url (" + NEWS_URL + ")"},
        {"fetch_status", "error sending request for url (" + STATUS_URL + ")"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        auto answer = std::make_shared<RecordingAnswer>();
        // The commands reach the running application through the call, as in the launcher.
        webshell::Call call(name, Value(Object{{"x", Value(std::uint64_t{1})}}), "main", "main",
                            std::make_shared<test_support::RecordingAppHandle>(), answer);
        EXPECT_TRUE(dispatch_command(call));
        const auto settled = answer->wait();
        ASSERT_TRUE(settled);
        EXPECT_EQ(*settled, "reject " + text);
        EXPECT_NE(answer->thread(), std::this_thread::get_id());
        EXPECT_EQ(answer->count(), 1);
    }
    for (const char* name :
         {"MURVEN_GAME_DIR", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        ::unsetenv(name);
    fs::remove_all(folder);
}

TEST(OpenUrl, RefusesArgumentsTheReaderCannotRead) {
    struct Case {
        const char* what;
        std::variant<Value, webshell::Call::RawBytes> args;
        const char* text;
    };
    const Case cases[] = {
        {"no url member", Value(Object{}),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"a number", Value(Object{{"url", Value(std::uint64_t{5})}}),
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a "
         "string"},
        {"raw bytes", webshell::Call::RawBytes{{1, 2, 3}},
         "invalid args `url` for command `open_url`: command open_url expected a value for key "
         "url but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = std::make_shared<RecordingAnswer>();
        webshell::Call call = make_call("open_url", c.args, answer);
        EXPECT_TRUE(dispatch_command(call));
        EXPECT_EQ(answer->first(), std::string("reject ") + c.text);
    }
}

// A test PATH holding a fake opener that records its argument list.
class OpenUrlWithFakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/murven-open-url-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_record = m_dir / "arguments";
        if (const char* path = std::getenv("PATH"))
            m_saved_path = path;
        ::setenv("PATH", m_dir.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void write_opener(const std::string& text, fs::perms perms = fs::perms::owner_all) {
        const fs::path opener = m_dir / "xdg-open";
        std::ofstream(opener) << text;
        fs::permissions(opener, perms);
    }
    void write_recording_opener() {
        write_opener("#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + m_record.string() +
                     ".tmp'\n/bin/mv '" + m_record.string() + ".tmp' '" + m_record.string() +
                     "'\n");
    }

    // The recorded argument count and arguments, once the opener has run.
    std::vector<std::string> recorded() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(m_record) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_record, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            parts.push_back(bytes.substr(start, end - start));
        return parts;
    }

    std::optional<std::string> call_open_url(std::string_view url) {
        auto answer = std::make_shared<RecordingAnswer>();
        webshell::Call call = make_call("open_url", url_args(url), answer);
        EXPECT_TRUE(dispatch_command(call));
        // open_url answers before dispatch returns.
        return answer->first();
    }

    fs::path m_dir;
    fs::path m_record;
    std::string m_saved_path;
};

TEST_F(OpenUrlWithFakeOpener, StartsTheOpenerWithTheAddressAsItsOnlyArgument) {
    write_recording_opener();
    for (const char* url : {"http://", "https://murven.com.br/conta?x=1&y=2",
                            "https://murven.com.br/a b \"c\" 'd'"}) {
        SCOPED_TRACE(url);
        std::error_code ignored;
        fs::remove(m_record, ignored);
        EXPECT_EQ(call_open_url(url), "resolve null");
        EXPECT_EQ(recorded(), (std::vector<std::string>{"1", url}));
    }
    // The opener is never waited for, and no process of ours is left to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(OpenUrlWithFakeOpener, RefusesAnAddressWithoutTheExactPrefix) {
    write_recording_opener();
    using namespace std::string_view_literals;
    // An address holding a NUL would reach the opener cut short at it: another address.
    for (const std::string_view url :
         {"HTTPS://murven.com.br"sv, "Http://murven.com.br"sv, " https://murven.com.br"sv,
          "ftp://murven.com.br"sv, "https:/murven.com.br"sv, ""sv, "javascript:x"sv,
          "file:///etc/passwd"sv, "https://murven.com.br\0.evil.example/"sv, "https://\0"sv,
          "http://a\0"sv}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(call_open_url(url), "reject link inválido");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(m_record)) << "the opener was started";
}

TEST_F(OpenUrlWithFakeOpener, TellsWhenNoOpenerIsOnThePath) {
    EXPECT_EQ(call_open_url("https://murven.com.br"), "reject program not found");
    // A file of that name that cannot be run does not count.
    write_opener("#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(call_open_url("https://murven.com.br"), "reject program not found");
}

TEST_F(OpenUrlWithFakeOpener, PassesTheSystemsTextWhenTheOpenerCannotStart) {
    // Executable, but neither a script with an interpreter line nor a program.
    write_opener("plain text\n");
    EXPECT_EQ(call_open_url("https://murven.com.br"), "reject Exec format error (os error 8)");
}

TEST_F(OpenUrlWithFakeOpener, SkipsRelativePathFolders) {
    write_recording_opener();
    const fs::path here = fs::current_path();
    fs::current_path(m_dir);
    ::setenv("PATH", ".::bin", 1);
    EXPECT_EQ(call_open_url("https://murven.com.br"), "reject program not found");
    fs::current_path(here);
}

} // namespace
} // namespace murven
