// Turns a folder of assets into the C++ source of its constant tables.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/expected.h"

namespace embed {

struct Options {
    // Every regular file below it becomes an entry keyed "/<path below root>".
    std::filesystem::path root;
    // When not empty, only these paths below `root` are taken (those that exist).
    std::vector<std::string> only;
    // Names the generated objects: murven::assets::<name>_table and <name>_script_hashes.
    std::string name;
    // What the generated source includes to declare them.
    std::string header_include;
    // Build settings written into the pages: every "__<name>__" in a page's text becomes
    // the value, before its script is hashed.
    std::vector<std::pair<std::string, std::string>> defines;
};

struct Generated {
    std::string header;
    std::string source;
    // Every file read, for the build's dependency list.
    std::vector<std::filesystem::path> inputs;
};

// Reads the files, stores each as a Brotli stream (identical contents once), hashes each
// page's inline script and writes both tables. Fails with a message naming the file at
// fault.
platform::Expected<Generated, std::string> generate(const Options& options);

// `page` with every "__<name>__" of `defines` replaced by its value.
std::string apply_defines(std::string page,
                          const std::vector<std::pair<std::string, std::string>>& defines);

// `bytes` as a C++ string literal (possibly several adjacent ones) that only uses printable
// ASCII and three-digit octal escapes, so no escape can swallow the next character.
std::string cpp_literal(std::string_view bytes);

} // namespace embed
