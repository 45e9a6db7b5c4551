#include <array>
#include <filesystem>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/executable_path.h"
#include "platform/os/handle_windows.h"

namespace {

namespace fs = std::filesystem;
using platform::os::detail::WinHandle;

TEST(ExecutablePathWindows, IsTheRunningTestProgram) {
    const auto path = platform::os::executable_path();
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "os_tests.exe");
    EXPECT_TRUE(fs::exists(*path));
}

// Runs `program` directly (no command interpreter, which stops at 260 characters) and
// returns what it wrote to its standard output.
std::string run_and_read(const fs::path& program) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!::CreatePipe(&read_raw, &write_raw, &inherit, 0))
        return "(no pipe)";
    const WinHandle read_end(read_raw);
    WinHandle write_end(write_raw);
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end.get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    // The "\\?\" form takes the path as it is, whatever its length.
    const std::wstring application = L"\\\\?\\" + program.wstring();
    const BOOL started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr,
                                          nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // Our copy of the writing end goes, so that the read ends when the child's does.
    write_end.reset();
    std::string out;
    if (started) {
        std::array<char, 4096> chunk{};
        DWORD got = 0;
        while (::ReadFile(read_end.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                          nullptr) &&
               got > 0)
            out.append(chunk.data(), got);
        const WinHandle thread(process.hThread);
        const WinHandle child(process.hProcess);
        ::WaitForSingleObject(child.get(), INFINITE);
    } else {
        out = "(not started: " + std::to_string(::GetLastError()) + ")";
    }
    return out;
}

// A long path with a letter outside ASCII comes back whole, in UTF-8.
TEST(ExecutablePathWindows, ReadsLongPathsAsUtf8) {
    const fs::path root =
        fs::temp_directory_path() / ("murven-exe-path-" + std::to_string(::GetCurrentProcessId()));
    fs::path folder = root;
    // Programs start from paths of up to 260 characters only; the test stays below that
    // and checks the text, not the buffer's growth.
    for (int i = 0; i < 2; ++i)
        folder /= std::string(60, static_cast<char>('a' + i));
    folder /= fs::path(u8"pasta \u00e7");
    fs::create_directories(folder);
    const fs::path copy = folder / "print executable path.exe";
    const auto self = platform::os::executable_path();
    ASSERT_TRUE(self.has_value()) << self.error();
    fs::copy_file(self->parent_path() / "print_executable_path.exe", copy);

    EXPECT_GT(copy.wstring().size(), 150u);
    const std::u8string expected = copy.u8string();
    EXPECT_EQ(run_and_read(copy), std::string(expected.begin(), expected.end()));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
