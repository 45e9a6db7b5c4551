#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/executable_path.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, IsTheRunningTestProgram) {
    const auto path = platform::os::executable_path();
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "os_tests");
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

std::string run_and_read(const fs::path& program) {
    return test_support::run_to_end({program.string()}, {}).value_or("");
}

// Paths longer than the first buffer (and than several doublings of it) come back whole.
TEST(ExecutablePath, ReadsPathsLongerThanItsFirstBuffer) {
    const fs::path root =
        fs::temp_directory_path() / ("murven-exe-path-" + std::to_string(::getpid()));
    fs::path folder = root;
    for (int i = 0; i < 12; ++i)
        folder /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(folder);
    const fs::path copy = folder / "print executable path";
    fs::copy_file(PRINT_EXECUTABLE_PATH, copy);
    fs::permissions(copy, fs::perms::owner_all);

    EXPECT_GT(copy.string().size(), 1200u);
    EXPECT_EQ(run_and_read(copy), copy.string());
    fs::remove_all(root);
}

} // namespace
