#include "platform/http/client.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/http/engine.h"

namespace platform::http {

namespace detail {

// Collects a pulled body; holds the transfer between the reader's calls so that the time
// the reader spends elsewhere does not count against the read timeout.
class PullReader : public StreamHandler {
public:
    Flow on_head(const ResponseHead& head) override {
        m_head = head;
        return Flow::pause;
    }
    Flow on_chunk(std::string_view chunk) override {
        m_buffer.append(chunk);
        // Fewer, larger pieces for the reader, without holding much of the body.
        return m_buffer.size() >= max_buffered ? Flow::pause : Flow::proceed;
    }
    void on_finish(Expected<void, Error> result) override {
        m_finished = true;
        if (!result)
            m_error = std::move(result.error());
    }

    static constexpr std::size_t max_buffered = std::size_t{256} * 1024;
    TransferId m_id = 0;
    std::optional<ResponseHead> m_head;
    std::string m_buffer;
    bool m_finished = false;
    std::optional<Error> m_error;
};

} // namespace detail

namespace {

Error builder_error(std::string detail) {
    return Error::builder(std::move(detail));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// One element of a DER encoding (tag, length, content) starting at some offset.
struct DerElement {
    unsigned char tag = 0;
    std::size_t header = 0; // tag and length
    std::size_t size = 0;   // header and content
};

std::optional<DerElement> der_element(std::string_view der, std::size_t at) {
    if (at + 2 > der.size())
        return std::nullopt;
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(der[i]);
    };
    std::size_t header = 2;
    std::size_t length = byte(at + 1);
    if (length >= 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || at + 2 + count > der.size())
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | byte(at + 2 + i);
        header += count;
    }
    if (length > der.size() - at - header)
        return std::nullopt;
    return DerElement{byte(at), header, header + length};
}

// The encoded subject of a DER certificate: Certificate is a SEQUENCE whose first element,
// tbsCertificate, is a SEQUENCE of an optional [0] version, the serial number, the signature
// algorithm, the issuer, the validity and then the subject.
std::optional<std::string_view> subject_of(std::string_view der) {
    constexpr unsigned char sequence = 0x30;
    constexpr unsigned char version = 0xA0;
    const auto certificate = der_element(der, 0);
    if (!certificate || certificate->tag != sequence)
        return std::nullopt;
    std::size_t at = certificate->header;
    const auto tbs = der_element(der, at);
    if (!tbs || tbs->tag != sequence)
        return std::nullopt;
    at += tbs->header;
    auto field = der_element(der, at);
    if (field && field->tag == version) {
        at += field->size;
        field = der_element(der, at);
    }
    // The serial number, the signature algorithm, the issuer and the validity.
    for (int skipped = 0; skipped < 4; ++skipped) {
        if (!field)
            return std::nullopt;
        at += field->size;
        field = der_element(der, at);
    }
    if (!field || field->tag != sequence)
        return std::nullopt;
    return der.substr(at, field->size);
}

// The roots of a trust store, each read only when a chain first asks for its subject. OpenSSL
// 3 spends about a third of a millisecond reading one certificate, most of it finding how to
// decode its key: reading the hundred-odd carried roots up front took most of the time that
// a run needs before its first request, while a connection needs one or two of them. Their
// subjects, found by walking the encoding, cost next to nothing; a root asked for is read and
// added to the store, where OpenSSL looks first from then on. The decisions on trust stay
// OpenSSL's: this only hands it the certificates it asks for by name.
struct LazyRoots {
    struct Root {
        Handle<X509_NAME, X509_NAME_free> subject;
        std::string der;
    };
    std::mutex mutex; // connections of several threads may ask at once
    std::vector<Root> roots;
};

int find_roots(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
               X509_OBJECT* found) {
    if (type != X509_LU_X509 || name == nullptr)
        return 0;
    auto* lazy = static_cast<LazyRoots*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    const std::lock_guard lock(lazy->mutex);
    bool any = false;
    // Every root of that subject goes into the store: OpenSSL then picks the one whose key
    // signed the certificate in hand.
    for (const LazyRoots::Root& root : lazy->roots) {
        if (X509_NAME_cmp(root.subject.get(), name) != 0)
            continue;
        const auto* data = reinterpret_cast<const unsigned char*>(root.der.data());
        const Handle<X509, X509_free> certificate{
            d2i_X509(nullptr, &data, static_cast<long>(root.der.size()))};
        if (certificate && X509_STORE_add_cert(store, certificate.get()) == 1)
            any = true;
    }
    ERR_clear_error();
    if (!any || X509_STORE_lock(store) == 0)
        return 0;
    // The answer borrows the store's own reference, as OpenSSL's lookups of a folder answer:
    // its caller takes a reference of its own and never releases the object it passed.
    X509* in_store = X509_OBJECT_get0_X509(
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name));
    const bool answered = in_store != nullptr && X509_OBJECT_set1_X509(found, in_store) == 1;
    X509_STORE_unlock(store);
    if (!answered)
        return 0;
    X509_free(in_store); // the reference that set1 took
    return 1;
}

X509_LOOKUP_METHOD* lazy_roots_method() {
    // Made once and kept for the process: every store's lookup refers to it.
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("carried roots, read when asked for");
        if (made != nullptr) {
            X509_LOOKUP_meth_set_get_by_subject(made, &find_roots);
            X509_LOOKUP_meth_set_free(made, [](X509_LOOKUP* lookup) {
                delete static_cast<LazyRoots*>(X509_LOOKUP_get_method_data(lookup));
            });
        }
        return made;
    }();
    return method;
}

// The certificates of a PEM text as one trust store, or null when it holds none: a bundle
// without certificates would make every TLS request fail later with a less telling message.
detail::X509Store make_trust_store(const std::string& pem) {
    detail::X509Store store(X509_STORE_new());
    const Handle<BIO, BIO_free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509_LOOKUP_METHOD* method = lazy_roots_method();
    if (!store || !bio || method == nullptr)
        return nullptr;
    auto lazy = std::make_unique<LazyRoots>();
    int count = 0;
    while (true) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 0)
            break;
        const std::string kind(name);
        const std::string der(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(length));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        // The PEM names that reading an X509 certificate accepts.
        if (kind != PEM_STRING_X509 && kind != PEM_STRING_X509_OLD)
            continue;
        const auto subject = subject_of(der);
        const auto* subject_data =
            subject ? reinterpret_cast<const unsigned char*>(subject->data()) : nullptr;
        Handle<X509_NAME, X509_NAME_free> subject_name{
            subject ? d2i_X509_NAME(nullptr, &subject_data, static_cast<long>(subject->size()))
                    : nullptr};
        if (subject_name) {
            lazy->roots.push_back({std::move(subject_name), der});
            count += 1;
            continue;
        }
        // An encoding whose subject cannot be found this way is read whole at once, as
        // before, and counts only when it is a certificate.
        const auto* whole = reinterpret_cast<const unsigned char*>(der.data());
        const Handle<X509, X509_free> certificate{
            d2i_X509(nullptr, &whole, static_cast<long>(der.size()))};
        if (certificate) {
            // A certificate given twice is still one root.
            X509_STORE_add_cert(store.get(), certificate.get());
            count += 1;
        }
    }
    // The read that found no further certificate left its complaint on this thread's queue,
    // where a later TLS call could mistake it for its own.
    ERR_clear_error();
    if (count == 0)
        return nullptr;
    if (!lazy->roots.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), method);
        if (lookup == nullptr)
            return nullptr;
        X509_LOOKUP_set_method_data(lookup, lazy.release());
    }
    // What curl sets on the stores it builds itself: the roots are tried first, and a
    // carried intermediate may end a chain too.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* state) {
    static_cast<const detail::ClientState*>(state)->share_locks.at(data).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* state) {
    static_cast<const detail::ClientState*>(state)->share_locks.at(data).unlock();
}

} // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const Header& header : headers)
        if (equal_ignoring_case(header.name, name))
            return std::string_view(header.value);
    return std::nullopt;
}

Expected<void, Error> ResponseHead::check_status() const {
    if (status < 400 || status > 599)
        return {};
    return unexpected(Error::bad_status(url, status, status_phrase(status, reason)));
}

Expected<Client, Error> Client::create(ClientSettings settings) {
    static std::once_flag once;
    static CURLcode initialised = CURLE_FAILED_INIT;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK)
        return unexpected(builder_error("curl cannot be initialised"));
    detail::X509Store trust_store = make_trust_store(settings.root_certificates);
    if (!trust_store)
        return unexpected(builder_error("no root certificate could be read"));

    auto state = std::make_shared<detail::ClientState>();
    state->settings = std::move(settings);
    state->trust_store = std::move(trust_store);
    state->share.reset(curl_share_init());
    CURLSH* share = state->share.get();
    if (share == nullptr)
        return unexpected(builder_error("curl cannot share data"));
    // Name lookups and TLS sessions are shared by every copy; connections are not (see
    // ClientState). No cookies are kept at all.
    bool ok = curl_share_setopt(share, CURLSHOPT_USERDATA, state.get()) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_share) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_share) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    ok = ok && curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok)
        return unexpected(builder_error("curl cannot share data"));
    return Client(std::move(state));
}

Client::Client(std::shared_ptr<const detail::ClientState> state) : m_state(std::move(state)) {}

const ClientSettings& Client::settings() const {
    return m_state->settings;
}

Expected<Response, Error> Client::get(std::string_view url) const {
    auto engine = std::make_unique<detail::Engine>(m_state);
    auto reader = std::make_unique<detail::PullReader>();
    detail::PullReader& pull = *reader;
    pull.m_id = engine->start(std::string(url), pull);
    engine->run_until([&] { return pull.m_head.has_value() || pull.m_finished; });
    if (!pull.m_head)
        return unexpected(pull.m_error ? std::move(*pull.m_error)
                                       : builder_error("the request ended without a response"));
    return Response(std::move(engine), std::move(reader));
}

Response::Response(std::unique_ptr<detail::Engine> engine,
                   std::unique_ptr<detail::PullReader> reader)
    : m_engine(std::move(engine)), m_reader(std::move(reader)) {}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

const ResponseHead& Response::head() const {
    // Only a response whose head has come is handed out; clang-tidy 16 cannot see that.
    return *m_reader->m_head; // NOLINT(bugprone-unchecked-optional-access)
}

Expected<std::string_view, Error> Response::next_chunk() {
    detail::PullReader& pull = *m_reader;
    pull.m_buffer.clear();
    if (!pull.m_finished) {
        m_engine->resume(pull.m_id);
        m_engine->run_until([&] { return !pull.m_buffer.empty() || pull.m_finished; });
        m_engine->pause(pull.m_id);
    }
    if (!pull.m_buffer.empty())
        return std::string_view(pull.m_buffer);
    if (pull.m_error)
        return unexpected(*pull.m_error);
    return std::string_view{};
}

Expected<std::string, Error> Response::read_all() {
    std::string body;
    while (true) {
        auto chunk = next_chunk();
        if (!chunk)
            return unexpected(std::move(chunk.error()));
        if (chunk->empty())
            return body;
        body.append(*chunk);
    }
}

StreamLoop::StreamLoop(const Client& client)
    : m_engine(std::make_unique<detail::Engine>(client.m_state)) {}

StreamLoop::~StreamLoop() = default;

TransferId StreamLoop::start(const std::string& url, StreamHandler& handler) {
    return m_engine->start(url, handler);
}

void StreamLoop::resume(TransferId id) {
    m_engine->resume(id);
}

void StreamLoop::post(std::function<void()> task) {
    m_engine->post(std::move(task));
}

void StreamLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    m_engine->post_after(delay, std::move(task));
}

void StreamLoop::run() {
    m_engine->run_until([this] { return m_engine->idle(); });
}

std::size_t StreamLoop::active() const {
    return m_engine->active();
}

} // namespace platform::http
