// RunMeasured: runs a piece of work in a forked child process and reports
// how the child ended and its peak resident size, as the kernel counted it
// (ru_maxrss of wait4). The figure covers the child's own children too
// once it has waited for them, so a render sandbox started by the work is
// measured with it.
//
// The child ends with _exit, so nothing of the test process (test
// framework, atexit handlers, open logs) runs twice. The child's resident
// size when it started is reported beside the peak: a child begins as large
// as the process that forked it, and sanitizer builds start large.
#pragma once

#include <cstdint>
#include <functional>

namespace qd::test {

struct ChildMeasure {
  bool bExited = false;     // the child ended by _exit, not by a signal
  int nResult = -1;         // what the work returned (its exit code)
  uint64_t nPeakBytes = 0;  // peak resident size of the child
  uint64_t nStartBytes = 0; // resident size of the child before the work
};

// Runs `work` in a child; its return value (0..255) becomes nResult.
ChildMeasure RunMeasured(const std::function<int()>& work);

// True in AddressSanitizer, ThreadSanitizer and MemorySanitizer builds,
// whose allocators keep freed memory and shadow memory resident.
bool SanitizedBuild();

}  // namespace qd::test
