#include "x_session.h"

#include <cstring>
#include <ctime>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace webshell::testing {
namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || added.substr(0, added.find('=')) == name;
        if (!replaced)
            out.push_back(text);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool piped,
             bool with_errors) {
    // A child that has ended while the test still writes to it must fail that test's
    // checks, not kill the whole test program.
    static const bool sigpipe_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = merged_environment(env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (piped) {
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        if (with_errors)
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that the test can end it with every helper it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&m_pid, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                     env_pointers.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (piped) {
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        m_in = in_pipe[1];
        m_out = out_pipe[0];
    }
}

Child::~Child() {
    if (m_pid > 0 && !m_status) {
        ::kill(-m_pid, SIGTERM);
        if (!wait(3000ms)) {
            ::kill(-m_pid, SIGKILL);
            wait(3000ms);
        }
    }
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            m_transcript.push_back(line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd entry{m_out, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> Child::wait_for_line(const std::string& prefix,
                                                std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto line = read_line(left);
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
}

void Child::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (m_in >= 0) [[maybe_unused]]
        const ssize_t n = ::write(m_in, text.data(), text.size());
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (m_status)
        return m_status;
    eventually(
        [&] {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return m_status.has_value();
        },
        timeout);
    return m_status;
}

bool Child::running() {
    return m_pid > 0 && !wait(0ms);
}

std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Child tool(argv, env, true);
    std::string out;
    while (auto line = tool.read_line(20000ms))
        out += *line + "\n";
    tool.wait(20000ms);
    return out;
}

XSession::XSession(Compositor compositor) {
    // A display number no other test or server holds (see DisplayClaim).
    for (int from = 91; !m_ready;) {
        m_claim = test_support::DisplayClaim::next_free(from);
        if (!m_claim)
            break;
        from = m_claim->number() + 1;
        m_display = m_claim->name();
        auto* server = new Child(
            {"Xvfb", m_display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {},
            false);
        if (eventually([&] { return m_claim->accepts_connections() || !server->running(); },
                       15000ms) &&
            server->running()) {
            m_children.push_back(server);
            m_ready = true;
        } else {
            delete server;
        }
    }
    if (!m_ready)
        return;
    m_children.push_back(new Child({"openbox"}, env(), false));
    // The window manager is up once it owns the screen's selection; xprop shows its check
    // window on the root.
    eventually(
        [&] {
            return run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env())
                       .find("window id") != std::string::npos;
        },
        15000ms);
    if (compositor == Compositor::xcompmgr)
        m_children.push_back(new Child({"xcompmgr"}, env(), false));
}

XSession::~XSession() {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        delete *it;
}

CoverWindow::CoverWindow(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return;
    m_display = x;
    const int screen = DefaultScreen(x);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(x, screen);
    m_window = XCreateWindow(
        x, RootWindow(x, screen), 0, 0, static_cast<unsigned>(DisplayWidth(x, screen)),
        static_cast<unsigned>(DisplayHeight(x, screen)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x, m_window);
    XSync(x, False);
}

CoverWindow::~CoverWindow() {
    if (m_display == nullptr)
        return;
    auto* x = static_cast<Display*>(m_display);
    XDestroyWindow(x, m_window);
    XCloseDisplay(x);
}

} // namespace webshell::testing
