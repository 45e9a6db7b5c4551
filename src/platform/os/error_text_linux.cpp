#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <iconv.h>
#include <langinfo.h>

#include "platform/base/handle.h"
#include "platform/os/error_text.h"
#include "platform/text/utf8.h"

namespace platform::os {

namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer and returns a
// status); overloading on the result picks the right reading for whichever libc we get.
[[maybe_unused]] const char* strerror_result(const char* gnu_text, const char*) {
    return gnu_text;
}
[[maybe_unused]] const char* strerror_result(int xsi_status, const char* buffer) {
    return xsi_status == 0 ? buffer : nullptr;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text;
}

// iconv_open reports failure as (iconv_t)-1, which cannot be a template argument; the
// owner holds null instead.
using IconvHandle = Handle<void, iconv_close>;

IconvHandle open_iconv(const char* to, const char* from) {
    const iconv_t handle = iconv_open(to, from);
    return IconvHandle(reinterpret_cast<std::intptr_t>(handle) == -1 ? nullptr : handle);
}

// The system's messages come translated into the user's language and written in the
// locale's character set (Latin-1 in a pt_BR.ISO-8859-1 session); the page takes UTF-8
// only. Bytes that do not belong to the character set become U+FFFD.
std::string message_as_utf8(std::string_view message) {
    const std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "utf8")
        return text::decode_utf8_lossy(message);
    const std::string from(codeset);
    const IconvHandle converter = open_iconv("UTF-8", from.c_str());
    if (!converter)
        return text::decode_utf8_lossy(message);
    std::string out;
    char* in = const_cast<char*>(message.data());
    std::size_t in_left = message.size();
    char chunk[256];
    while (in_left > 0) {
        char* next = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t done = iconv(converter.get(), &in, &in_left, &next, &room);
        out.append(chunk, static_cast<std::size_t>(next - chunk));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a byte that the character set does not know, or a sequence
            // cut short at the end.
            text::append_utf8(out, U'\uFFFD');
            ++in;
            --in_left;
        }
    }
    return out;
}

} // namespace

std::string system_message(int code) {
    char buffer[256] = {};
    const char* message = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
    return message != nullptr ? trimmed(message_as_utf8(message))
                              : "Unknown error " + std::to_string(code);
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    // A code of some other domain has no system message; its own message stands alone.
    return trimmed(error.message());
}

} // namespace platform::os
