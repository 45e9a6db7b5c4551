#include <array>
#include <filesystem>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/executable_path.h"

namespace {

namespace fs = std::filesystem;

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
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
        return "(no pipe)";
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    // The "\\?\" form takes the path as it is, whatever its length.
    const std::wstring application = L"\\\\?\\" + program.wstring();
    const BOOL started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr,
                                          nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(write_end);
    std::string out;
    if (started) {
        std::array<char, 4096> chunk{};
        DWORD got = 0;
        while (
            ::ReadFile(read_end, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
            got > 0)
            out.append(chunk.data(), got);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    } else {
        out = "(not started: " + std::to_string(::GetLastError()) + ")";
    }
    ::CloseHandle(read_end);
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
