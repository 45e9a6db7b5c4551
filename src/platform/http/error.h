// Failures of the HTTP client: the one-line text that callers pass on, and the cause that
// lets them word a timeout or a failed connection in their own terms.
#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// What failed, which decides the text.
enum class FailureKind {
    builder,  // the client or an address cannot be used
    request,  // sending the request or waiting for the final response head
    redirect, // more redirects than allowed
    status,   // the caller asked for the status check and it is 400..599
    body,     // receiving the body
};

// Why it failed underneath; never part of the text.
enum class Cause {
    other,
    timeout, // one of our limits, curl's connect limit, or a system timeout on the socket
    connect, // name lookup, TCP connection, proxy or TLS handshake
};

// Made by the named constructors below, one per kind, so that a failure never carries a
// field that its kind does not use.
struct Error {
    // The client or an address cannot be used; `url` names an address of a scheme that is
    // not served, and is empty otherwise.
    static Error builder(std::string detail, std::string url = {});
    // Sending the request or waiting for the final response head for `url`.
    static Error request(std::string url, Cause cause, std::string detail);
    // Following the redirects from `url`.
    static Error redirect(std::string url, std::string detail);
    // The status check found `status` (400 to 599); `phrase` is the one to show.
    static Error bad_status(std::string url, int status, std::string phrase);
    // Receiving the body.
    static Error body(Cause cause, std::string detail);

    FailureKind kind = FailureKind::builder;
    Cause cause = Cause::other;
    // The address of the " for url (...)" suffix; empty when the text has none.
    std::string url;
    // What went wrong underneath (curl's message, the limit that ran out), for diagnosis.
    std::string detail;
    // The status check: the code and the phrase to show.
    int status = 0;
    std::string phrase;

    // "error sending request for url (https://...)", "HTTP status client error (404 Not
    // Found) for url (...)", "error decoding response body", ...
    std::string text() const;
    bool is_timeout() const { return cause == Cause::timeout; }
    bool is_connect_failure() const { return cause == Cause::connect; }

    // Declared so that an Error is never built from its fields in order; what it holds by
    // default is a builder error without detail.
    Error() = default;
};

// The standard reason phrase of a status code, or empty when the code has none.
std::string_view standard_reason_phrase(int status);

// The phrase that a status failure shows: the server's own when it sent one that differs
// from the standard phrase, else the standard phrase, else "<unknown status code>".
std::string status_phrase(int status, std::string_view sent);

} // namespace platform::http
