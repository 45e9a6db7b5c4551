#include "support/os/test_folder.h"

#include <gtest/gtest.h>

namespace test_support::os {

namespace fs = std::filesystem;

TestFolder::TestFolder(std::string_view prefix)
    : m_path(fs::temp_directory_path() /
             (std::string(prefix) + "-" + std::to_string(process_id()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace test_support::os
