#include "update/check_and_update.h"

#include <atomic>
#include <utility>

#include "murven/settings.h"
#include "platform/http/carried_roots.h"
#include "platform/json/value.h"
#include "platform/os/env.h"
#include "platform/os/file.h"
#include "platform/os/folder_lock.h"
#include "update/check_files.h"
#include "update/download.h"
#include "update/game_folder.h"
#include "update/http_client.h"
#include "update/manifest.h"
#include "update/progress.h"

namespace murven {

namespace {

constexpr std::string_view manifest_name = "files.json";

using Failure = platform::Unexpected<std::string>;

Failure failure(std::string text) {
    return platform::unexpected(std::move(text));
}

// Two runs over one folder, from two launchers or from one page loaded twice, would write
// the same part files and each trust what the other emptied: a run waits here until the one
// before it has ended. A folder still to be made is made first, so that it can be locked
// before anything is put in it. A folder that cannot be locked at all (the system refuses)
// is one that this run cannot write either: it goes on as it would have without a lock.
platform::os::FolderLock lock_game_folder(const std::filesystem::path& root) {
    auto lock = platform::os::FolderLock::acquire(root);
    if (!lock && lock.error().kind == platform::os::ErrorKind::not_found &&
        platform::os::create_folders(root))
        lock = platform::os::FolderLock::acquire(root);
    return lock ? std::move(*lock) : platform::os::FolderLock();
}

// A run stopped between the two renames of a program file's swap leaves the file missing and
// its previous version in the old copy, which is then the only copy there is: it goes back
// in place before anything else, above all before the stale old copies are removed.
void restore_interrupted_swaps(const std::vector<ProgramFile>& program_files) {
    for (const ProgramFile& program : program_files) {
        const auto present = platform::os::file_info(program.file);
        if (present || present.error().kind != platform::os::ErrorKind::not_found)
            continue;
        if (platform::os::file_info(program.old)) {
            [[maybe_unused]] auto restored =
                platform::os::rename_replacing(program.old, program.file);
        }
    }
}

} // namespace

std::string summary_json(const UpdateSummary& summary) {
    std::string out = "{\"version\":";
    platform::json::write_string(out, summary.version);
    out += ",\"downloaded\":";
    platform::json::write_uint(out, summary.downloaded);
    out += '}';
    return out;
}

std::string updater_base_url(std::string_view origin) {
    return std::string(origin) + "/client/updater/";
}

std::string program_base_url(std::string_view origin) {
    if (auto value = platform::os::env_value(bin_url_variable))
        return std::move(*value);
    return std::string(origin) + "/client/launcher/bin/";
}

UpdateServer UpdateServer::compiled_in() {
    return UpdateServer{settings::update_origin, std::string(platform::http::carried_roots()),
                        nullptr};
}

platform::Expected<UpdateSummary, std::string>
check_and_update(webshell::AppHandle& app, const GameFolder& folder, const UpdateServer& server) {
    platform::os::BlockingPool& pool =
        server.pool != nullptr ? *server.pool : platform::os::BlockingPool::shared();

    auto built = http_client(server.root_certificates);
    if (!built)
        return failure(built.error().text());
    const platform::http::Client client = std::move(*built);

    // The updater manifest is required.
    const std::string updater_base = updater_base_url(server.origin);
    auto updater_response = client.get(updater_base + std::string(manifest_name));
    if (!updater_response)
        return failure("servidor de atualização indisponível: " + updater_response.error().text());
    if (auto checked = updater_response->head().check_status(); !checked)
        return failure("servidor de atualização indisponível: " + checked.error().text());
    auto updater = read_manifest(std::move(*updater_response));
    if (!updater)
        return failure("manifesto inválido: " + updater.error().text());
    const std::string version = updater->version.value_or(std::string());
    std::vector<ManifestFile> entries = std::move(updater->files);
    for (ManifestFile& entry : entries)
        entry.base_url = updater_base;

    // The program manifest is optional: unreachable or not 2xx means there is none.
    const std::string program_base = program_base_url(server.origin);
    auto program_response = client.get(program_base + std::string(manifest_name));
    if (program_response && program_response->head().status >= 200 &&
        program_response->head().status <= 299) {
        auto program = read_manifest(std::move(*program_response));
        if (!program)
            return failure("manifesto de programa inválido: " + program.error().text());
        entries.reserve(entries.size() + program->files.size());
        for (ManifestFile& entry : program->files) {
            entry.base_url = program_base;
            entry.is_program = true;
            entries.push_back(std::move(entry));
        }
    }

    // Every entry is judged and given its place once, here; the refused ones count in the
    // total alone.
    const std::uint64_t total = entries.size();
    PlacedEntries placed = folder.place(std::move(entries));

    // Held until the run answers.
    const platform::os::FolderLock lock = lock_game_folder(folder.root());
    const std::vector<ProgramFile> program_files = folder.program_files();
    restore_interrupted_swaps(program_files);

    // A previous run may have left a program file's old version behind.
    for (const ProgramFile& program : program_files)
        [[maybe_unused]] auto removed = platform::os::remove_file(program.old);

    auto queued = platform::os::run_blocking(
        pool, [&app, &folder, placed = std::move(placed), total]() mutable {
            return check_files(app, folder, std::move(placed), total);
        });
    if (!queued)
        return failure(std::move(queued.error()));
    const PlacedEntries queue = std::move(*queued);

    const std::uint64_t n = queue.size();
    // A plain 64-bit sum, wrapping like the counters it is compared with.
    std::uint64_t total_bytes = 0;
    for (std::size_t k = 0; k < queue.size(); ++k)
        total_bytes += queue[k].file.size;

    if (n == 0) {
        emit_progress(app, {phase_done, 0, 0, 0, 0});
        return UpdateSummary{version, 0};
    }

    std::atomic<std::uint64_t> bytes_counter{0};
    std::atomic<std::uint64_t> done_counter{0};
    emit_progress(app, {phase_downloading, 0, n, 0, total_bytes});
    DownloadRun run{client, folder, app, n, total_bytes, bytes_counter, done_counter, pool};
    const auto results = download_files(queue, run);
    for (const DownloadResult& result : results)
        if (!result)
            return failure(result.error());

    emit_progress(app, {phase_done, n, n, total_bytes, total_bytes});
    return UpdateSummary{version, n};
}

} // namespace murven
