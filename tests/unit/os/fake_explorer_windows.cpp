// Stands in for the system's explorer in the browser tests: it sits beside the test
// program, where the opener's lookup looks first, and writes the arguments it was given (one
// a line, UTF-8) to the file that MURVEN_FAKE_EXPLORER_OUT names.
#include <cstdio>
#include <string>

#include <windows.h>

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
