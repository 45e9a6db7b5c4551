// Reading accelerators: "Modifier+...+Key" into modifiers and an XKB keysym name; and how
// one reads in a Windows menu.
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/webshell/facilities/menus.h"

namespace webshell {
namespace {

// Named keys, by their lower-case spellings, with their keysym names.
struct KeyRow {
    std::string_view spelling;
    std::string_view keysym;
};
constexpr std::array<KeyRow, 43> named_keys{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"-", "minus"},
    {"=", "equal"},
    {"equal", "equal"},
    {",", "comma"},
    {"comma", "comma"},
    {".", "period"},
    {"period", "period"},
    {"/", "slash"},
    {"slash", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"printscreen", "Print"},
    {"pause", "Pause"},
    {"menu", "Menu"},
    {"numlock", "Num_Lock"},
}};

std::optional<std::string> key_name(std::string_view token) {
    const std::string key = platform::text::ascii_lower(token);
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        return key;
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24 && key[1] != '0')
            return "F" + std::to_string(number);
        return std::nullopt;
    }
    for (const KeyRow& row : named_keys) {
        if (row.spelling == key)
            return std::string(row.keysym);
    }
    return std::nullopt;
}

bool apply_modifier(Accelerator& accelerator, std::string_view token) {
    const std::string name = platform::text::ascii_lower(token);
    // On this platform the "command or control" spellings mean the control key.
    if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "cmdorcontrol" ||
        name == "commandorctrl" || name == "commandorcontrol") {
        accelerator.control = true;
    } else if (name == "alt" || name == "option") {
        accelerator.alt = true;
    } else if (name == "shift") {
        accelerator.shift = true;
    } else if (name == "super" || name == "cmd" || name == "command" || name == "meta") {
        accelerator.super = true;
    } else {
        return false;
    }
    return true;
}

// The keys whose Windows name is not their keysym name, by keysym name. Letters are
// upper case there, and F-keys, digits and the arrows keep their names.
struct WindowsKeyRow {
    std::string_view keysym;
    std::string_view label;
};
constexpr std::array<WindowsKeyRow, 22> windows_keys{{
    {"space", "Space"},   {"Return", "Enter"},      {"Escape", "Esc"},   {"BackSpace", "Backspace"},
    {"Delete", "Del"},    {"Insert", "Ins"},        {"Page_Up", "PgUp"}, {"Page_Down", "PgDn"},
    {"plus", "Plus"},     {"minus", "Minus"},       {"equal", "="},      {"comma", ","},
    {"period", "."},      {"slash", "/"},           {"semicolon", ";"},  {"apostrophe", "'"},
    {"bracketleft", "["}, {"bracketright", "]"},    {"backslash", "\\"}, {"grave", "`"},
    {"Print", "PrtScn"},  {"Num_Lock", "Num Lock"},
}};

} // namespace

std::string windows_accelerator_label(const Accelerator& accelerator) {
    std::string out;
    // The order Windows itself writes them in: "Win+Ctrl+Alt+Shift+key".
    if (accelerator.super)
        out += "Win+";
    if (accelerator.control)
        out += "Ctrl+";
    if (accelerator.alt)
        out += "Alt+";
    if (accelerator.shift)
        out += "Shift+";
    for (const WindowsKeyRow& row : windows_keys) {
        if (row.keysym == accelerator.key)
            return out + std::string(row.label);
    }
    std::string key = accelerator.key;
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return out + key;
}

platform::Expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    const std::string prefix = "invalid accelerator `" + std::string(text) + "`: ";
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        // "Ctrl++" names the plus key: a '+' right after a separator is the key itself.
        if (plus == start && plus + 1 == text.size() && start > 0)
            plus = std::string_view::npos;
        if (plus == std::string_view::npos) {
            tokens.push_back(text.substr(start));
            break;
        }
        tokens.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    Accelerator out;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token.empty())
            return platform::unexpected(prefix + "empty part");
        if (!apply_modifier(out, token))
            return platform::unexpected(prefix + "unknown modifier `" + std::string(token) + "`");
    }
    const std::string_view last = tokens.back();
    if (last.empty())
        return platform::unexpected(prefix + "no key");
    auto key = last == "+" ? std::optional<std::string>("plus") : key_name(last);
    if (!key) {
        Accelerator probe;
        if (apply_modifier(probe, last))
            return platform::unexpected(prefix + "no key after the modifiers");
        return platform::unexpected(prefix + "unknown key `" + std::string(last) + "`");
    }
    out.key = std::move(*key);
    return out;
}

} // namespace webshell
