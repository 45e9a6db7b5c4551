#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/browser.h"
#include "platform/os/descriptor_linux.h"
#include "platform/os/error_text.h"

extern char** environ;

namespace platform::os {
namespace {

constexpr char opener[] = "xdg-open";

// The first executable regular file named `opener` in a PATH folder. Empty and relative
// PATH entries are skipped: they would make the current folder decide which program runs.
std::optional<std::string> find_opener() {
    const char* path = std::getenv("PATH");
    const std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos)
            end = folders.size();
        const std::string_view folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;
        std::string candidate(folder);
        if (candidate.back() != '/')
            candidate += '/';
        candidate += opener;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

Expected<void, std::string> open_in_browser(std::string_view address) {
    const std::optional<std::string> program = find_opener();
    if (!program)
        return unexpected(std::string("program not found"));

    // Everything the children need is prepared here: after fork only async-signal-safe
    // calls are allowed, since other threads may hold locks the child would inherit.
    std::string argument(address);
    char* const argv[] = {const_cast<char*>(opener), argument.data(), nullptr};
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0)
        return unexpected(os_error_text(errno));
    const Descriptor read_end(status_pipe[0]);
    Descriptor write_end(status_pipe[1]);

    // Two forks: the middle process exits at once and is reaped here, so the opener is
    // adopted by init and never becomes a zombie of ours. The pipe closes on a successful
    // exec; a failed one writes its errno first.
    const pid_t middle = ::fork();
    if (middle < 0)
        return unexpected(os_error_text(errno));
    if (middle == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve(program->c_str(), argv, environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(write_end.get(), &error, sizeof error);
            ::_exit(127);
        }
        if (child < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(write_end.get(), &error, sizeof error);
        }
        ::_exit(0);
    }
    write_end.reset();
    int middle_status = 0;
    while (::waitpid(middle, &middle_status, 0) < 0 && errno == EINTR) {
    }

    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(read_end.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error))
        return unexpected(os_error_text(exec_error));
    return {};
}

} // namespace platform::os
