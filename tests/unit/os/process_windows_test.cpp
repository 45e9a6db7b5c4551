// Starting programs with CreateProcessW: the command line that the started program reads
// back, its working folder, the handles and the environment it inherits, and the failures'
// texts.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include "platform/os/env.h"
#include "platform/os/own_env_windows.h"
#include "platform/os/process.h"
#include "support/os/env.h"
#include "support/os/test_folder.h"

namespace platform::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::os::utf8;

class ProcessWindows : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "fake-client.txt") << "exit\n";
    }

    // The lines the fake client wrote once it has ended.
    std::vector<std::string> log_of(Process& process) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!process.has_ended() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(process.has_ended());
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "fake-client.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    test_support::os::TestFolder m_root{"murven-process-test"};
    const fs::path m_dir = m_root / u8"Jogo Murv\u00ean";
};

// Every argument reaches the program whole, however it is made: the quoting rules of the
// Windows command line (blanks, quotes, backslashes before a quote or at the end).
TEST_F(ProcessWindows, ArgumentsArriveWholeAndTheWorkingFolderIsTheOneAsked) {
    const std::vector<std::string> arguments{"--from-launcher", "",           "two words",
                                             "say \"hi\"",      "C:\\dir\\",  "a\\\\\"b",
                                             "tab\there",       "Jo\xC3\xA3o"};
    auto started = start_process({FAKE_GAME_CLIENT, arguments, m_dir});
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_NE((*started)->id(), 0u);
    const std::vector<std::string> lines = log_of(**started);
    std::vector<std::string> seen;
    for (const std::string& line : lines)
        if (line.starts_with("arg "))
            seen.push_back(line.substr(4));
    EXPECT_EQ(seen, arguments);
    EXPECT_EQ(lines.at(1), "cwd " + utf8(m_dir));
    EXPECT_EQ(lines.at(0), "pid " + std::to_string((*started)->id()));
}

// A variable that the process set for itself only reaches the program as the process was
// given it (or not at all), whatever the spelling of its name; every other variable as it
// stands, set before or after.
TEST_F(ProcessWindows, TheProgramGetsTheEnvironmentWithoutWhatTheProcessSetForItself) {
    ASSERT_TRUE(test_support::os::set_env("FAKE_CLIENT_MARK", "outer"));
    ASSERT_TRUE(test_support::os::set_env("WEBVIEW2_GIVEN", "FF102030"));
    test_support::os::unset_env("WEBVIEW2_OWN_ONLY");
    ASSERT_TRUE(set_own_env(L"WEBVIEW2_OWN_ONLY", L"0"));
    ASSERT_TRUE(set_own_env(L"WEBVIEW2_GIVEN", L"00000000"));
    ASSERT_TRUE(set_own_env(L"webview2_given", L"1"));
    ASSERT_TRUE(test_support::os::set_env("WEBVIEW2_LATER", "x"));
    EXPECT_EQ(env_value("WEBVIEW2_OWN_ONLY"), "0");
    EXPECT_EQ(env_value("WEBVIEW2_GIVEN"), "1");

    auto started = start_process({FAKE_GAME_CLIENT, {}, m_dir});
    ASSERT_TRUE(started) << started.error().text;
    std::vector<std::string> seen;
    for (const std::string& line : log_of(**started))
        if (line.starts_with("env "))
            seen.push_back(line.substr(4));
    std::sort(seen.begin(), seen.end());
    const std::vector<std::string> expected{"FAKE_CLIENT_MARK=outer", "WEBVIEW2_GIVEN=FF102030",
                                            "WEBVIEW2_LATER=x"};
    EXPECT_EQ(seen, expected);
    for (const char* name : {"FAKE_CLIENT_MARK", "WEBVIEW2_GIVEN", "WEBVIEW2_LATER"})
        test_support::os::unset_env(name);
}

// The program gets our standard handles and no other handle of ours: not a socket, which
// Windows makes inheritable by default (an idle connection to the update server, kept open
// by the game for as long as it runs).
TEST_F(ProcessWindows, TheProgramInheritsTheStandardHandlesAndNoSocket) {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET listening = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listening, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    DWORD flags = 0;
    // A socket is a kernel handle: the cast names it as one, never dereferenced.
    ASSERT_TRUE(::GetHandleInformation(
        reinterpret_cast<HANDLE>(listening), // NOLINT(performance-no-int-to-ptr)
        &flags));
    EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "a socket is inheritable by default";

    // Our standard output is a pipe while the program starts, which it writes to; the pipe
    // itself is not inheritable: what the program gets is a copy made for it.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    const std::string socket_value = std::to_string(listening);
    auto started =
        start_process({FAKE_GAME_CLIENT, {"--probe-socket=" + socket_value, "--say-hello"}, m_dir});
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(write_end);
    ASSERT_TRUE(started) << started.error().text;

    const std::vector<std::string> lines = log_of(**started);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "socket " + socket_value + " unusable"),
              lines.end());
    std::string said;
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        said.append(buffer, got);
    EXPECT_EQ(said, "hello");
    ::CloseHandle(read_end);
    ::closesocket(listening);
}

TEST_F(ProcessWindows, FailuresGiveTheSystemsCodeAndText) {
    fs::create_directories(m_dir / "otclient.exe");
    struct Case {
        const char* what;
        fs::path program;
        fs::path folder;
    };
    const Case cases[] = {
        {"no such program", m_dir / "missing.exe", m_dir},
        {"a folder as the program", m_dir / "otclient.exe", m_dir},
        {"no such working folder", FAKE_GAME_CLIENT, m_dir / "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto started = start_process({c.program, {}, c.folder});
        ASSERT_FALSE(started);
        EXPECT_NE(started.error().code, 0);
        EXPECT_TRUE(started.error().text.ends_with(" (os error " +
                                                   std::to_string(started.error().code) + ")"))
            << started.error().text;
    }
}

} // namespace
} // namespace platform::os
