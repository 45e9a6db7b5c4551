#include <string>

#include <windows.h>

#include "platform/os/error_text.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text;
}

// The system's message for a Windows error code, in the user's language, as UTF-8.
std::string message_of(DWORD code) {
    wchar_t buffer[2048];
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
    if (length == 0)
        return {};
    const std::optional<std::string> text = detail::to_utf8(std::wstring_view(buffer, length));
    return text ? trimmed(*text) : std::string();
}

} // namespace

std::string system_message(int code) {
    std::string text = message_of(static_cast<DWORD>(code));
    if (text.empty())
        text = "Unknown error " + std::to_string(code);
    return text;
}

std::string os_error_text(const std::error_code& error) {
    // Windows error codes (GetLastError, WSAGetLastError) travel in the system category;
    // the generic category holds C runtime errno values, which FormatMessageW does not know.
    if (error.category() == std::system_category())
        return os_error_text(error.value());
    if (error.category() == std::generic_category())
        return format_os_error(trimmed(error.message()), error.value());
    return trimmed(error.message());
}

} // namespace platform::os
