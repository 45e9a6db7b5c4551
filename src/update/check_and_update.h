// The update command: brings the game folder up to date with the update server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/os/blocking_pool.h"
#include "update/game_folder.h"

namespace webshell {
class AppHandle;
}

namespace murven {

inline constexpr std::string_view bin_url_variable = "MURVEN_BIN_URL";

// What a successful run answers: the updater manifest's version (empty when it has none)
// and how many files were fetched.
struct UpdateSummary {
    std::string version;
    std::uint64_t downloaded = 0;
};

// {"version":"...","downloaded":n}, compact.
std::string summary_json(const UpdateSummary& summary);

// Where the update server is and which roots vouch for it. The product passes the
// compiled-in origin and the carried roots; tests pass a loopback server and its CA.
struct UpdateServer {
    std::string origin; // "https://host[:port]", no trailing "/"
    std::string root_certificates;
    // Where file work runs, and the pause before a second download attempt.
    platform::os::BlockingPool* pool = nullptr; // the shared pool when null

    // The compiled-in origin and the carried roots.
    static UpdateServer compiled_in();
};

// The origin followed by "/client/updater/".
std::string updater_base_url(std::string_view origin);
// MURVEN_BIN_URL as it is when present and valid UTF-8 (an empty value stays empty, no "/"
// is added); otherwise the origin followed by "/client/launcher/bin/".
std::string program_base_url(std::string_view origin);

// One run over `folder`, resolved by the caller for this run: the manifests, the stale
// ".old" copies, the verification stage on the pool, the download stage, the "progress"
// events. The summary, or the one text of the failure.
platform::Expected<UpdateSummary, std::string>
check_and_update(webshell::AppHandle& app, const GameFolder& folder,
                 const UpdateServer& server = UpdateServer::compiled_in());

} // namespace murven
