// Windows paths to host paths and back: the drive map, the share table
// lookup of UNC paths, the checks of names Windows forbids, and the lookup
// of each component ignoring letter case. See PathMap.h and DriveMap.h.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <pwd.h>

#include "platform/base/CaseFold.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/FoldedNames.h"
#include "platform/win32/LastError.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return std::string();
}

// The default host directory of C:, the product's own tree.
std::string DefaultDriveC() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base = (data != nullptr && data[0] == '/') ? std::string(data) : HomeDirectory() + "/.local/share";
  return base + "/quilldesk/drive_c";
}

// Drops repeated and trailing slashes; "/" stays "/".
std::string TrimHostDir(std::string dir) {
  std::string out;
  for (char c : dir) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

struct Drive {
  char cLetter;
  std::string strRoot;
  bool bDefault;  // the product tree of C:, created on first use
};

std::vector<Drive> CurrentDrives() {
  std::vector<Drive> drives;
  drives.push_back({'C', DefaultDriveC(), true});
  drives.push_back({'Z', "/", false});
  std::optional<std::string> spec = GetEnvSetting("QDDB_DRIVES");
  if (!spec) return drives;
  size_t pos = 0;
  while (pos <= spec->size()) {
    size_t end = spec->find(';', pos);
    if (end == std::string::npos) end = spec->size();
    std::string entry = spec->substr(pos, end - pos);
    pos = end + 1;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string letter = entry.substr(0, eq);
    std::string dir = entry.substr(eq + 1);
    while (!letter.empty() && (letter.back() == ' ' || letter.back() == ':')) letter.pop_back();
    while (!letter.empty() && letter.front() == ' ') letter.erase(0, 1);
    while (!dir.empty() && dir.front() == ' ') dir.erase(0, 1);
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (letter.size() != 1 || !std::isalpha((unsigned char)letter[0])) continue;
    char upper = (char)std::toupper((unsigned char)letter[0]);
    std::erase_if(drives, [upper](const Drive& d) { return d.cLetter == upper; });
    if (dir.empty()) continue;       // "X=" removes the letter
    if (dir[0] != '/') continue;     // a relative directory would depend on the working directory
    drives.push_back({upper, TrimHostDir(dir), false});
  }
  std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.cLetter < b.cLetter; });
  return drives;
}

// Creates every missing directory of an absolute host path.
void MakeHostDirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      std::string part = dir.substr(0, pos);
      sys::Mkdir(part.c_str(), 0777);
    }
  }
}

bool IsReservedDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string folded = FoldCase(base);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
  for (const char* device : kDevices) {
    if (folded == device) return true;
  }
  if (folded.size() == 4 && (folded.compare(0, 3, "com") == 0 || folded.compare(0, 3, "lpt") == 0) &&
      folded[3] >= '1' && folded[3] <= '9')
    return true;
  return false;
}

// Splits the part after a root into components, applying "." and ".."
// and the Windows rule that drops trailing dots and blanks of a name.
// False with SetLastError on a bad component.
bool SplitComponents(std::string_view rest, std::vector<std::string>& comps) {
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('\\', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string comp(rest.substr(pos, end - pos));
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (comps.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
      }
      comps.pop_back();
      continue;
    }
    while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    if (comp.size() > 255) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    if (!IsValidComponent(comp)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    comps.push_back(std::move(comp));
  }
  return true;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

}  // namespace

bool IsValidComponent(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("<>:\"|?*\\/", c) != nullptr) return false;
  }
  return !IsReservedDeviceName(name);
}

std::vector<std::pair<char, std::string>> GetDriveMap() {
  std::vector<std::pair<char, std::string>> map;
  for (const Drive& d : CurrentDrives()) map.emplace_back(d.cLetter, d.strRoot);
  return map;
}

std::string LocalHostName() {
  char name[256] = {0};
  if (sys::Gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return name;
}

bool IsLocalServer(std::string_view server) {
  if (server.empty()) return false;
  if (EqualFolded(server, "localhost") || server == "127.0.0.1") return true;
  std::string host = LocalHostName();
  if (host.empty()) return false;
  if (EqualFolded(server, host)) return true;
  std::string shortName = host.substr(0, host.find('.'));
  return EqualFolded(server, shortName);
}

bool ResolvePath(std::string_view winPath, HostPathInfo& info) {
  info = HostPathInfo();
  if (winPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (winPath.find('\0') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (winPath.size() > kMaxWindowsPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::string path(winPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }

  std::string root;
  bool rootIsDefaultC = false;
  std::vector<std::string> comps;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // \\server\share\rest: only this machine's shares are reachable.
    size_t serverEnd = path.find('\\', 2);
    std::string server = path.substr(2, serverEnd == std::string::npos ? std::string::npos : serverEnd - 2);
    if (server == "?" || server == ".") {
      SetLastError(ERROR_INVALID_NAME);  // device and raw namespaces are not paths of this system
      return false;
    }
    if (!IsLocalServer(server)) {
      SetLastError(ERROR_BAD_NETPATH);
      return false;
    }
    if (serverEnd == std::string::npos) {
      SetLastError(ERROR_BAD_NET_NAME);
      return false;
    }
    size_t shareEnd = path.find('\\', serverEnd + 1);
    std::string share = path.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos
                                                                                 : shareEnd - serverEnd - 1);
    std::string shareDir;
    if (share.empty() || !LookupShare(share, shareDir)) {
      SetLastError(ERROR_BAD_NET_NAME);
      return false;
    }
    // A share's directory is a drive path; a share naming another UNC path
    // would let the table loop, so it is refused.
    HostPathInfo shareInfo;
    if (shareDir.size() < 2 || shareDir[1] != ':' || !ResolvePath(shareDir, shareInfo)) {
      SetLastError(ERROR_BAD_NET_NAME);
      return false;
    }
    root = shareInfo.strHost;
    if (shareEnd != std::string::npos && !SplitComponents(std::string_view(path).substr(shareEnd + 1), comps))
      return false;
  } else if (path.size() >= 2 && std::isalpha((unsigned char)path[0]) && path[1] == ':' &&
             (path.size() == 2 || path[2] == '\\')) {
    char letter = (char)std::toupper((unsigned char)path[0]);
    bool found = false;
    for (const Drive& d : CurrentDrives()) {
      if (d.cLetter == letter) {
        root = d.strRoot;
        rootIsDefaultC = d.bDefault;
        found = true;
      }
    }
    if (!found) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (path.size() > 2 && !SplitComponents(std::string_view(path).substr(3), comps)) return false;
  } else {
    SetLastError(ERROR_PATH_NOT_FOUND);  // relative, drive-relative or rooted without a drive
    return false;
  }

  if (rootIsDefaultC) MakeHostDirs(root);

  std::string cur = root;
  bool exists = true;  // every component so far exists on disk
  size_t first = 0;
  int firstError = -1;  // the lstat result of component `first`, when known
  // Most paths exist as written, or all but their last component does (a
  // file about to be made): one lstat of the whole path, and of its
  // directory when the path is missing, stands for one of each component
  // then, as every prefix of a path that resolves exists as written too.
  if (!comps.empty()) {
    std::string dirWritten = root;
    for (size_t i = 0; i + 1 < comps.size(); ++i) dirWritten = JoinHost(dirWritten, comps[i]);
    struct stat st;
    const int fullError = sys::Lstat(JoinHost(dirWritten, comps.back()).c_str(), &st) == 0 ? 0 : errno;
    if (fullError == 0 || comps.size() == 1 || sys::Lstat(dirWritten.c_str(), &st) == 0) {
      cur = dirWritten;
      first = comps.size() - 1;
      firstError = fullError;
    }
  }
  for (size_t i = first; i < comps.size(); ++i) {
    const std::string& comp = comps[i];
    std::string name = comp;
    if (exists) {
      struct stat st;
      int error = firstError;
      if (i != first || error < 0) error = sys::Lstat(JoinHost(cur, comp).c_str(), &st) == 0 ? 0 : errno;
      if (error != 0) {
        std::string found;
        if (error == ENOENT && FindFoldedName(cur, comp, found)) {
          name = found;
        } else {
          exists = false;
        }
      }
    }
    if (i + 1 == comps.size()) {
      info.strParent = cur;
      info.strWrittenName = comp;
      info.strName = name;
    }
    cur = JoinHost(cur, name);
  }
  info.strHost = cur;
  info.bRoot = comps.empty();
  return true;
}

DWORD SetMissingError(const HostPathInfo& info) {
  struct stat st;
  DWORD code = ERROR_PATH_NOT_FOUND;
  if (info.bRoot) {
    code = ERROR_PATH_NOT_FOUND;
  } else if (sys::Stat(info.strParent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    code = ERROR_FILE_NOT_FOUND;
  }
  SetLastError(code);
  return code;
}

DWORD SetErrorForPath(int err, const HostPathInfo& info) {
  if (err == ENOENT) return SetMissingError(info);
  DWORD code = ErrorFromErrno(err);
  SetLastError(code);
  return code;
}

bool ToHostPath(const std::string& winPath, std::string& hostPath) {
  HostPathInfo info;
  if (!ResolvePath(winPath, info)) {
    hostPath.clear();
    return false;
  }
  hostPath = info.strHost;
  return true;
}

bool ToWindowsPath(const std::string& hostPath, std::string& winPath) {
  winPath.clear();
  if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\0') != std::string::npos) return false;
  // Lexical normal form: no empty, "." or ".." components.
  std::vector<std::string> comps;
  size_t pos = 1;
  while (pos <= hostPath.size()) {
    size_t end = hostPath.find('/', pos);
    if (end == std::string::npos) end = hostPath.size();
    std::string comp = hostPath.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if (comp.find('\\') != std::string::npos) return false;  // cannot be written as a Windows path
    comps.push_back(comp);
  }
  std::string normal;
  for (const std::string& c : comps) {
    normal.push_back('/');
    normal.append(c);
  }
  if (normal.empty()) normal.push_back('/');

  const Drive* best = nullptr;
  size_t bestLength = 0;
  std::vector<Drive> drives = CurrentDrives();
  for (const Drive& d : drives) {
    bool match = d.strRoot == "/" || normal == d.strRoot ||
                 (normal.size() > d.strRoot.size() && normal.compare(0, d.strRoot.size(), d.strRoot) == 0 &&
                  normal[d.strRoot.size()] == '/');
    size_t length = d.strRoot == "/" ? 0 : d.strRoot.size();
    if (match && (best == nullptr || length > bestLength)) {
      best = &d;
      bestLength = length;
    }
  }
  if (best == nullptr) return false;
  std::string rest = normal.substr(bestLength);
  winPath = std::string(1, best->cLetter) + ":";
  for (char c : rest) winPath += (c == '/') ? '\\' : c;
  if (winPath.size() == 2) winPath += '\\';
  if (winPath.size() > kMaxWindowsPath) {
    winPath.clear();
    return false;
  }
  return true;
}

}  // namespace qd::win32
