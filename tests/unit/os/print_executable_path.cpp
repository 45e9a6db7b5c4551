#include <cstdio>
#include <exception>

#include "platform/os/executable_path.h"

int main() {
    try {
        const auto path = platform::os::executable_path();
        if (!path) {
            std::fprintf(stderr, "%s\n", path.error().c_str());
            return 1;
        }
        const std::u8string text = path->u8string();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        // Out of memory, or a path the C++ library cannot convert: the test reads the
        // message instead of an abort.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
