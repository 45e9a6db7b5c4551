#include "platform/os/own_env_windows.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <windows.h>

namespace platform::os {
namespace {

struct OwnVariable {
    std::wstring name;
    // What the process was given: nothing when the variable was absent.
    std::optional<std::wstring> given;
};

// The variables set through set_own_env; the lock also keeps a started program's block from
// being read half-way through a change.
std::mutex g_mutex;
std::vector<OwnVariable>& own_variables() {
    static auto* variables = new std::vector<OwnVariable>;
    return *variables;
}

// Names of variables are compared as the system compares them: ignoring case.
int compare_names(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE);
}

// The name of an entry "NAME=value"; the entries of the current folders per drive start
// with "=" ("=C:=C:\\folder"), which belongs to their name.
std::wstring_view entry_name(std::wstring_view entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

} // namespace

bool set_own_env(std::wstring_view name, std::wstring_view value) {
    const std::wstring wide_name(name);
    const std::wstring wide_value(value);
    const std::lock_guard lock(g_mutex);
    auto& variables = own_variables();
    bool known = false;
    for (const OwnVariable& variable : variables)
        known = known || compare_names(variable.name, wide_name) == CSTR_EQUAL;
    if (!known)
        variables.push_back({wide_name, detail::env_value(wide_name)});
    return ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0;
}

namespace detail {

std::optional<std::wstring> env_value(const std::wstring& name) {
    std::wstring value(256, L'\0');
    while (true) {
        // A result of 0 means either a present, empty variable (the last error stays 0) or
        // an absent one (any other last error): clear it first to tell them apart.
        ::SetLastError(0);
        const DWORD size = static_cast<DWORD>(value.size());
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
        if (length == 0) {
            if (::GetLastError() != 0)
                return std::nullopt;
            return std::wstring();
        }
        // Too small: the result is the room needed, terminator included. The value may
        // grow between two calls, so ask again until it fits.
        value.resize(length);
        if (length < size)
            return value;
    }
}

std::optional<std::vector<wchar_t>> child_environment() {
    const std::lock_guard lock(g_mutex);
    const auto& variables = own_variables();
    if (variables.empty())
        return std::nullopt;
    const auto is_own = [&](std::wstring_view name) {
        for (const OwnVariable& variable : variables) {
            if (compare_names(variable.name, name) == CSTR_EQUAL)
                return true;
        }
        return false;
    };

    std::vector<std::wstring> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block != nullptr) {
        for (const wchar_t* entry = block; *entry != L'\0';) {
            const std::wstring_view text(entry);
            if (!is_own(entry_name(text)))
                entries.emplace_back(text);
            entry += text.size() + 1;
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const OwnVariable& variable : variables) {
        if (variable.given)
            entries.push_back(variable.name + L"=" + *variable.given);
    }
    // Sorted by name, as the system wants a new process's block (and keeps its own).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         return compare_names(entry_name(a), entry_name(b)) == CSTR_LESS_THAN;
                     });

    std::vector<wchar_t> out;
    for (const std::wstring& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(L'\0');
    }
    // An empty block still ends in two terminators.
    if (out.empty())
        out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

} // namespace detail
} // namespace platform::os
