// The "progress" event that tells the launcher page how far an update has come.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace webshell {
class AppHandle;
}

namespace murven {

inline constexpr std::string_view phase_checking = "checking";
inline constexpr std::string_view phase_downloading = "downloading";
inline constexpr std::string_view phase_done = "done";

// One event's record; `phase` refers to one of the fixed phase texts above.
struct UpdateProgress {
    std::string_view phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t total_bytes = 0;
};

// The event's payload: {"phase":..,"done":..,"total":..,"bytes":..,"total_bytes":..},
// compact, keys in this order, counts in plain decimal.
std::string progress_payload(const UpdateProgress& progress);

// Sends "progress" to every page. Best effort: whatever the shell reports is dropped, and
// the update goes on.
void emit_progress(webshell::AppHandle& app, const UpdateProgress& progress);

} // namespace murven
