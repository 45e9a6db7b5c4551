// Starting another program and watching, from afar, whether it is still running. The
// caller never blocks on it and never ends it: a started program outlives its owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/error.h"

namespace platform::os {

// A program that this process started.
class Process {
public:
    virtual ~Process() = default;

    // The system's id of the process, read once at the start.
    virtual std::uint32_t id() const = 0;

    // Whether the system reports that the process has ended. Never waits and never ends it;
    // when the system cannot tell (the test itself fails), the answer is false and a later
    // call asks again.
    virtual bool has_ended() = 0;
};

struct ProcessStart {
    std::filesystem::path program;
    // The arguments after the program's own name.
    std::vector<std::string> arguments;
    // The process's working folder; empty keeps this process's own.
    std::filesystem::path working_folder;
};

// Why a program could not be started: the system's code (errno here, GetLastError on
// Windows), its kind, and its text (os_error_text), valid UTF-8.
using StartError = Error;

// Starts `start.program` with `start.arguments` in `start.working_folder`. The new process
// gets this process's environment and its standard input, output and error as they are, and
// no other open file. A relative program path is taken from this process's current folder,
// not from the new working folder.
Expected<std::unique_ptr<Process>, StartError> start_process(const ProcessStart& start);

} // namespace platform::os
