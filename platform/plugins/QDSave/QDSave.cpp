// QDSave.so: QDSAVE_SaveAs, the conversion of a picture file into another
// format for the wrapper packages' restore.
//
// The file is untrusted (it comes out of a package), so the decoding runs
// in a program of its own, qdsave-convert beside this module, started for
// each call under limits of time and memory: a damaged or hostile file ends
// only that process. The result is written beside the destination under a
// name of its own and renamed into place only when the program finished
// it, so the destination holds either the old file or the complete new one.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/WinTypes.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace {

constexpr size_t kBlockBytes = 1304;
constexpr size_t kPathBytes = 520;
constexpr int kWallSeconds = 60;
constexpr rlim_t kCpuSeconds = 30;
constexpr rlim_t kMemoryBytes = rlim_t(2048) << 20;

std::string ModuleDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string strPath = info.dli_fname;
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
}

bool IsRegularFile(const std::string& strHost) {
  struct stat st;
  return lstat(strHost.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the converter; true when it ended with status 0 in time.
bool RunConverter(const std::string& strProgram, int nFormat, const std::string& strSource,
                  const std::string& strOut) {
  const std::string strFormat = std::to_string(nFormat);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    struct rlimit cpu = {kCpuSeconds, kCpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    struct rlimit mem = {kMemoryBytes, kMemoryBytes};
    setrlimit(RLIMIT_AS, &mem);
#endif
    const int nNull = open("/dev/null", O_RDWR);
    if (nNull >= 0) {
      dup2(nNull, 0);
      dup2(nNull, 1);
    }
    execl(strProgram.c_str(), strProgram.c_str(), strFormat.c_str(), strSource.c_str(), strOut.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWallSeconds);
  int nStatus = 0;
  // Woken the moment the converter ends (its pidfd becomes readable), not
  // at the next tick of a poll: a conversion is often a few milliseconds.
  const int nPidFd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (nPidFd >= 0) {
    struct pollfd pfd = {nPidFd, POLLIN, 0};
    int nReady = 0;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      nReady = poll(&pfd, 1, (int)std::max<long long>(0, left.count()));
    } while (nReady < 0 && errno == EINTR);
    close(nPidFd);
    if (nReady == 0) kill(pid, SIGKILL);  // out of time
  }
  for (;;) {
    const pid_t r = waitpid(pid, &nStatus, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &nStatus, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

bool IsWrittenFormat(int nFormat) {
  return nFormat == QDFMT_TIF || nFormat == QDFMT_JPG || nFormat == QDFMT_BMP || nFormat == QDFMT_PNG ||
         nFormat == QDFMT_PDF;
}

}  // namespace

// pBlock: 1304 bytes whose first bytes hold the source's Windows path (NUL
// ended); nFormat: the format code of the destination (ExtToFormat);
// pszDest: the destination's Windows path in a buffer of 520 bytes. The
// three integers are taken as the callers pass them (15, 1, -1) and not
// used. TRUE when the destination holds the converted file; FALSE, the
// destination as it was, for a source the imaging library cannot read, a
// format this module does not write, or any failure.
extern "C" __attribute__((visibility("default"))) BOOL QDSAVE_SaveAs(void* pBlock, int nFormat, char* pszDest,
                                                                      int, int, int) {
  if (pBlock == nullptr || pszDest == nullptr || !IsWrittenFormat(nFormat)) return FALSE;
  const char* pszSource = static_cast<const char*>(pBlock);
  const size_t nSource = strnlen(pszSource, kBlockBytes);
  const size_t nDest = strnlen(pszDest, kPathBytes);
  if (nSource == 0 || nSource == kBlockBytes || nDest == 0 || nDest == kPathBytes) return FALSE;
  std::string strSource, strDest;
  if (!qd::win32::ToHostPath(std::string(pszSource, nSource), strSource) ||
      !qd::win32::ToHostPath(std::string(pszDest, nDest), strDest) || !IsRegularFile(strSource))
    return FALSE;
  struct stat st;
  if (lstat(strDest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FALSE;  // never onto a directory or a link

  static std::atomic<unsigned> s_nCall{0};
  const size_t nSlash = strDest.rfind('/');
  const std::string strOut = strDest.substr(0, nSlash + 1) + ".qdsave-" + std::to_string(getpid()) + "-" +
                             std::to_string(s_nCall++) + ".tmp";
  const bool bDone = RunConverter(ModuleDirectory() + "/qdsave-convert", nFormat, strSource, strOut) &&
                     IsRegularFile(strOut) && rename(strOut.c_str(), strDest.c_str()) == 0;
  if (!bDone) unlink(strOut.c_str());
  return bDone ? TRUE : FALSE;
}
