#include "platform/os/long_path_windows.h"

#include <windows.h>

namespace platform::os::detail {

namespace {

// CreateDirectoryW's limit, the lowest of the file calls'.
constexpr std::size_t short_limit = MAX_PATH - 12;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "C:\..." or "\\server\share\...": nothing of the current folder is needed to read it.
bool is_full(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && is_separator(path[2]))
        return true;
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

bool has_device_prefix(const std::wstring& path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
           (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
}

} // namespace

std::wstring long_path(const std::wstring& path) {
    if (path.empty() || has_device_prefix(path) || (is_full(path) && path.size() < short_limit))
        return path;
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    if (full.size() < short_limit || has_device_prefix(full))
        return path;
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace platform::os::detail
