// update_runner update --origin https://127.0.0.1:PORT --ca CA.pem --game-dir DIR
//                      [--bin-url URL]
//   Runs check_and_update against the origin, trusting the carried roots and CA.pem. Prints
//   "progress <payload>" per event, then "resolved <summary>" (exit 0) or
//   "rejected <text>" (exit 1).
// update_runner verify --manifest FILE.json --game-dir DIR
//   Reads FILE.json as an updater manifest and runs the verification stage against DIR
//   (the hash cache read and written as in an update). Prints the "checking" events, then
//   "queued N" (exit 0).
// Bad arguments or an unreadable manifest file: a message on stderr, exit 2.
//
// This program links no HTTP client: the verification of an unchanged folder takes a
// fraction of a second, of which loading the client's three dozen shared libraries would
// be a large part. `update` replaces this process with update_runner_http beside it (same
// process, same arguments), so that a parent that kills the runner kills the update.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/os/executable_path.h"
#include "platform/os/file.h"
#include "printing_app.h"
#include "update/check_files.h"
#include "update/manifest.h"

namespace {

int usage(const char* message) {
    std::fprintf(stderr,
                 "update_runner: %s\n"
                 "usage: update_runner update --origin URL --ca CA.pem --game-dir DIR "
                 "[--bin-url URL]\n"
                 "       update_runner verify --manifest FILE.json --game-dir DIR\n",
                 message);
    return 2;
}

int run_update(char** argv) {
    const auto self = platform::os::executable_path();
    if (!self)
        return usage(("cannot find the runner's own path: " + self.error()).c_str());
    const std::string http = (self->parent_path() / "update_runner_http").string();
    ::execv(http.c_str(), argv);
    const std::string failure = "cannot start " + http + ": " + std::strerror(errno);
    return usage(failure.c_str());
}

int run_verify(const std::map<std::string, std::string>& options) {
    if (!options.contains("--manifest") || !options.contains("--game-dir"))
        return usage("verify needs --manifest and --game-dir");
    // The document's text is dropped once read, as the update command drops a response.
    auto manifest = [&]() -> platform::Expected<murven::Manifest, std::string> {
        const auto text = platform::os::read_whole_file(options.at("--manifest"));
        if (!text)
            return platform::unexpected("cannot read the manifest: " + text.error().text);
        auto read = murven::read_manifest_body(*text);
        if (!read)
            return platform::unexpected("invalid manifest: " + read.error().cause.text());
        return std::move(*read);
    }();
    if (!manifest)
        return usage(manifest.error().c_str());
    update_runner::PrintingApp app;
    const std::uint64_t total = manifest->files.size();
    const murven::GameFolder folder(options.at("--game-dir"));
    const auto queue =
        murven::check_files(app, folder, folder.place(std::move(manifest->files)), total);
    std::printf("queued %zu\n", queue.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage("no command");
    const std::string_view command = argv[1];
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage("an option without its value");
        options[argv[i]] = argv[i + 1];
    }
    if (command == "update")
        return run_update(argv);
    if (command == "verify")
        return run_verify(options);
    return usage("unknown command");
}
