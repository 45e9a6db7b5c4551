#include "generate.h"

#include <algorithm>
#include <fstream>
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
    auto collected = collect(options);
    if (!collected)
        return platform::unexpected(collected.error());
    std::vector<Entry>& entries = *collected;

    Generated out;
    std::vector<std::vector<std::uint8_t>> streams;
    std::map<std::string, std::size_t> stream_of_content;
    for (Entry& entry : entries) {
        out.inputs.push_back(entry.path);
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

    std::vector<std::string> keys;
    std::vector<std::string> page_keys;
    for (const Entry& entry : entries) {
        keys.push_back(entry.key);
        if (entry.script_hash)
            page_keys.push_back(entry.key);
    }
    const auto table_hash = build_perfect_hash(keys);
    const auto page_hash = build_perfect_hash(page_keys);
    if (!table_hash || !page_hash)
        return platform::unexpected(std::string("no perfect hash found for the keys"));

    const std::string& name = options.name;
    std::ostringstream h;
    h << "// Generated by embed-assets from " << options.root.filename().string()
      << "/ when the program is built; do not edit.\n"
      << "#pragma once\n\n#include \"shell/asset_tables.h\"\n\n"
      << "namespace murven::assets {\n\n"
      << "extern const AssetTable " << name << "_table;\n"
      << "extern const PageScriptHashes " << name << "_script_hashes;\n\n"
      << "} // namespace murven::assets\n";
    out.header = h.str();

    std::ostringstream s;
    s << "// Generated by embed-assets from " << options.root.filename().string()
      << "/ when the program is built; do not edit.\n"
      << "#include \"" << options.header_include << "\"\n\n"
      << "namespace murven::assets {\nnamespace {\n\n";
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string_view view(reinterpret_cast<const char*>(streams[i].data()),
                                    streams[i].size());
        s << "constexpr unsigned char stream_" << i << "[" << streams[i].size() + 1 << "] =\n    "
          << cpp_literal(view) << ";\n\n";
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const std::optional<std::string>& hash = entries[i].script_hash) {
            s << "constexpr webshell::CspHash page_hash_" << i
              << "[] = {{webshell::CspHash::Kind::script, " << cpp_literal(*hash) << "}};\n";
        }
    }

    // The slot arrays list entries in slot order, so look-up indexes them directly.
    auto write_map = [&](const char* what, const PerfectHash& hash,
                         const std::vector<std::size_t>& members, auto&& write_value) {
        if (members.empty()) {
            s << "constexpr std::span<const phf::Displacement> " << what << "_displacements;\n";
            s << "constexpr std::span<const "
              << (what == std::string("table") ? "AssetTable" : "PageScriptHashes") << "::Entry> "
              << what << "_slots;\n\n";
            return;
        }
        s << "constexpr phf::Displacement " << what << "_displacements[] = {";
        for (const auto& d : hash.displacements)
            s << "{" << d.d1 << "U, " << d.d2 << "U}, ";
        s << "};\n";
        std::vector<std::size_t> by_slot(members.size());
        for (std::size_t k = 0; k < members.size(); ++k)
            by_slot[hash.slot_of_key[k]] = members[k];
        s << "constexpr " << (what == std::string("table") ? "AssetTable" : "PageScriptHashes")
          << "::Entry " << what << "_slots[] = {\n";
        for (const std::size_t i : by_slot) {
            s << "    {" << cpp_literal(entries[i].key) << ", ";
            write_value(i);
            s << "},\n";
        }
        s << "};\n\n";
    };
    std::vector<std::size_t> all;
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        all.push_back(i);
        if (entries[i].script_hash)
            pages.push_back(i);
    }
    s << "\n";
    write_map("table", *table_hash, all, [&](std::size_t i) {
        s << "{std::span<const std::uint8_t>(stream_" << entries[i].stream_index << ", "
          << streams[entries[i].stream_index].size() << "U), " << entries[i].plain_size << "U}";
    });
    write_map("page", *page_hash, pages, [&](std::size_t i) { s << "page_hash_" << i; });
    s << "} // namespace\n\n"
      << "constinit const AssetTable " << name << "_table{" << table_hash->seed
      << "ULL, table_displacements, table_slots};\n"
      << "constinit const PageScriptHashes " << name << "_script_hashes{" << page_hash->seed
      << "ULL, page_displacements, page_slots};\n\n"
      << "} // namespace murven::assets\n";
    out.source = s.str();
    return out;
}

} // namespace embed
