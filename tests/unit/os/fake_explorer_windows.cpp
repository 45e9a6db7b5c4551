// Stands in for the system's explorer in the browser tests: it sits beside the test
// program, where the opener's lookup looks first, and writes the arguments it was given (one
// a line, UTF-8) to the file that MURVEN_FAKE_EXPLORER_OUT names. When
// MURVEN_FAKE_EXPLORER_SOCKET names a socket of the program that started it, one more line
// says whether that socket is one here too (inherited): "socket usable" or "socket unusable".
// When MURVEN_FAKE_EXPLORER_ENV names a variable, one more line gives its value here:
// "env NAME=VALUE", or "env NAME absent".
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>
#include <winsock2.h>

#include "platform/base/handle.h"

namespace {

void close_file(FILE* file) {
    std::fclose(file);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t out[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"MURVEN_FAKE_EXPLORER_OUT", out, 32768);
    if (length == 0 || length >= 32768)
        return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        char buffer[32768];
        const int n =
            ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buffer, sizeof buffer, nullptr, nullptr);
        text.append(buffer, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
        text += '\n';
    }
    wchar_t socket_text[32];
    const DWORD socket_length =
        ::GetEnvironmentVariableW(L"MURVEN_FAKE_EXPLORER_SOCKET", socket_text, 32);
    if (socket_length > 0 && socket_length < 32) {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        sockaddr_storage address{};
        int size = sizeof address;
        const auto socket = static_cast<SOCKET>(std::wcstoull(socket_text, nullptr, 10));
        const bool usable =
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        text += usable ? "socket usable\n" : "socket unusable\n";
    }
    wchar_t variable[256];
    const DWORD variable_length =
        ::GetEnvironmentVariableW(L"MURVEN_FAKE_EXPLORER_ENV", variable, 256);
    if (variable_length > 0 && variable_length < 256) {
        wchar_t value[1024];
        ::SetLastError(ERROR_SUCCESS);
        const DWORD value_length = ::GetEnvironmentVariableW(variable, value, 1024);
        const bool absent = value_length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
        char line[4096];
        const int n =
            ::WideCharToMultiByte(CP_UTF8, 0, variable, -1, line, sizeof line, nullptr, nullptr);
        text += "env ";
        text.append(line, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
        if (absent) {
            text += " absent\n";
        } else {
            const int m = ::WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(value_length),
                                                line, sizeof line, nullptr, nullptr);
            text += "=";
            text.append(line, m > 0 ? static_cast<std::size_t>(m) : 0);
            text += "\n";
        }
    }
    // Written under another name first, so the test never reads half a file.
    const std::wstring partial = std::wstring(out) + L".part";
    {
        const platform::Handle<FILE, close_file> file(::_wfopen(partial.c_str(), L"wb"));
        if (!file)
            return 3;
        std::fwrite(text.data(), 1, text.size(), file.get());
    }
    return ::MoveFileExW(partial.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
