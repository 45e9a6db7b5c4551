#include <csignal>

#include "main/startup.h"

namespace murven {

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace murven
