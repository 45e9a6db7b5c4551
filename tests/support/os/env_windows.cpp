/*
 * Windows environment edits through the wide-character calls, converting UTF-8 names and values to
 * UTF-16 first.
 */
#include <windows.h>

#include "support/os/env.h"

namespace test_support::os {

namespace {

std::wstring wide(const std::string& utf8) {
    // Empty input returns at once, because the conversion calls do not accept a zero length.
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    // The first call, given no buffer, returns the needed length; the second fills it. Passing the
    // length explicitly means no terminator is counted.
    std::wstring out(static_cast<std::size_t>(
                         ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0)),
                     L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(),
                          static_cast<int>(out.size()));
    return out;
}

} // namespace

bool set_env(const std::string& name, const std::string& value) {
    return ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str()) != 0;
}

void unset_env(const std::string& name) {
    ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

bool env_names_ignore_case() {
    return true;
}

} // namespace test_support::os
