#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/os/browser.h"
#include "platform/os/error_text.h"
#include "platform/os/executable_path.h"
#include "platform/os/handle_windows.h"
#include "platform/os/start_windows.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {
namespace {

constexpr wchar_t opener[] = L"explorer";

bool is_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring with_separator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return folder;
}

// A folder the system names through a call of the GetSystemDirectoryW kind.
std::optional<std::wstring> system_folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
    std::wstring buffer(MAX_PATH, L'\0');
    UINT length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    buffer.resize(length);
    return buffer;
}

// The folders searched for a program given by its bare name, in order: the launcher's own
// folder, the system folder, the 16-bit system folder, the Windows folder, then PATH. The
// current folder is never searched: it would let whatever sits there decide what runs.
std::vector<std::wstring> search_folders() {
    std::vector<std::wstring> folders;
    if (const auto self = executable_path(); self && self->has_parent_path())
        folders.push_back(self->parent_path().wstring());
    if (auto system = system_folder(&::GetSystemDirectoryW))
        folders.push_back(std::move(*system));
    if (auto windows = system_folder(&::GetWindowsDirectoryW)) {
        folders.push_back(with_separator(*windows) + L"System");
        folders.push_back(std::move(*windows));
    }
    std::wstring path(32767, L'\0');
    const DWORD length =
        ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    if (length > 0 && length < path.size()) {
        path.resize(length);
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find(L';', start);
            if (end == std::wstring::npos)
                end = path.size();
            std::wstring folder = path.substr(start, end - start);
            start = end + 1;
            // A folder may be written in quotes so that it can hold a ';'.
            if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
                folder = folder.substr(1, folder.size() - 2);
            if (!folder.empty())
                folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::optional<std::wstring> find_opener() {
    for (const std::wstring& folder : search_folders()) {
        std::wstring candidate = with_separator(folder) + opener + L".exe";
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

Expected<void, std::string> open_in_browser(std::string_view address) {
    const std::optional<std::wstring> program = find_opener();
    if (!program)
        return unexpected(std::string("program not found"));
    const std::optional<std::wstring> argument = detail::to_utf16(address);
    if (!argument)
        return unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));

    std::wstring command_line = opener;
    command_line += L' ';
    detail::append_quoted(command_line, *argument);

    // The standard handles go to the opener as they are, and no other handle of ours.
    detail::ChildStartup startup;

    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr,
                          startup.inherit(), startup.creation_flags(), startup.environment(),
                          nullptr, startup.startup_info(), &process))
        return unexpected(os_error_text(static_cast<int>(::GetLastError())));
    // Never waited for: the handles go at once and the opener lives on by itself.
    const detail::WinHandle thread(process.hThread);
    const detail::WinHandle opened(process.hProcess);
    return {};
}

} // namespace platform::os
