#include "proc_tree.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <dirent.h>
#include <unistd.h>

#include "platform/base/handle.h"

namespace bench {
namespace {

std::string stat_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
}

// The fields of a stat line after the command name, which is in parentheses and may hold
// spaces and parentheses itself; empty when the process is gone.
std::istringstream fields_after_name(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    return std::istringstream(close == std::string::npos ? std::string() : stat.substr(close + 1));
}

// A /proc entry's name as a process id; nothing for the entries that are not processes.
std::optional<pid_t> pid_of(std::string_view name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

std::map<pid_t, pid_t> parent_of_all() {
    std::map<pid_t, pid_t> parents;
    const platform::Handle<DIR, ::closedir> proc(::opendir("/proc"));
    if (!proc)
        return parents;
    while (dirent* entry = ::readdir(proc.get())) {
        const std::optional<pid_t> pid = pid_of(entry->d_name);
        if (!pid)
            continue;
        std::istringstream fields = fields_after_name(stat_of(*pid));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent)
            parents[*pid] = parent;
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
        std::istringstream fields = fields_after_name(stat_of(pid));
        // After the name: state (3), then fields 4 to 13, then utime (14) and stime (15).
        std::string skipped;
        for (int field = 3; field <= 13; ++field)
            fields >> skipped;
        unsigned long user = 0;
        unsigned long system = 0;
        if (fields >> user >> system)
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
            std::istringstream fields(line);
            std::string name;
            long kilobytes = 0;
            if (fields >> name >> kilobytes && name == "Pss:")
                total += kilobytes;
        }
    }
    return total;
}

} // namespace bench
