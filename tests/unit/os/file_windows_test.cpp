// The file layer on real files in Wine's file system: the Windows file-time rule, the
// sharing rules of a file that another program holds open, and the system's codes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/os/file.h"
#include "platform/os/long_path_windows.h"
#include "platform/os/process.h"
#include "support/os/test_folder.h"

namespace platform::os {
namespace {

namespace fs = std::filesystem;
using test_support::os::utf8;
using namespace std::chrono_literals;

constexpr std::int64_t epoch = 116444736000000000; // 1970-01-01 as a file time

class FileWindows : public FileFixture {
protected:
    static void set_write_time(const fs::path& path, std::int64_t file_time) {
        const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME time{static_cast<DWORD>(file_time), static_cast<DWORD>(file_time >> 32)};
        EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
        ::CloseHandle(file);
    }
};

// Whole seconds since 1970 from a count of 100-nanosecond intervals since 1601, the fraction
// dropped; nothing before 1970, however little before.
TEST_F(FileWindows, TheLastWriteTimeFollowsTheFileTimeRule) {
    write(at("f"), "12345");
    struct Case {
        const char* what;
        std::int64_t file_time;
        std::optional<std::uint64_t> mtime;
    };
    const Case cases[] = {
        {"1970 exactly", epoch, 0},
        {"100 ns before 1970", epoch - 1, std::nullopt},
        {"a day before 1970", epoch - 864000000000, std::nullopt},
        {"1601", 0, std::nullopt},
        {"a fraction below the next second", epoch + 1'700'000'000LL * 10'000'000 + 9'999'999,
         1'700'000'000},
        {"a whole second", epoch + 1'700'000'001LL * 10'000'000, 1'700'000'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_write_time(at("f"), c.file_time);
        const auto info = file_info(at("f"));
        ASSERT_TRUE(info) << info.error().text;
        EXPECT_EQ(info->size, 5u);
        EXPECT_EQ(info->mtime, c.mtime);
        EXPECT_FALSE(info->is_directory);
        // The verification stage's reader answers alike.
        MetadataReader reader;
        EXPECT_EQ(reader.info(at("f").native())->mtime, c.mtime);
    }
    EXPECT_TRUE(file_info(m_dir.path())->is_directory);
}

TEST_F(FileWindows, WritesFlushesAndReplacesByRename) {
    auto file = File::create(at("a.part"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("hello "));
    ASSERT_TRUE(file->write_all("world"));
    file->start_writeback();
    ASSERT_TRUE(file->flush());
    ASSERT_TRUE(file->close());
    write(at("a"), "old");
    ASSERT_TRUE(rename_replacing(at("a.part"), at("a")));
    EXPECT_EQ(*read_whole_file(at("a")), "hello world");
    EXPECT_FALSE(fs::exists(at("a.part")));
    // Creating an existing file empties it.
    ASSERT_TRUE(File::create(at("a"))->close());
    EXPECT_EQ(fs::file_size(at("a")), 0u);
    // Windows runs files by name; marking one as a program only checks that it is there.
    EXPECT_TRUE(set_executable(at("a")));
    EXPECT_EQ(set_executable(at("missing")).error().kind, ErrorKind::not_found);
}

// A running game holds its files open without letting them be replaced: the rename fails
// with the system's refusal, and both files stay as they were until the game lets go.
TEST_F(FileWindows, AFileHeldOpenByAnotherProgramCannotBeReplacedUntilItIsLetGo) {
    write(at("data.bin"), "old");
    write(at("data.bin.part"), "new");
    auto holder = start_process({HOLD_FILE, {utf8(at("data.bin"))}, {}});
    ASSERT_TRUE(holder) << holder.error().text;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(at("data.bin.held")) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(at("data.bin.held")));

    const auto refused = rename_replacing(at("data.bin.part"), at("data.bin"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::access_denied) << refused.error().text;
    EXPECT_TRUE(
        refused.error().text.ends_with(" (os error " + std::to_string(refused.error().code) + ")"));
    EXPECT_EQ(*read_whole_file(at("data.bin")), "old");
    EXPECT_EQ(*read_whole_file(at("data.bin.part")), "new");

    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (*holder)->id());
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
    ASSERT_TRUE(rename_replacing(at("data.bin.part"), at("data.bin")));
    EXPECT_EQ(*read_whole_file(at("data.bin")), "new");
}

TEST_F(FileWindows, CreatesMissingFoldersAndAcceptsExistingOnes) {
    ASSERT_TRUE(create_folders(at("a") / "b" / "c"));
    ASSERT_TRUE(create_folders(at("a") / "b"));
    ASSERT_TRUE(create_folders(m_dir / "a" / "d" / ""));
    EXPECT_TRUE(fs::is_directory(at("a") / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(at("a") / "d"));
}

// The file calls refuse a path of MAX_PATH characters or more (a folder's from MAX_PATH - 12)
// unless it comes in the "\\?\" form, which turns the system's own reading of the path off:
// the long form is the full path as the system would read it.
TEST(LongPath, GivesLongPathsTheirFullFormAndLeavesTheRest) {
    const std::wstring name(130, L'n');
    const std::wstring deep = L"C:\\" + name + L"\\" + name;
    ASSERT_GE(deep.size(), 248u);
    wchar_t current[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring here = current;
    if (here.back() != L'\\')
        here += L'\\';
    const struct {
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        {L"", L""},
        {L"C:\\short\\a.txt", L"C:\\short\\a.txt"},
        {L"C:/short/./a.txt", L"C:/short/./a.txt"},
        {L"a.txt", L"a.txt"},
        {deep, L"\\\\?\\" + deep},
        {deep + L"\\", L"\\\\?\\" + deep + L"\\"},
        {L"C:/" + name + L"/./x/../" + name + L"//a.txt.", L"\\\\?\\" + deep + L"\\a.txt"},
        {name + L"\\" + name, L"\\\\?\\" + here + name + L"\\" + name},
        {L"\\\\server\\share\\" + name + L"\\" + name,
         L"\\\\?\\UNC\\server\\share\\" + name + L"\\" + name},
        {L"\\\\?\\" + deep + L"\\.", L"\\\\?\\" + deep + L"\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.path));
        EXPECT_EQ(detail::long_path(c.path), c.expected);
    }
}

// A folder of 300 characters and the files in it, through every file call.
TEST_F(FileWindows, WorksInAFolderWhosePathIs300CharactersLong) {
    fs::path folder = m_dir / "long";
    while (folder.native().size() < 300)
        folder /= std::string(std::min<std::size_t>(60, 300 - folder.native().size()), 'p');
    ASSERT_TRUE(create_folders(folder));
    const fs::path part = folder / "a.txt.part";
    auto file = File::create_new(part);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write_all("long"));
    ASSERT_TRUE(file->close());
    ASSERT_TRUE(rename_replacing(part, folder / "a.txt"));
    EXPECT_EQ(file_info(folder / "a.txt")->size, 4u);
    EXPECT_EQ(*read_whole_file(folder / "a.txt"), "long");
    auto bounds = FolderBounds::of(m_dir.path());
    ASSERT_TRUE(bounds) << bounds.error().text;
    const auto within = bounds->check(folder);
    ASSERT_TRUE(within) << within.error().text;
    EXPECT_TRUE(*within);
    EXPECT_TRUE(remove_file(folder / "a.txt"));
    EXPECT_EQ(file_info(folder / "a.txt").error().kind, ErrorKind::not_found);
}

} // namespace
} // namespace platform::os
