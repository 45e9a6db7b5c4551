// download_client <URL list> <output folder> [--sha256]
// The download benchmark's client as a program of its own, for the Windows build: bench_download
// runs it under Wine against its loopback server and reads one line from it, the wall and CPU
// seconds of the downloads alone (Wine's start-up left out).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fetch.h"
#include "platform/os/file.h"

int main(int argc, char** argv) {
    const bool hashing = argc == 4 && std::string_view(argv[3]) == "--sha256";
    if (argc != 3 && !hashing) {
        std::fprintf(stderr, "usage: download_client <URL list> <output folder> [--sha256]\n");
        return 2;
    }
    const auto list = platform::os::read_whole_file(argv[1]);
    if (!list) {
        std::fprintf(stderr, "download_client: cannot read %s: %s\n", argv[1],
                     list.error().text.c_str());
        return 1;
    }
    std::vector<std::string> urls;
    std::size_t at = 0;
    while (at < list->size()) {
        std::size_t end = list->find('\n', at);
        if (end == std::string::npos)
            end = list->size();
        std::string line = list->substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            urls.push_back(std::move(line));
        at = end + 1;
    }
    const auto times =
        bench::fetch_all(urls, argv[2], hashing ? bench::Hashing::on : bench::Hashing::off);
    if (!times.ok) {
        std::fprintf(stderr, "download_client: a download failed\n");
        return 1;
    }
    std::printf("%.6f %.6f\n", times.seconds, times.cpu_seconds);
    return 0;
}
