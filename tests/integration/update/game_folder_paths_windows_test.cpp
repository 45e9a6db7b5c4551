// The update into game folders whose paths the Windows file calls take only with care: the
// root of a drive (a Wine drive mapped to a test folder) and a path of 300 characters.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace murven::testing {
namespace {

using namespace std::chrono_literals;

// Runs a Unix program, which Wine starts like one of its own, and waits for its end (Wine
// does not hand on its exit code: what it did is looked at instead).
void run_unix(const wchar_t* program, const std::vector<std::string>& arguments) {
    std::wstring command_line = program;
    for (const std::string& argument : arguments)
        command_line +=
            L" \"" + fs::path(std::u8string(argument.begin(), argument.end())).native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return;
    ::WaitForSingleObject(process.hProcess, 20000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

// A free drive letter of Wine's that names `folder` for as long as this lives. Wine keeps
// its drives as links in the prefix's "dosdevices" folder, named "q:" and so on; the link is
// made with the system's `ln` between the Unix paths of both, which Wine tells.
class WineDrive {
public:
    explicit WineDrive(const fs::path& folder) {
        wchar_t prefix[32768];
        const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, 32768);
        using UnixName = char*(__cdecl*)(const wchar_t*);
        const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
        if (length == 0 || length >= 32768 || unix_name == nullptr)
            return;
        char* target = unix_name(folder.c_str());
        if (target == nullptr)
            return;
        const std::string unix_folder = target;
        ::HeapFree(::GetProcessHeap(), 0, target);
        const DWORD taken = ::GetLogicalDrives();
        for (wchar_t letter = L'Y'; letter >= L'M' && m_link.empty(); --letter) {
            const std::wstring root = std::wstring(1, letter) + L":\\";
            if ((taken & (1u << (letter - L'A'))) ||
                ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES)
                continue;
            m_link = utf8(fs::path(prefix)) + "/dosdevices/" +
                     static_cast<char>(letter - L'A' + 'a') + ":";
            run_unix(L"Z:\\bin\\ln", {"-s", unix_folder, m_link});
            // A name on the drive is found through the link at once, but the names that the
            // system gives back for open files come from a list of drives that Wine reads
            // again only about once a second: until the drive is on it, the root is named
            // by its Unix folder on drive Z and a folder under it, looked at a moment
            // later, by the new drive. Both ways must know the drive before a test runs.
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!(fs::exists(root + L"drive-marker") && named_on_drive(root, letter)) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50ms);
            if (fs::exists(root + L"drive-marker") && named_on_drive(root, letter))
                m_root = root;
            break;
        }
    }
    ~WineDrive() {
        if (!m_link.empty())
            run_unix(L"Z:\\bin\\rm", {"-f", m_link});
    }
    WineDrive(const WineDrive&) = delete;
    WineDrive& operator=(const WineDrive&) = delete;

    // "Y:\" or the like; empty when no drive could be made.
    const fs::path& root() const { return m_root; }

private:
    // Whether the system names the open folder `folder` as one on drive `letter`.
    static bool named_on_drive(const std::wstring& folder, wchar_t letter) {
        const HANDLE handle =
            ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        wchar_t name[MAX_PATH + 1] = {};
        const DWORD length = ::GetFinalPathNameByHandleW(handle, name, MAX_PATH, VOLUME_NAME_DOS);
        ::CloseHandle(handle);
        return length >= 6 && length < MAX_PATH &&
               std::wstring_view(name, 6) == std::wstring(L"\\\\?\\") + letter + L':';
    }

    std::string m_link;
    fs::path m_root;
};

class GameFolderPaths : public UpdateTest {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(m_started_in, ignored);
        UpdateTest::TearDown();
    }

    const fs::path m_started_in = fs::current_path();
};

// A launcher at E:\launcher.exe updates E:\ itself. The part files and the program file's
// old copy lie beside their targets in the root, not in the drive's current folder (where
// a name such as "E:a.txt.part" lands), and no folder "E:" is asked for.
TEST_F(GameFolderPaths, AnUpdateIntoADrivesRootKeepsEveryFileInThatRoot) {
    write_text(m_game / "drive-marker", "");
    const WineDrive drive(m_game);
    ASSERT_FALSE(drive.root().empty()) << "no Wine drive could be mapped";
    const fs::path& root = drive.root();
    // Started from another folder of that drive.
    fs::create_directories(root / "elsewhere");
    fs::current_path(root / "elsewhere");
    fs::remove(m_game / "drive-marker");

    const Published top = file("a.txt", "top level");
    const Published below = file("data/b.txt", "one folder down");
    const Published client = file("otclient.exe", "the new client");
    publish(updater_folder, {top, below});
    publish(program_folder, {client});
    write_text(m_game / "otclient.exe", "the old client");

    // Every path that the run hands to the file layer is a full one: none is read against
    // the drive's current folder.
    std::mutex seen_mutex;
    std::vector<fs::path> seen;
    platform::os::set_file_fault_hook([&](platform::os::FileCall, const fs::path& path) {
        const std::lock_guard lock(seen_mutex);
        seen.push_back(path);
        return 0;
    });
    const auto summary = update(root);
    platform::os::set_file_fault_hook({});
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->downloaded, 3u);
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"a.txt", "data/b.txt",
                                                        "launcher-cache.json", "otclient.exe"}));
    EXPECT_EQ(read_text(m_game / "a.txt"), top.content);
    EXPECT_EQ(read_text(m_game / "data/b.txt"), below.content);
    EXPECT_EQ(read_text(m_game / "otclient.exe"), client.content);
    EXPECT_TRUE(fs::is_empty(m_game / "elsewhere"));
    bool part_seen = false;
    bool old_seen = false;
    for (const fs::path& path : seen) {
        EXPECT_TRUE(path.is_absolute()) << path;
        part_seen = part_seen || path == root / "a.txt.part";
        old_seen = old_seen || path == root / "otclient.exe.old";
    }
    EXPECT_TRUE(part_seen);
    EXPECT_TRUE(old_seen);
}

// Paths of MAX_PATH (260) characters or more are refused by the file calls unless they are
// given in their "\\?\" form.
TEST_F(GameFolderPaths, AnUpdateIntoAFolderWhosePathIs300CharactersLong) {
    fs::path game = m_game / "long";
    for (int level = 0; game.native().size() + 52 < 300; ++level)
        game /= "pasta-" + std::to_string(level) + "-" + std::string(40, 'x');
    game /= std::string(300 - game.native().size() - 1, 'y');
    ASSERT_EQ(game.native().size(), 300u);

    const Published top = file("a.txt", "top level");
    const Published deep = file("data/deep/c.txt", "two folders down");
    const Published client = file("otclient.exe", "the client");
    publish(updater_folder, {top, deep});
    publish(program_folder, {client});

    const auto summary = update(game);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->downloaded, 3u);
    // Read back through the same form, which every Windows takes.
    const fs::path long_form = L"\\\\?\\" + game.native();
    EXPECT_EQ(read_text(long_form / "a.txt"), top.content);
    EXPECT_EQ(read_text(long_form / "data" / "deep" / "c.txt"), deep.content);
    EXPECT_EQ(read_text(long_form / "otclient.exe"), client.content);
    // The cache was written there too: a second run finds everything in place.
    const auto again = update(game);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->downloaded, 0u);
    EXPECT_TRUE(fs::exists(long_form / "launcher-cache.json"));
}

} // namespace
} // namespace murven::testing
