// What the backup group's programs share: the end of a benchmark that
// cannot go on, and the line of one figure beside its peer (with the row|
// line bench/run.sh collects).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qd::bench {

[[noreturn]] inline void DieOf(const char* pszProgram, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", pszProgram, what.c_str());
  std::exit(1);
}

inline void PrintBeside(const char* pszWhat, double dOurs, const char* pszPeer, double dPeer, double dGoal) {
  const double dRatio = dPeer > 0 ? dOurs / dPeer : 0;
  std::printf("%-48s %9.1f ms  %-20s %9.1f ms  %6.2f x  %s\n", pszWhat, dOurs * 1e3, pszPeer, dPeer * 1e3, dRatio,
              dRatio <= dGoal ? "within the goal" : "goal missed");
  std::printf("row|%s (goal <= %.1f x)|%.1f|%s|%.1f|ms\n", pszWhat, dGoal, dOurs * 1e3, pszPeer, dPeer * 1e3);
  std::fflush(stdout);
}

}  // namespace qd::bench
