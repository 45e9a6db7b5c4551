// Display numbers for the private X servers of window tests.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/descriptor.h"

namespace test_support {

// A display number held for one private X server. Window tests run side by side, and each
// starts its own Xvfb: looking for a number without an X lock or socket is not enough, as two
// tests can see the same number free at the same moment and then share one server. A claim
// is a flock on a file of our own per number, which the kernel drops when the process ends,
// so no claim outlives its test.
class DisplayClaim {
public:
    // The first number from `first` on that no other test holds and no X server uses.
    static std::optional<DisplayClaim> next_free(int first, int last = 1000) {
        for (int number = first; number < last; ++number) {
            const std::string claim =
                "/tmp/.murven-test-display-" + std::to_string(number) + ".lock";
            Descriptor fd(::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
            if (!fd)
                continue;
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || x_server_holds(number))
                continue;
            return DisplayClaim(number, std::move(fd));
        }
        return std::nullopt;
    }

    int number() const { return m_number; }
    // ":<number>"
    std::string name() const { return ":" + std::to_string(m_number); }
    std::string socket() const { return "/tmp/.X11-unix/X" + std::to_string(m_number); }

    // Whether the server on this display takes connections yet. Its socket file appears
    // before it listens, and a client started in between (the window manager) fails. Start
    // the server with -noreset: an X server resets when its last client leaves, and this
    // probe would otherwise be that client, with the window manager arriving mid-reset.
    bool accepts_connections() const {
        const std::string path = socket();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return false;
        return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0;
    }

private:
    DisplayClaim(int number, Descriptor fd) : m_number(number), m_fd(std::move(fd)) {}

    static bool x_server_holds(int number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        return ::access(lock.c_str(), F_OK) == 0 || ::access(socket.c_str(), F_OK) == 0;
    }

    int m_number = 0;
    // The lock: dropped with the descriptor.
    Descriptor m_fd;
};

} // namespace test_support
