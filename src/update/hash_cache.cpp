#include "update/hash_cache.h"

#include <optional>

#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/os/file.h"
#include "update/entry_path.h"

namespace murven {

namespace {

using platform::json::Reader;
using platform::json::Token;

// One member value: [unsigned, unsigned, string], nothing more.
std::optional<CacheEntry> read_member_value(Reader& reader) {
    auto token = reader.next();
    if (!token || *token != Token::begin_array)
        return std::nullopt;
    CacheEntry entry;
    for (std::uint64_t* number : {&entry.size, &entry.mtime}) {
        token = reader.next();
        if (!token || *token != Token::number)
            return std::nullopt;
        const auto value = platform::json::plain_uint(reader.text());
        if (!value)
            return std::nullopt;
        *number = *value;
    }
    token = reader.next();
    if (!token || *token != Token::string)
        return std::nullopt;
    entry.digest = std::string(reader.text());
    token = reader.next();
    if (!token || *token != Token::end_array)
        return std::nullopt;
    return entry;
}

std::optional<HashCache> read_cache(std::string_view text) {
    Reader reader(text);
    auto token = reader.next();
    if (!token || *token != Token::begin_object)
        return std::nullopt;
    HashCache cache;
    while (true) {
        token = reader.next();
        if (!token)
            return std::nullopt;
        if (*token == Token::end_object)
            break;
        if (*token != Token::key)
            return std::nullopt;
        std::string key(reader.text());
        auto entry = read_member_value(reader);
        if (!entry)
            return std::nullopt;
        cache.insert_or_assign(std::move(key), std::move(*entry));
    }
    token = reader.next();
    if (!token || *token != Token::end_of_document)
        return std::nullopt;
    return cache;
}

} // namespace

HashCache parse_hash_cache(std::string_view text) {
    auto cache = read_cache(text);
    return cache ? std::move(*cache) : HashCache{};
}

std::string write_hash_cache(const HashCache& cache) {
    using platform::json::write_string;
    using platform::json::write_uint;
    std::string out;
    out.reserve(2 + cache.size() * 120);
    out += '{';
    bool first = true;
    for (const auto& [path, entry] : cache) {
        if (!first)
            out += ',';
        first = false;
        write_string(out, path);
        out += ":[";
        write_uint(out, entry.size);
        out += ',';
        write_uint(out, entry.mtime);
        out += ',';
        write_string(out, entry.digest);
        out += ']';
    }
    out += '}';
    return out;
}

HashCache load_hash_cache(const std::filesystem::path& game_dir) {
    const auto text = platform::os::read_whole_file(join_in_game_dir(game_dir, CACHE_FILE_NAME));
    if (!text)
        return {};
    return parse_hash_cache(*text);
}

bool save_hash_cache(const std::filesystem::path& game_dir, const HashCache& cache) {
    const auto temp = join_in_game_dir(game_dir, CACHE_TEMP_FILE_NAME);
    auto file = platform::os::File::create(temp);
    if (!file)
        return false;
    if (!file->write_all(write_hash_cache(cache)) || !file->close())
        return false;
    // A cache lost to a power cut costs one full hashing run, never a wrong answer: it is
    // not flushed to disk first.
    return platform::os::rename_replacing(temp, join_in_game_dir(game_dir, CACHE_FILE_NAME))
        .has_value();
}

} // namespace murven
