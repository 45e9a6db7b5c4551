// A program that a test starts and watches: its output, its end, and its clean-up. One class
// for every test and benchmark that starts programs (an X server, a window manager, the
// launcher itself, the update runner, command-line tools).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/descriptor.h"

namespace test_support {

struct ChildOptions {
    // Variables ("NAME=value") added to this process's environment, replacing those of the
    // same name; with `only_given_environment`, the child's whole environment.
    std::vector<std::string> env;
    bool only_given_environment = false;
    // Standard input and output are pipes (write_line, read_line); else standard input is
    // /dev/null and output goes to `output_file` or stays this process's.
    bool piped = false;
    // Standard output goes to this file, emptied first; empty: not redirected.
    std::filesystem::path output_file;
    // Standard error joins standard output (the pipe or the file).
    bool with_errors = false;
    // Its own process group: ending it ends every program it started too.
    bool own_group = false;
    // How long the owner waits for the child to end after SIGTERM before SIGKILL.
    std::chrono::milliseconds grace = std::chrono::seconds(3);
};

class ChildProcess {
public:
    // Not started; started() is false.
    ChildProcess() = default;
    // Starts `argv` (argv[0] looked up on PATH when it has no slash).
    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options);
    // The window tests' form: `env` added to the environment, pipes when `piped`, its own
    // process group.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool piped, bool with_errors = false);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the child if it still runs (SIGTERM, then SIGKILL after the grace period) and
    // reaps it.
    ~ChildProcess();

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Whether it has started and not ended yet.
    bool running();

    // The exit code once it has ended within `timeout`, or -signal when a signal ended it;
    // nothing when it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // The same, waiting as long as it takes.
    int wait();
    // Sends `signal` to the child (to its group when it has one of its own).
    void signal(int signal);

    // The next line of output, or nothing when none came in time (or the output ended).
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Lines until one starts with `prefix`; every line read is kept in transcript().
    std::optional<std::string> wait_for_line(const std::string& prefix,
                                             std::chrono::milliseconds timeout);
    // All output until the child closes it or `timeout` passes.
    std::string read_all(std::chrono::milliseconds timeout);
    void write_line(const std::string& line);
    const std::vector<std::string>& transcript() const { return m_transcript; }

private:
    void end();
    bool reap(bool block);

    pid_t m_pid = -1;
    bool m_group = false;
    std::chrono::milliseconds m_grace{0};
    Descriptor m_in;
    Descriptor m_out;
    std::string m_buffer;
    std::vector<std::string> m_transcript;
    std::optional<int> m_status;
};

// Runs `argv` to its end (at most `timeout`) with `options` (piped is implied) and gives its
// standard output, or nothing when it could not start, did not end in time or ended with
// another code than 0.
std::optional<std::string> run_to_end(const std::vector<std::string>& argv, ChildOptions options,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace test_support
