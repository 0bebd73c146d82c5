// Utility library, part 2: the disk. Existence and kind tests, the product
// directories and settings files, the catalogue directory of a folder with
// the share-change set, server paths, the program directory, and directory
// trees (create, copy, delete). Windows paths come in; each is turned into
// a host path through the drive map once, at the start of the operation.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommonInternal.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

namespace fs = std::filesystem;

namespace qd::common {

bool HostPath(LPCTSTR lpszPath, std::string& host) {
  host.clear();
  if (!lpszPath || !*lpszPath) return false;
  std::string win(lpszPath);
  if (win.size() >= QD_MAX_PATH) return false;
  if (win.size() == 2 && win[1] == ':') win += '\\';  // "C:" is the drive's root
  return qd::win32::ToHostPath(win, host);
}

std::string NormalizeWinPath(LPCTSTR lpszPath) {
  std::string path = lpszPath ? lpszPath : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  // Keep "\\server" and "C:\" as they are; drop every other trailing backslash.
  while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  return path;
}

bool SettingPath(const char* name, std::string& winPath) {
  winPath.clear();
  std::optional<std::string> value = qd::win32::GetEnvSetting(name);
  if (!value || value->empty()) return false;
  if ((*value)[0] == '/') {
    if (!qd::win32::ToWindowsPath(*value, winPath)) return false;
  } else {
    winPath = *value;
  }
  winPath = NormalizeWinPath(winPath.c_str());
  return true;
}

}  // namespace qd::common

using qd::common::HostPath;
using qd::common::NormalizeWinPath;

namespace {

bool IsDirHost(const std::string& host) {
  std::error_code ec;
  return fs::is_directory(host, ec);
}

// Copies the text into a caller's buffer of nSize bytes; empties it and
// fails when it does not fit.
BOOL FillBuffer(LPTSTR lpszOut, int nSize, const std::string& text) {
  if (!lpszOut || nSize <= 0) return FALSE;
  if ((int)text.size() >= nSize) {
    lpszOut[0] = '\0';
    return FALSE;
  }
  text.copy(lpszOut, text.size());
  lpszOut[text.size()] = '\0';
  return TRUE;
}

std::mutex g_shareLock;
std::map<std::string, int>& ShareChanges() {  // folded folder path -> depth; guarded by g_shareLock
  static std::map<std::string, int> changes;
  return changes;
}

struct DirKind {
  int nKind;
  const char* setting;
  bool belowData;    // default below the data directory
  const char* name;  // below C:\Quilldesk, or below the data directory
};

constexpr DirKind kDirKinds[] = {
    {0, "QDDB_DATA_DIR", false, "Data"},
    {1, "QDDB_ANNO_DIR", true, "Annotation"},
    {3, "QDDB_OCR_DIR", true, "Ocr"},
    {5, "QDDB_BURN_DIR", false, "Burn"},
    {8, "QDDB_CATEGORY_DIR", false, "Category"},
    {10, "QDDB_READONLY_DIR", true, "ReadOnlyWork"},
};

constexpr const char* kProductRoot = "C:\\Quilldesk";

// The directory of a kind, not created. False for an unknown kind or an
// unusable setting.
bool KindPath(int nKind, std::string& winPath) {
  for (const DirKind& k : kDirKinds) {
    if (k.nKind != nKind) continue;
    std::optional<std::string> setting = qd::win32::GetEnvSetting(k.setting);
    if (setting && !setting->empty())  // an empty setting is no setting
      return qd::common::SettingPath(k.setting, winPath);
    if (k.belowData) {
      if (!KindPath(0, winPath)) return false;
      winPath += "\\";
      winPath += k.name;
    } else {
      winPath = std::string(kProductRoot) + "\\" + k.name;
    }
    return true;
  }
  return false;
}

}  // namespace

// ---- existence -------------------------------------------------------------

BOOL _IsFileExist(LPCTSTR lpszPath, int nFlag) {
  std::string host;
  if (!HostPath(lpszPath, host)) return FALSE;
  std::error_code ec;
  fs::file_status st = fs::status(host, ec);
  if (ec || !fs::exists(st)) return FALSE;
  return (nFlag != 0 || !fs::is_directory(st)) ? TRUE : FALSE;
}

BOOL _IsPathExist(LPCTSTR lpszPath, int nFlag) {
  if (!_IsDirectory(lpszPath)) return FALSE;
  return nFlag == 1 ? _IsPathWriteable(lpszPath) : TRUE;
}

BOOL _IsDirectory(LPCTSTR lpszPath) {
  if (_IsFtpFolderEx(lpszPath)) return FALSE;
  std::string host;
  return HostPath(lpszPath, host) && IsDirHost(host) ? TRUE : FALSE;
}

BOOL _IsPathWriteable(LPCTSTR lpszPath) {
  std::string host;
  if (!HostPath(lpszPath, host) || !IsDirHost(host)) return FALSE;
  // Permission bits do not tell a read-only mount or a full quota; only a
  // real creation does.
  static std::atomic<unsigned> counter{0};
  std::string probe = host + "/.qdprobe-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int fd = qd::win32::OpenRegularFile(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return FALSE;
  close(fd);
  unlink(probe.c_str());
  return TRUE;
}

BOOL _IsCategoryFolder(LPCTSTR lpszPath) {
  std::string root;
  if (!lpszPath || !KindPath(8, root)) return FALSE;
  std::string path = NormalizeWinPath(lpszPath);
  if (path.size() <= root.size() + 1 || path[root.size()] != '\\') return FALSE;
  if (!qd::EqualFolded(path.substr(0, root.size()), root)) return FALSE;
  return _IsDirectory(path.c_str());
}

LONGLONG _GetFileSize(LPCTSTR lpszPath) {
  std::string host;
  if (!HostPath(lpszPath, host)) return -1;
  std::error_code ec;
  if (!fs::is_regular_file(host, ec)) return -1;
  uintmax_t size = fs::file_size(host, ec);
  return ec ? -1 : (LONGLONG)size;
}

// ---- product directories and settings files ---------------------------------

namespace {

constexpr int kReadOnlyWorkKind = 10;

// The per-user directory for the working copies when the usual one cannot
// be written: $XDG_CACHE_HOME/quilldesk/ReadOnlyWork, $HOME/.cache when that
// is not set. Created; false when it cannot be had or written.
bool UserReadOnlyWorkPath(std::string& winPath) {
  winPath.clear();
  std::string host;
  std::optional<std::string> cache = qd::win32::GetEnvSetting("XDG_CACHE_HOME");
  if (cache && !cache->empty() && (*cache)[0] == '/') {
    host = *cache;
  } else {
    std::optional<std::string> home = qd::win32::GetEnvSetting("HOME");
    if (!home || home->empty() || (*home)[0] != '/') return false;
    host = *home + "/.cache";
  }
  host += "/quilldesk/ReadOnlyWork";
  std::string win;
  if (!qd::win32::ToWindowsPath(host, win)) return false;
  win = NormalizeWinPath(win.c_str());
  if (!MakeFullDirPath(win.c_str()) || !_IsPathWriteable(win.c_str())) return false;
  winPath = win;
  return true;
}

}  // namespace

BOOL GetQDFilePath(int nKind, LPTSTR lpszPath) {
  if (!lpszPath) return FALSE;
  lpszPath[0] = '\0';
  std::string path;
  if (!KindPath(nKind, path)) return FALSE;
  const bool bMade = MakeFullDirPath(path.c_str()) != FALSE;
  if (nKind == kReadOnlyWorkKind && (!bMade || !_IsPathWriteable(path.c_str()))) {
    // A working copy is only ever needed because some catalogue cannot be
    // written; a working directory that cannot be written either (inside a
    // read-only data directory) would leave nothing usable at all.
    std::string fallback;
    std::string line;
    if (!UserReadOnlyWorkPath(fallback)) {
      line = "The working directory " + path + " cannot be written, and no per-user one can be had : GetQDFilePath()";
      WriteLog("", nullptr, line.c_str(), 0);
      return FALSE;
    }
    line = "The working directory " + path + " cannot be written; working copies go to " + fallback +
           " : GetQDFilePath()";
    WriteLog("", nullptr, line.c_str(), 0);
    return FillBuffer(lpszPath, QD_MAX_PATH, fallback);
  }
  if (!bMade) return FALSE;
  return FillBuffer(lpszPath, QD_MAX_PATH, path);
}

BOOL GetQDFilePath(int nKind, CString& strPath) {
  char buffer[QD_MAX_PATH];
  BOOL ok = GetQDFilePath(nKind, buffer);
  strPath = ok ? buffer : "";
  return ok;
}

BOOL GetQDINIFileNameEx(int nKind, LPTSTR lpszFile, int nSize) {
  if (!lpszFile || nSize <= 0) return FALSE;
  lpszFile[0] = '\0';
  const char* name = nullptr;
  switch (nKind) {
    case 0:
    case 3:
    case 0x12: name = "qdset.ini"; break;
    case 0x11: name = "QDMail.ini"; break;
    default: return FALSE;
  }
  char dir[QD_MAX_PATH];
  if (!GetQDFilePath(0, dir)) return FALSE;
  return FillBuffer(lpszFile, nSize, std::string(dir) + "\\" + name);
}

BOOL GetQDINIFileName(int nKind, LPTSTR lpszFile) { return GetQDINIFileNameEx(nKind, lpszFile, QD_MAX_PATH); }

// ---- catalogue directory of a folder ------------------------------------------

namespace {

// Length of the root of a normalised Windows path: 2 for "C:" (also of
// "C:\\..."), the length of "\\\\server\\share" for a UNC path, 0 for
// anything else (a relative path has no folders above it to look at).
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path.size() : share;
  }
  return 0;
}

}  // namespace

CString _GetDBPathEx(LPCTSTR lpszFolder, BOOL bExcludeOwn) {
  CString data;
  if (!GetQDFilePath(0, data)) return CString();
  std::string folder = NormalizeWinPath(lpszFolder);
  if (folder.empty()) return data;
  // The folder, then each folder above it up to (not including) its root:
  // the nearest holding its own catalogue serves it, so a shared folder's
  // catalogue serves every folder beneath it.
  std::vector<std::string> chain;
  const size_t root = RootLength(folder);
  if (root == 0) {
    chain.push_back(folder);
  } else {
    for (std::string at = folder; at.size() > root;) {
      chain.push_back(at);
      size_t cut = at.rfind('\\');
      if (cut == std::string::npos || cut < root) break;
      at.resize(cut);
    }
  }
  // A folder being shared or unshared hides its own catalogue from itself
  // and from every folder beneath it (a nested shared folder still has its
  // own).
  std::vector<bool> hidden(chain.size(), false);
  if (bExcludeOwn) hidden[0] = true;
  {
    std::lock_guard<std::mutex> lock(g_shareLock);
    if (!ShareChanges().empty())
      for (size_t i = 0; i < chain.size(); ++i)
        if (ShareChanges().count(qd::FoldCase(chain[i])) != 0) hidden[i] = true;
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    if (hidden[i]) continue;
    std::string own = chain[i] + "\\QD70.mdb";
    if (_IsFileExist(own.c_str(), 0)) return CString(chain[i]);
  }
  return data;
}

CString _GetDBPath(LPCTSTR lpszFolder) { return _GetDBPathEx(lpszFolder, FALSE); }

void _BeginFolderShareChange(LPCTSTR lpszFolder) {
  std::string folder = NormalizeWinPath(lpszFolder);
  if (folder.empty()) return;
  std::lock_guard<std::mutex> lock(g_shareLock);
  ++ShareChanges()[qd::FoldCase(folder)];
}

void _EndFolderShareChange(LPCTSTR lpszFolder) {
  std::string folder = NormalizeWinPath(lpszFolder);
  std::lock_guard<std::mutex> lock(g_shareLock);
  auto it = ShareChanges().find(qd::FoldCase(folder));
  if (it != ShareChanges().end() && --it->second <= 0) ShareChanges().erase(it);
}

// ---- server paths, program directory, system version ---------------------------

BOOL ServerPathToLocalPath(LPCTSTR lpszServerPath, CString& strLocal) {
  strLocal.Empty();
  if (!lpszServerPath || !*lpszServerPath || std::string(lpszServerPath).size() >= QD_MAX_PATH) return FALSE;
  std::string path = NormalizeWinPath(lpszServerPath);
  bool unc = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
  if (!unc) {
    // A drive path is local already; anything else is no usable path.
    if (path.size() < 2 || path[1] != ':') return FALSE;
    strLocal = path;
    return TRUE;
  }
  size_t serverEnd = path.find('\\', 2);
  if (serverEnd == std::string::npos) return FALSE;  // "\\server" names no share
  std::string server = path.substr(2, serverEnd - 2);
  size_t shareEnd = path.find('\\', serverEnd + 1);
  std::string share = path.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos
                                                                              : shareEnd - serverEnd - 1);
  std::string rest = shareEnd == std::string::npos ? std::string() : path.substr(shareEnd);
  if (share.empty()) return FALSE;
  // Only this machine's shares have a local path: the share table answers
  // for "localhost" and for this computer's name, nothing else.
  if (!qd::EqualFolded(server, "localhost") && !qd::EqualFolded(server, "127.0.0.1")) {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof(name);
    if (!GetComputerName(name, &size) || !qd::EqualFolded(server, std::string(name, size))) return FALSE;
  }
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  if (NetShareEnum(nullptr, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume) != NERR_Success) {
    if (buffer) NetApiBufferFree(buffer);
    return FALSE;
  }
  std::string local;
  const SHARE_INFO_2* info = reinterpret_cast<const SHARE_INFO_2*>(buffer);
  for (DWORD i = 0; i < read; ++i) {
    if (!info[i].shi2_netname || !info[i].shi2_path || !qd::EqualFolded(info[i].shi2_netname, share)) continue;
    local = NormalizeWinPath(info[i].shi2_path);
    break;
  }
  NetApiBufferFree(buffer);
  if (local.empty()) return FALSE;
  if (!rest.empty() && local.back() == '\\') local.pop_back();  // a shared drive root "C:\"
  local += rest;
  if (local.size() >= QD_MAX_PATH) return FALSE;
  strLocal = local;
  return TRUE;
}

BOOL GetCurrentPath(LPTSTR lpszPath) {
  if (!lpszPath) return FALSE;
  lpszPath[0] = '\0';
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return FALSE;
  exe[n] = '\0';
  std::string host(exe);
  host = host.substr(0, host.rfind('/'));
  if (host.empty()) host = "/";
  std::string win;
  if (!qd::win32::ToWindowsPath(host, win)) return FALSE;
  win = NormalizeWinPath(win.c_str());
  if (win.empty() || win.back() != '\\') win += '\\';
  return FillBuffer(lpszPath, QD_MAX_PATH, win);
}

CString GetCurrentPath() {
  char buffer[QD_MAX_PATH];
  return GetCurrentPath(buffer) ? CString(buffer) : CString();
}

int GetWindowsVersion() { return 10; }

// ---- directory trees ----------------------------------------------------------

BOOL MakeFullDirPath(LPCTSTR lpszPath) {
  std::string host;
  if (!HostPath(lpszPath, host)) return FALSE;
  std::error_code ec;
  fs::create_directories(host, ec);
  return IsDirHost(host) ? TRUE : FALSE;
}

namespace {

// Deletes what `dir` holds without following links. Read-only directories
// are made writable first, as deleting a read-only tree does on Windows.
bool DeleteContents(const fs::path& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!(st.st_mode & S_IWUSR)) chmod(dir.c_str(), st.st_mode | S_IWUSR | S_IXUSR);
  bool ok = true;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& child = it->path();
    std::error_code ec2;
    fs::file_status cs = fs::symlink_status(child, ec2);
    if (fs::is_directory(cs)) {
      if (!DeleteContents(child) || rmdir(child.c_str()) != 0) ok = false;
    } else if (unlink(child.c_str()) != 0) {
      ok = false;
    }
  }
  return ok && !ec;
}

bool CopyTree(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (!fs::is_directory(dst, ec)) return false;
  bool ok = true;
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    fs::file_status cs = fs::symlink_status(it->path(), ec2);
    // A link is never followed: it could lead out of the tree, or in a
    // circle back into it.
    if (fs::is_symlink(cs)) continue;
    fs::path target = dst / it->path().filename();
    if (fs::is_directory(cs)) {
      if (!CopyTree(it->path(), target)) ok = false;
    } else if (fs::is_regular_file(cs)) {
      if (!fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec2)) ok = false;
    }
  }
  return ok && !ec;
}

}  // namespace

BOOL CopyWholeDir(LPCTSTR lpszSource, LPCTSTR lpszDest) {
  std::string src, dst;
  if (!HostPath(lpszSource, src) || !HostPath(lpszDest, dst) || !IsDirHost(src)) return FALSE;
  std::error_code ec;
  fs::path srcCanon = fs::weakly_canonical(src, ec);
  fs::path dstCanon = fs::weakly_canonical(dst, ec);
  // A destination inside the source would be copied into itself forever.
  std::string s = srcCanon.string() + "/", d = dstCanon.string() + "/";
  if (d.compare(0, s.size(), s) == 0) return FALSE;
  return CopyTree(src, dst) ? TRUE : FALSE;
}

BOOL DelWholeDir(LPCTSTR lpszPath, int nFlag) {
  std::string host;
  if (!HostPath(lpszPath, host)) return FALSE;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return FALSE;
  if (S_ISLNK(st.st_mode)) {
    // The tree is the link itself; what it points at is not ours to delete.
    return (nFlag == 0 && unlink(host.c_str()) == 0) ? TRUE : FALSE;
  }
  if (!S_ISDIR(st.st_mode)) return FALSE;
  bool ok = DeleteContents(host);
  if (nFlag == 0) ok = ok && rmdir(host.c_str()) == 0;
  return ok ? TRUE : FALSE;
}

// ---- the library's own directory -------------------------------------------------

namespace qd::common {

std::string LibraryDirectory() {
  Dl_info info;
  if (dladdr((void*)&LibraryDirectory, &info) && info.dli_fname) {
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash);
  }
  return std::string();
}

}  // namespace qd::common
