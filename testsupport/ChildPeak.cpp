// RunMeasured (see ChildPeak.h): fork, the start size through a pipe, wait4.
#include "testsupport/ChildPeak.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qd::test {
namespace {

// The second field of statm counts resident pages, so 2560 pages of 4096 bytes give 10485760; 0
// means the size could not be read.
uint64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

ChildMeasure RunMeasured(const std::function<int()>& work) {
  ChildMeasure m;
  int fds[2];
  if (pipe(fds) != 0) return m;
  // Empties the stdio buffers before they are duplicated, or a flush inside the work would print
  // the parent's pending text a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return m;
  }
  if (pid == 0) {
    close(fds[0]);
    const uint64_t start = ResidentBytes();
    (void)!write(fds[1], &start, sizeof(start));
    close(fds[1]);
    int result = 255;
    try {
      result = work();
    } catch (...) {
      result = 254;
    }
    // Only the low eight bits survive: 256 arrives as 0, and a returned 254 looks the same as an
    // exception.
    _exit(result & 0xFF);
  }
  // Must precede the read: while the parent holds a write end, a child that dies before writing
  // would leave the read blocked forever.
  close(fds[1]);
  uint64_t start = 0;
  if (read(fds[0], &start, sizeof(start)) == (ssize_t)sizeof(start)) m.nStartBytes = start;
  close(fds[0]);
  int status = 0;
  struct rusage usage = {};
  pid_t r;
  do {
    r = wait4(pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  // nStartBytes may already be set here, while bExited stays false and nResult -1.
  if (r != pid) return m;
  m.bExited = WIFEXITED(status);
  m.nResult = m.bExited ? WEXITSTATUS(status) : -1;
  m.nPeakBytes = (uint64_t)usage.ru_maxrss * 1024u;  // kilobytes on Linux
  return m;
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace qd::test
