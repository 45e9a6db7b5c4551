// What starting a program on Windows takes, shared by the *_windows.cpp files of this
// folder that start one: its command line, the standard handles it inherits and its
// environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/os/handle_windows.h"

namespace platform::os::detail {

// Appends `argument` so that the C runtime's command-line parsing gives it back whole: in
// quotes when it holds a blank, a tab or a quote (or is empty), with every quote escaped
// and the backslashes before a quote, or before the closing quote, doubled.
void append_quoted(std::wstring& command_line, std::wstring_view argument);

// What a started program is given of this process's handles: its standard input, output
// and error, and nothing else. Without a list, a program started with inheritance on gets
// every inheritable handle of the process, and sockets are inheritable by default: the game
// would keep the launcher's connections to the update server open for as long as it runs.
// So the standard handles are duplicated as inheritable handles (the originals need not be),
// and only those duplicates are named in the start's handle list.
class ChildStartup {
public:
    ChildStartup();
    ChildStartup(const ChildStartup&) = delete;
    ChildStartup& operator=(const ChildStartup&) = delete;
    ~ChildStartup();

    // For CreateProcessW.
    STARTUPINFOW* startup_info() { return &m_startup.StartupInfo; }
    // Whether handles are to be inherited: none when there is none to hand on (a GUI program
    // has no standard handles), or when the list could not be made.
    BOOL inherit() const { return m_list != nullptr ? TRUE : FALSE; }
    // EXTENDED_STARTUPINFO_PRESENT when the list is used: it only tells CreateProcessW that
    // the start information carries an attribute list. It is no creation flag of the program's
    // own, and the started program sees nothing of it.
    // CREATE_UNICODE_ENVIRONMENT goes with the block of environment().
    DWORD creation_flags() const {
        return (m_list != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0) |
               (m_environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    }
    // The program's environment: this process's, but with the variables that the process set
    // for itself only as it was given them (see own_env_windows.h); null, for "ours as it
    // stands", when there are none.
    void* environment() { return m_environment ? m_environment->data() : nullptr; }

private:
    STARTUPINFOEXW m_startup{};
    std::vector<WinHandle> m_duplicates;
    std::vector<HANDLE> m_listed;
    std::vector<char> m_list_memory;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    std::optional<std::vector<wchar_t>> m_environment;
};

} // namespace platform::os::detail
