#include "x_session.h"

#include <ctime>

#include <X11/Xlib.h>

namespace webshell::testing {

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
