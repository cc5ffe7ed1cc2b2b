// Instructions per operation, repeatable where times are not on a loaded machine: under
// callgrind a benchmark program runs fixed workloads instead of its benchmarks, with collection
// switched on around the operations only, and dumps one profile per workload, named
// "<label>/<operations>". For a program <p> (one command line):
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/tmp/cg
//       build/x64-release/bench/<p>
//   for f in /tmp/cg.*; do awk '/^desc: Trigger: Client Request:/ {
//       count = split($5, part, "/"); label = $5; operations = part[count] }
//       /^(summary|totals):/ { printf "%s %.1f\n", label, $2 / operations; exit }' "$f"; done
#ifndef VELTRA_BENCH_INSTRUCTIONS_HPP
#define VELTRA_BENCH_INSTRUCTIONS_HPP

#include <valgrind/callgrind.h>

#include <cstddef>
#include <string>

namespace veltra::bench {

// Counts the instructions of `body`, which performs `operations` operations.
template <class Body>
void count(const std::string& label, std::size_t operations, Body body) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    body();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string name = label + "/" + std::to_string(operations);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

}  // namespace veltra::bench

#endif  // VELTRA_BENCH_INSTRUCTIONS_HPP
