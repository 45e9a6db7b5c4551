// The shell's readers of call arguments, for the facilities and for Call::string_arg. Each
// reads a member `key` of the argument object; every failure is the shell's invalid-args
// text: "invalid args `<key>` for command `<name>`: <message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/webshell/core/call.h"

namespace webshell {

template <class T>
using ArgResult = platform::Expected<T, std::string>;

std::string invalid_args_text(const Call& call, std::string_view key, std::string_view message);

// "command <name> missing required key <key>".
std::string missing_key_text(const Call& call, std::string_view key);

// "command <name> expected a value for key <key> but the IPC call used a bytes payload".
std::string bytes_payload_text(const Call& call, std::string_view key);

// "invalid type: <what the value is>, expected <expected>".
std::string wrong_type_text(const Call& call, std::string_view key,
                            const platform::json::Value& value, std::string_view expected);

// A member that must be there: the value itself, or the text for a missing key or a bytes
// payload.
ArgResult<const platform::json::Value*> value_arg(const Call& call, std::string_view key);
ArgResult<std::string> string_arg(const Call& call, std::string_view key);
ArgResult<std::uint64_t> u64_arg(const Call& call, std::string_view key);

// A member that may be left out (or be null): nothing then.
ArgResult<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key);
ArgResult<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key);
ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const Call& call, std::string_view key);

ArgResult<bool> bool_arg(const Call& call, std::string_view key);

// A sequence of numbers 0..255.
ArgResult<std::vector<std::uint8_t>> bytes_arg(const Call& call, std::string_view key);

// A sequence of unsigned integers (resource identifiers).
ArgResult<std::vector<std::uint64_t>> u64_list_arg(const Call& call, std::string_view key);

// A sequence of strings.
ArgResult<std::vector<std::string>> string_list_arg(const Call& call, std::string_view key);

// A number the page may give as an integer or a fraction; nothing for a missing value or
// one of another type (the caller keeps its default then).
std::optional<double> number_of(const platform::json::Value* value);

} // namespace webshell
