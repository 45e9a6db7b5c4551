// What starting a program on Windows takes, shared by the *_windows.cpp files of this
// folder that start one: its command line and the standard handles it inherits.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace platform::os::detail {

// Appends `argument` so that the C runtime's command-line parsing gives it back whole: in
// quotes when it holds a blank, a tab or a quote (or is empty), with every quote escaped
// and the backslashes before a quote, or before the closing quote, doubled.
void append_quoted(std::wstring& command_line, std::wstring_view argument);

// Hands this process's standard handles to a program about to be started through
// `startup`; gives whether handles are to be inherited (none when there is none to hand on,
// as in a GUI program).
BOOL pass_standard_handles(STARTUPINFOW& startup);

} // namespace platform::os::detail
