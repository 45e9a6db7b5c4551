#include "platform/http/engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <openssl/ssl.h>

#include "platform/http/socket_options.h"

namespace platform::http::detail {

namespace {

// Large reads keep the number of system calls per byte low on fast links; curl still hands
// the body over in pieces of at most CURL_MAX_WRITE_SIZE.
constexpr long receive_buffer_size = 512L * 1024;
constexpr int max_redirects = 10;
// TLS 1.2 at least, 1.3 at most. curl keeps the minimums and the maximums in two unnamed
// enums, and g++ 12's -Wconversion checks a maximum converted to long against the range of
// the minimums' enum (a false "unspecified result"); going through int, the type both
// enums promote to, avoids that.
constexpr int tls_max = CURL_SSLVERSION_MAX_TLSv1_3;
constexpr long tls_versions = long{CURL_SSLVERSION_TLSv1_2} | tls_max;
constexpr long idle_connection_seconds = 90;
constexpr long second_family_delay_ms = 300;
constexpr long keepalive_idle_seconds = 15;
constexpr long keepalive_interval_seconds = 15;
constexpr int keepalive_probes = 3;
// The loop wakes at least this often, so that a wake-up lost to a race costs little.
constexpr int longest_wait_ms = 1000;

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The phrase of a status line: what follows the code, without the blanks around it.
std::string_view reason_phrase(std::string_view status_line) {
    std::string_view rest = trim(status_line);
    const auto blank = rest.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return {};
    rest = trim(rest.substr(blank));
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    return trim(rest.substr(digits));
}

std::string url_part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr)
        return {};
    const CurlText owned(raw);
    return raw;
}

// The scheme of an address that names one ("mailto:..." included, which curl does not
// parse), in lower case; empty when `text` begins with none.
std::string scheme_of(std::string_view text) {
    const auto is_alpha = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (text.empty() || !is_alpha(text[0]))
        return {};
    std::string scheme;
    for (const char c : text) {
        if (c == ':')
            return scheme;
        const bool allowed =
            is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed)
            return {};
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return {};
}

struct Address {
    std::string url; // normalised: what curl requests and what failure texts show
    std::string scheme;
};

// Parses `text`, relative to `base` when one is given (a redirect target).
Expected<Address, Error> parse_address(std::string_view text, const std::string* base) {
    const CurlUrl url(curl_url());
    Error error = Error::builder("cannot parse the address");
    if (!url)
        return unexpected(std::move(error));
    if (base != nullptr && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
        return unexpected(std::move(error));
    const std::string terminated(text);
    const CURLUcode code =
        curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | (base != nullptr ? CURLU_URLENCODE : 0));
    if (code != CURLUE_OK) {
        error.detail = curl_url_strerror(code);
        // An address of another scheme that curl cannot take apart ("mailto:", "data:") is
        // still named in the text, like any other address of another scheme.
        const std::string scheme = scheme_of(text);
        if (!scheme.empty() && scheme != "http" && scheme != "https") {
            error.url = scheme + std::string(text.substr(scheme.size()));
            error.detail = "the scheme is neither http nor https";
        }
        return unexpected(std::move(error));
    }
    Address address{url_part(url.get(), CURLUPART_URL), url_part(url.get(), CURLUPART_SCHEME)};
    if (address.scheme != "http" && address.scheme != "https") {
        error.url = address.url;
        error.detail = "the scheme is neither http nor https";
        return unexpected(std::move(error));
    }
    if (url_part(url.get(), CURLUPART_HOST).empty()) {
        error.detail = "the address has no host";
        return unexpected(std::move(error));
    }
    return address;
}

Cause classify(CURLcode code, long os_error) {
    if (code == CURLE_OPERATION_TIMEDOUT || os_error == ETIMEDOUT)
        return Cause::timeout;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PROXY:
        return Cause::connect;
    default:
        return Cause::other;
    }
}

// A new connection that failed before curl counted it as connected: the whole of its
// set-up (proxy tunnel and TLS handshake included) had not finished. This is how a proxy
// that resets the connection after CONNECT shows, with no tunnel status to tell by.
bool set_up_unfinished(CURL* easy) {
    long new_connections = 0;
    curl_off_t connected_after = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &new_connections);
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_after);
    return new_connections > 0 && connected_after == 0;
}

int on_socket_created(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        set_keepalive_probes(socket, keepalive_probes);
    // A refused option costs only the probe count; the connection is still good.
    return CURL_SOCKOPT_OK;
}

// Hands the connection's TLS context the client's one trust store, which outlives it: the
// context holds a reference of its own.
CURLcode use_trust_store(CURL*, void* tls_context, void* state) {
    X509_STORE* store = static_cast<const ClientState*>(state)->trust_store.get();
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), store);
    return CURLE_OK;
}

std::atomic<PollFunction> poll_function{nullptr};

CURLMcode poll(CURLM* multi, int timeout_ms) {
    const PollFunction replaced = poll_function.load();
    return (replaced != nullptr ? replaced : &curl_multi_poll)(multi, nullptr, 0, timeout_ms,
                                                               nullptr);
}

} // namespace

void set_poll_function(PollFunction poll) {
    poll_function.store(poll);
}

CurlMulti ClientState::take_multi() const {
    {
        const std::lock_guard lock(pool_mutex);
        if (!idle_multis.empty()) {
            CurlMulti multi = std::move(idle_multis.back());
            idle_multis.pop_back();
            return multi;
        }
    }
    return CurlMulti(curl_multi_init());
}

void ClientState::give_back(CurlMulti multi) const {
    const std::lock_guard lock(pool_mutex);
    idle_multis.push_back(std::move(multi));
}

struct Engine::Transfer {
    Engine* engine = nullptr;
    TransferId id = 0;
    StreamHandler* handler = nullptr;
    // Declared before the handle that points at it, so that it outlives the handle.
    CurlList headers;
    CurlEasy easy;
    Address address;
    int redirects = 0;
    bool in_multi = false;
    Clock::time_point head_deadline;
    std::optional<Clock::time_point> chunk_deadline;

    // The head being read; a redirect's head is read and then replaced.
    ResponseHead head;
    bool status_seen = false;
    bool head_delivered = false;
    std::optional<std::string> redirect_target;
    std::optional<Error> failure_at_head;

    bool stopped = false;
    bool paused = false;      // the handler holds the transfer
    bool curl_paused = false; // curl holds a piece that the handler has not had
    std::optional<Expected<void, Error>> deferred_result;
    char error_text[CURL_ERROR_SIZE] = {};

    std::chrono::milliseconds read_timeout() const {
        return engine->m_state->settings.read_timeout;
    }

    void reset_head() {
        head = ResponseHead{};
        status_seen = false;
        redirect_target.reset();
    }

    std::size_t on_header_line(std::string_view line) {
        // Trailer fields of a chunked body come this way too; the head is already out.
        if (head_delivered)
            return line.size();
        if (line == "\r\n" || line == "\n")
            return end_of_head(line.size());
        if (!status_seen) {
            if (line.substr(0, 5) != "HTTP/")
                return line.size();
            // The code is curl's own reading of the line, so that what it acts on (a
            // redirect, a body) and what the caller checks never disagree, however oddly the
            // line is spaced ("HTTP/1.1  404", "HTTP/1.1 404<TAB>Not Found", "200OK").
            long code = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
            head.status = static_cast<int>(code);
            head.reason = std::string(reason_phrase(line));
            status_seen = true;
            return line.size();
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            head.headers.push_back(
                {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
        return line.size();
    }

    std::size_t end_of_head(std::size_t size) {
        if (!status_seen)
            return size;
        if (head.status >= 100 && head.status < 200) {
            reset_head();
            return size;
        }
        const auto location = head.header("location");
        if (is_followed_redirect(head.status) && location) {
            if (redirects == max_redirects) {
                failure_at_head = Error::redirect(address.url, "too many redirects");
                return 0; // ends the transfer at once
            }
            auto target = parse_address(*location, &address.url);
            if (!target) {
                failure_at_head = std::move(target.error());
                return 0;
            }
            // Followed at its head: a redirect's body is never wanted, and one that stalls
            // must not hold the request up. Stopping here closes the connection, unless the
            // body is announced empty: then curl ends the response at once and the
            // connection can be used again.
            redirect_target = std::move(target->url);
            const auto length = head.header("content-length");
            const bool empty_body =
                length && trim(*length) == "0" && !head.header("transfer-encoding");
            return empty_body ? size : 0;
        }
        head.url = address.url;
        head_delivered = true;
        chunk_deadline = Clock::now() + read_timeout();
        return apply(handler->on_head(head)) ? size : 0;
    }

    std::size_t on_body(const char* data, std::size_t size) {
        if (!head_delivered)
            return size; // a redirect's body
        if (stopped)
            return 0;
        if (paused) {
            curl_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (size == 0)
            return 0;
        const Flow flow = handler->on_chunk(std::string_view(data, size));
        chunk_deadline = Clock::now() + read_timeout();
        return apply(flow) ? size : 0;
    }

    // False when the handler stopped the transfer.
    bool apply(Flow flow) {
        if (flow == Flow::stop) {
            stopped = true;
            return false;
        }
        if (flow == Flow::pause) {
            paused = true;
            chunk_deadline.reset();
        }
        return true;
    }

    static std::size_t header_callback(char* data, std::size_t, std::size_t size, void* self) {
        return static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size));
    }
    static std::size_t write_callback(char* data, std::size_t, std::size_t size, void* self) {
        return static_cast<Transfer*>(self)->on_body(data, size);
    }
};

Engine::Engine(std::shared_ptr<const ClientState> state)
    : m_state(std::move(state)), m_multi(m_state->take_multi()) {}

Engine::~Engine() {
    for (auto& [id, transfer] : m_transfers)
        if (transfer->in_multi)
            curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
    m_transfers.clear();
    if (m_multi)
        m_state->give_back(std::move(m_multi));
}

TransferId Engine::start(const std::string& url, StreamHandler& handler) {
    auto owned = std::make_unique<Transfer>();
    Transfer& transfer = *owned;
    transfer.engine = this;
    transfer.id = m_next_id++;
    transfer.handler = &handler;
    transfer.head_deadline = Clock::now() + m_state->settings.read_timeout;
    m_transfers.emplace(transfer.id, std::move(owned));

    auto address = parse_address(url, nullptr);
    if (!address) {
        fail_early(transfer, std::move(address.error()));
        return transfer.id;
    }
    transfer.address = std::move(*address);
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy || !m_multi) {
        fail_early(transfer, Error::builder("out of memory"));
        return transfer.id;
    }

    CURL* easy = transfer.easy.get();
    const ClientSettings& settings = m_state->settings;
    // A proxy reached over TLS still gets its roots as PEM text: curl hands the callback
    // below the contexts of the server's connections only.
    const auto& roots = settings.root_certificates;
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
    set(CURLOPT_ERRORBUFFER, transfer.error_text);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, m_state->share.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_USERAGENT, settings.user_agent.c_str());
    // No accept-encoding is sent (CURLOPT_ACCEPT_ENCODING stays unset) and nothing that a
    // server compresses anyway is decoded: bodies reach the reader exactly as sent.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A request forwarded by an HTTP proxy carries the same headers as a direct one: curl
    // would add "Proxy-Connection: Keep-Alive" to it, which an empty value removes.
    transfer.headers.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
    ok = ok && transfer.headers != nullptr;
    set(CURLOPT_HTTPHEADER, transfer.headers.get());
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSL_ENABLE_ALPN, 1L); // offers "http/1.1" alone with HTTP/1.1 chosen
    set(CURLOPT_SSLVERSION, tls_versions);
    set(CURLOPT_PROXY_SSLVERSION, tls_versions);
    // Our roots only: clearing the file and folder keeps curl off the system store, and
    // the client's store, parsed once, replaces whatever curl set up in each new context.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
    set(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(m_state.get()));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    set(CURLOPT_MAXAGE_CONN, idle_connection_seconds);
    set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, second_family_delay_ms);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, keepalive_idle_seconds);
    set(CURLOPT_TCP_KEEPINTVL, keepalive_interval_seconds);
    set(CURLOPT_SOCKOPTFUNCTION, &on_socket_created);
    set(CURLOPT_BUFFERSIZE, receive_buffer_size);
    // The proxy's own answer to CONNECT is not the response.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    if (!ok) {
        fail_early(transfer, Error::builder("curl refused a setting"));
        return transfer.id;
    }
    begin_hop(transfer);
    return transfer.id;
}

// Points the transfer at its current address, with that address's proxy, and adds it.
void Engine::begin_hop(Transfer& transfer) {
    CURL* easy = transfer.easy.get();
    const ProxySettings& proxies = m_state->settings.proxies;
    // Always set both: left unset, curl would read the environment itself.
    const std::string proxy = proxy_for(proxies, transfer.address.scheme);
    const std::string no_proxy = proxies.disabled ? "" : proxies.no_proxy;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, transfer.address.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str()) == CURLE_OK;
    ok = ok && curl_multi_add_handle(m_multi.get(), easy) == CURLM_OK;
    if (!ok) {
        fail_early(transfer,
                   Error::request(transfer.address.url, Cause::other, "curl refused the transfer"));
        return;
    }
    transfer.in_multi = true;
}

void Engine::fail_early(Transfer& transfer, Error error) {
    {
        const std::lock_guard lock(m_inbox_mutex);
        m_early_failures.emplace_back(transfer.id, std::move(error));
    }
    m_inbox_changed.notify_one();
}

void Engine::pause(TransferId id) {
    const auto found = m_transfers.find(id);
    if (found != m_transfers.end())
        found->second->apply(Flow::pause);
}

void Engine::resume(TransferId id) {
    {
        const std::lock_guard lock(m_inbox_mutex);
        m_resumes.push_back(id);
    }
    m_inbox_changed.notify_one();
    if (m_multi)
        curl_multi_wakeup(m_multi.get());
}

void Engine::post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_inbox_mutex);
        m_posted.push_back(std::move(task));
    }
    m_inbox_changed.notify_one();
    if (m_multi)
        curl_multi_wakeup(m_multi.get());
}

void Engine::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        const std::lock_guard lock(m_inbox_mutex);
        m_timers.emplace(Clock::now() + delay, std::move(task));
        m_timers_added += 1;
    }
    m_inbox_changed.notify_one();
    if (m_multi)
        curl_multi_wakeup(m_multi.get());
}

bool Engine::inbox_empty() const {
    const std::lock_guard lock(m_inbox_mutex);
    return m_resumes.empty() && m_posted.empty() && m_early_failures.empty();
}

bool Engine::idle() const {
    const std::lock_guard lock(m_inbox_mutex);
    return m_transfers.empty() && m_resumes.empty() && m_posted.empty() && m_timers.empty() &&
           m_early_failures.empty();
}

void Engine::resume_now(TransferId id) {
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end())
        return;
    Transfer& transfer = *found->second;
    if (!transfer.paused)
        return;
    transfer.paused = false;
    if (transfer.deferred_result) {
        auto result = std::move(*transfer.deferred_result);
        transfer.deferred_result.reset();
        finish(id, std::move(result));
        return;
    }
    // The wait for the next piece starts now, not when the handler paused.
    if (transfer.head_delivered)
        transfer.chunk_deadline = Clock::now() + transfer.read_timeout();
    if (transfer.curl_paused) {
        transfer.curl_paused = false;
        // Hands curl's held piece over at once, through on_body.
        curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
    }
}

void Engine::drain_inbox() {
    std::vector<TransferId> resumes;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<TransferId, Error>> failures;
    {
        const std::lock_guard lock(m_inbox_mutex);
        resumes.swap(m_resumes);
        tasks.swap(m_posted);
        failures.swap(m_early_failures);
        const auto now = Clock::now();
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            tasks.push_back(std::move(m_timers.begin()->second));
            m_timers.erase(m_timers.begin());
        }
    }
    for (auto& [id, error] : failures)
        finish(id, unexpected(std::move(error)));
    for (const TransferId id : resumes)
        resume_now(id);
    for (auto& task : tasks)
        task();
}

void Engine::collect_done() {
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left))
        if (message->msg == CURLMSG_DONE)
            done.emplace_back(message->easy_handle, message->data.result);
    for (const auto& [easy, code] : done) {
        void* self = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &self);
        if (self != nullptr)
            on_done(*static_cast<Transfer*>(self), code);
    }
}

void Engine::on_done(Transfer& transfer, CURLcode code) {
    long os_error = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_OS_ERRNO, &os_error);
    curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
    transfer.in_multi = false;

    if (transfer.stopped) {
        finish(transfer.id, {});
        return;
    }
    if (transfer.failure_at_head) {
        finish(transfer.id, unexpected(std::move(*transfer.failure_at_head)));
        return;
    }
    if (transfer.redirect_target) {
        // The redirect's head is all that counts; a failure in its dropped body does not.
        follow_redirect(transfer, *transfer.redirect_target);
        return;
    }
    const char* detail =
        transfer.error_text[0] != '\0' ? transfer.error_text : curl_easy_strerror(code);
    if (!transfer.head_delivered) {
        // curl reports a proxy that would not open the tunnel as a receive error; it is
        // still the setting up of the connection that failed.
        long tunnel_status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
        const bool tunnel_refused =
            code != CURLE_OK && tunnel_status != 0 && (tunnel_status < 200 || tunnel_status > 299);
        Cause cause = classify(code, os_error);
        if (cause == Cause::other && (tunnel_refused || set_up_unfinished(transfer.easy.get())))
            cause = Cause::connect;
        Error error = Error::request(
            transfer.address.url, cause,
            code == CURLE_OK ? "the connection closed before a response head" : detail);
        finish(transfer.id, unexpected(std::move(error)));
        return;
    }
    if (code != CURLE_OK) {
        finish(transfer.id, unexpected(Error::body(classify(code, os_error), detail)));
        return;
    }
    finish(transfer.id, {});
}

void Engine::follow_redirect(Transfer& transfer, const std::string& location) {
    auto target = parse_address(location, nullptr);
    if (!target) {
        finish(transfer.id, unexpected(std::move(target.error())));
        return;
    }
    transfer.redirects += 1;
    transfer.address = std::move(*target);
    transfer.reset_head();
    transfer.error_text[0] = '\0';
    // The head deadline runs on: redirects share the one period.
    begin_hop(transfer);
}

void Engine::finish(TransferId id, Expected<void, Error> result) {
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end())
        return;
    Transfer& transfer = *found->second;
    if (transfer.in_multi) {
        curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
        transfer.in_multi = false;
    }
    // A paused handler hears of the end when it asks for more, after what it holds.
    if (transfer.paused && !transfer.stopped && transfer.head_delivered) {
        transfer.deferred_result = std::move(result);
        return;
    }
    StreamHandler* handler = transfer.handler;
    m_transfers.erase(found);
    handler->on_finish(std::move(result));
}

void Engine::expire(Clock::time_point now) {
    std::vector<std::pair<TransferId, Error>> expired;
    for (const auto& [id, transfer] : m_transfers) {
        if (!transfer->in_multi)
            continue;
        if (!transfer->head_delivered && now >= transfer->head_deadline)
            expired.emplace_back(id, Error::request(transfer->address.url, Cause::timeout,
                                                    "no response head within the read timeout"));
        else if (transfer->head_delivered &&
                 now >= transfer->chunk_deadline.value_or(Clock::time_point::max()))
            expired.emplace_back(
                id, Error::body(Cause::timeout, "no body data within the read timeout"));
    }
    for (auto& [id, error] : expired)
        finish(id, unexpected(std::move(error)));
}

int Engine::wait_ms(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::milliseconds(longest_wait_ms);
    {
        const std::lock_guard lock(m_inbox_mutex);
        if (!m_timers.empty())
            next = std::min(next, m_timers.begin()->first);
    }
    for (const auto& [id, transfer] : m_transfers) {
        if (!transfer->in_multi)
            continue;
        if (!transfer->head_delivered)
            next = std::min(next, transfer->head_deadline);
        else
            next = std::min(next, transfer->chunk_deadline.value_or(next));
    }
    if (next <= now)
        return 0;
    // Round up, so that a deadline is past when the wait ends.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

// Fails every transfer that curl is running: without a working wait, none of them could
// make progress, and a loop that went on regardless would spin.
void Engine::fail_in_flight(const char* why) {
    std::vector<TransferId> ids;
    for (const auto& [id, transfer] : m_transfers)
        if (transfer->in_multi)
            ids.push_back(id);
    for (const TransferId id : ids) {
        const Transfer& transfer = *m_transfers.at(id);
        Error error = transfer.head_delivered
                          ? Error::body(Cause::other, why)
                          : Error::request(transfer.address.url, Cause::other, why);
        finish(id, unexpected(std::move(error)));
    }
}

bool Engine::any_in_multi() const {
    return std::any_of(m_transfers.begin(), m_transfers.end(),
                       [](const auto& entry) { return entry.second->in_multi; });
}

// With no transfer in curl's hands, only the inbox can bring work: a post, a resume, or a
// timer falling due. Waiting on it here keeps the loop asleep whatever curl would do. A
// timer added meanwhile ends the wait, since it may fall due before `timeout_ms`.
void Engine::wait_for_inbox(int timeout_ms) {
    std::unique_lock lock(m_inbox_mutex);
    const std::uint64_t timers_before = m_timers_added;
    m_inbox_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return !m_resumes.empty() || !m_posted.empty() || !m_early_failures.empty() ||
               m_timers_added != timers_before;
    });
}

void Engine::run_until(const std::function<bool()>& done) {
    while (true) {
        drain_inbox();
        if (done())
            return;
        if (m_multi && any_in_multi()) {
            int running = 0;
            const CURLMcode performed = curl_multi_perform(m_multi.get(), &running);
            if (performed != CURLM_OK)
                fail_in_flight(curl_multi_strerror(performed));
            collect_done();
            if (done())
                return;
            // Deadlines are judged right after curl has read whatever had arrived, so a
            // transfer only times out when nothing came for it.
            expire(Clock::now());
            if (done())
                return;
        }
        if (!inbox_empty())
            continue;
        const int timeout_ms = wait_ms(Clock::now());
        if (!m_multi || !any_in_multi()) {
            wait_for_inbox(timeout_ms);
            continue;
        }
        const CURLMcode polled = poll(m_multi.get(), timeout_ms);
        if (polled != CURLM_OK)
            fail_in_flight(curl_multi_strerror(polled));
    }
}

} // namespace platform::http::detail
