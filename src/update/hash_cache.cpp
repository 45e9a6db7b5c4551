#include "update/hash_cache.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/os/file.h"

namespace murven {

namespace {

using platform::json::Reader;
using platform::json::Token;

// Whether `piece` lies within `text`: a string without escapes is read as a view of the
// input, which lasts as long as the input does.
bool lies_within(std::string_view text, std::string_view piece) {
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const auto at = reinterpret_cast<std::uintptr_t>(piece.data());
    return at >= begin && at + piece.size() <= begin + text.size();
}

// `piece` itself when it is a view of the input; otherwise (a decoded string, which lives in
// the reader only until its next token) a copy in `store`.
std::string_view hold(std::string_view input, std::string_view piece, std::string& store) {
    if (lies_within(input, piece))
        return piece;
    store.assign(piece);
    return store;
}

// One member value: [unsigned, unsigned, string], nothing more. `digest` is a view of the
// input or of `store`, whose storage is reused from member to member.
bool read_member_value(Reader& reader, std::string_view input, std::uint64_t& size,
                       std::uint64_t& mtime, std::string_view& digest, std::string& store) {
    auto token = reader.next();
    if (!token || *token != Token::begin_array)
        return false;
    for (std::uint64_t* number : {&size, &mtime}) {
        token = reader.next();
        if (!token || *token != Token::number)
            return false;
        const auto value = platform::json::plain_uint(reader.text());
        if (!value)
            return false;
        *number = *value;
    }
    token = reader.next();
    if (!token || *token != Token::string)
        return false;
    digest = hold(input, reader.text(), store);
    token = reader.next();
    return token && *token == Token::end_array;
}

// Reads the whole text by the strict form, handing each member to `sink` (path, size,
// mtime, digest; the views last for the call). False at the first deviation; the caller
// then drops whatever it was given.
template <class Sink>
bool read_cache(std::string_view text, Sink&& sink) {
    Reader reader(text);
    auto token = reader.next();
    if (!token || *token != Token::begin_object)
        return false;
    std::string key_store;
    std::string digest_store;
    while (true) {
        token = reader.next();
        if (!token)
            return false;
        if (*token == Token::end_object)
            break;
        if (*token != Token::key)
            return false;
        const std::string_view key = hold(text, reader.text(), key_store);
        std::uint64_t size = 0;
        std::uint64_t mtime = 0;
        std::string_view digest;
        if (!read_member_value(reader, text, size, mtime, digest, digest_store))
            return false;
        sink(key, size, mtime, digest);
    }
    token = reader.next();
    return token && *token == Token::end_of_document;
}

} // namespace

HashCache parse_hash_cache(std::string_view text) {
    HashCache cache;
    const bool read = read_cache(text, [&](std::string_view path, std::uint64_t size,
                                           std::uint64_t mtime, std::string_view digest) {
        // A repeated member name keeps its last value.
        cache.insert_or_assign(std::string(path), CacheEntry{size, mtime, std::string(digest)});
    });
    return read ? std::move(cache) : HashCache{};
}

CacheLookup CacheLookup::parse(std::string_view text) {
    return parse(std::string(text));
}

CacheLookup CacheLookup::parse(std::string&& owned) {
    CacheLookup lookup;
    // The file's text is kept: the paths and digests without escapes, nearly all of them,
    // are looked up where they stand in it. It lives on the heap, so that moving the
    // lookup moves none of it.
    lookup.m_text = std::make_unique<const std::string>(std::move(owned));
    const std::string_view text = *lookup.m_text;
    // A decoded text is never longer than its JSON spelling: with this much room the block
    // never moves, and the views into it stay good. Only what is written into it is ever
    // touched. Never less than a heap block, so that moving the lookup moves no text either.
    lookup.m_block.reserve(std::max<std::size_t>(text.size(), 64));
    // A member takes some 90 bytes of text besides its path: room for about as many as
    // the text can hold spares the map its rehashing as it grows.
    lookup.m_members.reserve(text.size() / 128);
    const auto keep = [&](std::string_view piece) {
        if (lies_within(text, piece))
            return piece;
        const std::size_t at = lookup.m_block.size();
        lookup.m_block.append(piece);
        return std::string_view(lookup.m_block).substr(at, piece.size());
    };
    const bool read = read_cache(text, [&](std::string_view path, std::uint64_t size,
                                           std::uint64_t mtime, std::string_view digest) {
        const auto found = lookup.m_members.find(path);
        if (found != lookup.m_members.end())
            found->second = Member{size, mtime, keep(digest)};
        else
            lookup.m_members.emplace(keep(path), Member{size, mtime, keep(digest)});
    });
    if (!read)
        return CacheLookup();
    return lookup;
}

CacheLookup CacheLookup::load(const std::filesystem::path& file) {
    auto text = platform::os::read_whole_file(file);
    if (!text)
        return CacheLookup();
    return parse(std::move(*text));
}

const CacheLookup::Member* CacheLookup::find(std::string_view path) const {
    const auto found = m_members.find(path);
    return found == m_members.end() ? nullptr : &found->second;
}

namespace {

void append_member(std::string& out, std::string_view path, std::uint64_t size, std::uint64_t mtime,
                   std::string_view digest) {
    platform::json::write_string(out, path);
    out += ":[";
    platform::json::write_uint(out, size);
    out += ',';
    platform::json::write_uint(out, mtime);
    out += ',';
    platform::json::write_string(out, digest);
    out += ']';
}

constexpr std::size_t write_piece = std::size_t{64} * 1024;

} // namespace

std::string write_hash_cache(const HashCache& cache) {
    std::string out;
    out.reserve(2 + cache.size() * 120);
    out += '{';
    bool first = true;
    for (const auto& [path, entry] : cache) {
        if (!first)
            out += ',';
        first = false;
        append_member(out, path, entry.size, entry.mtime, entry.digest);
    }
    out += '}';
    return out;
}

HashCacheWriter::HashCacheWriter(CacheFiles files) : m_files(std::move(files)) {
    // Made anew, never through a link planted under its name.
    auto file = platform::os::File::create_new(m_files.temp);
    if (!file) {
        m_failed = true;
        return;
    }
    m_file = std::move(*file);
    m_buffer.reserve(write_piece + 512);
    m_buffer += '{';
}

void HashCacheWriter::add(std::string_view path, std::uint64_t size, std::uint64_t mtime,
                          std::string_view digest) {
    if (m_failed)
        return;
    if (!m_first)
        m_buffer += ',';
    m_first = false;
    append_member(m_buffer, path, size, mtime, digest);
    if (m_buffer.size() >= write_piece)
        write_out();
}

void HashCacheWriter::write_out() {
    if (!m_failed && !m_file.write_all(m_buffer))
        m_failed = true;
    m_buffer.clear();
}

bool HashCacheWriter::finish() {
    if (m_failed)
        return false;
    m_buffer += '}';
    write_out();
    if (m_failed || !m_file.close())
        return false;
    // A cache lost to a power cut costs one full hashing run, never a wrong answer: it is
    // not flushed to disk first.
    return platform::os::rename_replacing(m_files.temp, m_files.file).has_value();
}

} // namespace murven
