// What each system answers when a file call fails: its own code, and the kind that the file
// layer reads from it. One table, a column per system, so the two cannot drift apart.
#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/os/error.h"
#include "platform/os/file.h"

namespace platform::os {
namespace {

namespace fs = std::filesystem;

using FileErrors = FileFixture;

// The Windows system error codes of the tables, by their numbers in the system's headers, so
// that the tables read the same on both systems.
namespace windows {
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int access_denied = 5;
constexpr int sharing_violation = 32;
constexpr int disk_full = 112;
constexpr int already_exists = 183;
} // namespace windows

constexpr bool on_windows = fs::path::preferred_separator == L'\\';

struct Answer {
    int code;
    ErrorKind kind;
};

TEST_F(FileErrors, CarryTheSystemsCodeKindAndText) {
    fs::create_directories(at("folder"));
    write(at("file"), "x");
    struct Case {
        const char* what;
        std::function<Error()> call;
        Answer linux_answer;
        Answer windows_answer;
    };
    const Case cases[] = {
        {"missing",
         [&] { return file_info(at("missing")).error(); },
         {ENOENT, ErrorKind::not_found},
         {windows::file_not_found, ErrorKind::not_found}},
        {"missing folder",
         [&] { return file_info(at("none") / "x").error(); },
         {ENOENT, ErrorKind::not_found},
         {windows::path_not_found, ErrorKind::not_found}},
        // Windows' own answer for a folder where a file is to be made, whichever way.
        {"folder opened for writing",
         [&] { return File::create(at("folder")).error(); },
         {EISDIR, ErrorKind::is_directory},
         {windows::access_denied, ErrorKind::access_denied}},
        {"folder made anew as a file",
         [&] { return File::create_new(at("folder")).error(); },
         {EISDIR, ErrorKind::is_directory},
         {windows::access_denied, ErrorKind::access_denied}},
        {"rename over a folder",
         [&] { return rename_replacing(at("file"), at("folder")).error(); },
         {EISDIR, ErrorKind::is_directory},
         {windows::access_denied, ErrorKind::access_denied}},
        {"remove a missing file",
         [&] { return remove_file(at("missing")).error(); },
         {ENOENT, ErrorKind::not_found},
         {windows::file_not_found, ErrorKind::not_found}},
        {"folders under a file",
         [&] { return create_folders(at("file") / "sub").error(); },
         {ENOTDIR, ErrorKind::other},
         {windows::already_exists, ErrorKind::other}},
        {"a folder where a file is",
         [&] { return create_folders(at("file")).error(); },
         {ENOTDIR, ErrorKind::other},
         {windows::already_exists, ErrorKind::other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer& expected = on_windows ? c.windows_answer : c.linux_answer;
        const Error error = c.call();
        EXPECT_EQ(error.code, expected.code) << error.text;
        expect_failure(error, expected.kind);
    }
}

TEST(FileErrorKinds, AreReadFromTheSystemsCodes) {
    const struct {
        const char* what;
        Answer linux_answer;
        Answer windows_answer;
    } cases[] = {
        {"disk full", {ENOSPC, ErrorKind::no_space}, {windows::disk_full, ErrorKind::no_space}},
        {"refused",
         {EACCES, ErrorKind::access_denied},
         {windows::access_denied, ErrorKind::access_denied}},
        {"held by another program",
         {EACCES, ErrorKind::access_denied},
         {windows::sharing_violation, ErrorKind::access_denied}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer& answer = on_windows ? c.windows_answer : c.linux_answer;
        EXPECT_EQ(error_from_code(answer.code).kind, answer.kind);
    }
}

} // namespace
} // namespace platform::os
