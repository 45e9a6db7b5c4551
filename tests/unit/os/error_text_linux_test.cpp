#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/error_text.h"
#include "platform/text/utf8.h"
#include "support/child_process.h"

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

// The user's locale may write the system's messages in another character set: the text
// still reaches the page as UTF-8, translated letters intact.
TEST(OsErrorText, IsUtf8InALatin1Locale) {
    if (!std::filesystem::exists("/usr/share/i18n/locales/pt_BR"))
        GTEST_SKIP() << "the pt_BR locale source is missing";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("murven-locale-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // localedef also ends with 1 when it only warned; the locale is there all the same.
    test_support::ChildOptions quiet;
    quiet.with_errors = true;
    const bool built = test_support::run_to_end({"localedef", "-i", "pt_BR", "-f", "ISO-8859-1",
                                                 (dir / "pt_BR.ISO-8859-1").string()},
                                                quiet, std::chrono::minutes(2))
                           .has_value();
    if (!built && !std::filesystem::exists(dir / "pt_BR.ISO-8859-1"))
        GTEST_SKIP() << "localedef is missing or cannot build a Latin-1 locale";

    const std::string before = std::setlocale(LC_ALL, nullptr);
    ::setenv("LOCPATH", dir.c_str(), 1);
    const bool switched = std::setlocale(LC_ALL, "pt_BR.ISO-8859-1") != nullptr;
    const std::string text = os_error_text(ENOENT);
    std::setlocale(LC_ALL, before.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(switched);

    EXPECT_TRUE(platform::text::is_valid_utf8(text)) << text;
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    // Where the system has its Portuguese messages, the accented letter comes through.
    if (text.find("diret") != std::string::npos) {
        EXPECT_EQ(text, "Arquivo ou diretório inexistente (os error 2)");
    }
}

} // namespace
