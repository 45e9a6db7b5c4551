// How the test programs that a window test drives talk back: whole lines on standard output.
#pragma once

#include <cstddef>
#include <string>

#include <unistd.h>

namespace test_support {

// One write per line, so that lines stay whole; the process may end with _Exit at any time,
// so nothing may wait in a buffer.
inline void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace test_support
