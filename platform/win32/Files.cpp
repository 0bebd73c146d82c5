// Copy, move, delete, directories, path names, the temporary directory and
// free space; see Files.h. Copies go through a temporary file beside the
// target that is renamed into place, so a failure never leaves a torn file.
#include "platform/win32/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <random>
#include <vector>

#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// Implements the Windows calls that work on path names: copying, moving, deleting, directories,
// path forms, temporary names and free space. Most calls resolve the Windows path to a
// HostPathInfo, look at the host file with stat or lstat, make the host change and map errno to a
// last error. CopyFile and a MoveFileEx across file systems share CopyHostFile, which fills a
// temporary sibling and hands it to Publish. Calls that return a path go through CopyPathResult,
// which holds the buffer size rules.
bool Resolve(LPCSTR path, HostPathInfo& info) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return ResolvePath(path, info);
}

// The name lies in the target's own directory, so the final rename stays within one file system.
// The 48 random bits print as 12 hex digits; should the name exist after all, the O_EXCL open in
// CopyHostFile fails.
std::string TempSibling(const HostPathInfo& target) {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), ".%012llx.tmp", (unsigned long long)(rng() & 0xffffffffffffULL));
  return target.strParent + "/." + target.strName + suffix;
}

// Places a finished temporary file at `target`: replacing what is there,
// or (noReplace) failing with EEXIST when something is.
int Publish(const std::string& tmp, const std::string& target, bool noReplace) {
  if (!noReplace) return sys::Rename(tmp.c_str(), target.c_str());
  if (sys::Renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These errors mean that the flag or the call is not supported. Others, EEXIST among them, are
  // real answers and go back to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing
  // name just as atomically.
  if (sys::Link(tmp.c_str(), target.c_str()) == 0) {
    sys::Unlink(tmp.c_str());
    return 0;
  }
  // Other link errors fall through to the check below, for example for a directory, which cannot
  // be hard-linked.
  if (errno == EEXIST) return -1;
  struct stat st;
  if (sys::Lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return sys::Rename(tmp.c_str(), target.c_str());
}

// Copies the file data, attributes and times of `from` to `to`. On failure
// sets the last error and leaves `to` as it was.
bool CopyHostFile(const HostPathInfo& from, const HostPathInfo& to, bool failIfExists, bool writeThrough) {
  // Only a regular file is copied: a FIFO source would block the copy for
  // ever, a device might never end.
  int in = OpenRegularFile(from.strHost, O_RDONLY, 0);
  if (in < 0) {
    if (errno == ENXIO) SetLastError(ERROR_INVALID_PARAMETER);
    else if (errno == EISDIR) SetLastError(ERROR_ACCESS_DENIED);
    else SetErrorForPath(errno, from);
    return false;
  }
  struct stat src;
  // Asks the open descriptor rather than the path, so mode and times belong to the file whose data
  // is read.
  if (sys::Fstat(in, &src) != 0) {
    SetErrorForPath(errno, from);
    sys::Close(in);
    return false;
  }
  struct stat dst;
  if (sys::Stat(to.strHost.c_str(), &dst) == 0) {
    DWORD code = 0;
    // The same device and inode mean that both names lead to one file. This is tested first, so a
    // copy onto itself gives a sharing violation whatever failIfExists says.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) code = ERROR_SHARING_VIOLATION;
    else if (failIfExists) code = ERROR_FILE_EXISTS;
    else if (S_ISDIR(dst.st_mode) || (dst.st_mode & S_IWUSR) == 0) code = ERROR_ACCESS_DENIED;
    if (code != 0) {
      sys::Close(in);
      SetLastError(code);
      return false;
    }
  }
  std::string tmp = TempSibling(to);
  // Mode 0600 keeps the unfinished copy private to the user; the source's mode is set once the
  // data is complete.
  int out = sys::Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    // Saved first, because the close may change errno.
    int err = errno;
    sys::Close(in);
    SetErrorForPath(err, to);
    return false;
  }
  int err = 0;
  // The kernel copies first, as cp does: the data never passes through this
  // process (a file system that shares extents shares them). Where it
  // cannot (another file system, no such call) or stops short, the read and
  // write loop goes on from where it stopped: both offsets moved with it.
  for (;;) {
    // Null offsets make the call use and advance the positions of both descriptors, which is what
    // lets the loop below continue from there.
    const ssize_t n = sys::CopyFileRange(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n > 0) continue;
    // Zero can mean the end of the file or a file system that copies nothing this way. Leaving the
    // loop covers both: at a true end the first read below returns 0 as well.
    if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM ||
        errno == EBADF)
      break;
    if (errno == EINTR) continue;
    err = errno;
    break;
  }
  // No buffer is needed when the kernel copy has already failed for good.
  std::vector<char> chunk(err == 0 ? 1 << 16 : 0);
  for (; err == 0;) {
    ssize_t n = sys::Read(in, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    // A short write is continued until the whole chunk is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = sys::Write(out, chunk.data() + done, (size_t)(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    // The break above leaves the inner loop alone; this one ends the copy.
    if (err != 0) break;
  }
  sys::Close(in);
  // MoveFileEx asks for this, since it deletes the source afterwards and the data must be on disk
  // by then.
  if (err == 0 && writeThrough && sys::Fsync(out) != 0) err = errno;
  if (err == 0) {
    // The order matters: the times are set after the last write, which would change them, and the
    // mode comes last because it may take away the write permission that setting attributes needs.
    CopyDosAttributes(from.strHost, tmp);
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    sys::Futimens(out, times);
    if (sys::Fchmod(out, src.st_mode & 07777) != 0) err = errno;
  }
  // A close can report a late write error, so it is checked before the copy gets its final name.
  if (sys::Close(out) != 0 && err == 0) err = errno;
  if (err == 0 && Publish(tmp, to.strHost, failIfExists) != 0) err = errno;
  if (err != 0) {
    sys::Unlink(tmp.c_str());
    if (err == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else SetErrorForPath(err, to);
    return false;
  }
  return true;
}

bool EnsurePrivateDir(const std::string& dir) {
  // Creates one level at a time: for /a/b/c it makes /a, /a/b and /a/b/c, the last with mode 0700.
  // Mkdir results are ignored since the levels may exist already; the checks below decide.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      std::string part = dir.substr(0, pos);
      sys::Mkdir(part.c_str(), pos == dir.size() ? 0700 : 0755);
    }
  }
  struct stat st;
  // Lstat does not follow a symbolic link in the last part, so such a link fails the directory
  // test. The directory must also belong to the current user.
  if (sys::Lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && sys::Chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::string HomeDirectory() {
  // HOME counts if it is absolute; otherwise the user database is asked. With neither, the result
  // is empty.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return std::string();
}

// Lexical normal form of an absolute Windows path; false when ".." climbs
// above the root.
bool NormalizeWindowsPath(std::string path, std::string& out) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  std::string root;
  size_t restStart;
  // For a network path the root is server and share together: \\srv\pub\a has the root \\srv\pub
  // and the rest starts at a. Parent steps cannot remove the share.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    size_t share = server == std::string::npos ? std::string::npos : path.find('\\', server + 1);
    root = path.substr(0, share);
    restStart = share == std::string::npos ? path.size() : share + 1;
  } else if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2);
    restStart = path.size() > 2 && path[2] == '\\' ? 3 : 2;
  } else {
    return false;
  }
  bool trailing = path.size() > restStart && path.back() == '\\';
  std::vector<std::string> comps;
  size_t pos = restStart;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    // C:\a\..\..\b becomes C:\b, and the function still returns true.
    if (comp == "..") {
      if (!comps.empty()) comps.pop_back();  // Windows stops at the root
      continue;
    }
    comps.push_back(comp);
  }
  out = root + "\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    out += comps[i];
    if (i + 1 < comps.size() || trailing) out += '\\';
  }
  return true;
}

}  // namespace

DWORD CopyPathResult(const std::string& result, LPSTR buffer, DWORD bufferSize) {
  // Too small a buffer stays untouched and the size needed, terminator included, is returned;
  // success returns the length without it. C:\TEMP has 7 characters: a size of 7 returns 8, a size
  // of 8 copies and returns 7. Callers therefore recognise success by a result below the buffer
  // size.
  if (buffer == nullptr || bufferSize <= result.size()) return (DWORD)result.size() + 1;
  std::memmove(buffer, result.data(), result.size());
  buffer[result.size()] = '\0';
  return (DWORD)result.size();
}

std::string TempHostDirectory() {
  std::string dir;
  // The sources are tried in order: the setting, the runtime directory, then the cache directory.
  // Values that are not absolute are skipped.
  if (std::optional<std::string> temp = GetEnvSetting("QDDB_TEMP"); temp && !temp->empty() && (*temp)[0] == '/') {
    dir = *temp;
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    struct stat st;
    // A runtime directory that is missing or belongs to another user is passed over in favour of
    // the cache.
    if (sys::Stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) dir = std::string(run) + "/quilldesk";
  }
  if (dir.empty()) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base = (cache != nullptr && cache[0] == '/') ? std::string(cache) : HomeDirectory() + "/.cache";
    if (base.empty() || base[0] != '/') return std::string();
    dir = base + "/quilldesk/tmp";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The chosen directory is created if needed and narrowed to mode 0700, also when it comes from
  // the setting. If that fails the result is empty; the next source is not tried.
  return EnsurePrivateDir(dir) ? dir : std::string();
}

}  // namespace qd::win32

using namespace qd::win32;

BOOL CopyFile(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  HostPathInfo from, to;
  if (!Resolve(existingFileName, from) || !Resolve(newFileName, to)) return FALSE;
  if (to.bRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return CopyHostFile(from, to, failIfExists != FALSE, false) ? TRUE : FALSE;
}

BOOL MoveFile(LPCSTR existingFileName, LPCSTR newFileName) {
  // Without the replace flag an existing target makes the move fail.
  return MoveFileEx(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
  HostPathInfo from, to;
  if (!Resolve(existingFileName, from) || !Resolve(newFileName, to)) return FALSE;
  if (from.bRoot || to.bRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat src, dst;
  // Lstat describes a symbolic link itself, so the link is moved and not the file it points to.
  if (sys::Lstat(from.strHost.c_str(), &src) != 0) {
    SetErrorForPath(errno, from);
    return FALSE;
  }
  std::string target = to.strHost;
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  bool noReplace = true;
  if (sys::Lstat(to.strHost.c_str(), &dst) == 0) {
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      // The same file: a change of letter case, or nothing at all.
      target = to.strParent + "/" + to.strWrittenName;
      if (target == from.strHost) return TRUE;
      noReplace = false;
    } else if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    } else if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) || (dst.st_mode & S_IWUSR) == 0) {
      // Replacing works between files: a directory neither replaces nor is replaced, and a
      // read-only target is kept.
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    } else {
      noReplace = false;
    }
  }
  // With MOVEFILE_REPLACE_EXISTING a target that appears meanwhile (another
  // process renaming its own copy into place) is replaced too, as Windows
  // does: only a move that must not replace takes the no-replace road.
  int rc = (noReplace && !replace) ? Publish(from.strHost, target, true)
                                   : sys::Rename(from.strHost.c_str(), target.c_str());
  if (rc == 0) return TRUE;
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (errno != EXDEV) {
    // The source was found a moment ago, so ENOENT is taken to concern the target's path.
    SetErrorForPath(errno, errno == ENOENT ? to : from);
    return FALSE;
  }
  // EXDEV means that the two names lie on different file systems. Just a single file can then be
  // moved, by copying it and deleting the source.
  if (S_ISDIR(src.st_mode) || (flags & MOVEFILE_COPY_ALLOWED) == 0) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  // The target is fully written and flushed before the source goes, so a failure here leaves the
  // source in place.
  if (!CopyHostFile(from, to, !replace, true)) return FALSE;
  if (sys::Unlink(from.strHost.c_str()) != 0) {
    // The source stays: take the copy back so the file is not doubled.
    int err = errno;
    sys::Unlink(to.strHost.c_str());
    SetErrorForPath(err, from);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFile(LPCSTR fileName) {
  HostPathInfo info;
  if (!Resolve(fileName, info)) return FALSE;
  struct stat st;
  if (sys::Lstat(info.strHost.c_str(), &st) != 0) {
    SetErrorForPath(errno, info);
    return FALSE;
  }
  // Host unlink looks at the directory's permissions and not at the file's, so the read-only rule
  // has to be applied here. For a symbolic link the link itself is removed, and its mode does not
  // count.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (sys::Unlink(info.strHost.c_str()) != 0) {
    SetErrorForPath(errno, info);
    return FALSE;
  }
  return TRUE;
}

BOOL IsSymbolicLinkPath(LPCSTR path) {
  HostPathInfo info;
  if (!Resolve(path, info)) return FALSE;
  struct stat st;
  // A path that cannot be examined gives FALSE, the same answer as for an ordinary file.
  return sys::Lstat(info.strHost.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

BOOL CreateDirectory(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  HostPathInfo info;
  if (!Resolve(pathName, info)) return FALSE;
  if (sys::Mkdir(info.strHost.c_str(), 0777) != 0) {
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    else if (errno == ENOENT || errno == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
    else SetErrorForPath(errno, info);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCSTR pathName) {
  HostPathInfo info;
  if (!Resolve(pathName, info)) return FALSE;
  if (info.bRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Rmdir removes an empty directory and nothing else; the contents must be deleted first.
  if (sys::Rmdir(info.strHost.c_str()) != 0) {
    if (errno == ENOTDIR) SetLastError(ERROR_DIRECTORY);
    else if (errno == ENOTEMPTY || errno == EEXIST) SetLastError(ERROR_DIR_NOT_EMPTY);
    else SetErrorForPath(errno, info);
    return FALSE;
  }
  return TRUE;
}

DWORD GetShortPathName(LPCSTR longPath, LPSTR shortPath, DWORD bufferSize) {
  HostPathInfo info;
  if (!Resolve(longPath, info)) return 0;
  struct stat st;
  if (sys::Stat(info.strHost.c_str(), &st) != 0) {
    SetErrorForPath(errno, info);
    return 0;
  }
  // An existing path is returned as it was given; no shorter form is made. That is why
  // GetLongPathName can use this function too.
  return CopyPathResult(longPath, shortPath, bufferSize);
}

DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD bufferSize) {
  return GetShortPathName(shortPath, longPath, bufferSize);
}

DWORD GetCurrentDirectory(DWORD bufferSize, LPSTR buffer) {
  char cwd[4096];
  std::string win;
  if (sys::Getcwd(cwd, sizeof(cwd)) == nullptr) {
    SetLastErrorFromErrno();
    return 0;
  }
  // A host directory without a Windows form cannot be reported, so the call fails.
  if (!ToWindowsPath(cwd, win)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyPathResult(win, buffer, bufferSize);
}

DWORD GetFullPathName(LPCSTR fileName, DWORD bufferSize, LPSTR buffer, LPSTR* filePart) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string path(fileName);
  bool absolute = (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) ||
                  (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
  if (!absolute) {
    char cwd[MAX_PATH * 2];
    if (GetCurrentDirectory(sizeof(cwd), cwd) >= sizeof(cwd)) return 0;
    std::string base = cwd;
    // With C:\work as the current directory, \a.txt becomes C:\a.txt, D:a.txt becomes D:\a.txt and
    // a.txt becomes C:\work\a.txt.
    if (path[0] == '\\' || path[0] == '/') path = base.substr(0, 2) + path;          // rooted on the current drive
    else if (path.size() >= 2 && path[1] == ':') path = path.substr(0, 2) + "\\" + path.substr(2);
    else path = base + (base.back() == '\\' ? "" : "\\") + path;
  }
  std::string full;
  if (!NormalizeWindowsPath(path, full) || full.size() > kMaxWindowsPath) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  DWORD rc = CopyPathResult(full, buffer, bufferSize);
  // The pointer leads into the caller's buffer, so it is set just when the path was copied there.
  // A path ending in a backslash has no file part and gives nullptr.
  if (filePart != nullptr && rc < bufferSize && buffer != nullptr) {
    size_t slash = full.find_last_of('\\');
    *filePart = (slash + 1 < full.size()) ? buffer + slash + 1 : nullptr;
  }
  return rc;
}

DWORD GetTempPath(DWORD bufferSize, LPSTR buffer) {
  std::string host = TempHostDirectory();
  std::string win;
  if (host.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (!ToWindowsPath(host, win)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // Callers append a file name directly, so the result ends in a backslash.
  if (win.back() != '\\') win += '\\';
  return CopyPathResult(win, buffer, bufferSize);
}

UINT GetTempFileName(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
  if (pathName == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string dir(pathName);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  std::string prefix = prefixString ? std::string(prefixString).substr(0, 3) : std::string();
  // The 9 covers up to four hex digits, the four characters of .TMP and the terminator.
  if (dir.size() + prefix.size() + 9 >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  HostPathInfo dirInfo;
  struct stat st;
  if (!ResolvePath(dir, dirInfo)) return 0;
  if (sys::Stat(dirInfo.strHost.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  auto nameFor = [&](UINT number) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%X", number & 0xffffu);
    return dir + prefix + hex + ".TMP";
  };
  // A number given by the caller just forms the name: no file is created and none is looked for.
  if (unique != 0) {
    std::string name = nameFor(unique);
    std::memcpy(tempFileName, name.c_str(), name.size() + 1);
    return unique & 0xffffu;
  }
  static thread_local std::mt19937 rng(std::random_device{}());
  // Numbers run from 1 to 65535, because a return value of 0 means failure.
  UINT start = (UINT)(rng() % 0xffffu) + 1;
  for (UINT i = 0; i < 0xffffu; ++i) {
    // Walks through the whole range once from a random start: after 65535 comes 1.
    UINT number = (start + i - 1) % 0xffffu + 1;
    std::string name = nameFor(number);
    HostPathInfo info;
    if (!ResolvePath(name, info)) return 0;
    // O_EXCL makes the test and the creation one step, so two processes cannot get the same name.
    // The empty file stays behind to reserve it.
    int fd = sys::Open(info.strHost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      sys::Close(fd);
      std::memcpy(tempFileName, name.c_str(), name.size() + 1);
      return number;
    }
    // A taken name leads to the next number; other errors would recur for each name, so they end
    // the search.
    if (errno != EEXIST) {
      SetErrorForPath(errno, info);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
  HostPathInfo info;
  if (!ResolvePath(directoryName ? directoryName : "C:\\", info)) return FALSE;
  struct stat st;
  if (sys::Stat(info.strHost.c_str(), &st) != 0) {
    // The call names a directory, so a missing one is a missing path.
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else SetErrorForPath(errno, info);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  struct statvfs vfs;
  if (sys::Statvfs(info.strHost.c_str(), &vfs) != 0) {
    SetErrorForPath(errno, info);
    return FALSE;
  }
  // Block counts are in units of f_frsize; f_bsize stands in when that is zero. 1000 blocks of
  // 4096 bytes give 4096000.
  ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
  // them, so the two free counts can differ.
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = (ULONGLONG)vfs.f_bavail * unit;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = (ULONGLONG)vfs.f_blocks * unit;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = (ULONGLONG)vfs.f_bfree * unit;
  return TRUE;
}
