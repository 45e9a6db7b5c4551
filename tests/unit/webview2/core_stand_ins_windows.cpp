// Two system calls of the portable core that have no Windows twin in this tree yet (the OS
// random source and the well-known folders). The toolchain's linker takes whole members of
// the core's archive, so the backend's tests need them to link; neither is called here.
// Delete this file once random_windows.cpp and the folders' Windows twin are in the tree.
#include <cstdlib>

#include "platform/os/random.h"
#include "platform/webshell/facilities.h"

namespace os {

std::uint64_t random_u64() {
    std::abort();
}

} // namespace os

namespace webshell {

platform::Expected<std::string, std::string> well_known_directory(std::string_view,
                                                                  std::string_view) {
    std::abort();
}

} // namespace webshell
