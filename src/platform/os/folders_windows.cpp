#include <array>
#include <optional>

#include <windows.h>
// After windows.h, whose macros it uses; it brings the known folders' ids too.
#include <shlobj.h>

#include "platform/base/handle.h"
#include "platform/os/error_text.h"
#include "platform/os/folders.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {
namespace {

void free_task_memory(wchar_t* text) {
    ::CoTaskMemFree(text);
}

// A known folder of the signed-in user, or the system's text for why it has none.
Expected<std::string, std::string> known_folder(const KNOWNFOLDERID& id) {
    wchar_t* raw = nullptr;
    // The shell hands the text over even when the call fails.
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    const Handle<wchar_t, free_task_memory> owned(raw);
    if (FAILED(result))
        return unexpected(os_error_text(static_cast<int>(HRESULT_CODE(result))));
    std::optional<std::string> text = detail::to_utf8(raw);
    if (!text)
        return unexpected(std::string("the folder's name is not valid Unicode"));
    return std::move(*text);
}

std::optional<std::string> temp_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length > buffer.size())
        return std::nullopt;
    buffer.resize(length);
    // GetTempPathW ends the folder with a separator; the other folders have none.
    if (!buffer.empty() && buffer.back() == L'\\')
        buffer.pop_back();
    return detail::to_utf8(buffer);
}

} // namespace

std::string current_folder() {
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return "\\";
    std::wstring buffer(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed)
        return "\\";
    buffer.resize(length);
    return detail::to_utf8(buffer).value_or("\\");
}

Expected<std::string, std::string> well_known_directory(std::string_view name,
                                                        std::string_view identifier) {
    struct Row {
        std::string_view name;
        const KNOWNFOLDERID* folder; // null: the temporary folder
        bool per_application;
    };
    static const std::array<Row, 14> rows{{
        {"home", &FOLDERID_Profile, false},
        {"data", &FOLDERID_RoamingAppData, false},
        {"localData", &FOLDERID_LocalAppData, false},
        {"config", &FOLDERID_RoamingAppData, false},
        {"cache", &FOLDERID_LocalAppData, false},
        {"temp", nullptr, false},
        {"appData", &FOLDERID_RoamingAppData, true},
        {"appLocalData", &FOLDERID_LocalAppData, true},
        {"appConfig", &FOLDERID_RoamingAppData, true},
        {"appCache", &FOLDERID_LocalAppData, true},
        {"download", &FOLDERID_Downloads, false},
        {"document", &FOLDERID_Documents, false},
        {"desktop", &FOLDERID_Desktop, false},
        {"picture", &FOLDERID_Pictures, false},
    }};
    for (const Row& row : rows) {
        if (row.name != name)
            continue;
        if (row.folder == nullptr) {
            std::optional<std::string> temp = temp_folder();
            if (!temp)
                return unexpected(os_error_text(static_cast<int>(::GetLastError())));
            return std::move(*temp);
        }
        auto folder = known_folder(*row.folder);
        if (!folder || !row.per_application)
            return folder;
        return *folder + "\\" + std::string(identifier);
    }
    return unexpected("unknown folder `" + std::string(name) + "`");
}

} // namespace platform::os
