// Utility library, part 6: listing a tree into a string list. One walk
// serves both lists: it visits directories parents first, entries of a
// directory in case-insensitive name order (the disk's own order differs
// between file systems, and callers number files by it), and never enters
// a symbolic link, which could lead out of the tree or round in a circle.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommonInternal.h"
#include "platform/win32/FileAttributes.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  bool isDir;
  bool hiddenOrSystem;
};

struct WalkOptions {
  bool recursive;
  bool skipHidden;
  bool folders;        // list folders (else files)
  bool supportedOnly;  // files: only catalogued formats
};

// The entries of one directory the walk needs: with `folders` only the
// sub-directories. The type comes from the listing itself, and the
// attributes are read only when hidden entries are to be left out, so a
// walk for folders does not look at each of the thousands of files beside
// them.
std::vector<Entry> ListDirectory(const std::string& host, const WalkOptions& opt) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own tests answer from the type the listing gave, where
    // a status would ask the file system once more for every entry.
    std::error_code ec2;
    if (it->is_symlink(ec2) || ec2) continue;
    const bool isDir = it->is_directory(ec2);
    if (ec2) continue;
    if (!isDir && (opt.folders || !it->is_regular_file(ec2) || ec2)) continue;  // devices, sockets
    std::string name = it->path().filename().string();
    bool hidden = false;
    if (opt.skipHidden) {
      DWORD attrs = qd::win32::HostFileAttributes(it->path().string(), name);
      hidden = attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    }
    entries.push_back({name, isDir, hidden});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    int c = qd::CompareFolded(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return entries;
}

void Walk(const std::string& host, const std::string& win, const WalkOptions& opt, CStringList& list) {
  std::vector<Entry> entries = ListDirectory(host, opt);
  for (const Entry& e : entries) {
    if (opt.skipHidden && e.hiddenOrSystem) continue;
    std::string childWin = win + "\\" + e.name;
    if (e.isDir) {
      if (opt.folders) list.AddTail(childWin.c_str());
      if (opt.recursive) Walk(host + "/" + e.name, childWin, opt, list);
    } else if (!opt.folders) {
      if (childWin.size() >= QD_MAX_PATH) continue;  // no caller could use it
      if (opt.supportedOnly && IsSupportFormat(e.name.c_str()) == 0) continue;
      list.AddTail(childWin.c_str());
    }
  }
}

// The root as a Windows path without trailing backslash, and its host path.
bool Root(LPCTSTR lpszRoot, std::string& win, std::string& host) {
  win = qd::common::NormalizeWinPath(lpszRoot);
  if (!qd::common::HostPath(win.c_str(), host)) return false;
  std::error_code ec;
  if (!fs::is_directory(host, ec)) return false;
  if (win.size() == 3 && win[1] == ':') win.pop_back();  // "C:\" + "\x" would double it
  return true;
}

}  // namespace

BOOL _MakeAllSubFolderToList(LPCTSTR lpszRoot, CStringList& list, BOOL bRecursive, BOOL bSkipHidden,
                             BOOL bIncludeRoot) {
  std::string win, host;
  if (!Root(lpszRoot, win, host)) return FALSE;
  if (bIncludeRoot) list.AddTail(qd::common::NormalizeWinPath(lpszRoot).c_str());
  Walk(host, win, {bRecursive != FALSE, bSkipHidden != FALSE, true, false}, list);
  return TRUE;
}

BOOL _MakeAllFileToList(LPCTSTR lpszRoot, CStringList& list, BOOL bRecursive, BOOL bSkipHidden,
                        BOOL bSupportedOnly) {
  std::string win, host;
  if (!Root(lpszRoot, win, host)) return FALSE;
  Walk(host, win, {bRecursive != FALSE, bSkipHidden != FALSE, false, bSupportedOnly != FALSE}, list);
  return TRUE;
}
