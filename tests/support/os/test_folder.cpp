#include "support/os/test_folder.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace test_support::os {

namespace fs = std::filesystem;

TestFolder::TestFolder(std::string_view prefix)
    : m_path(fs::temp_directory_path() /
             (std::string(prefix) + "-" + std::to_string(process_id()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::error_code ignored;
    remove_tree(m_path, ignored);
    fs::create_directories(m_path);
}

TestFolder::~TestFolder() {
    // A program that the test started may still be writing in the folder as it ends: what
    // it adds meanwhile fails the removal, which is tried again.
    std::error_code error;
    for (int attempt = 0; attempt < 40; ++attempt) {
        remove_tree(m_path, error);
        if (!error)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace test_support::os
