#include "update/download.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/crypto/sha256.h"
#include "platform/os/file.h"
#include "platform/text/ascii.h"
#include "update/entry_path.h"
#include "update/progress.h"

namespace murven {

using platform::text::ascii_lower;

namespace {

using platform::http::Flow;
using platform::http::ResponseHead;
using platform::http::StreamLoop;
using platform::http::TransferId;

// Received bytes are handed to the pool in pieces of about this size: a write per network
// chunk would cost a thread hand-over per 16 KiB. Each entry holds at most two pieces: the
// one being written and the one being filled; when both are full the transfer waits.
constexpr std::size_t write_piece_size = 1 << 20;
// A piece is handed over once it reaches write_piece_size, so it never holds more than that
// and one network chunk (at most the client's 512 KiB receive buffer).
constexpr std::size_t write_piece_capacity = write_piece_size + std::size_t{512} * 1024;
// Entries whose bodies are in and whose part files are being synced and moved into place:
// beyond either bound no further transfer starts, so that a disk slower than the network
// makes the stage hold neither too many pool threads nor too much memory.
constexpr std::size_t max_finishing = 128;
constexpr std::size_t max_finishing_bytes = std::size_t{32} << 20;
// A file up to this size is received whole in memory and written, synced and moved into
// place in one go once its body is in: its transfer then never waits for the disk, nor for
// a hand-over to the pool and back, which for many small files would cost more than the
// transfers themselves. Larger files stream into their part files as they come.
constexpr std::uint64_t in_memory_limit = std::uint64_t{256} * 1024;

std::string corrupted_text(std::string_view path) {
    return "arquivo corrompido no download: " + std::string(path);
}

// A failure text, or nothing for success.
using Outcome = std::optional<std::string>;

// The game folder's bounds, resolved once per run when first needed: nothing of the update
// lands outside the game folder.
class GameFolderBounds {
public:
    explicit GameFolderBounds(const GameFolder& folder) : m_game_dir(folder.root()) {}

    platform::Expected<const platform::os::FolderBounds*, platform::os::Error> get() {
        const std::lock_guard lock(m_mutex);
        if (!m_bounds) {
            auto bounds = platform::os::FolderBounds::of(m_game_dir);
            // A game folder still to be made is made here, as the folders under it would be.
            if (!bounds && bounds.error().kind == platform::os::ErrorKind::not_found &&
                platform::os::create_folders(m_game_dir))
                bounds = platform::os::FolderBounds::of(m_game_dir);
            if (!bounds)
                return platform::unexpected(std::move(bounds.error()));
            m_bounds = std::move(*bounds);
        }
        return &*m_bounds;
    }

private:
    const std::filesystem::path& m_game_dir;
    std::mutex m_mutex;
    std::optional<platform::os::FolderBounds> m_bounds;
};

// Makes the target's folder (and those above it) on the pool. A folder that a link takes
// outside the game folder is refused as the system refuses an access: judged before the
// missing folders are made (they would be made there) and again after.
Outcome prepare_folder(const std::filesystem::path& folder, GameFolderBounds& game_folder) {
    auto bounds = game_folder.get();
    if (!bounds)
        return std::move(bounds.error().text);
    auto there = (*bounds)->check(folder);
    if (!there)
        return std::move(there.error().text);
    if (*there)
        return std::nullopt;
    auto created = platform::os::create_folders(folder);
    if (!created)
        return std::move(created.error().text);
    if (auto within = (*bounds)->check(folder); !within)
        return std::move(within.error().text);
    return std::nullopt;
}

// Moves a complete, verified part file over its target, on the pool. A program file's
// previous version is set aside as the old copy meanwhile and comes back when the move fails.
Outcome swap_into_place(const std::filesystem::path& target, const SideFiles& side, bool is_program,
                        bool make_executable, const std::string& path) {
    namespace os = platform::os;
    bool set_aside = false;
    if (is_program && os::file_info(target)) {
        // Removed first, so that the old copy is made anew (a rename never follows a link
        // at its destination; it replaces the link).
        static_cast<void>(os::remove_file(side.old));
        set_aside = os::rename_replacing(target, side.old).has_value();
    }
    if (make_executable)
        static_cast<void>(os::set_executable(side.part));
    auto swapped = os::rename_replacing(side.part, target);
    if (!swapped) {
        // Never leave the folder without its client: the previous version goes back.
        if (set_aside)
            static_cast<void>(os::rename_replacing(side.old, target));
        return "não foi possível trocar " + path +
               " (feche o jogo e tente de novo): " + swapped.error().text;
    }
    if (is_program)
        static_cast<void>(os::remove_file(side.old));
    return std::nullopt;
}

class Stage;
class Entry;

// One entry whose body was received whole in memory, on its way into place.
struct FinishJob {
    Entry* entry;
    std::shared_ptr<std::string> body;
    std::filesystem::path target;
    SideFiles side;
    bool is_program = false;
    bool make_executable = false;
    std::uint64_t size = 0;
    std::string sha256; // the manifest's, lower-cased
    std::string path;   // the manifest path
    platform::os::File part;
    Outcome outcome;
};

// Runs on the pool: checks each body, writes it into a new part file, flushes all the part
// files at once, and moves each into place. Every job ends with its outcome set or success.
void run_finish_batch(std::vector<FinishJob>& batch, GameFolderBounds& bounds) {
    namespace os = platform::os;
    std::vector<os::File*> written;
    std::vector<FinishJob*> writers;
    for (FinishJob& job : batch) {
        // Checked before anything is written: a body that fails needs no part file, and one
        // left by an earlier attempt is removed as a failed check would remove it.
        if (job.body->size() != job.size || platform::crypto::sha256_hex(*job.body) != job.sha256) {
            static_cast<void>(os::remove_file(job.side.part));
            job.outcome = corrupted_text(job.path);
            continue;
        }
        if (!job.side.folder.empty())
            if (auto prepared = prepare_folder(job.side.folder, bounds)) {
                job.outcome = std::move(prepared);
                continue;
            }
        auto file = os::File::create_new(job.side.part);
        if (!file) {
            job.outcome = std::move(file.error().text);
            continue;
        }
        job.part = std::move(*file);
        if (auto put = job.part.write_all(*job.body); !put) {
            job.outcome = std::move(put.error().text);
            continue;
        }
        // Started now, so that the flush below finds the writing under way.
        job.part.start_writeback();
        written.push_back(&job.part);
        writers.push_back(&job);
    }
    // On disk before any takes its target's name: a power cut must never leave a target of
    // the right name without its content.
    auto flushed = os::flush_together(written);
    for (std::size_t k = 0; k < writers.size(); ++k) {
        FinishJob& job = *writers[k];
        if (!flushed[k]) {
            job.outcome = std::move(flushed[k].error().text);
            continue;
        }
        if (auto closed = job.part.close(); !closed) {
            job.outcome = std::move(closed.error().text);
            continue;
        }
        job.outcome =
            swap_into_place(job.target, job.side, job.is_program, job.make_executable, job.path);
    }
}

// The file side of one attempt. Only one pool task at a time touches it; between tasks it
// belongs to the loop thread.
struct PartFile {
    platform::os::File file;
    platform::crypto::Sha256 sha;
    std::string digest;
};

// One queued entry: its attempts, each a GET streamed into its part file.
class Entry final : public platform::http::StreamHandler {
public:
    Entry(Stage& stage, PlacedEntry placed, const GameFolder& folder)
        : m_stage(stage), m_file(placed.file), m_target(folder.target(placed)),
          m_side(side_files(m_target)) {}

    // Entries that would share a part file share it as their key.
    const std::filesystem::path::string_type& busy_key() const { return m_side.part.native(); }

    // Where the entry stands in the stage: a transfer slot is held only while streaming.
    enum class Phase { waiting, streaming, finishing };
    Phase phase = Phase::waiting;
    std::size_t finishing_bytes = 0; // what it holds in memory while finishing

    // Runs the entry's attempts; the stage hears of their end through entry_finished.
    void start() { begin_attempt(); }

    Flow on_head(const ResponseHead& head) override;
    Flow on_chunk(std::string_view chunk) override;
    void on_finish(platform::Expected<void, platform::http::Error> result) override;

private:
    // The stage ends an attempt whose body it finished in a batch.
    friend class Stage;

    void begin_attempt();
    void send_request();
    void part_created(std::shared_ptr<PartFile> part, Outcome outcome);
    void hand_over_piece();
    void piece_written(Outcome outcome);
    void body_over();
    void part_complete(Outcome outcome);
    void replace_target();
    void finish_in_memory();
    void attempt_over(Outcome outcome);
    void fail(std::string text) {
        if (!m_failure)
            m_failure = std::move(text);
    }

    Stage& m_stage;
    const ManifestFile& m_file;
    // Where the file lands and the files beside it, the same for every attempt.
    const std::filesystem::path m_target;
    const SideFiles m_side;
    unsigned m_attempt = 0;
    std::atomic<std::uint64_t> m_attempt_bytes{0};
    std::string m_last_failure;

    // The attempt in progress.
    std::optional<TransferId> m_transfer;
    bool m_paused = false;
    bool m_body_over = false;
    bool m_too_long = false;
    // Received whole into m_filling and only then written (see in_memory_limit).
    bool m_in_memory = false;
    std::uint64_t m_received = 0;
    std::shared_ptr<PartFile> m_part;
    bool m_writing = false;
    std::string m_filling;
    std::optional<std::string> m_failure;
};

class Stage {
public:
    Stage(const PlacedEntries& queue, DownloadRun& run) : m_run(run), m_loop(run.client) {
        for (std::size_t k = 0; k < queue.size(); ++k) {
            m_entries.push_back(std::make_unique<Entry>(*this, queue[k], run.folder));
            m_waiting.push_back(m_entries.back().get());
        }
    }

    std::vector<DownloadResult> run() {
        start_more();
        while (m_results.size() < m_entries.size()) {
            const std::uint64_t seen = posted_generation();
            m_loop.run();
            if (m_results.size() == m_entries.size())
                break;
            // Nothing is left on the loop, but file work is under way on the pool: wait
            // until it hands its result back.
            std::unique_lock lock(m_signal->mutex);
            m_signal->posted.wait(lock, [&] { return m_signal->generation != seen; });
        }
        return std::move(m_results);
    }

    DownloadRun& shared() { return m_run; }
    StreamLoop& loop() { return m_loop; }

    // Piece buffers go from entry to entry: fresh memory for every piece, or a buffer that
    // grows while it fills, would cost a page fault per page received.
    std::string take_buffer() {
        if (m_buffers.empty()) {
            std::string buffer;
            buffer.reserve(write_piece_capacity);
            return buffer;
        }
        std::string buffer = std::move(m_buffers.back());
        m_buffers.pop_back();
        return buffer;
    }
    void give_back(std::string buffer) {
        if (buffer.capacity() < write_piece_capacity)
            return;
        buffer.clear();
        m_buffers.push_back(std::move(buffer));
    }

    // Runs `work` on the pool; `then` gets its outcome on the loop thread.
    void offload(std::function<Outcome()> work, std::function<void(Outcome)> then) {
        auto shared_then = std::make_shared<std::function<void(Outcome)>>(std::move(then));
        const bool spawned = m_run.pool.spawn([this, signal = m_signal, work = std::move(work),
                                               shared_then] {
            Outcome outcome;
            try {
                outcome = work();
            } catch (...) {
                outcome = std::string(platform::os::background_task_failed);
            }
            // The stage lives at least until this lands; after it, only the signal is used.
            m_loop.post([shared_then, outcome = std::move(outcome)] { (*shared_then)(outcome); });
            const std::lock_guard lock(signal->mutex);
            ++signal->generation;
            signal->posted.notify_all();
        });
        if (!spawned)
            m_loop.post([shared_then] {
                (*shared_then)(std::string(platform::os::background_task_failed));
            });
    }

    // The entry's body is in: its transfer slot goes to the next entry while its part file
    // is synced and moved into place, so that no transfer waits on another file's disk work.
    void entry_finishing(Entry& entry, std::size_t bytes_held) {
        leave_phase(entry);
        entry.phase = Entry::Phase::finishing;
        entry.finishing_bytes = bytes_held;
        ++m_finishing;
        m_finishing_bytes += bytes_held;
        start_more();
    }

    // Bodies received in memory are written, flushed and moved in batches, a few batches at
    // a time: one hand-over to the pool and back serves a whole batch.
    void finish_in_batch(FinishJob job) {
        m_finish_queue.push_back(std::move(job));
        if (m_finish_tasks < finish_lanes)
            start_finish_batch();
    }
    GameFolderBounds& bounds() { return m_bounds; }

    // An attempt failed after its entry gave up its slot: after the pause the entry takes
    // the next free slot before any entry that has not started yet. It keeps its target
    // meanwhile, so that no twin writes the same part file.
    void retry_later(Entry& entry) {
        leave_phase(entry);
        entry.phase = Entry::Phase::waiting;
        m_loop.post_after(m_run.retry_pause, [this, &entry] {
            m_waiting.push_front(&entry);
            m_resuming.insert(&entry);
            start_more();
        });
    }

    // An entry's end, whatever its result: count it, tell the page, record the result, start
    // the next entry.
    void entry_finished(Entry& entry, DownloadResult result) {
        const std::uint64_t done = m_run.done_counter.fetch_add(1) + 1;
        emit_progress(m_run.app, {phase_downloading, done, m_run.n, m_run.bytes_counter.load(),
                                  m_run.total_bytes});
        m_results.push_back(std::move(result));
        m_busy.erase(entry.busy_key());
        leave_phase(entry);
        entry.phase = Entry::Phase::waiting;
        start_more();
    }

private:
    static constexpr std::size_t finish_lanes = 4;

    void start_finish_batch() {
        auto batch = std::make_shared<std::vector<FinishJob>>();
        batch->swap(m_finish_queue);
        ++m_finish_tasks;
        offload(
            [batch, &bounds = m_bounds]() -> Outcome {
                run_finish_batch(*batch, bounds);
                return std::nullopt;
            },
            [this, batch](const Outcome& failed) {
                --m_finish_tasks;
                // Another batch starts before these entries end, as their ends start more
                // transfers, whose bodies go to the next batch.
                if (!m_finish_queue.empty())
                    start_finish_batch();
                for (FinishJob& job : *batch) {
                    // A batch that could not run ends every entry of it in failure, even one
                    // that may have been moved into place: it is fetched again.
                    if (failed && !job.outcome)
                        job.outcome = *failed;
                    job.entry->attempt_over(std::move(job.outcome));
                }
            });
    }

    void leave_phase(Entry& entry) {
        if (entry.phase == Entry::Phase::streaming) {
            --m_in_flight;
        } else if (entry.phase == Entry::Phase::finishing) {
            --m_finishing;
            m_finishing_bytes -= std::exchange(entry.finishing_bytes, 0);
        }
    }

    void start_more() {
        for (auto it = m_waiting.begin();
             it != m_waiting.end() && m_in_flight < MAX_PARALLEL_DOWNLOADS &&
             m_finishing < max_finishing && m_finishing_bytes < max_finishing_bytes;) {
            Entry* entry = *it;
            const bool resuming = m_resuming.erase(entry) > 0;
            if (!resuming && m_busy.contains(entry->busy_key())) {
                ++it; // its twin is in flight; it starts when that one ends
                continue;
            }
            it = m_waiting.erase(it);
            if (!resuming)
                m_busy.insert(entry->busy_key());
            ++m_in_flight;
            entry->phase = Entry::Phase::streaming;
            entry->start();
        }
    }

    std::uint64_t posted_generation() {
        const std::lock_guard lock(m_signal->mutex);
        return m_signal->generation;
    }

    DownloadRun& m_run;
    StreamLoop m_loop;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::deque<Entry*> m_waiting;
    std::set<std::filesystem::path::string_type> m_busy;
    // Entries back for another attempt: they hold their target already.
    std::set<const Entry*> m_resuming;
    std::size_t m_in_flight = 0; // streaming
    std::size_t m_finishing = 0;
    std::size_t m_finishing_bytes = 0;
    std::vector<FinishJob> m_finish_queue;
    std::size_t m_finish_tasks = 0;
    GameFolderBounds m_bounds{m_run.folder};
    std::vector<DownloadResult> m_results;
    std::vector<std::string> m_buffers;

    // Shared with pool tasks, which signal it after their last touch of the stage.
    struct Signal {
        std::mutex mutex;
        std::condition_variable posted;
        std::uint64_t generation = 0;
    };
    std::shared_ptr<Signal> m_signal = std::make_shared<Signal>();
};

// An entry's attempts, as steps on the loop thread: each begins in begin_attempt and ends in
// attempt_over, which begins the next one after the pause or ends the entry.

void Entry::begin_attempt() {
    ++m_attempt;
    m_attempt_bytes.store(0);
    m_transfer.reset();
    m_paused = false;
    m_body_over = false;
    m_too_long = false;
    m_received = 0;
    m_part.reset();
    m_writing = false;
    m_filling.clear();
    m_failure.reset();

    m_in_memory = m_file.size <= in_memory_limit;
    // A file received in memory has its folder made when it is written.
    if (m_side.folder.empty() || m_in_memory) {
        send_request();
        return;
    }
    m_stage.offload(
        [folder = m_side.folder, &bounds = m_stage.bounds()]() -> Outcome {
            return prepare_folder(folder, bounds);
        },
        [this](Outcome outcome) {
            if (outcome) {
                attempt_over(std::move(outcome));
                return;
            }
            send_request();
        });
}

void Entry::send_request() {
    m_transfer = m_stage.loop().start(file_address(m_file.base_url, m_file.path), *this);
}

Flow Entry::on_head(const ResponseHead& head) {
    if (auto checked = head.check_status(); !checked) {
        fail(describe_download_error(m_file.path, checked.error()));
        return Flow::stop;
    }
    if (m_in_memory) {
        m_filling.reserve(static_cast<std::size_t>(m_file.size));
        return Flow::proceed;
    }
    // The part file is made (emptied) only once a usable answer has come, on the pool;
    // the body waits for it.
    m_paused = true;
    auto part = std::make_shared<PartFile>();
    m_stage.offload(
        [part, path = m_side.part]() -> Outcome {
            auto file = platform::os::File::create_new(path);
            if (!file)
                return std::move(file.error().text);
            part->file = std::move(*file);
            return std::nullopt;
        },
        [this, part](Outcome outcome) mutable {
            part_created(std::move(part), std::move(outcome));
        });
    return Flow::pause;
}

void Entry::part_created(std::shared_ptr<PartFile> part, Outcome outcome) {
    if (outcome)
        fail(std::move(*outcome));
    else
        m_part = std::move(part);
    m_paused = false;
    if (m_transfer)
        m_stage.loop().resume(*m_transfer);
}

Flow Entry::on_chunk(std::string_view chunk) {
    if (m_failure)
        return Flow::stop;
    DownloadRun& run = m_stage.shared();
    m_received += chunk.size();
    run.bytes_counter.fetch_add(chunk.size());
    m_attempt_bytes.fetch_add(chunk.size());
    if (m_received > m_file.size) {
        // It can only fail the size test: stop before a lying server fills the disk.
        m_too_long = true;
        fail(corrupted_text(m_file.path));
        return Flow::stop;
    }
    if (m_in_memory) {
        m_filling.append(chunk);
        return Flow::proceed;
    }
    if (m_filling.capacity() < write_piece_capacity)
        m_filling = m_stage.take_buffer();
    m_filling.append(chunk);
    if (m_filling.size() < write_piece_size)
        return Flow::proceed;
    if (!m_writing) {
        hand_over_piece();
        return Flow::proceed;
    }
    // Both pieces are full: wait for the write in progress.
    m_paused = true;
    return Flow::pause;
}

// Hashes and writes the filled piece on the pool while the next one fills.
void Entry::hand_over_piece() {
    m_writing = true;
    auto piece = std::make_shared<std::string>(std::move(m_filling));
    m_filling = m_stage.take_buffer();
    m_stage.offload(
        [part = m_part, piece]() -> Outcome {
            part->sha.update(*piece);
            auto written = part->file.write_all(*piece);
            if (!written)
                return std::move(written.error().text);
            // The part file must be on disk before it takes the target's name; started
            // piece by piece, that writing overlaps the transfer instead of holding the
            // entry's place for the whole file at its end.
            part->file.start_writeback();
            return std::nullopt;
        },
        [this, piece](Outcome outcome) {
            m_stage.give_back(std::move(*piece));
            piece_written(std::move(outcome));
        });
}

void Entry::piece_written(Outcome outcome) {
    m_writing = false;
    if (outcome)
        fail(std::move(*outcome));
    if (m_body_over) {
        body_over();
        return;
    }
    if (m_paused && m_transfer) {
        if (!m_failure && m_filling.size() >= write_piece_size)
            hand_over_piece();
        m_paused = false;
        m_stage.loop().resume(*m_transfer);
    }
}

void Entry::on_finish(platform::Expected<void, platform::http::Error> result) {
    m_transfer.reset();
    m_body_over = true;
    if (!result)
        fail(describe_download_error(m_file.path, result.error()));
    if (!m_writing)
        body_over();
}

// The body has ended and no write is in progress.
void Entry::body_over() {
    m_body_over = false;
    if (m_in_memory && !m_failure) {
        finish_in_memory();
        return;
    }
    if (!m_part) {
        // No part file was made: the request or its creation failed.
        attempt_over(m_failure ? std::move(m_failure) : Outcome(corrupted_text(m_file.path)));
        return;
    }
    if (m_failure) {
        // The part file stays with what was written, except after a body too long, which
        // fails the size test.
        const bool remove = m_too_long;
        m_stage.offload(
            [part = m_part, remove, path = m_side.part]() -> Outcome {
                static_cast<void>(part->file.close());
                if (remove)
                    static_cast<void>(platform::os::remove_file(path));
                return std::nullopt;
            },
            [this](const Outcome&) { attempt_over(std::move(m_failure)); });
        return;
    }
    auto rest = std::make_shared<std::string>(std::move(m_filling));
    m_filling = std::string();
    m_stage.entry_finishing(*this, rest->capacity());
    m_stage.offload(
        [part = m_part, rest]() -> Outcome {
            part->sha.update(*rest);
            if (auto written = part->file.write_all(*rest); !written)
                return std::move(written.error().text);
            // On disk before it can take the target's name: a power cut must never leave
            // a target of the right name without its content.
            // Flushed alone: a large file's own data is most of what a flush writes, and a
            // sync of the whole file system would also wait for whatever else is being written
            // there.
            if (auto flushed = part->file.flush(); !flushed)
                return std::move(flushed.error().text);
            if (auto closed = part->file.close(); !closed)
                return std::move(closed.error().text);
            part->digest = part->sha.digest();
            return std::nullopt;
        },
        [this, rest](Outcome outcome) {
            m_stage.give_back(std::move(*rest));
            part_complete(std::move(outcome));
        });
}

void Entry::part_complete(Outcome outcome) {
    if (outcome) {
        attempt_over(std::move(outcome));
        return;
    }
    const bool good = m_received == m_file.size && m_part->digest == ascii_lower(m_file.sha256);
    if (!good) {
        m_stage.offload(
            [path = m_side.part]() -> Outcome {
                static_cast<void>(platform::os::remove_file(path));
                return std::nullopt;
            },
            [this](const Outcome&) { attempt_over(corrupted_text(m_file.path)); });
        return;
    }
    replace_target();
}

void Entry::replace_target() {
    const bool is_program = m_file.is_program;
    // The game is started from this file: it must be runnable once it is in place.
    const bool make_executable = is_program && m_file.path == PROGRAM_FILES[0];
    m_stage.offload(
        [target = m_target, side = m_side, is_program, make_executable, path = m_file.path]()
            -> Outcome { return swap_into_place(target, side, is_program, make_executable, path); },
        [this](Outcome outcome) { attempt_over(std::move(outcome)); });
}

// The whole body is in memory: its slot goes to the next entry, and a batch task on the pool
// checks it, writes it into a new part file, syncs it and moves it into place.
void Entry::finish_in_memory() {
    auto body = std::make_shared<std::string>(std::move(m_filling));
    m_filling = std::string();
    m_stage.entry_finishing(*this, body->capacity());
    const bool is_program = m_file.is_program;
    m_stage.finish_in_batch(FinishJob{
        this,
        std::move(body),
        m_target,
        m_side,
        is_program,
        is_program && m_file.path == PROGRAM_FILES[0],
        m_file.size,
        ascii_lower(m_file.sha256),
        m_file.path,
        {},
        std::nullopt,
    });
}

void Entry::attempt_over(Outcome outcome) {
    m_part.reset();
    m_stage.give_back(std::move(m_filling));
    m_filling = std::string();
    if (!outcome) {
        m_stage.entry_finished(*this, {});
        return;
    }
    // The failed attempt's bytes come off the shared count before the pause.
    m_stage.shared().bytes_counter.fetch_sub(m_attempt_bytes.load());
    m_last_failure = std::move(*outcome);
    if (m_attempt < DOWNLOAD_ATTEMPTS) {
        if (phase == Phase::streaming)
            m_stage.loop().post_after(m_stage.shared().retry_pause, [this] { begin_attempt(); });
        else
            m_stage.retry_later(*this);
        return;
    }
    m_stage.entry_finished(*this, platform::unexpected(std::move(m_last_failure)));
}

} // namespace

std::vector<DownloadResult> download_files(const PlacedEntries& queue, DownloadRun& run) {
    Stage stage(queue, run);
    return stage.run();
}

std::string describe_download_error(std::string_view manifest_path,
                                    const platform::http::Error& error) {
    const std::string path(manifest_path);
    if (error.is_timeout())
        return "o servidor de atualização não respondeu a tempo (" + path +
               "). Verifique a internet e tente de novo.";
    if (error.is_connect_failure())
        return "sem conexão com o servidor de atualização (" + path +
               "). Verifique a internet e tente de novo.";
    return path + ": " + error.text();
}

std::string file_address(std::string_view base_url, std::string_view manifest_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string address(base_url);
    address.reserve(base_url.size() + manifest_path.size() * 3);
    for (const char c : manifest_path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || c == '_' || c == '.' || c == '/' ||
                          c == '-';
        if (kept) {
            address += c;
        } else {
            address += '%';
            address += hex[byte >> 4];
            address += hex[byte & 0xF];
        }
    }
    return address;
}

} // namespace murven
