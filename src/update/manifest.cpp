#include "update/manifest.h"

#include <algorithm>
#include <utility>

namespace murven {

namespace json = platform::json;
using json::Token;
using platform::Expected;
using platform::unexpected;

namespace {

// An end of array where a value was due can only be the end of the array form of an entry
// or of the manifest (in an object only keys and the end can come).
constexpr std::string_view short_entry = "invalid length: expected an entry of 3 elements";
constexpr std::string_view short_manifest = "invalid length: expected a manifest of 2 elements";

// Reads one value that must be a string.
Expected<std::string, json::Error> read_string(json::Reader& reader, std::string_view field) {
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());
    if (*token == Token::end_array)
        return unexpected(reader.error_at_token(std::string(short_entry)));
    if (*token != Token::string)
        return unexpected(reader.error_at_token("invalid type for `" + std::string(field) +
                                                "`: expected a string"));
    return std::string(reader.text());
}

// Reads one value that must be a number written as a plain unsigned 64-bit integer.
Expected<std::uint64_t, json::Error> read_size(json::Reader& reader) {
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());
    if (*token == Token::end_array)
        return unexpected(reader.error_at_token(std::string(short_entry)));
    if (*token != Token::number)
        return unexpected(reader.error_at_token("invalid type for `size`: expected an integer"));
    const auto size = json::plain_uint(reader.text());
    if (!size)
        return unexpected(reader.error_at_token(
            "invalid value for `size`: expected an integer from 0 to 18446744073709551615"));
    return *size;
}

// Reads the version, the value that comes next: null gives none.
Expected<std::optional<std::string>, json::Error> read_version(json::Reader& reader) {
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());
    if (*token == Token::null_value)
        return std::optional<std::string>();
    if (*token == Token::end_array)
        return unexpected(reader.error_at_token(std::string(short_manifest)));
    if (*token != Token::string)
        return unexpected(
            reader.error_at_token("invalid type for `version`: expected a string or null"));
    return std::optional<std::string>(std::string(reader.text()));
}

Expected<void, json::Error> expect(json::Reader& reader, Token wanted, std::string_view what) {
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());
    if (*token != wanted)
        return unexpected(reader.error_at_token(std::string(what)));
    return {};
}

// An entry object, after its '{'.
Expected<ManifestFile, json::Error> read_entry_object(json::Reader& reader) {
    ManifestFile file;
    bool has_path = false;
    bool has_sha256 = false;
    bool has_size = false;
    for (;;) {
        auto token = reader.next();
        if (!token)
            return unexpected(std::move(token).error());
        if (*token == Token::end_object)
            break;
        // Only keys and the end can come here.
        const std::string_view key = reader.text();
        auto duplicate = [&](bool& seen) {
            const bool was = seen;
            seen = true;
            return was;
        };
        if (key == "path") {
            if (duplicate(has_path))
                return unexpected(reader.error_at_token("duplicate field `path`"));
            auto path = read_string(reader, "path");
            if (!path)
                return unexpected(std::move(path).error());
            file.path = std::move(*path);
        } else if (key == "sha256") {
            if (duplicate(has_sha256))
                return unexpected(reader.error_at_token("duplicate field `sha256`"));
            auto digest = read_string(reader, "sha256");
            if (!digest)
                return unexpected(std::move(digest).error());
            file.sha256 = std::move(*digest);
        } else if (key == "size") {
            if (duplicate(has_size))
                return unexpected(reader.error_at_token("duplicate field `size`"));
            auto size = read_size(reader);
            if (!size)
                return unexpected(std::move(size).error());
            file.size = *size;
        } else {
            // Strings of an unknown member are not ours to judge: only their syntax counts.
            auto skipped = reader.skip_value(json::Utf8::unchecked);
            if (!skipped)
                return unexpected(std::move(skipped).error());
        }
    }
    // reader's last event is the closing brace: the place of a missing field.
    if (!has_path)
        return unexpected(reader.error_at_token("missing field `path`"));
    if (!has_sha256)
        return unexpected(reader.error_at_token("missing field `sha256`"));
    if (!has_size)
        return unexpected(reader.error_at_token("missing field `size`"));
    return file;
}

// An entry array, after its '['.
Expected<ManifestFile, json::Error> read_entry_array(json::Reader& reader) {
    ManifestFile file;
    auto path = read_string(reader, "path");
    if (!path)
        return unexpected(std::move(path).error());
    auto digest = read_string(reader, "sha256");
    if (!digest)
        return unexpected(std::move(digest).error());
    auto size = read_size(reader);
    if (!size)
        return unexpected(std::move(size).error());
    auto end = expect(reader, Token::end_array, short_entry);
    if (!end)
        return unexpected(std::move(end).error());
    file.path = std::move(*path);
    file.sha256 = std::move(*digest);
    file.size = *size;
    return file;
}

Expected<Manifest, json::Error> read_document(json::Reader& reader, std::size_t text_size) {
    Manifest manifest;
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());

    if (*token == Token::begin_object) {
        bool has_version = false;
        bool has_files = false;
        for (;;) {
            token = reader.next();
            if (!token)
                return unexpected(std::move(token).error());
            if (*token == Token::end_object)
                break;
            const std::string_view key = reader.text();
            if (key == "version") {
                if (has_version)
                    return unexpected(reader.error_at_token("duplicate field `version`"));
                has_version = true;
                auto version = read_version(reader);
                if (!version)
                    return unexpected(std::move(version).error());
                manifest.version = std::move(*version);
            } else if (key == "files") {
                if (has_files)
                    return unexpected(reader.error_at_token("duplicate field `files`"));
                has_files = true;
                auto files = read_manifest_files(reader, text_size);
                if (!files)
                    return unexpected(std::move(files).error());
                manifest.files = std::move(*files);
            } else {
                auto skipped = reader.skip_value(json::Utf8::unchecked);
                if (!skipped)
                    return unexpected(std::move(skipped).error());
            }
        }
        if (!has_files)
            return unexpected(reader.error_at_token("missing field `files`"));
    } else if (*token == Token::begin_array) {
        auto version = read_version(reader);
        if (!version)
            return unexpected(std::move(version).error());
        manifest.version = std::move(*version);
        auto files = read_manifest_files(reader, text_size);
        if (!files)
            return unexpected(std::move(files).error());
        manifest.files = std::move(*files);
        auto end = expect(reader, Token::end_array, short_manifest);
        if (!end)
            return unexpected(std::move(end).error());
    } else {
        return unexpected(reader.error_at_token("invalid type: expected a manifest object"));
    }

    auto end = expect(reader, Token::end_of_document, "trailing characters");
    if (!end)
        return unexpected(std::move(end).error());
    return manifest;
}

} // namespace

std::string ManifestError::text() const {
    return "error decoding response body";
}

Expected<std::vector<ManifestFile>, json::Error> read_manifest_files(json::Reader& reader,
                                                                     std::size_t text_size) {
    auto token = reader.next();
    if (!token)
        return unexpected(std::move(token).error());
    if (*token == Token::end_array)
        return unexpected(reader.error_at_token(std::string(short_manifest)));
    if (*token != Token::begin_array)
        return unexpected(reader.error_at_token("invalid type for `files`: expected an array"));
    std::vector<ManifestFile> files;
    // Grown entry by entry, a list of twenty thousand entries was copied a dozen times into
    // fresh memory, page faults and all. An entry with a 64-digit digest takes at least
    // min_entry_text bytes; a text with fewer, shorter entries only leaves room unused
    // (never touched), and one with longer ones grows the list as before.
    constexpr std::size_t min_entry_text = 72;
    constexpr std::size_t max_reserved = std::size_t{1} << 20;
    files.reserve(std::min(text_size / min_entry_text, max_reserved));
    for (;;) {
        token = reader.next();
        if (!token)
            return unexpected(std::move(token).error());
        if (*token == Token::end_array)
            return files;
        if (*token != Token::begin_object && *token != Token::begin_array)
            return unexpected(reader.error_at_token("invalid type: expected a file entry"));
        auto file =
            *token == Token::begin_object ? read_entry_object(reader) : read_entry_array(reader);
        if (!file)
            return unexpected(std::move(file).error());
        files.push_back(std::move(*file));
    }
}

Expected<Manifest, ManifestError> read_manifest_body(std::string_view body) {
    json::Reader reader(body);
    auto manifest = read_document(reader, body.size());
    if (!manifest)
        return unexpected(ManifestError{std::move(manifest).error(), std::nullopt});
    return std::move(*manifest);
}

} // namespace murven
