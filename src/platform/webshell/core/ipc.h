// The IPC channel between the injected script and the shell: the per-run key, the form of
// a page's call message, and the scripts that carry answers and events back to a page.
//
// A call message is one text posted by the injected script:
//   <per-run key> " " <id, unsigned decimal> " " <body>
// where the body is one JSON object {"cmd":"<name>","args":<JSON value>} or, for a raw-bytes
// payload, with "bytes":[<0..255>, ...] in place of "args"; a missing "args" is an empty
// object. The key and the id stand outside the JSON, so that a call whose body cannot be
// read is still answered: the page's promise never waits for ever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/expected.h"
#include "platform/json/value.h"
#include "platform/webshell/core/call.h"

namespace webshell {

// Global through which the shell settles calls and delivers events in a page.
inline constexpr char ipc_bridge_global[] = "__webshell_ipc";

// A fresh per-run key: 128 bits from the OS random source as 32 lower-case hex digits.
std::string make_ipc_key();

struct IpcMessage {
    std::uint64_t id = 0;
    std::string command;
    std::variant<platform::json::Value, Call::RawBytes> args;
};

enum class IpcFault {
    // Without the per-run key, or with another one: never answered, never delivered.
    wrong_key,
    // Keyed, but without an id to answer: nothing can be answered.
    malformed,
    // Keyed, with an id, and a body that cannot be read: the call `id` is rejected with
    // `text` (the JSON reader's message, or what the body lacks).
    unreadable,
};

struct IpcRefusal {
    IpcFault fault;
    std::string text;
    std::uint64_t id = 0;
};

// Reads and checks one posted message against the run's key.
platform::Expected<IpcMessage, IpcRefusal> read_ipc_message(std::string_view text,
                                                            std::string_view key);

// `text` as a JavaScript string literal in double quotes; safe to place in any script.
std::string js_string_literal(std::string_view text);

// Script that settles call `id` in the page: resolved with the JSON text `json_value`, or
// rejected with `error_text` as a string.
std::string resolve_script(std::uint64_t id, std::string_view json_value);
std::string reject_script(std::uint64_t id, std::string_view error_text);

// Script that hands `event` with the JSON text `payload_json` to the page's listeners `ids`.
std::string event_script(std::string_view event, const std::vector<std::uint64_t>& ids,
                         std::string_view payload_json);

// Event names: ASCII letters, digits, '-', '/', ':' and '_', not empty.
bool valid_event_name(std::string_view name);

} // namespace webshell
