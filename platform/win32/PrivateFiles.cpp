// Files of this user's own caches by host path (see PrivateFiles.h): the
// cache directory, file status, the careful read, private directories, the
// replacing write, removal and the two questions about directories and
// file systems.
#include "platform/win32/PrivateFiles.h"

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {

namespace {

std::string HomeOfUser() {
  if (std::optional<std::string> home = GetEnvSetting("HOME"); home && !home->empty() && (*home)[0] == '/')
    return *home;
  if (const passwd* pw = getpwuid(sys::Geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return std::string();
}

std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) sys::Close(fd);
  }
};

}  // namespace

std::string UserCacheDirectory() {
  if (std::optional<std::string> cache = GetEnvSetting("XDG_CACHE_HOME"); cache && !cache->empty() && (*cache)[0] == '/')
    return TrimSlashes(*cache);
  const std::string home = HomeOfUser();
  return home.empty() ? std::string() : TrimSlashes(home) + "/.cache";
}

BOOL GetHostFileStatus(const std::string& hostPath, HostFileStatus& status) {
  struct stat st;
  if (sys::Stat(hostPath.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  status.nModified = (int64_t)st.st_mtim.tv_sec;
  status.nSize = (uint64_t)st.st_size;
  status.bRegular = S_ISREG(st.st_mode);
  return TRUE;
}

const char* PrivateReadText(PrivateRead result) {
  switch (result) {
    case PrivateRead::kRead: return "read";
    case PrivateRead::kMissing: return "missing";
    case PrivateRead::kLink: return "a symbolic link";
    case PrivateRead::kNotRegular: return "not a regular file";
    case PrivateRead::kOtherOwner: return "owned by another user";
    case PrivateRead::kTooLarge: return "too large";
    case PrivateRead::kUnreadable: return "unreadable";
  }
  return "unreadable";
}

PrivateRead ReadPrivateFile(const std::string& hostPath, size_t nMaxBytes, std::vector<uint8_t>& out) {
  out.clear();
  Fd file;
  file.fd = sys::Open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (file.fd < 0) {
    const int err = errno;
    SetLastError(ErrorFromErrno(err));
    if (err == ENOENT || err == ENOTDIR) return PrivateRead::kMissing;
    // O_NOFOLLOW refuses a link with ELOOP.
    if (err == ELOOP) return PrivateRead::kLink;
    return PrivateRead::kUnreadable;
  }
  // Judged on what was opened, not on the name, which may change meanwhile.
  struct stat st;
  if (sys::Fstat(file.fd, &st) != 0) {
    SetLastErrorFromErrno();
    return PrivateRead::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) return PrivateRead::kNotRegular;
  if (st.st_uid != sys::Geteuid()) return PrivateRead::kOtherOwner;
  if (st.st_size < 0 || (uint64_t)st.st_size > nMaxBytes) return PrivateRead::kTooLarge;
  out.resize((size_t)st.st_size);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = sys::Read(file.fd, out.data() + done, out.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // One byte more than stat said means the file grew while it was read.
  uint8_t extra = 0;
  ssize_t more = 0;
  if (done == out.size()) {
    do {
      more = sys::Read(file.fd, &extra, 1);
    } while (more < 0 && errno == EINTR);
  }
  if (done != out.size() || more != 0) {
    out.clear();
    SetLastError(ERROR_READ_FAULT);
    return PrivateRead::kUnreadable;
  }
  return PrivateRead::kRead;
}

BOOL CreatePrivateDirectory(const std::string& hostDir) {
  const std::string dir = TrimSlashes(hostDir);
  if (dir.empty() || dir[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    struct stat st;
    if (sys::Stat(part.c_str(), &st) == 0) continue;
    if (errno != ENOENT) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    // Another program of the session may make it at the same moment.
    if (sys::Mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      SetLastErrorFromErrno();
      return FALSE;
    }
  }
  struct stat st;
  if (sys::Stat(dir.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != sys::Geteuid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL ReplacePrivateFile(const std::string& hostPath, const void* pData, size_t nBytes) {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  if (hostPath.empty() || hostPath.back() == '/' || (pData == nullptr && nBytes > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Beside the target, so that the rename stays within one file system.
  std::string tmp;
  Fd file;
  for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%012llx.tmp", (unsigned long long)(rng() & 0xffffffffffffULL));
    tmp = hostPath + suffix;
    file.fd = sys::Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0 && errno != EEXIST) break;
  }
  if (file.fd < 0) {
    // Creating in a directory that is not there: the path is missing.
    SetLastError(errno == ENOENT ? (DWORD)ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  auto fail = [&](int err) {
    sys::Close(file.fd);
    file.fd = -1;
    sys::Unlink(tmp.c_str());
    SetLastError(ErrorFromErrno(err));
    return FALSE;
  };
  // Exactly 0600, whatever the process's umask would have left.
  if (sys::Fchmod(file.fd, 0600) != 0) return fail(errno);
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  size_t done = 0;
  while (done < nBytes) {
    const ssize_t n = sys::Write(file.fd, p + done, nBytes - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is a full disk.
    if (n <= 0) return fail(n == 0 ? ENOSPC : errno);
    done += (size_t)n;
  }
  const int closed = sys::Close(file.fd);
  file.fd = -1;
  if (closed != 0) {
    const int err = errno;
    sys::Unlink(tmp.c_str());
    SetLastError(ErrorFromErrno(err));
    return FALSE;
  }
  if (sys::Rename(tmp.c_str(), hostPath.c_str()) != 0) {
    const int err = errno;
    sys::Unlink(tmp.c_str());
    SetLastError(ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveHostFile(const std::string& hostPath) {
  if (sys::Unlink(hostPath.c_str()) == 0 || errno == ENOENT) return TRUE;
  SetLastErrorFromErrno();
  return FALSE;
}

BOOL CanListHostDirectory(const std::string& hostDir) {
  return sys::Access(hostDir.c_str(), R_OK | X_OK) == 0 ? TRUE : FALSE;
}

BOOL IsOnReadOnlyFileSystem(const std::string& hostPath) {
  struct statvfs vfs;
  if (sys::Statvfs(hostPath.c_str(), &vfs) != 0) return FALSE;
  return (vfs.f_flag & ST_RDONLY) != 0 ? TRUE : FALSE;
}

}  // namespace qd::win32
