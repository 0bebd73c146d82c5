// CRenderSandbox: fork, limits, the shared result mapping, and the parent's
// bounded wait. See RenderSandbox.h for the contract.
#include "platform/plugins/common/RenderSandbox.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win32/RegularFile.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QD_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QD_SANITIZED_BUILD 1
#endif
#endif

namespace qd::plugins {
namespace {

constexpr uint32_t kMagic = 0x51445242;  // "QDRB"
constexpr size_t kHeaderBytes = 4096;

// The start of the shared mapping. The child writes it last; `nDone` is set
// after every other field, so the parent never reads a half-written result.
struct SharedHeader {
  uint32_t nMagic;
  int32_t nResult;
  int32_t nKind;
  int32_t nWidth;
  int32_t nHeight;
  uint64_t nBytes;
  volatile int32_t nDone;
};

// Serialises fork() with the warm-ups, so no child starts while renderer
// globals are being built on another thread.
// One for the process: every module reaches this library's single copy.
std::mutex& ForkMutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& WarmedUp() {  // guarded by ForkMutex()
  static std::set<std::string> s;
  return s;
}

// Pages of a process (/proc/<pid>/statm): total size, resident size, and
// data and stack.
struct Statm {
  uint64_t nSize = 0, nResident = 0, nData = 0;
};

bool ReadStatm(pid_t pid, Statm& out) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/statm", (int)pid);
  const int fd = qd::win32::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  char text[128];
  ssize_t got;
  do {
    got = ::read(fd, text, sizeof(text) - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  unsigned long long size = 0, resident = 0, shared = 0, code = 0, lib = 0, data = 0;
  if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &code, &lib, &data) != 6)
    return false;
  const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  out.nSize = size * page;
  out.nResident = resident * page;
  out.nData = data * page;
  return true;
}

[[noreturn]] void ChildMain(const CRenderSandbox::Renderer& render, uint8_t* map, size_t mapBytes,
                            const RenderLimits& limits, const Statm& parentPages, pid_t parent, int doneFd) {
  // Die with the parent: an orphaned renderer must not run on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  signal(SIGXCPU, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);

  struct rlimit core = {0, 0};
  setrlimit(RLIMIT_CORE, &core);
  struct rlimit cpu = {limits.nCpuSeconds, limits.nCpuSeconds + 2};
  setrlimit(RLIMIT_CPU, &cpu);
#ifndef QD_SANITIZED_BUILD
  // The child starts as large as the parent; the limits are on what it
  // adds: to its address space (every mapping) and to its data (the heap
  // and private mappings, what a decoder's buffers are). Sanitizers
  // reserve terabytes of shadow address space, so there the parent's
  // resident-size watch is the memory bound.
  if (parentPages.nSize > 0) {
    struct rlimit as = {parentPages.nSize + limits.nMemoryBytes, parentPages.nSize + limits.nMemoryBytes};
    setrlimit(RLIMIT_AS, &as);
  }
  if (parentPages.nData > 0) {
    struct rlimit data = {parentPages.nData + limits.nMemoryBytes, parentPages.nData + limits.nMemoryBytes};
    setrlimit(RLIMIT_DATA, &data);
  }
#else
  (void)parentPages;
#endif

  auto* header = reinterpret_cast<SharedHeader*>(map);
  RenderSink sink(map + kHeaderBytes, mapBytes - kHeaderBytes);
  int result = kRenderFailed;
  try {
    result = render(sink);
  } catch (...) {
    result = kRenderFailed;
  }
  header->nMagic = kMagic;
  header->nResult = result;
  header->nKind = sink.Kind();
  header->nWidth = sink.Width();
  header->nHeight = sink.Height();
  header->nBytes = sink.Bytes();
  __atomic_store_n(&header->nDone, 1, __ATOMIC_RELEASE);
  // The parent takes the result at this byte and need not wait for the
  // exit: tearing down a large address space takes longer than a small
  // render.
  const char byte = 1;
  (void)!write(doneFd, &byte, 1);
  _exit(0);
}

// Children that had handed over their result but were still exiting; reaped
// by later calls, so none stays a zombie for long, and all of them when the
// process exits (the list and its lock are one static, so neither is gone
// before the other at exit).
struct Exiting {
  std::mutex m;
  std::vector<pid_t> pids;  // guarded by m
  void ReapAll() {
    std::lock_guard<std::mutex> lock(m);
    for (pid_t pid : pids) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pids.clear();
  }
  ~Exiting() { ReapAll(); }
};

Exiting& ExitingChildren() {
  static Exiting e;
  return e;
}

void ReapExiting(pid_t also) {
  Exiting& e = ExitingChildren();
  std::lock_guard<std::mutex> lock(e.m);
  if (also > 0) e.pids.push_back(also);
  std::erase_if(e.pids, [](pid_t pid) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void ReapNow(pid_t pid) {
  int status;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
}

// Waits for the child's completion byte (or the end of the pipe, when the
// child is gone without one) within the limits. kOk with `finished` when
// the child handed over its result; kOk without it when the child ended
// first; else the limit that ended it. The child is reaped, or queued for
// reaping, on return.
RenderStatus WaitForChild(pid_t pid, int doneFd, const RenderLimits& limits, uint64_t residentLimit,
                          bool& finished) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.nWallMilliseconds);
  finished = false;
  RenderStatus verdict = RenderStatus::kOk;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      verdict = RenderStatus::kTimedOut;
      break;
    }
    const long remaining =
        (long)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // Short slices keep the resident-size watch close behind the child.
    struct pollfd p = {doneFd, POLLIN, 0};
    const int n = poll(&p, 1, (int)std::min<long>(remaining, 20));
    if (n > 0) {
      char byte = 0;
      ssize_t got;
      do {
        got = read(doneFd, &byte, 1);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && errno == EAGAIN) continue;
      finished = got == 1 && byte == 1;
      break;
    }
    if (n < 0 && errno != EINTR) {
      verdict = RenderStatus::kCrashed;
      break;
    }
    Statm child;
    if (ReadStatm(pid, child) && child.nResident > residentLimit) {
      verdict = RenderStatus::kTooLarge;
      break;
    }
  }
  if (verdict != RenderStatus::kOk) {
    kill(pid, SIGKILL);
    ReapNow(pid);
  } else if (finished) {
    ReapExiting(pid);
  } else {
    ReapNow(pid);  // the pipe ended: the child is gone or going
  }
  return verdict;
}

}  // namespace

uint8_t* RenderSink::Raster(int nWidth, int nHeight) {
  if (nWidth <= 0 || nHeight <= 0) return nullptr;
  const uint64_t bytes = (uint64_t)nWidth * (uint64_t)nHeight * 3u;
  if (bytes > m_nCapacity) return nullptr;
  m_nKind = RenderOutput::kRaster;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nBytes = (size_t)bytes;
  return m_pBase;
}

bool RenderSink::CopyXrgb32(const uint8_t* pRows, int nStride, int nWidth, int nHeight) {
  if (pRows == nullptr || nStride < nWidth * 4) return false;
  uint8_t* out = Raster(nWidth, nHeight);
  if (out == nullptr) return false;
  for (int y = 0; y < nHeight; ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(pRows + (size_t)nStride * (size_t)y);
    uint8_t* dst = out + (size_t)nWidth * 3u * (size_t)y;
    for (int x = 0; x < nWidth; ++x) {
      dst[3 * x] = (uint8_t)(px[x] & 0xFF);
      dst[3 * x + 1] = (uint8_t)((px[x] >> 8) & 0xFF);
      dst[3 * x + 2] = (uint8_t)((px[x] >> 16) & 0xFF);
    }
  }
  return true;
}

bool RenderSink::Encoded(const void* pData, size_t nBytes) {
  if (pData == nullptr || nBytes == 0 || nBytes > m_nCapacity) return false;
  std::memcpy(m_pBase, pData, nBytes);
  m_nKind = RenderOutput::kEncoded;
  m_nWidth = m_nHeight = 0;
  m_nBytes = nBytes;
  return true;
}

RenderStatus CRenderSandbox::Run(const Renderer& render, RenderOutput& out, const RenderLimits& limits) {
  out = RenderOutput();
  const size_t mapBytes = kHeaderBytes + kMaxOutputBytes;
  void* mem = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return RenderStatus::kNoChild;
  auto* map = static_cast<uint8_t*>(mem);
  auto* header = reinterpret_cast<SharedHeader*>(map);
  header->nMagic = 0;
  header->nDone = 0;

  ReapExiting(0);
  Statm parentPages;
  ReadStatm(getpid(), parentPages);
  const pid_t parent = getpid();
  int pipeFds[2];
  pid_t pid = -1;
  {
    // The pipe is made and its writing end closed under the lock too, so no
    // other thread's child inherits it and keeps it open past this child.
    std::lock_guard<std::mutex> lock(ForkMutex());
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
      munmap(mem, mapBytes);
      return RenderStatus::kNoChild;
    }
    pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      ChildMain(render, map, mapBytes, limits, parentPages, parent, pipeFds[1]);
    }
    close(pipeFds[1]);
  }
  if (pid < 0) {
    close(pipeFds[0]);
    munmap(mem, mapBytes);
    return RenderStatus::kNoChild;
  }
  bool finished = false;
  RenderStatus verdict = WaitForChild(pid, pipeFds[0], limits, parentPages.nResident + limits.nMemoryBytes, finished);
  close(pipeFds[0]);
  if (verdict == RenderStatus::kOk) {
    const bool done = __atomic_load_n(&header->nDone, __ATOMIC_ACQUIRE) == 1 && header->nMagic == kMagic;
    if (!finished || !done) {
      verdict = RenderStatus::kCrashed;
    } else if (header->nResult == kRenderLocked) {
      verdict = RenderStatus::kLocked;
    } else if (header->nResult != kRenderOk) {
      verdict = RenderStatus::kFailed;
    } else {
      // Check what the child claims before copying a byte of it.
      const uint64_t bytes = header->nBytes;
      bool valid = bytes > 0 && bytes <= kMaxOutputBytes;
      if (valid && header->nKind == RenderOutput::kRaster) {
        valid = header->nWidth > 0 && header->nHeight > 0 &&
                (uint64_t)header->nWidth * (uint64_t)header->nHeight * 3u == bytes;
      } else if (valid) {
        valid = header->nKind == RenderOutput::kEncoded;
      }
      if (!valid) {
        verdict = RenderStatus::kFailed;
      } else {
        out.eKind = static_cast<RenderOutput::Kind>(header->nKind);
        out.nWidth = header->nWidth;
        out.nHeight = header->nHeight;
        out.bytes.assign(map + kHeaderBytes, map + kHeaderBytes + bytes);
      }
    }
  }
  munmap(mem, mapBytes);
  if (verdict != RenderStatus::kOk) out = RenderOutput();
  return verdict;
}

void CRenderSandbox::WarmUp(const std::string& key, const std::function<void()>& setUp) {
  std::lock_guard<std::mutex> lock(ForkMutex());
  if (!WarmedUp().insert(key).second) return;
  try {
    setUp();
  } catch (...) {
    // A failed warm-up only costs speed: each child sets itself up instead.
  }
}

void CRenderSandbox::ReapFinished() { ExitingChildren().ReapAll(); }

const char* CRenderSandbox::StatusName(RenderStatus status) {
  switch (status) {
    case RenderStatus::kOk: return "ok";
    case RenderStatus::kLocked: return "locked";
    case RenderStatus::kFailed: return "failed";
    case RenderStatus::kCrashed: return "crashed";
    case RenderStatus::kTimedOut: return "timed out";
    case RenderStatus::kTooLarge: return "too large";
    case RenderStatus::kNoChild: return "no child";
  }
  return "?";
}

}  // namespace qd::plugins
