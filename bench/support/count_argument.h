// A count given on a benchmark's command line (runs, seconds, requests).
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace bench {

// `text` as a whole decimal number not below `least`. Anything else ends the program with a
// message naming `flag`: a run with a count nobody asked for would report figures of the
// wrong size.
inline int count_argument(std::string_view flag, std::string_view text, int least) {
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < least) {
        std::fprintf(stderr, "%.*s wants a whole number of at least %d, not \"%.*s\"\n",
                     static_cast<int>(flag.size()), flag.data(), least,
                     static_cast<int>(text.size()), text.data());
        std::exit(2);
    }
    return value;
}

} // namespace bench
