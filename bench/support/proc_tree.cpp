#include "proc_tree.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "platform/base/handle.h"

namespace bench {
namespace {

std::string stat_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
}

std::map<pid_t, pid_t> parent_of_all() {
    std::map<pid_t, pid_t> parents;
    const platform::Handle<DIR, ::closedir> proc(::opendir("/proc"));
    if (!proc)
        return parents;
    while (dirent* entry = ::readdir(proc.get())) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const std::string text = stat_of(pid);
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
        parents[pid] = parent;
    }
    return parents;
}

} // namespace

std::set<pid_t> process_tree(pid_t root) {
    const auto parents = parent_of_all();
    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (tree.contains(parent) && tree.insert(pid).second)
                grew = true;
        }
    }
    return tree;
}

double tree_cpu_seconds(pid_t root) {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const pid_t pid : process_tree(root)) {
        const std::string text = stat_of(pid);
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state (3), then fields 4 to 13, then utime (14) and stime (15).
        unsigned long user = 0;
        unsigned long system = 0;
        std::sscanf(text.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
        total += static_cast<double>(user + system) / ticks;
    }
    return total;
}

long tree_pss_kb(pid_t root) {
    long total = 0;
    for (const pid_t pid : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            if (line.rfind("Pss:", 0) == 0)
                total += std::atol(line.c_str() + 4);
        }
    }
    return total;
}

} // namespace bench
