#include "platform/webshell/core/ipc.h"

#include "platform/os/random.h"

namespace webshell {
namespace {

// Compares without an early exit, so that timing tells a page nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

platform::Unexpected<IpcRefusal> refuse(IpcFault fault, std::string text) {
    return platform::unexpected(IpcRefusal{fault, std::move(text)});
}

} // namespace

std::string make_ipc_key() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (int half = 0; half < 2; ++half) {
        std::uint64_t value = platform::os::random_u64();
        for (int i = 0; i < 16; ++i) {
            key += digits[value & 0xf];
            value >>= 4;
        }
    }
    return key;
}

platform::Expected<IpcMessage, IpcRefusal> read_ipc_message(std::string_view text,
                                                            std::string_view key) {
    const std::size_t key_end = text.find(' ');
    if (key_end == std::string_view::npos || key.empty() || !same_key(text.substr(0, key_end), key))
        return refuse(IpcFault::wrong_key, "IPC message without the run's key");
    text.remove_prefix(key_end + 1);

    const std::size_t id_end = text.find(' ');
    const std::string_view id_text = text.substr(0, id_end);
    std::uint64_t id = 0;
    bool id_ok = id_end != std::string_view::npos && !id_text.empty() && id_text.size() <= 20;
    for (const char c : id_text) {
        if (!id_ok)
            break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        id_ok = c >= '0' && c <= '9' && id <= (UINT64_MAX - digit) / 10;
        id = id * 10 + digit;
    }
    if (!id_ok)
        return refuse(IpcFault::malformed, "IPC message without an unsigned integer id");
    text.remove_prefix(id_end + 1);

    auto unreadable = [id](std::string why) {
        return platform::unexpected(IpcRefusal{IpcFault::unreadable, std::move(why), id});
    };
    auto parsed = platform::json::parse(text, {.max_depth = 128});
    if (!parsed)
        return unreadable(parsed.error().text());
    const platform::json::Value& body = *parsed;
    if (!body.is_object())
        return unreadable("IPC call is not an object");

    IpcMessage out;
    out.id = id;
    const platform::json::Value* command = body.find("cmd");
    const std::string* command_text = command ? command->get_if<std::string>() : nullptr;
    if (command_text == nullptr)
        return unreadable("IPC call without a command name");
    // An empty name is still a name: it is refused as unknown like any other.
    out.command = *command_text;

    const platform::json::Value* args = body.find("args");
    const platform::json::Value* bytes = body.find("bytes");
    if (args != nullptr && bytes != nullptr)
        return unreadable("IPC call with both args and bytes");
    if (bytes != nullptr) {
        const platform::json::Array* list = bytes->get_if<platform::json::Array>();
        if (list == nullptr)
            return unreadable("IPC bytes payload is not an array");
        Call::RawBytes raw;
        raw.bytes.reserve(list->size());
        for (const platform::json::Value& item : *list) {
            const std::uint64_t* byte = item.get_if<std::uint64_t>();
            if (byte == nullptr || *byte > 255)
                return unreadable("IPC bytes payload holds a non-byte");
            raw.bytes.push_back(static_cast<std::uint8_t>(*byte));
        }
        out.args = std::move(raw);
    } else if (args != nullptr) {
        out.args = *args;
    } else {
        out.args = platform::json::Value(platform::json::Object{});
    }
    return out;
}

std::string js_string_literal(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            // Keeps "</script>" and "<!--" inert wherever the script ends up.
            out += "\\u003c";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0xf];
            } else if (c == 0xe2 && i + 2 < text.size() &&
                       static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
                // U+2028 and U+2029 end lines in older script parsers.
                out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string resolve_script(std::uint64_t id, std::string_view json_value) {
    return std::string("window.") + ipc_bridge_global + "&&window." + ipc_bridge_global +
           ".settle(" + std::to_string(id) + ",true," + js_string_literal(json_value) + ")";
}

std::string reject_script(std::uint64_t id, std::string_view error_text) {
    return std::string("window.") + ipc_bridge_global + "&&window." + ipc_bridge_global +
           ".settle(" + std::to_string(id) + ",false," + js_string_literal(error_text) + ")";
}

std::string event_script(std::string_view event, const std::vector<std::uint64_t>& ids,
                         std::string_view payload_json) {
    std::string list = "[";
    for (std::uint64_t id : ids) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    list += ']';
    return std::string("window.") + ipc_bridge_global + "&&window." + ipc_bridge_global +
           ".deliver(" + js_string_literal(event) + "," + list + "," +
           js_string_literal(payload_json) + ")";
}

bool valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace webshell
