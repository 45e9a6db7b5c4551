#include "support/x_session.h"

#include <X11/Xlib.h>

namespace test_support {

std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ChildOptions options;
    options.env = env;
    options.own_group = true;
    return run_to_end(argv, options, 60s).value_or("");
}

XSession::XSession(Compositor compositor)
    : XSession([&] {
          Options options;
          options.compositor = compositor;
          return options;
      }()) {}

XSession::XSession(const Options& options) : m_options(options) {
    // A display number no other test or server holds (see DisplayClaim).
    const std::string screen =
        std::to_string(m_options.width) + "x" + std::to_string(m_options.height) + "x24";
    for (int from = m_options.first_display; !m_ready;) {
        m_claim = DisplayClaim::next_free(from);
        if (!m_claim)
            break;
        from = m_claim->number() + 1;
        m_display = m_claim->name();
        ChildProcess server =
            start({"Xvfb", m_display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
                  "xvfb.log");
        if (eventually([&] { return m_claim->accepts_connections() || !server.running(); },
                       15000ms) &&
            server.running()) {
            m_children.push_back(std::move(server));
            m_ready = true;
        }
    }
    if (!m_ready)
        return;
    m_children.push_back(start({"openbox"}, env(), "openbox.log"));
    // The window manager is up once it owns the screen's selection; xprop shows its check
    // window on the root.
    eventually(
        [&] {
            return run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env())
                       .find("window id") != std::string::npos;
        },
        15000ms);
    if (m_options.compositor == Compositor::xcompmgr)
        m_children.push_back(start({"xcompmgr"}, env(), "xcompmgr.log"));
}

XSession::~XSession() {
    while (!m_children.empty())
        m_children.pop_back();
}

ChildProcess XSession::start(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& log) const {
    ChildOptions options;
    options.env = env;
    options.own_group = true;
    if (!m_options.log_dir.empty()) {
        options.output_file = m_options.log_dir / log;
        options.with_errors = true;
    }
    return ChildProcess(argv, options);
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

} // namespace test_support
