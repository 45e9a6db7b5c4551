// embed-assets: compiles a folder of page assets into constant tables.
//
//   embed-assets --root DIR --name NAME --header OUT.h --source OUT.cpp
//                [--include-as TEXT] [--only PATH]... [--define NAME=VALUE]...
//
// Runs at build time; a failure stops the build with a message that names the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "generate.h"

namespace {

namespace fs = std::filesystem;

// Writes `text` unless the file already holds it, so that an unchanged table does not make
// everything that includes it build again; a new file is written beside and renamed over.
bool write_if_changed(const fs::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string old((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            if (old == text)
                return true;
        }
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    return !error;
}

int usage() {
    std::fputs("usage: embed-assets --root DIR --name NAME --header OUT.h --source OUT.cpp "
               "[--include-as TEXT] [--only PATH]... [--define NAME=VALUE]...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    embed::Options options;
    fs::path header;
    fs::path source;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (arg == "--root")
            options.root = value;
        else if (arg == "--name")
            options.name = value;
        else if (arg == "--header")
            header = value;
        else if (arg == "--source")
            source = value;
        else if (arg == "--include-as")
            options.header_include = value;
        else if (arg == "--only")
            options.only.emplace_back(value);
        else if (arg == "--define") {
            const std::string_view definition = value;
            const auto equals = definition.find('=');
            if (equals == std::string_view::npos || equals == 0)
                return usage();
            options.defines.emplace_back(definition.substr(0, equals),
                                         definition.substr(equals + 1));
        } else
            return usage();
    }
    if (options.root.empty() || options.name.empty() || header.empty() || source.empty())
        return usage();
    if (options.header_include.empty())
        options.header_include = header.filename().string();

    auto generated = embed::generate(options);
    if (!generated) {
        std::fprintf(stderr, "embed-assets: %s\n", generated.error().c_str());
        return 1;
    }
    if (!write_if_changed(header, generated->header) ||
        !write_if_changed(source, generated->source)) {
        std::fprintf(stderr, "embed-assets: cannot write %s\n", source.string().c_str());
        return 1;
    }
    return 0;
}
