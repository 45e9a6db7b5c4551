#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/os/browser.h"
#include "platform/os/error_text.h"
#include "platform/os/executable_path.h"
#include "platform/os/handle_windows.h"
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

// Appends `argument` so that the C runtime's command-line parsing gives it back whole: in
// quotes when it holds a blank, a tab or a quote (or is empty), with every quote escaped
// and the backslashes before a quote, or before the closing quote, doubled.
void append_quoted(std::wstring& command_line, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            command_line.append(backslashes * 2 + 1, L'\\');
        else
            command_line.append(backslashes, L'\\');
        backslashes = 0;
        command_line += c;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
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
    append_quoted(command_line, *argument);

    // The standard handles go to the opener as they are; with none to hand on (a GUI
    // program has none), nothing is inherited.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    BOOL inherit = FALSE;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    auto usable = [](HANDLE h) {
        return h != nullptr && h != INVALID_HANDLE_VALUE;
    };
    if (usable(input) || usable(output) || usable(error)) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        inherit = TRUE;
    }

    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, inherit, 0,
                          nullptr, nullptr, &startup, &process))
        return unexpected(os_error_text(static_cast<int>(::GetLastError())));
    // Never waited for: the handles go at once and the opener lives on by itself.
    const detail::WinHandle thread(process.hThread);
    const detail::WinHandle opened(process.hProcess);
    return {};
}

} // namespace platform::os
