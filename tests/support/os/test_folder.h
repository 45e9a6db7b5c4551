// A folder of one test's own on the real file system, the same way on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support::os {

// "<temporary folder>/<prefix>-<process id>-<test name>", emptied and made when built and
// removed with everything in it when dropped (tried again for a while while something still
// writes in it). The process id keeps apart the same test run
// from two builds at once; the test name, the tests of one program.
class TestFolder {
public:
    explicit TestFolder(std::string_view prefix);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

// This process's id.
unsigned long process_id();

// Removes `path` and everything under it, however long the paths in it; sets `error` when
// something stays.
void remove_tree(const std::filesystem::path& path, std::error_code& error);

// `path` as UTF-8 text, as the program's own interfaces take paths.
std::string utf8(const std::filesystem::path& path);

} // namespace test_support::os
