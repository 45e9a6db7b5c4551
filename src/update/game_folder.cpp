#include "update/game_folder.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/os/path_text.h"
#include "update/entry_path.h"

namespace murven {

namespace {

bool is_separator(char c) {
    return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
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

std::filesystem::path::string_type GameFolder::join(std::string_view relative) const {
    // A separator only where operator/ puts one before a relative path without a drive:
    // after a final name, or after a drive-and-share prefix that has no root of its own.
    std::filesystem::path::string_type native = m_root.native();
    if (m_root.has_filename() || (!m_root.has_root_directory() && m_root.is_absolute()))
        native += std::filesystem::path::preferred_separator;
    append_utf8(native, relative);
    return native;
}

PlacedEntries GameFolder::place(std::vector<ManifestFile> files) const {
    PlacedEntries placed;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (is_refused_entry_path(files[i].path, files[i].is_program))
            continue;
        if (kept != i)
            files[kept] = std::move(files[i]);
        ++kept;
        placed.m_indices.push_back(i);
    }
    files.resize(kept);
    placed.m_files = std::move(files);
    return placed;
}

std::vector<ProgramFile> GameFolder::program_files() const {
    std::vector<ProgramFile> files;
    files.reserve(PROGRAM_FILES.size());
    for (const std::string_view name : PROGRAM_FILES) {
        std::filesystem::path file = join(name);
        std::filesystem::path old = side_files(file).old;
        files.push_back(ProgramFile{std::move(file), std::move(old)});
    }
    return files;
}

std::filesystem::path GameFolder::client() const {
    return join(client_file_name);
}

CacheFiles GameFolder::cache() const {
    return CacheFiles{join(cache_file_name), join(cache_temp_file_name)};
}

SideFiles side_files(const std::filesystem::path& target) {
    using string_type = std::filesystem::path::string_type;
    string_type text = target.native();
    // Trailing separators and "." parts name nothing: "dir/a/" and "dir/a/." are named "a".
    while (true) {
        if (text.size() > 1 && is_separator(static_cast<char>(text.back()))) {
            text.pop_back();
            continue;
        }
        if (text.size() >= 2 && text.back() == '.' &&
            is_separator(static_cast<char>(text[text.size() - 2]))) {
            text.resize(text.size() - 2);
            continue;
        }
        break;
    }
    std::size_t slash = string_type::npos;
    for (std::size_t i = text.size(); i-- > 0;)
        if (is_separator(static_cast<char>(text[i]))) {
            slash = i;
            break;
        }
    const string_type name = slash == string_type::npos ? text : text.substr(slash + 1);
    string_type folder = slash == string_type::npos ? string_type() : text.substr(0, slash + 1);
    // Separators after the folder's last name go, those of its root stay: the folder of
    // "E:\a.txt" is "E:\" (the drive's root), never "E:" (the drive's current folder, which
    // would put "E:a.txt.part" wherever that is), and that of "/a" is "/".
    const std::size_t root = std::filesystem::path(folder).root_path().native().size();
    while (folder.size() > std::max<std::size_t>(root, 1) &&
           is_separator(static_cast<char>(folder.back())))
        folder.pop_back();
    const auto beside = [&](std::string_view suffix) {
        const std::filesystem::path file_name =
            string_type(name) + std::filesystem::path(suffix).native();
        return folder.empty() ? file_name : std::filesystem::path(folder) / file_name;
    };
    return SideFiles{std::filesystem::path(folder), beside(".part"), beside(".old")};
}

platform::Expected<GameFolder, std::string> game_dir(const platform::os::EnvLookup& variable,
                                                     ExecutablePathSource executable_path) {
    // A value that is not valid text falls through exactly as if the variable were unset.
    if (variable.state == platform::os::EnvState::present)
        return GameFolder(platform::os::path_from_utf8(variable.value));

    auto executable = executable_path();
    if (!executable)
        return platform::unexpected(std::move(executable).error());
    // A root alone ("/", or a drive on Windows) has no folder above it; parent_path() would
    // hand back the root itself.
    if (!executable->has_relative_path())
        return platform::unexpected(std::string("pasta do launcher não encontrada"));
    return GameFolder(executable->parent_path());
}

} // namespace murven
