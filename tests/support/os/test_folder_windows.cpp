#include <string>

#include <windows.h>

#include "support/os/test_folder.h"

namespace test_support::os {

namespace {

// Everything under `folder` (a "\\?\" path), then the folder itself; false when anything
// stays. The C runtime under std::filesystem::remove_all takes no path of MAX_PATH
// characters or more, which the long-path tests make.
bool remove_under(const std::wstring& folder) {
    bool removed = true;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            // A link to a folder is removed itself, never followed.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                removed = remove_under(path) && removed;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removed = ::RemoveDirectoryW(path.c_str()) != 0 && removed;
            else
                removed = ::DeleteFileW(path.c_str()) != 0 && removed;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    return ::RemoveDirectoryW(folder.c_str()) != 0 && removed;
}

} // namespace

unsigned long process_id() {
    return ::GetCurrentProcessId();
}

void remove_tree(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return;
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!remove_under(L"\\\\?\\" + full.native()))
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace test_support::os
