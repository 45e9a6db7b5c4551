#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/handle.h"
#include "platform/os/error.h"
#include "platform/os/process.h"

extern char** environ;

namespace platform::os {
namespace {

class ChildProcess : public Process {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}

    std::uint32_t id() const override { return static_cast<std::uint32_t>(m_pid); }

    bool has_ended() override {
        if (m_ended)
            return true;
        // WNOHANG: a look, not a wait. It also reaps the ended child, so that no zombie is
        // left behind; its id is ours until then, so the answer is about this process.
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        // 0: still running. -1 (EINTR, or ECHILD when someone else reaped it or SIGCHLD is
        // ignored): the system cannot tell, which counts as running.
        m_ended = result == m_pid;
        return m_ended;
    }

private:
    pid_t m_pid;
    bool m_ended = false;
};

// Owners of the spawn attribute objects, so that every return path destroys them.
using FileActions = InitializedValue<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                     posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    InitializedValue<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

Unexpected<StartError> failed(int code) {
    return unexpected(error_from_code(code));
}

} // namespace

Expected<std::unique_ptr<Process>, StartError> start_process(const ProcessStart& start) {
    // The working folder is entered in the child before the program is looked up, so a
    // relative program path is fixed against our own folder first.
    std::error_code path_error;
    const std::filesystem::path program = std::filesystem::absolute(start.program, path_error);
    if (path_error)
        return failed(path_error.value());

    std::vector<std::string> texts;
    texts.push_back(program.string());
    texts.insert(texts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    FileActions actions;
    if (actions.error() != 0)
        return failed(actions.error());
    // An empty folder means "here": chdir("") would fail.
    if (!start.working_folder.empty()) {
        if (const int error =
                ::posix_spawn_file_actions_addchdir_np(actions.get(), start.working_folder.c_str()))
            return failed(error);
    }
    // Only the standard handles pass to the program: a descriptor of ours left open by a
    // library (a connection, a pipe) would otherwise live on in it for as long as it runs.
    if (const int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3))
        return failed(error);

    // The program starts with no signal blocked and SIGPIPE at its default, whatever the
    // starting thread had: both are inherited through exec and would change how it runs.
    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return failed(attributes.error());
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (const int error =
            ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ))
        return failed(error);
    return std::unique_ptr<Process>(std::make_unique<ChildProcess>(pid));
}

} // namespace platform::os
