// What the two sources of bench_backup share: ending the run on a failure,
// running a peer command, and printing one measure beside its peer (with the
// row| line bench/run.sh collects). A missed goal is reported, never failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qd::bench::backup {

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "bench_backup: %s\n", what.c_str());
  std::exit(1);
}

inline void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) Die("failed: " + cmd);
}

inline void Print(const char* pszWhat, double dOurs, const char* pszPeer, double dPeer, double dGoal) {
  const double dRatio = dPeer > 0 ? dOurs / dPeer : 0;
  std::printf("%-48s %9.1f ms  %-20s %9.1f ms  %6.2f x  %s\n", pszWhat, dOurs * 1e3, pszPeer, dPeer * 1e3, dRatio,
              dRatio <= dGoal ? "within the goal" : "goal missed");
  std::printf("row|%s (goal <= %.1f x)|%.1f|%s|%.1f|ms\n", pszWhat, dGoal, dOurs * 1e3, pszPeer, dPeer * 1e3);
  std::fflush(stdout);
}

}  // namespace qd::bench::backup
