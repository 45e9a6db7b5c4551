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
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/carried_roots.h"
#include "platform/os/file.h"
#include "platform/webshell/app_handle.h"
#include "update/check_and_update.h"
#include "update/check_files.h"
#include "update/manifest.h"

namespace {

// Prints every event as one line, at once, so that a parent sees how far the run came even
// when it kills it.
class PrintingApp : public webshell::AppHandle {
public:
    platform::Expected<void, std::string> emit(std::string_view event,
                                               std::string_view payload_json) override {
        const std::lock_guard lock(m_mutex);
        std::printf("%.*s %.*s\n", static_cast<int>(event.size()), event.data(),
                    static_cast<int>(payload_json.size()), payload_json.data());
        std::fflush(stdout);
        return {};
    }
    platform::Expected<void, std::string> create_window(const webshell::WindowSettings&) override {
        return platform::unexpected(std::string("no windows here"));
    }
    bool has_window(std::string_view) override { return false; }
    platform::Expected<void, std::string> hide_window(std::string_view) override {
        return platform::unexpected(std::string("no windows here"));
    }
    platform::Expected<void, std::string> eval(std::string_view, std::string_view) override {
        return platform::unexpected(std::string("no windows here"));
    }
    void exit(int code) override { std::exit(code); }

private:
    std::mutex m_mutex;
};

int usage(const char* message) {
    std::fprintf(stderr,
                 "update_runner: %s\n"
                 "usage: update_runner update --origin URL --ca CA.pem --game-dir DIR "
                 "[--bin-url URL]\n"
                 "       update_runner verify --manifest FILE.json --game-dir DIR\n",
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
    // The engine reads both from the environment, as the launcher does.
    ::setenv("MURVEN_GAME_DIR", options.at("--game-dir").c_str(), 1);
    if (options.contains("--bin-url"))
        ::setenv("MURVEN_BIN_URL", options.at("--bin-url").c_str(), 1);

    std::string roots(platform::http::carried_roots());
    roots += '\n';
    roots += *ca;
    PrintingApp app;
    const auto summary =
        murven::check_and_update(app, murven::UpdateServer{options.at("--origin"), roots, nullptr});
    if (!summary) {
        std::printf("rejected %s\n", summary.error().c_str());
        return 1;
    }
    std::printf("resolved %s\n", murven::summary_json(*summary).c_str());
    return 0;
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
            return platform::unexpected("invalid manifest: " + read.error().cause.message());
        return std::move(*read);
    }();
    if (!manifest)
        return usage(manifest.error().c_str());
    PrintingApp app;
    const std::uint64_t total = manifest->files.size();
    const auto queue =
        murven::check_files(app, options.at("--game-dir"), std::move(manifest->files), total);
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
        return run_update(options);
    if (command == "verify")
        return run_verify(options);
    return usage("unknown command");
}
