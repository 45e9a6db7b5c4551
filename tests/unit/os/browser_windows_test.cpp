#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include "platform/os/browser.h"
#include "platform/os/own_env_windows.h"
#include "support/os/env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fake explorer beside this program records what it was started with.
class BrowserWindows : public testing::Test {
protected:
    void SetUp() override {
        m_out = fs::temp_directory_path() /
                ("murven-explorer-" + std::to_string(::GetCurrentProcessId()) + ".txt");
        fs::remove(m_out);
        const std::u8string out = m_out.u8string();
        ASSERT_TRUE(test_support::os::set_env("MURVEN_FAKE_EXPLORER_OUT",
                                              std::string(out.begin(), out.end())));
    }
    void TearDown() override {
        test_support::os::unset_env("MURVEN_FAKE_EXPLORER_OUT");
        fs::remove(m_out);
    }

    // The opener is never waited for: the arguments turn up once it has run.
    std::string recorded() const {
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            if (fs::exists(m_out)) {
                std::ifstream in(m_out, std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(50ms);
        }
        return "(the opener never ran)";
    }

    fs::path m_out;
};

// Each address reaches the opener as its one and only argument, byte for byte, whatever
// blanks, quotes and backslashes it holds.
TEST_F(BrowserWindows, HandsTheAddressOnAsOneArgument) {
    for (const std::string address :
         {"http://", "https://example.com/a?b=c&d=e", "https://example.com/with blank",
          "https://example.com/\"quoted\" \\\"", "https://example.com/trailing\\\\",
          "https://example.com/p\xC3\xA1gina"}) {
        SCOPED_TRACE(address);
        fs::remove(m_out);
        const auto opened = platform::os::open_in_browser(address);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(recorded(), address + "\n");
    }
}

// The opener gets no handle of ours beyond the standard ones: not a socket, which Windows
// makes inheritable by default.
TEST_F(BrowserWindows, TheOpenerInheritsNoSocket) {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(socket, INVALID_SOCKET);
    ASSERT_TRUE(test_support::os::set_env("MURVEN_FAKE_EXPLORER_SOCKET", std::to_string(socket)));
    const auto opened = platform::os::open_in_browser("https://example.com/");
    test_support::os::unset_env("MURVEN_FAKE_EXPLORER_SOCKET");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(recorded(), "https://example.com/\nsocket unusable\n");
    ::closesocket(socket);
}

// The browser is no part of this process: what the process set for itself only (the
// web-view engine's background) stays here.
TEST_F(BrowserWindows, TheOpenerGetsNoneOfWhatTheProcessSetForItself) {
    test_support::os::unset_env("WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    ASSERT_TRUE(platform::os::set_own_env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"0"));
    ASSERT_TRUE(
        test_support::os::set_env("MURVEN_FAKE_EXPLORER_ENV", "WEBVIEW2_DEFAULT_BACKGROUND_COLOR"));
    const auto opened = platform::os::open_in_browser("https://example.com/");
    test_support::os::unset_env("MURVEN_FAKE_EXPLORER_ENV");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(recorded(), "https://example.com/\nenv WEBVIEW2_DEFAULT_BACKGROUND_COLOR absent\n");
}

} // namespace
