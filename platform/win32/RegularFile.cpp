// OpenRegularFile and its helpers; see RegularFile.h. Every call goes
// through the host-call table, so a test can swap a file between the stat
// and the open, or see which paths were opened at all.
#include "platform/win32/RegularFile.h"

#include <cerrno>
#include <cstdio>

#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

int RefusalOf(unsigned mode) { return S_ISDIR(mode) ? EISDIR : ENXIO; }

}  // namespace

bool IsRegularHostFile(const char* hostPath) {
  struct stat st;
  if (hostPath == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (sys::Stat(hostPath, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  errno = RefusalOf(st.st_mode);
  return false;
}

int OpenRegularFile(const char* hostPath, int flags, unsigned mode) {
  if (hostPath == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (sys::Stat(hostPath, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = RefusalOf(st.st_mode);
      return -1;
    }
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return -1;
  }
  // Non-blocking, so that a FIFO put in the file's place after the stat
  // returns at once (and is refused below) instead of waiting for a writer;
  // no controlling terminal from a terminal device either.
  int fd;
  do {
    fd = sys::Open(hostPath, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const bool bStated = sys::Fstat(fd, &st) == 0;
  if (!bStated || !S_ISREG(st.st_mode)) {
    const int err = bStated ? RefusalOf(st.st_mode) : errno;
    sys::Close(fd);
    errno = err;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) {
    const int fl = sys::Fcntl(fd, F_GETFL, 0);
    if (fl < 0 || sys::Fcntl(fd, F_SETFL, (long)(fl & ~O_NONBLOCK)) != 0) {
      const int err = errno;
      sys::Close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

std::string DescriptorPath(int fd) {
  if (fd < 0) return {};
  char path[40];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  struct stat st;
  // The link must lead to a regular file: then /proc is mounted and the
  // path reopens what fd holds.
  if (sys::Stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}

HeldRegularFile::HeldRegularFile(const std::string& hostPath) : m_fd(OpenRegularFile(hostPath, O_RDONLY)) {
  if (m_fd < 0) return;
  const int saved = errno;
  m_strPath = DescriptorPath(m_fd);
  if (m_strPath.empty()) m_strPath = hostPath;
  errno = saved;
}

HeldRegularFile::~HeldRegularFile() {
  if (m_fd >= 0) sys::Close(m_fd);
}

}  // namespace qd::win32
