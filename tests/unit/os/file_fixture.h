// What the file tests of each system share: a folder of the test's own, and the fault seam
// put back when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/error.h"
#include "platform/os/file.h"
#include "support/os/test_folder.h"

namespace platform::os {

class FileFixture : public ::testing::Test {
protected:
    void TearDown() override { set_file_fault_hook({}); }
    std::filesystem::path at(const char* name) const { return m_dir / name; }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A failure of the file layer: its kind, and a text that ends with its system code.
    static void expect_failure(const Error& error, ErrorKind kind) {
        EXPECT_EQ(error.kind, kind) << error.text;
        EXPECT_TRUE(error.text.ends_with(" (os error " + std::to_string(error.code) + ")"))
            << error.text;
    }

    test_support::os::TestFolder m_dir{"murven-file-test"};
};

} // namespace platform::os
