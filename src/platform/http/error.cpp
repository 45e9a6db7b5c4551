#include "platform/http/error.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/text/utf8.h"

namespace platform::http {

namespace {

constexpr std::pair<int, std::string_view> standard_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string with_url(std::string text, const std::string& url) {
    if (!url.empty()) {
        text += " for url (";
        text += url;
        text += ')';
    }
    return text;
}

} // namespace

std::string_view standard_reason_phrase(int status) {
    const auto found = std::find_if(std::begin(standard_phrases), std::end(standard_phrases),
                                    [status](const auto& row) { return row.first == status; });
    return found == std::end(standard_phrases) ? std::string_view{} : found->second;
}

std::string status_phrase(int status, std::string_view sent) {
    const std::string_view standard = standard_reason_phrase(status);
    // A phrase that is not text (bytes outside UTF-8) cannot be shown; the standard one can.
    if (!sent.empty() && sent != standard && text::is_valid_utf8(sent))
        return std::string(sent);
    if (!standard.empty())
        return std::string(standard);
    return "<unknown status code>";
}

Error Error::builder(std::string detail, std::string url) {
    Error error;
    error.kind = FailureKind::builder;
    error.url = std::move(url);
    error.detail = std::move(detail);
    return error;
}

Error Error::request(std::string url, Cause cause, std::string detail) {
    Error error;
    error.kind = FailureKind::request;
    error.cause = cause;
    error.url = std::move(url);
    error.detail = std::move(detail);
    return error;
}

Error Error::redirect(std::string url, std::string detail) {
    Error error;
    error.kind = FailureKind::redirect;
    error.url = std::move(url);
    error.detail = std::move(detail);
    return error;
}

Error Error::bad_status(std::string url, int status, std::string phrase) {
    Error error;
    error.kind = FailureKind::status;
    error.url = std::move(url);
    error.status = status;
    error.phrase = std::move(phrase);
    return error;
}

Error Error::body(Cause cause, std::string detail) {
    Error error;
    error.kind = FailureKind::body;
    error.cause = cause;
    error.detail = std::move(detail);
    return error;
}

std::string Error::text() const {
    switch (kind) {
    case FailureKind::builder:
        return with_url("builder error", url);
    case FailureKind::request:
        return with_url("error sending request", url);
    case FailureKind::redirect:
        return with_url("error following redirect", url);
    case FailureKind::status: {
        std::string head =
            status < 500 ? "HTTP status client error (" : "HTTP status server error (";
        head += std::to_string(status);
        head += ' ';
        head += phrase;
        head += ')';
        return with_url(std::move(head), url);
    }
    case FailureKind::body:
        return "error decoding response body";
    }
    return "error sending request";
}

} // namespace platform::http
