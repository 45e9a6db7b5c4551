// The names and texts of the download stage that need no server.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/os/env.h"
#include "update/check_and_update.h"
#include "update/download.h"
#include "update/game_folder.h"

namespace murven {
namespace {

namespace fs = std::filesystem;

TEST(FileAddress, EncodesEveryByteButLettersDigitsAndFourMarks) {
    EXPECT_EQ(file_address("https://h/client/updater/", "dados/a b/ação.txt"),
              "https://h/client/updater/dados/a%20b/a%C3%A7%C3%A3o.txt");
    EXPECT_EQ(file_address("B/", "a+b~c%d?e#f_g.h-i/J9"), "B/a%2Bb%7Ec%25d%3Fe%23f_g.h-i/J9");
    // The base is taken as it is, and nothing is put between it and the path.
    EXPECT_EQ(file_address("https://h/bin", "x y"), "https://h/binx%20y");
}

TEST(SideFiles, NameThePartAndOldFilesAfterTheTargetsLastName) {
    const struct {
        const char* target;
        const char* folder;
        const char* part;
        const char* old;
    } cases[] = {
        {"/g/data/a.dat", "/g/data", "/g/data/a.dat.part", "/g/data/a.dat.old"},
        {"/g/otclient.exe", "/g", "/g/otclient.exe.part", "/g/otclient.exe.old"},
        {"/g/a/", "/g", "/g/a.part", "/g/a.old"},
        {"/g/a/.", "/g", "/g/a.part", "/g/a.old"},
        {"/g/a/./", "/g", "/g/a.part", "/g/a.old"},
        {"/g/a//b", "/g/a", "/g/a/b.part", "/g/a/b.old"},
        {"a", "", "a.part", "a.old"},
        {"a/", "", "a.part", "a.old"},
        {"d/a", "d", "d/a.part", "d/a.old"},
        {"/a", "/", "/a.part", "/a.old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const SideFiles side = side_files(c.target);
        EXPECT_EQ(side.folder, fs::path(c.folder));
        EXPECT_EQ(side.part, fs::path(c.part));
        EXPECT_EQ(side.old, fs::path(c.old));
    }
}

// A game folder at a drive's root: the side files lie in that root, never in the drive's
// current folder, which "E:a.txt.part" and the folder "E:" would name.
TEST(SideFiles, StayInADrivesRoot) {
    if constexpr (fs::path::preferred_separator == '/')
        GTEST_SKIP() << "drives are Windows'";
    const struct {
        const wchar_t* target;
        const wchar_t* folder;
        const wchar_t* part;
    } cases[] = {
        {L"E:\\a.txt", L"E:\\", L"E:\\a.txt.part"},
        {L"E:\\a/", L"E:\\", L"E:\\a.part"},
        {L"E:/a.txt", L"E:/", L"E:/a.txt.part"},
        {L"E:\\\\a.txt", L"E:\\", L"E:\\a.txt.part"},
        {L"E:\\d\\a", L"E:\\d", L"E:\\d\\a.part"},
        {L"\\\\server\\share\\a", L"\\\\server\\share", L"\\\\server\\share\\a.part"},
    };
    for (const auto& c : cases) {
        const SideFiles side = side_files(c.target);
        EXPECT_EQ(side.folder.native(), fs::path(c.folder).native()) << fs::path(c.target);
        EXPECT_EQ(side.part.native(), fs::path(c.part).native()) << fs::path(c.target);
    }
}

TEST(DescribeDownloadError, WordsTimeoutsAndFailedConnectionsForThePlayer) {
    using platform::http::Cause;
    using platform::http::Error;
    const Error timeout = Error::request("https://h/x", Cause::timeout, "");
    const Error connect = Error::request("https://h/x", Cause::connect, "");
    const Error body = Error::body(Cause::other, "");
    const Error status = Error::bad_status("https://h/a%20b", 404, "Not Found");
    EXPECT_EQ(describe_download_error("a b", timeout),
              "o servidor de atualização não respondeu a tempo (a b). Verifique a internet e "
              "tente de novo.");
    EXPECT_EQ(describe_download_error("a b", connect),
              "sem conexão com o servidor de atualização (a b). Verifique a internet e tente de "
              "novo.");
    EXPECT_EQ(describe_download_error("a b", body), "a b: error decoding response body");
    EXPECT_EQ(describe_download_error("a b", status),
              "a b: HTTP status client error (404 Not Found) for url (https://h/a%20b)");
}

TEST(UpdateSummary, IsCompactJson) {
    EXPECT_EQ(summary_json({"2.1", 3}), R"({"version":"2.1","downloaded":3})");
    EXPECT_EQ(summary_json({"", 0}), R"({"version":"","downloaded":0})");
    EXPECT_EQ(summary_json({"a\"\\/\x7f\x01\n", 18446744073709551615u}),
              "{\"version\":\"a\\\"\\\\/\x7f\\u0001\\n\",\"downloaded\":18446744073709551615}");
}

TEST(ProgramBaseUrl, IsMurvenBinUrlAsItIsElseTheOriginsBinFolder) {
    test_support::os::unset_env("MURVEN_BIN_URL");
    EXPECT_EQ(program_base_url("https://o"), "https://o/client/launcher/bin/");
    EXPECT_EQ(updater_base_url("https://o"), "https://o/client/updater/");
    for (const char* value : {"", "https://m/bin", "https://m/bin/"}) {
        test_support::os::set_env("MURVEN_BIN_URL", value);
        EXPECT_EQ(program_base_url("https://o"), value);
    }
    // A value that is not Unicode text: bytes that are not UTF-8 on Linux, an unpaired
    // surrogate on Windows.
#ifdef _WIN32
    ::SetEnvironmentVariableW(L"MURVEN_BIN_URL", L"https://m/\xD800");
#else
    test_support::os::set_env("MURVEN_BIN_URL", "https://m/\xff");
#endif
    EXPECT_EQ(program_base_url("https://o"), "https://o/client/launcher/bin/");
    test_support::os::unset_env("MURVEN_BIN_URL");
}

} // namespace
} // namespace murven
