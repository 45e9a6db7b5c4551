#include "update/entry_path.h"

#include <algorithm>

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

bool is_refused_entry_path(std::string_view manifest_path, bool is_program) {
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

} // namespace murven
