#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> environment_for(const ChildOptions& options) {
    if (options.only_given_environment)
        return options.env;
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : options.env)
            replaced = replaced || added.substr(0, added.find('=')) == name;
        if (!replaced)
            out.push_back(text);
    }
    out.insert(out.end(), options.env.begin(), options.env.end());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The spawn settings, released however the start ends.
struct SpawnSettings {
    platform::InitializedValue<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                               posix_spawn_file_actions_destroy>
        actions;
    platform::InitializedValue<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>
        attributes;
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
    : m_group(options.own_group), m_grace(options.grace) {
    if (argv.empty())
        return;
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = environment_for(options);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(environment);
    SpawnSettings settings;
    if (settings.actions.error() != 0 || settings.attributes.error() != 0)
        return;
    std::optional<Pipe> in;
    std::optional<Pipe> out;
    if (options.piped) {
        // A child that has ended while the test still writes to it must fail that test's
        // checks, not kill the whole test program.
        static const bool sigpipe_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        static_cast<void>(sigpipe_ignored);
        in = open_pipe();
        out = open_pipe();
        if (!in || !out)
            return;
        posix_spawn_file_actions_adddup2(settings.actions.get(), in->read_end.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(settings.actions.get(), out->write_end.get(),
                                         STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(settings.actions.get(), STDIN_FILENO, "/dev/null",
                                         O_RDONLY, 0);
        if (!options.output_file.empty())
            posix_spawn_file_actions_addopen(settings.actions.get(), STDOUT_FILENO,
                                             options.output_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (options.with_errors && (options.piped || !options.output_file.empty()))
        posix_spawn_file_actions_adddup2(settings.actions.get(), STDOUT_FILENO, STDERR_FILENO);
    if (options.own_group) {
        posix_spawnattr_setflags(settings.attributes.get(), POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(settings.attributes.get(), 0);
    }
    if (posix_spawnp(&m_pid, args[0].c_str(), settings.actions.get(), settings.attributes.get(),
                     arg_pointers.data(), env_pointers.data()) != 0) {
        m_pid = -1;
        return;
    }
    if (options.piped) {
        m_in = std::move(in->write_end);
        m_out = std::move(out->read_end);
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, bool piped, bool with_errors)
    : ChildProcess(argv, [&] {
          ChildOptions options;
          options.env = env;
          options.piped = piped;
          options.with_errors = with_errors;
          options.own_group = true;
          return options;
      }()) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_group(other.m_group), m_grace(other.m_grace),
      m_in(std::move(other.m_in)), m_out(std::move(other.m_out)),
      m_buffer(std::move(other.m_buffer)), m_transcript(std::move(other.m_transcript)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        end();
        m_pid = std::exchange(other.m_pid, -1);
        m_group = other.m_group;
        m_grace = other.m_grace;
        m_in = std::move(other.m_in);
        m_out = std::move(other.m_out);
        m_buffer = std::move(other.m_buffer);
        m_transcript = std::move(other.m_transcript);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    end();
}

void ChildProcess::end() {
    if (m_pid > 0 && !m_status) {
        signal(SIGTERM);
        if (!wait(m_grace)) {
            signal(SIGKILL);
            reap(true);
        }
    }
    m_in.reset();
    m_out.reset();
}

bool ChildProcess::reap(bool block) {
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != m_pid)
        return false;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

bool ChildProcess::running() {
    return m_pid > 0 && !reap(false);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!reap(false) && m_pid > 0) {
        if (Clock::now() >= end)
            break;
        std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

int ChildProcess::wait() {
    reap(true);
    return m_status.value_or(-1);
}

void ChildProcess::signal(int signal) {
    if (m_pid > 0 && !m_status)
        ::kill(m_group ? -m_pid : m_pid, signal);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        const std::size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            m_transcript.push_back(line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !m_out)
            return std::nullopt;
        pollfd entry{m_out.get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_out.get(), chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& prefix,
                                                       std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto line = read_line(left);
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
}

std::string ChildProcess::read_all(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::string out = std::exchange(m_buffer, std::string());
    while (m_out) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd entry{m_out.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[4096];
        const ssize_t n = ::read(m_out.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

void ChildProcess::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (m_in) [[maybe_unused]]
        const ssize_t n = ::write(m_in.get(), text.data(), text.size());
}

std::optional<std::string> run_to_end(const std::vector<std::string>& argv, ChildOptions options,
                                      std::chrono::milliseconds timeout) {
    options.piped = true;
    ChildProcess tool(argv, options);
    if (!tool.started())
        return std::nullopt;
    const auto end = Clock::now() + timeout;
    std::string out = tool.read_all(timeout);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    const std::optional<int> code = tool.wait(std::max(left, std::chrono::milliseconds(0)));
    if (code != 0)
        return std::nullopt;
    return out;
}

} // namespace test_support
