#include <future>
#include <string>
#include <system_error>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/error_text.h"

namespace {

using platform::os::os_error_text;

// The message itself is the system's, in the user's language (and Wine's own words under
// Wine): the tests hold it to the shape, not to one wording.
void expect_system_text(const std::string& text, int code) {
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    // FormatMessageW ends its messages with a line break; none is left before the code.
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(message.back(), ' ');
    EXPECT_EQ(message.find("Unknown error"), std::string::npos) << text;
}

TEST(OsErrorTextWindows, IsTheSystemMessageThenTheCode) {
    for (const int code :
         {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        expect_system_text(os_error_text(code), code);
    }
    // Two different codes read differently.
    EXPECT_NE(os_error_text(ERROR_FILE_NOT_FOUND).substr(0, 10),
              os_error_text(ERROR_ACCESS_DENIED).substr(0, 10));
}

TEST(OsErrorTextWindows, NamesCodesTheSystemDoesNotKnow) {
    EXPECT_EQ(os_error_text(0x3FFFFFF0), "Unknown error 1073741808 (os error 1073741808)");
}

TEST(OsErrorTextWindows, ReadsErrorCodesOfTheSystemCategories) {
    // Windows error codes travel in the system category.
    expect_system_text(os_error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())),
                       ERROR_FILE_NOT_FOUND);
    // The generic category holds C runtime errno values, read by the C runtime.
    const auto denied = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(os_error_text(denied),
              denied.message() + " (os error " + std::to_string(denied.value()) + ")");
    const auto future = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(os_error_text(future), future.message());
}

} // namespace
