#include "platform/webshell/core/startup_probe.h"

#include <cstdio>
#include <cstdlib>

namespace webshell {

void note_page_message() {
    static const bool report = std::getenv("WEBSHELL_REPORT_FIRST_MESSAGE") != nullptr;
    static bool reported = false;
    if (!report || reported)
        return;
    reported = true;
    std::fputs("webshell: first page message\n", stdout);
    std::fflush(stdout);
}

} // namespace webshell
