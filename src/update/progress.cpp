#include "update/progress.h"

#include "platform/json/value.h"
#include "platform/webshell/core/app_handle.h"

namespace murven {

std::string progress_payload(const UpdateProgress& progress) {
    using platform::json::write_string;
    using platform::json::write_uint;
    std::string out;
    out.reserve(128);
    out += "{\"phase\":";
    write_string(out, progress.phase);
    out += ",\"done\":";
    write_uint(out, progress.done);
    out += ",\"total\":";
    write_uint(out, progress.total);
    out += ",\"bytes\":";
    write_uint(out, progress.bytes);
    out += ",\"total_bytes\":";
    write_uint(out, progress.total_bytes);
    out += '}';
    return out;
}

void emit_progress(webshell::AppHandle& app, const UpdateProgress& progress) {
    // A page that misses an event catches up with the next one; an update never fails for it.
    [[maybe_unused]] const auto sent = app.emit("progress", progress_payload(progress));
}

} // namespace murven
