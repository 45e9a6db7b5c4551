#include "platform/webshell/facilities/facility_args.h"

namespace webshell {
namespace {

using platform::json::Value;

// The member `key`, nothing when it is absent or null, or the text for a bytes payload.
ArgResult<const Value*> optional_member(const Call& call, std::string_view key) {
    const Value* args = call.json_args();
    if (args == nullptr)
        return platform::unexpected(bytes_payload_text(call, key));
    const Value* member = args->find(key);
    if (member == nullptr || member->is_null())
        return static_cast<const Value*>(nullptr);
    return member;
}

} // namespace

std::string invalid_args_text(const Call& call, std::string_view key, std::string_view message) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += call.name();
    text += "`: ";
    text += message;
    return text;
}

std::string missing_key_text(const Call& call, std::string_view key) {
    return invalid_args_text(
        call, key, "command " + call.name() + " missing required key " + std::string(key));
}

std::string bytes_payload_text(const Call& call, std::string_view key) {
    return invalid_args_text(call, key,
                             "command " + call.name() + " expected a value for key " +
                                 std::string(key) + " but the IPC call used a bytes payload");
}

std::string wrong_type_text(const Call& call, std::string_view key, const Value& value,
                            std::string_view expected) {
    return invalid_args_text(call, key,
                             "invalid type: " + platform::json::describe_for_mismatch(value) +
                                 ", expected " + std::string(expected));
}

ArgResult<const Value*> value_arg(const Call& call, std::string_view key) {
    const Value* args = call.json_args();
    if (args == nullptr)
        return platform::unexpected(bytes_payload_text(call, key));
    const Value* member = args->find(key);
    if (member == nullptr)
        return platform::unexpected(missing_key_text(call, key));
    return member;
}

ArgResult<std::string> string_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    if (const std::string* text = (*value)->get_if<std::string>())
        return *text;
    return platform::unexpected(wrong_type_text(call, key, **value, "a string"));
}

ArgResult<std::uint64_t> u64_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    if (const std::uint64_t* n = (*value)->get_if<std::uint64_t>())
        return *n;
    return platform::unexpected(wrong_type_text(call, key, **value, "u64"));
}

ArgResult<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key) {
    auto member = optional_member(call, key);
    if (!member)
        return platform::unexpected(member.error());
    if (*member == nullptr)
        return std::optional<std::string>();
    if (const std::string* text = (*member)->get_if<std::string>())
        return std::optional<std::string>(*text);
    return platform::unexpected(wrong_type_text(call, key, **member, "a string"));
}

ArgResult<std::optional<bool>> optional_bool_arg(const Call& call, std::string_view key) {
    auto member = optional_member(call, key);
    if (!member)
        return platform::unexpected(member.error());
    if (*member == nullptr)
        return std::optional<bool>();
    if (const bool* flag = (*member)->get_if<bool>())
        return std::optional<bool>(*flag);
    return platform::unexpected(wrong_type_text(call, key, **member, "a boolean"));
}

ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const Call& call, std::string_view key) {
    auto member = optional_member(call, key);
    if (!member)
        return platform::unexpected(member.error());
    if (*member == nullptr)
        return std::optional<std::uint64_t>();
    if (const std::uint64_t* n = (*member)->get_if<std::uint64_t>())
        return std::optional<std::uint64_t>(*n);
    return platform::unexpected(wrong_type_text(call, key, **member, "u64"));
}

ArgResult<bool> bool_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    if (const bool* flag = (*value)->get_if<bool>())
        return *flag;
    return platform::unexpected(wrong_type_text(call, key, **value, "a boolean"));
}

ArgResult<std::vector<std::uint8_t>> bytes_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    const platform::json::Array* list = (*value)->get_if<platform::json::Array>();
    if (list == nullptr)
        return platform::unexpected(wrong_type_text(call, key, **value, "a sequence of bytes"));
    std::vector<std::uint8_t> out;
    out.reserve(list->size());
    for (const Value& item : *list) {
        const std::uint64_t* byte = item.get_if<std::uint64_t>();
        if (byte == nullptr)
            return platform::unexpected(wrong_type_text(call, key, item, "u8"));
        if (*byte > 255) {
            return platform::unexpected(invalid_args_text(
                call, key,
                "invalid value: " + platform::json::describe_for_mismatch(item) + ", expected u8"));
        }
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

ArgResult<std::vector<std::uint64_t>> u64_list_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    const platform::json::Array* list = (*value)->get_if<platform::json::Array>();
    if (list == nullptr)
        return platform::unexpected(wrong_type_text(call, key, **value, "a sequence of u64"));
    std::vector<std::uint64_t> out;
    out.reserve(list->size());
    for (const Value& item : *list) {
        const std::uint64_t* n = item.get_if<std::uint64_t>();
        if (n == nullptr)
            return platform::unexpected(wrong_type_text(call, key, item, "u64"));
        out.push_back(*n);
    }
    return out;
}

ArgResult<std::vector<std::string>> string_list_arg(const Call& call, std::string_view key) {
    auto value = value_arg(call, key);
    if (!value)
        return platform::unexpected(value.error());
    const platform::json::Array* list = (*value)->get_if<platform::json::Array>();
    if (list == nullptr)
        return platform::unexpected(wrong_type_text(call, key, **value, "a sequence of strings"));
    std::vector<std::string> out;
    for (const Value& item : *list) {
        const std::string* text = item.get_if<std::string>();
        if (text == nullptr)
            return platform::unexpected(wrong_type_text(call, key, item, "a string"));
        out.push_back(*text);
    }
    return out;
}

std::optional<double> number_of(const Value* value) {
    if (value == nullptr)
        return std::nullopt;
    if (const double* d = value->get_if<double>())
        return *d;
    if (const std::uint64_t* u = value->get_if<std::uint64_t>())
        return static_cast<double>(*u);
    return std::nullopt;
}

} // namespace webshell
