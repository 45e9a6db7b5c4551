// update_runner_http update --origin https://127.0.0.1:PORT --ca CA.pem --game-dir DIR
//                           [--bin-url URL]
// The update command of update_runner (see there), which starts this program in its place.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/http/carried_roots.h"
#include "platform/os/file.h"
#include "printing_app.h"
#include "update/check_and_update.h"

namespace {

int usage(const char* message) {
    std::fprintf(stderr,
                 "update_runner: %s\n"
                 "usage: update_runner update --origin URL --ca CA.pem --game-dir DIR "
                 "[--bin-url URL]\n",
                 message);
    return 2;
}

int run_update(const std::map<std::string, std::string>& options) {
    if (!options.contains("--origin") || !options.contains("--ca") ||
        !options.contains("--game-dir"))
        return usage("update needs --origin, --ca and --game-dir");
    const auto ca = platform::os::read_whole_file(options.at("--ca"));
    if (!ca)
        return usage(("cannot read the CA file: " + ca.error().text).c_str());
    // The engine reads this one from the environment, as the launcher does.
    if (options.contains("--bin-url"))
        ::setenv("MURVEN_BIN_URL", options.at("--bin-url").c_str(), 1);

    std::string roots(platform::http::carried_roots());
    roots += '\n';
    roots += *ca;
    update_runner::PrintingApp app;
    const murven::GameFolder folder(options.at("--game-dir"));
    const auto summary = murven::check_and_update(
        app, folder, murven::UpdateServer{options.at("--origin"), roots, nullptr});
    if (!summary) {
        std::printf("rejected %s\n", summary.error().c_str());
        return 1;
    }
    std::printf("resolved %s\n", murven::summary_json(*summary).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "update")
        return usage("update_runner_http runs only the update command");
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage("an option without its value");
        options[argv[i]] = argv[i + 1];
    }
    return run_update(options);
}
