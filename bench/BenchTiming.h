// The timing every benchmark program takes its figures with: the wall time
// of one piece of work, and the median of several runs (a noisy machine
// moves the mean, not the median).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace qd::bench {

inline double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace qd::bench
