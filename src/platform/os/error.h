// A failure reported by the operating system: its code, the kind that callers branch on,
// and the shared text form.
#pragma once

#include <string>

namespace platform::os {

// What callers decide on; never the text, which depends on the system and its language.
enum class ErrorKind {
    not_found,
    access_denied,
    no_space,
    is_directory,
    resource_exhausted, // a limit of the system for now (threads, processes): try later
    out_of_memory,
    invalid_input,
    other,
};

// Every constructor sets every field. For the mingw-w64 target only, clang-tidy 16's analyzer
// takes the error moved out of a returned Expected (std::get on its variant) for garbage;
// the same code built for Linux (thread_linux.cpp, thread_windows.cpp's twin) is clean.
// NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
struct Error {
    int code = 0; // the system's own code (errno on Linux)
    ErrorKind kind = ErrorKind::other;
    // The system's message followed by " (os error {code})".
    std::string text;
};

// The kind of the system code `code` (errno on Linux, GetLastError on Windows).
ErrorKind error_kind(int code);

// The error of the system code `code`, with its kind and text.
Error error_from_code(int code);

} // namespace platform::os
