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
            const int fd = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || x_server_holds(number)) {
                ::close(fd);
                continue;
            }
            return DisplayClaim(number, fd);
        }
        return std::nullopt;
    }

    DisplayClaim(DisplayClaim&& other) noexcept
        : m_number(other.m_number), m_fd(std::exchange(other.m_fd, -1)) {}
    DisplayClaim& operator=(DisplayClaim&& other) noexcept {
        if (this != &other) {
            release();
            m_number = other.m_number;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;
    ~DisplayClaim() { release(); }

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
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

private:
    DisplayClaim(int number, int fd) : m_number(number), m_fd(fd) {}

    static bool x_server_holds(int number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        return ::access(lock.c_str(), F_OK) == 0 || ::access(socket.c_str(), F_OK) == 0;
    }

    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_number = 0;
    int m_fd = -1;
};

} // namespace test_support
