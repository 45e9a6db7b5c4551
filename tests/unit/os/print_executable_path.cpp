#include <cstdio>

#include "platform/os/executable_path.h"

int main() {
    const auto path = platform::os::executable_path();
    if (!path) {
        std::fprintf(stderr, "%s\n", path.error().c_str());
        return 1;
    }
    std::fputs(path->c_str(), stdout);
    return 0;
}
