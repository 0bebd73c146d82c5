// Directory search; see FindFile.h. FindFirstFile takes the listing once and
// matches it against the pattern; each entry is stat'ed when it is handed
// out, so a file deleted in between is passed over rather than reported with
// stale data.
#include "platform/win32/FindFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/CaseFold.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

class QdFindObject : public QdKernelObject {
 public:
  std::string m_strDir;                     // host directory searched
  std::vector<std::string> m_names;         // matching names, in the order handed out
  size_t m_nNext = 0;                       // index of the next name; one search, one thread
};

// Matches folded UTF-8 text; '?' stands for one character (code point).
bool MatchFolded(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
  auto charLength = [](std::string_view text, size_t i) {
    unsigned char c = (unsigned char)text[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return std::min(n, text.size() - i);
  };
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && p[pi] == '?') {
      ++pi;
      si += charLength(s, si);
    } else if (pi < p.size() && p[pi] == s[si]) {
      ++pi;
      ++si;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      starS += charLength(s, starS);
      si = starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool IsListable(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("<>:\"|?*\\", c) != nullptr) return false;
  }
  return true;
}

// The host directory opened for reading its names; nullptr with
// ERROR_PATH_NOT_FOUND (no such directory) or the path error.
DIR* OpenListing(const std::string& hostDir) {
  DIR* dir = sys::Opendir(hostDir.c_str());
  if (dir == nullptr) {
    const DWORD code = ErrorFromErrno(errno);
    SetLastError(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
  }
  return dir;
}

// The order the search hands names out in: by folded name, then as stored.
bool InFoldedOrder(const std::string& a, const std::string& b) {
  const int c = qd::CompareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

// Hands out the next entry that still exists.
bool NextEntry(QdFindObject* find, WIN32_FIND_DATA* data) {
  while (find->m_nNext < find->m_names.size()) {
    const std::string& name = find->m_names[find->m_nNext++];
    std::string host = name == "." ? find->m_strDir
                       : name == ".." ? find->m_strDir + "/.."
                       : (find->m_strDir == "/" ? "/" + name : find->m_strDir + "/" + name);
    if (FillFindData(host, name, *data)) return true;
    // A vanished entry is skipped; any other failure too, since the caller
    // could not open it either.
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return false;
}

}  // namespace

bool MatchesWildcard(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return false;
  std::string p = FoldCase(pattern);
  // "*.*" is every name on Windows, also one without a dot.
  if (p == "*.*") p.erase(1);  // keeps the "*"
  std::string n = FoldCase(name);
  // A trailing dot (as in "*.") stands for "no extension": it matches the
  // end of a name that has no dot.
  if (p.size() > 1 && p.back() == '.' && p.find_first_not_of('.') != std::string::npos) {
    std::string stem = p;
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    if (n.find('.') == std::string::npos && MatchFolded(stem, n)) return true;
  }
  return MatchFolded(p, n);
}

bool FillFindData(const std::string& hostPath, const std::string& name, WIN32_FIND_DATA& data) {
  std::memset(&data, 0, sizeof(data));
  struct statx stx;
  struct stat st;
  // The entry itself first, so that a link is seen as one; only a link
  // costs a second call, for what it leads to.
  bool link = false;
  bool haveStatx =
      sys::Statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0;
  if (haveStatx && S_ISLNK(stx.stx_mode)) {
    link = true;
    if (sys::Statx(AT_FDCWD, hostPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
  }
  if (!haveStatx) {
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return false;
    if (sys::Lstat(hostPath.c_str(), &st) != 0) return false;
    link = S_ISLNK(st.st_mode);
    if (link && sys::Stat(hostPath.c_str(), &st) != 0) return false;
  }
  DWORD attributes = HostFileAttributesOfMode(haveStatx ? stx.stx_mode : st.st_mode, hostPath, name);
  if (link) attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
  data.dwFileAttributes = attributes;
  uint64_t size;
  if (haveStatx) {
    size = stx.stx_size;
    const struct statx_timestamp& birth = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
    data.ftCreationTime = FileTimeOf(TicksFromUnix(birth.tv_sec, birth.tv_nsec));
    data.ftLastAccessTime = FileTimeOf(TicksFromUnix(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec));
    data.ftLastWriteTime = FileTimeOf(TicksFromUnix(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec));
  } else {
    size = (uint64_t)st.st_size;
    data.ftCreationTime = FileTimeOf(TicksFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
    data.ftLastAccessTime = FileTimeOf(TicksFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec));
    data.ftLastWriteTime = FileTimeOf(TicksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) size = 0;
  data.nFileSizeHigh = (DWORD)(size >> 32);
  data.nFileSizeLow = (DWORD)(size & 0xffffffffu);
  std::strncpy(data.cFileName, name.c_str(), sizeof(data.cFileName) - 1);
  return true;
}

bool ListDirectoryNames(const std::string& winDir, std::vector<DirectoryName>& names) {
  names.clear();
  HostPathInfo dirInfo;
  if (!ResolvePath(winDir, dirInfo)) return false;
  DIR* dir = OpenListing(dirInfo.strHost);
  if (dir == nullptr) return false;
  while (dirent* entry = sys::Readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !IsListable(name)) continue;
    bool bPlain = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      bPlain = sys::Lstat((dirInfo.strHost + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    names.push_back({std::string(name), bPlain});
  }
  sys::Closedir(dir);
  return true;
}

}  // namespace qd::win32

using namespace qd::win32;

HANDLE FindFirstFile(LPCSTR fileName, LPWIN32_FIND_DATA findData) {
  if (fileName == nullptr || findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path(fileName);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    // No directory, or a trailing backslash: nothing to match, as on Windows.
    SetLastError(slash == std::string::npos ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string pattern = path.substr(slash + 1);
  std::string dirPart = path.substr(0, slash + 1);
  if (pattern.find_first_of("*?") == std::string::npos) {
    // A plain name: the one entry, found ignoring case, under its own name.
    HostPathInfo info;
    if (!ResolvePath(path, info)) return INVALID_HANDLE_VALUE;
    if (info.bRoot) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (!FillFindData(info.strHost, info.strName, *findData)) {
      SetErrorForPath(errno, info);
      return INVALID_HANDLE_VALUE;
    }
    auto* find = new QdFindObject();
    find->m_strDir = info.strParent;
    return find->AsHandle();
  }
  HostPathInfo dirInfo;
  if (!ResolvePath(dirPart, dirInfo)) return INVALID_HANDLE_VALUE;
  DIR* dir = OpenListing(dirInfo.strHost);
  if (dir == nullptr) return INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = sys::Readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !IsListable(name)) continue;
    if (MatchesWildcard(pattern.c_str(), entry->d_name)) names.emplace_back(name);
  }
  sys::Closedir(dir);
  std::sort(names.begin(), names.end(), InFoldedOrder);
  auto* find = new QdFindObject();
  find->m_strDir = dirInfo.strHost;
  if (!dirInfo.bRoot) {
    std::vector<std::string> dots;
    if (MatchesWildcard(pattern.c_str(), ".")) dots.push_back(".");
    if (MatchesWildcard(pattern.c_str(), "..")) dots.push_back("..");
    names.insert(names.begin(), dots.begin(), dots.end());
  }
  find->m_names = std::move(names);
  if (!NextEntry(find, findData)) {
    find->Release();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return find->AsHandle();
}

bool qd::win32::ListUnlistedNames(const char* winDir, std::vector<std::string>& names) {
  HostPathInfo dirInfo;
  if (winDir == nullptr || !ResolvePath(winDir, dirInfo)) return false;
  DIR* dir = OpenListing(dirInfo.strHost);
  if (dir == nullptr) return false;
  const size_t first = names.size();
  while (dirent* entry = sys::Readdir(dir)) {
    if (!IsListable(entry->d_name)) names.emplace_back(entry->d_name);
  }
  sys::Closedir(dir);
  std::sort(names.begin() + (std::ptrdiff_t)first, names.end(), InFoldedOrder);
  return true;
}

qd::win32::CHostDirectoryList::~CHostDirectoryList() {
  if (m_dir != nullptr) sys::Closedir(static_cast<DIR*>(m_dir));
}

bool qd::win32::CHostDirectoryList::Open(const char* winDir) {
  HostPathInfo dirInfo;
  if (winDir == nullptr || !ResolvePath(winDir, dirInfo)) return false;
  DIR* dir = OpenListing(dirInfo.strHost);
  if (dir == nullptr) return false;
  // The listing's own descriptor serves the look-ups relative to it; it is
  // kept open with the listing.
  m_dir = dir;
  m_fd = dirfd(dir);
  const int fd = m_fd;
  m_strHost = dirInfo.strHost;
  while (dirent* entry = sys::Readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !IsListable(name)) continue;
    Kind kind;
    switch (entry->d_type) {
      case DT_REG: kind = kFile; break;
      case DT_DIR: kind = kDirectory; break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // What the link leads to decides, as for FindFirstFile; a dangling
        // link is not listed.
        struct stat st;
        if (sys::Fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool link = S_ISLNK(st.st_mode);
        if (link && sys::Fstatat(fd, entry->d_name, &st, 0) != 0) continue;
        kind = S_ISDIR(st.st_mode) ? (link ? kDirectoryLink : kDirectory) : S_ISREG(st.st_mode) ? kFile : kDevice;
        break;
      }
      default: kind = kDevice; break;
    }
    m_entries.push_back(Entry{std::string(name), kind});
  }
  std::sort(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return InFoldedOrder(a.strName, b.strName); });
  return true;
}

DWORD qd::win32::CHostDirectoryList::DosAttributes(const Entry& entry) const {
  DWORD attributes = entry.strName[0] == '.' ? FILE_ATTRIBUTE_HIDDEN : 0;
  return attributes | ReadDosAttributes(m_strHost == "/" ? "/" + entry.strName : m_strHost + "/" + entry.strName);
}

bool qd::win32::CHostDirectoryList::OpenForRead(const Entry& entry, uint64_t& size, DWORD& attributes) const {
  if (m_fd < 0 || entry.kind != kFile) return false;
  // Non-blocking, so that a file turned into a FIFO since the listing is
  // refused rather than waited on.
  const int fd = sys::Openat(m_fd, entry.strName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = sys::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    size = (uint64_t)st.st_size;
    attributes = (entry.strName[0] == '.' ? FILE_ATTRIBUTE_HIDDEN : 0) | ReadDosAttributesOf(fd);
  }
  sys::Close(fd);
  return regular;
}

BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATA findData) {
  QdFindObject* find = QdKernelObject::Cast<QdFindObject>(findFile);
  if (find == nullptr || findData == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return NextEntry(find, findData) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE findFile) {
  QdFindObject* find = QdKernelObject::Cast<QdFindObject>(findFile);
  if (find == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  find->Release();
  return TRUE;
}
