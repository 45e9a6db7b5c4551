#include "update/entry_path.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "platform/os/path_text.h"

namespace murven {

namespace {

bool ends_with_ascii_nocase(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size())
        return false;
    const std::string_view tail = text.substr(text.size() - lower_suffix.size());
    // Only A to Z fold; bytes of other letters (UTF-8 included) compare as they are.
    return std::equal(tail.begin(), tail.end(), lower_suffix.begin(), [](char a, char b) {
        const char folded = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
        return folded == b;
    });
}

// The component test of Windows path splitting, after "\" and ":" are ruled out: the only
// separator left is "/", so a prefix or a root can only be a leading "/", a current-folder
// part only a leading "." (alone or before "/"), and empty or later "." parts yield nothing.
bool has_only_plain_components(std::string_view path) {
    if (path.starts_with('/'))
        return false;
    if (path == "." || path.starts_with("./"))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool is_acceptable_data_path(std::string_view path) {
    if (path.empty())
        return false;
    if (ends_with_ascii_nocase(path, ".exe") || ends_with_ascii_nocase(path, ".dll"))
        return false;
    if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos)
        return false;
    return has_only_plain_components(path);
}

} // namespace

std::filesystem::path join_in_game_dir(const std::filesystem::path& game_dir,
                                       std::string_view relative) {
    // path's operator/ is the platform's joining: it adds a separator only after a final
    // name, and appends the right side's text unchanged when that side is relative.
    return game_dir / platform::os::path_from_utf8(relative);
}

namespace {

bool is_refused(std::string_view manifest_path, bool is_program) {
    // The system's file calls end a path at its first NUL: "otclient.exe\0.txt" would pass
    // every test below and then write the program file. Windows refuses such a path in
    // every file call; here it is refused before any.
    if (manifest_path.find('\0') != std::string_view::npos)
        return true;
    if (is_program)
        return std::find(PROGRAM_FILES.begin(), PROGRAM_FILES.end(), manifest_path) ==
               PROGRAM_FILES.end();
    return !is_acceptable_data_path(manifest_path);
}

// UTF-8 text onto a native path text: byte for byte where the native form is UTF-8,
// converted where it is UTF-16.
template <class Native>
void append_utf8(Native& native, std::string_view text) {
    if constexpr (std::is_same_v<typename Native::value_type, char>)
        native.append(text);
    else
        native += platform::os::path_from_utf8(text).native();
}

} // namespace

std::optional<std::filesystem::path> resolve_entry_path(const std::filesystem::path& game_dir,
                                                        std::string_view manifest_path,
                                                        bool is_program) {
    if (is_refused(manifest_path, is_program))
        return std::nullopt;
    return join_in_game_dir(game_dir, manifest_path);
}

std::optional<std::filesystem::path::string_type>
resolve_entry_native(const std::filesystem::path& game_dir, std::string_view manifest_path,
                     bool is_program) {
    if (is_refused(manifest_path, is_program))
        return std::nullopt;
    // The text that join_in_game_dir's operator/ gives for a path that passed the rules
    // (relative, with neither a root nor a drive): a separator only where operator/ puts
    // one, then the path's text.
    std::filesystem::path::string_type native = game_dir.native();
    if (game_dir.has_filename() || (!game_dir.has_root_directory() && game_dir.is_absolute()))
        native += std::filesystem::path::preferred_separator;
    append_utf8(native, manifest_path);
    return native;
}

} // namespace murven
