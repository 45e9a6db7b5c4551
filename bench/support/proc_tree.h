// The cost of a program with every process it started (a web view's web and network
// processes): CPU time and proportional set size, summed over the tree, from /proc.
#pragma once

#include <set>

#include <sys/types.h>

namespace bench {

// `root` and all its descendants alive now.
std::set<pid_t> process_tree(pid_t root);

// User and system CPU time in seconds spent so far by the processes of the tree.
double tree_cpu_seconds(pid_t root);

// Proportional set size in kB summed over the tree.
long tree_pss_kb(pid_t root);

// kB in MB, for the reports (exact: a set size is far below 2^53 kB).
inline double megabytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

} // namespace bench
