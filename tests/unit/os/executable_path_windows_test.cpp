#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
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

std::string run_and_read(const fs::path& program) {
    const std::wstring command = L"\"\"" + program.wstring() + L"\"\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::_wpopen(command.c_str(), L"rb"), ::_pclose);
    if (!pipe)
        return {};
    std::string out;
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
        out.append(chunk.data(), n);
    return out;
}

// A path longer than the first buffer (260 units) comes back whole, in UTF-8.
TEST(ExecutablePathWindows, ReadsPathsLongerThanItsFirstBuffer) {
    const fs::path root =
        fs::temp_directory_path() / ("murven-exe-path-" + std::to_string(::GetCurrentProcessId()));
    fs::path folder = root;
    for (int i = 0; i < 4; ++i)
        folder /= std::string(80, static_cast<char>('a' + i));
    folder /= fs::path(u8"pasta \u00e7");
    fs::create_directories(folder);
    const fs::path copy = folder / "print executable path.exe";
    const auto self = platform::os::executable_path();
    ASSERT_TRUE(self.has_value()) << self.error();
    fs::copy_file(self->parent_path() / "print_executable_path.exe", copy);

    EXPECT_GT(copy.wstring().size(), 300u);
    const std::u8string expected = copy.u8string();
    EXPECT_EQ(run_and_read(copy), std::string(expected.begin(), expected.end()));
    fs::remove_all(root);
}

} // namespace
