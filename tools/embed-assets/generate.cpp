#include "generate.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "brotli_store.h"
#include "inline_script.h"
#include "perfect_hash_builder.h"

namespace embed {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string key;
    fs::path path;
    std::size_t stream_index = 0;
    std::uint64_t plain_size = 0;
    std::optional<std::string> script_hash;
};

bool hidden(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        if (!text.empty() && text[0] == '.')
            return true;
    }
    return false;
}

platform::Expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return platform::unexpected("cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return platform::unexpected("cannot read " + path.string());
    return bytes;
}

std::string key_of(const fs::path& relative) {
    std::string key;
    for (const fs::path& part : relative) {
        key += '/';
        key += part.string();
    }
    return key;
}

platform::Expected<std::vector<Entry>, std::string> collect(const Options& options) {
    std::vector<Entry> entries;
    std::error_code error;
    if (!options.only.empty()) {
        for (const std::string& relative : options.only) {
            const fs::path path = options.root / relative;
            if (fs::is_regular_file(path, error))
                entries.push_back(
                    Entry{key_of(fs::path(relative).lexically_normal()), path, 0, 0, {}});
        }
    } else {
        if (!fs::is_directory(options.root, error))
            return platform::unexpected(options.root.string() + " is not a folder");
        fs::recursive_directory_iterator it(options.root,
                                            fs::directory_options::follow_directory_symlink, error);
        if (error)
            return platform::unexpected("cannot list " + options.root.string() + ": " +
                                        error.message());
        for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                return platform::unexpected("cannot list " + options.root.string() + ": " +
                                            error.message());
            const fs::path relative = it->path().lexically_relative(options.root);
            if (hidden(relative) || !it->is_regular_file(error))
                continue;
            entries.push_back(Entry{key_of(relative), it->path(), 0, 0, {}});
        }
        if (error)
            return platform::unexpected("cannot list " + options.root.string() + ": " +
                                        error.message());
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

bool is_page(std::string_view key) {
    return key.ends_with(".html");
}

// Each distinct content once, as a Brotli stream; entries point into it.
using Streams = std::vector<std::vector<std::uint8_t>>;

// Reads every entry, writes the build settings into the pages, hashes each page's inline
// script and stores each distinct content once. Every file read is added to `inputs`.
platform::Expected<Streams, std::string> store(std::vector<Entry>& entries, const Options& options,
                                               std::vector<fs::path>& inputs) {
    Streams streams;
    std::map<std::string, std::size_t> stream_of_content;
    for (Entry& entry : entries) {
        inputs.push_back(entry.path);
        auto bytes = read_file(entry.path);
        if (!bytes)
            return platform::unexpected(bytes.error());
        if (is_page(entry.key))
            *bytes = apply_defines(std::move(*bytes), options.defines);
        entry.plain_size = bytes->size();
        if (is_page(entry.key)) {
            auto script = inline_script(*bytes);
            if (!script)
                return platform::unexpected(entry.path.string() + ": " + script.error());
            entry.script_hash = sha256_source(*script);
        }
        const auto [it, added] = stream_of_content.try_emplace(*bytes, streams.size());
        if (added) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
            auto stream = stored_stream(std::span(data, bytes->size()));
            if (!stream)
                return platform::unexpected(entry.path.string() + ": " + stream.error());
            streams.push_back(std::move(*stream));
        }
        entry.stream_index = it->second;
    }
    return streams;
}

// The two look-up tables: every entry by its key, and the pages' script hashes.
struct Tables {
    PerfectHash assets;
    PerfectHash pages;
    // Indexes into the entries, in the order of the keys each hash was built over.
    std::vector<std::size_t> asset_entries;
    std::vector<std::size_t> page_entries;
};

platform::Expected<Tables, std::string> build_tables(const std::vector<Entry>& entries) {
    Tables tables;
    std::vector<std::string> keys;
    std::vector<std::string> page_keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys.push_back(entries[i].key);
        tables.asset_entries.push_back(i);
        if (entries[i].script_hash) {
            page_keys.push_back(entries[i].key);
            tables.page_entries.push_back(i);
        }
    }
    auto assets = build_perfect_hash(keys);
    auto pages = build_perfect_hash(page_keys);
    if (!assets || !pages)
        return platform::unexpected(std::string("no perfect hash found for the keys"));
    tables.assets = std::move(*assets);
    tables.pages = std::move(*pages);
    return tables;
}

std::string first_line(const Options& options) {
    return "// Generated by embed-assets from " + options.root.filename().string() +
           "/ when the program is built; do not edit.\n";
}

std::string header_text(const Options& options) {
    std::ostringstream h;
    h << first_line(options) << "#pragma once\n\n#include \"app/asset_tables.h\"\n\n"
      << "namespace murven::assets {\n\n"
      << "extern const AssetTable " << options.name << "_table;\n"
      << "extern const PageScriptHashes " << options.name << "_script_hashes;\n\n"
      << "} // namespace murven::assets\n";
    return h.str();
}

// The stored streams, then the script hash of each page.
void write_contents(std::ostream& s, const std::vector<Entry>& entries, const Streams& streams) {
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string_view view(reinterpret_cast<const char*>(streams[i].data()),
                                    streams[i].size());
        s << "constexpr unsigned char stream_" << i << "[" << streams[i].size() + 1 << "] =\n    "
          << cpp_literal(view) << ";\n\n";
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<std::string>& hash = entries[i].script_hash;
        if (hash) {
            s << "constexpr webshell::CspHash page_hash_" << i
              << "[] = {{webshell::CspHash::Kind::script, " << cpp_literal(*hash) << "}};\n";
        }
    }
}

// The displacements and slots of one table (`what`, of entries of `type`): the slot array
// lists entries in slot order, so that look-up indexes it directly. `write_value` writes the
// value of entry i.
void write_table(std::ostream& s, const std::string& what, const std::string& type,
                 const PerfectHash& hash, const std::vector<Entry>& entries,
                 const std::vector<std::size_t>& members,
                 const std::function<void(std::size_t)>& write_value) {
    if (members.empty()) {
        s << "constexpr std::span<const phf::Displacement> " << what << "_displacements;\n";
        s << "constexpr std::span<const " << type << "::Entry> " << what << "_slots;\n\n";
        return;
    }
    s << "constexpr phf::Displacement " << what << "_displacements[] = {";
    for (const auto& d : hash.displacements)
        s << "{" << d.d1 << "U, " << d.d2 << "U}, ";
    s << "};\n";
    std::vector<std::size_t> by_slot(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
        by_slot[hash.slot_of_key[k]] = members[k];
    s << "constexpr " << type << "::Entry " << what << "_slots[] = {\n";
    for (const std::size_t i : by_slot) {
        s << "    {" << cpp_literal(entries[i].key) << ", ";
        write_value(i);
        s << "},\n";
    }
    s << "};\n\n";
}

std::string source_text(const Options& options, const std::vector<Entry>& entries,
                        const Streams& streams, const Tables& tables) {
    std::ostringstream s;
    s << first_line(options) << "#include \"" << options.header_include << "\"\n\n"
      << "namespace murven::assets {\nnamespace {\n\n";
    write_contents(s, entries, streams);
    s << "\n";
    write_table(
        s, "table", "AssetTable", tables.assets, entries, tables.asset_entries, [&](std::size_t i) {
            s << "{std::span<const std::uint8_t>(stream_" << entries[i].stream_index << ", "
              << streams[entries[i].stream_index].size() << "U), " << entries[i].plain_size << "U}";
        });
    write_table(s, "page", "PageScriptHashes", tables.pages, entries, tables.page_entries,
                [&](std::size_t i) { s << "page_hash_" << i; });
    s << "} // namespace\n\n"
      << "constinit const AssetTable " << options.name << "_table{" << tables.assets.seed
      << "ULL, table_displacements, table_slots};\n"
      << "constinit const PageScriptHashes " << options.name << "_script_hashes{"
      << tables.pages.seed << "ULL, page_displacements, page_slots};\n\n"
      << "} // namespace murven::assets\n";
    return s.str();
}

} // namespace

std::string cpp_literal(std::string_view bytes) {
    static constexpr std::size_t per_line = 96;
    std::string out;
    out.reserve(bytes.size() * 2 + 8);
    out += '"';
    std::size_t on_line = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += '\\';
            out += static_cast<char>('0' + ((byte >> 6) & 7));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
        if (++on_line == per_line) {
            out += "\"\n    \"";
            on_line = 0;
        }
    }
    out += '"';
    return out;
}

std::string apply_defines(std::string page,
                          const std::vector<std::pair<std::string, std::string>>& defines) {
    for (const auto& [name, value] : defines) {
        const std::string placeholder = "__" + name + "__";
        for (std::size_t at = page.find(placeholder); at != std::string::npos;
             at = page.find(placeholder, at + value.size())) {
            page.replace(at, placeholder.size(), value);
        }
    }
    return page;
}

platform::Expected<Generated, std::string> generate(const Options& options) {
    auto entries = collect(options);
    if (!entries)
        return platform::unexpected(entries.error());
    Generated out;
    const auto streams = store(*entries, options, out.inputs);
    if (!streams)
        return platform::unexpected(streams.error());
    const auto tables = build_tables(*entries);
    if (!tables)
        return platform::unexpected(tables.error());
    out.header = header_text(options);
    out.source = source_text(options, *entries, *streams, *tables);
    return out;
}

} // namespace embed
