// A stand-in for the game client. It reads what to do from "fake-client.txt" in its working
// folder (the game folder, when `play` started it), one of:
//   exit                      end at once with code 0
//   run                       run on without any window
//   window W H DELAY [framed] after DELAY ms open a W x H window (without decorations, so
//                             that its outer size is W x H, unless "framed") and run on;
//                             DELAY "usr1" waits for a SIGUSR1 instead
// and appends to "fake-client.log" beside it: "pid N", "cwd PATH", one "arg TEXT" per
// argument, "fds LIST" (its open descriptors), "env NAME=VALUE" for FAKE_CLIENT_MARK, and
// later "mapped WINDOW-ID" once the window is shown. It never ends by itself except in
// "exit" mode, so that tests can see that the launcher leaves it running; they end it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <unistd.h>

#include "platform/base/handle.h"

namespace {

void record(const std::string& line) {
    std::ofstream log("fake-client.log", std::ios::app);
    log << line << '\n';
}

// The descriptors it was started with, less the one that reads the list.
std::string open_descriptors() {
    std::string list;
    const platform::Handle<DIR, ::closedir> folder(::opendir("/proc/self/fd"));
    if (!folder)
        return "?";
    const std::string own = std::to_string(::dirfd(folder.get()));
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == own)
            continue;
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

[[noreturn]] void run_forever() {
    while (true)
        ::pause();
}

[[noreturn]] void show_window(unsigned width, unsigned height, bool framed) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        record("no display");
        std::exit(3);
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width,
                                              height, 0, BlackPixel(display, screen), 0x3060a0);
    XStoreName(display, window, "fake game");
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // A fixed size, so that the window manager keeps it as asked.
    const platform::Handle<XSizeHints, XFree> hints(XAllocSizeHints());
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(width);
    hints->min_height = hints->max_height = static_cast<int>(height);
    XSetWMNormalHints(display, window, hints.get());
    if (!framed) {
        // Motif hints: flags (decorations given), functions, decorations (none).
        const long motif[5] = {2, 0, 0, 0, 0};
        const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        XChangeProperty(display, window, atom, atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            record("mapped " + std::to_string(window));
    }
}

} // namespace

int main(int argc, char** argv) {
    record("pid " + std::to_string(::getpid()));
    record("cwd " + std::filesystem::current_path().string());
    for (int i = 1; i < argc; ++i)
        record(std::string("arg ") + argv[i]);
    record("fds " + open_descriptors());
    if (const char* mark = std::getenv("FAKE_CLIENT_MARK"))
        record(std::string("env FAKE_CLIENT_MARK=") + mark);

    std::ifstream plan_file("fake-client.txt");
    std::string mode;
    plan_file >> mode;
    if (mode == "exit")
        return 0;
    if (mode == "window") {
        unsigned width = 0;
        unsigned height = 0;
        std::string delay;
        std::string frame;
        plan_file >> width >> height >> delay >> frame;
        if (delay == "usr1") {
            sigset_t signals;
            sigemptyset(&signals);
            sigaddset(&signals, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &signals, nullptr);
            record("waiting");
            int received = 0;
            ::sigwait(&signals, &received);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(delay)));
        }
        show_window(width, height, frame == "framed");
    }
    run_forever();
}
