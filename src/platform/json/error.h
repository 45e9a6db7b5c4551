// A JSON syntax or shape error, with the place where it was found.
#pragma once

#include <cstdint>
#include <string>

namespace platform::json {

struct Error {
    // What was wrong, in English ("trailing characters", "EOF while parsing a value").
    std::string what;
    // 1-based line and column of the byte where the fault was found.
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    // "<what> at line <line> column <column>"
    std::string text() const;
};

} // namespace platform::json
