// The multi loop behind Response and StreamLoop. Internal to the HTTP client.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <openssl/x509.h>

#include "platform/http/client.h"
#include "platform/http/curl_handles.h"

namespace platform::http::detail {

using Clock = std::chrono::steady_clock;
using X509Store = Handle<X509_STORE, X509_STORE_free>;

// The wait for network activity (curl_multi_poll's signature). Tests put a failing one in
// its place to see what the loop does then; nullptr restores curl_multi_poll.
using PollFunction = CURLMcode (*)(CURLM*, curl_waitfd*, unsigned int, int, int*);
void set_poll_function(PollFunction poll);

// What copies of one client share. curl supports sharing name lookups and TLS sessions
// between threads, but not its connection cache, so idle connections stay with the multi
// handle that made them and multi handles go back to a pool when a loop ends: the next
// request of any thread takes one, and with it its idle connections.
struct ClientState {
    ClientSettings settings;
    // The roots, parsed once: every TLS connection of every copy takes a reference to this
    // store instead of parsing the whole PEM text again.
    X509Store trust_store;
    CurlShare share;
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    mutable std::mutex pool_mutex;
    mutable std::vector<CurlMulti> idle_multis;

    CurlMulti take_multi() const;
    void give_back(CurlMulti multi) const;
};

class Engine {
public:
    explicit Engine(std::shared_ptr<const ClientState> state);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    bool ready() const { return m_multi != nullptr; }
    TransferId start(const std::string& url, StreamHandler& handler);
    // Loop thread, outside handler calls: hold the transfer and its read timer.
    void pause(TransferId id);
    void resume(TransferId id);
    void post(std::function<void()> task);
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);
    void run_until(const std::function<bool()>& done);
    bool idle() const;
    std::size_t active() const { return m_transfers.size(); }

private:
    struct Transfer;
    friend struct Transfer;

    void begin_hop(Transfer& transfer);
    void follow_redirect(Transfer& transfer, const std::string& location);
    void on_done(Transfer& transfer, CURLcode code);
    void finish(TransferId id, Expected<void, Error> result);
    void fail_early(Transfer& transfer, Error error);
    void drain_inbox();
    void collect_done();
    void expire(Clock::time_point now);
    int wait_ms(Clock::time_point now) const;
    bool inbox_empty() const;
    void resume_now(TransferId id);
    void fail_in_flight(const char* why);
    bool any_in_multi() const;
    void wait_for_inbox(int timeout_ms);

    std::shared_ptr<const ClientState> m_state;
    CurlMulti m_multi;
    std::map<TransferId, std::unique_ptr<Transfer>> m_transfers;
    TransferId m_next_id = 1;

    // Work handed in by any thread.
    mutable std::mutex m_inbox_mutex;
    std::condition_variable m_inbox_changed;
    std::vector<TransferId> m_resumes;
    std::vector<std::function<void()>> m_posted;
    std::multimap<Clock::time_point, std::function<void()>> m_timers;
    std::uint64_t m_timers_added = 0;
    // Transfers that failed before reaching curl; reported from the loop, not from start().
    std::vector<std::pair<TransferId, Error>> m_early_failures;
};

} // namespace platform::http::detail
