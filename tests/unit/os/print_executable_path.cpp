#include <cstdio>

#include "platform/os/executable_path.h"

int main() {
    const auto path = platform::os::executable_path();
    if (!path) {
        std::fprintf(stderr, "%s\n", path.error().c_str());
        return 1;
    }
    const std::u8string text = path->u8string();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
