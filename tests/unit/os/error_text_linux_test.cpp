#include <cerrno>
#include <future>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/os/error_text.h"

namespace {

using platform::os::os_error_text;

TEST(OsErrorText, IsTheSystemMessageThenTheCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST(OsErrorText, NamesCodesTheSystemDoesNotKnow) {
    EXPECT_EQ(os_error_text(123456), "Unknown error 123456 (os error 123456)");
    EXPECT_EQ(os_error_text(-5), "Unknown error -5 (os error -5)");
}

TEST(OsErrorText, ReadsErrorCodesOfTheSystemCategories) {
    EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::system_category())),
              "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
    // Another domain's code has no system message to borrow.
    const auto future = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(os_error_text(future), future.message());
}

} // namespace
