// Directory search: FindFirstFile, FindNextFile, FindClose over patterns
// "dir\*.*", "dir\*", "dir\name" and any pattern of '?' and '*' in the last
// component, matched ignoring letter case ("*.*" matches every name, as on
// Windows). For a pattern in a directory other than a root, "." and ".."
// come first when the pattern matches them, as Windows lists them. The other
// entries come sorted by their case-folded names (as NTFS lists them), so
// the order is the same on every run. Names that no Windows path can hold
// (a backslash, a control character, <>:"|?*) are not listed. The type of
// each entry comes from stat (links followed), so the search opens nothing:
// a FIFO, socket or device node is listed with FILE_ATTRIBUTE_DEVICE, a
// dangling link not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileTime.h"

typedef struct _WIN32_FIND_DATA {
  DWORD dwFileAttributes;     // of the entry a link leads to; FILE_ATTRIBUTE_DEVICE
                              // for a FIFO, socket or device node
  FILETIME ftCreationTime;    // statx birth time, else the change time
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];         // the name as stored on disk
  CHAR cAlternateFileName[14];      // always empty: there are no short names
} WIN32_FIND_DATA, *PWIN32_FIND_DATA, *LPWIN32_FIND_DATA;
typedef WIN32_FIND_DATA WIN32_FIND_DATAA;
typedef LPWIN32_FIND_DATA LPWIN32_FIND_DATAA;

// The first match, and a search handle for the rest; INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND (no match), ERROR_PATH_NOT_FOUND (no such
// directory) or the path error otherwise.
HANDLE FindFirstFile(LPCSTR fileName, LPWIN32_FIND_DATA findData);
// The next match; FALSE with ERROR_NO_MORE_FILES at the end. An entry that
// vanished since the listing is passed over.
BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATA findData);
BOOL FindClose(HANDLE findFile);

namespace qd::win32 {

// True when `name` matches the Windows wildcard `pattern` ignoring case.
bool MatchesWildcard(const char* pattern, const char* name);

// One entry of a directory, as the directory itself records it.
struct DirectoryName {
  std::string strName;  // as stored on disk
  bool bPlainFile;      // a regular file, not a symbolic link
};

// The entries of the directory at the Windows path `winDir`, in the
// system's order, without "." and ".." and without the names the search
// does not list. Unlike the search, no entry is stat'ed: the kind comes
// from the directory (an entry of a kind it does not record is lstat'ed),
// so a caller that asks about many names of a large directory pays for
// one read of it. False, with the last error set, when the directory
// cannot be read.
bool ListDirectoryNames(const std::string& winDir, std::vector<DirectoryName>& names);

// Fills find data for a host path (attributes, times, size; cFileName from
// `name`). False with errno when it cannot be stat'ed.
bool FillFindData(const std::string& hostPath, const std::string& name, WIN32_FIND_DATA& data);

// The names in the directory `winDir` that FindFirstFile leaves out because
// no Windows path can hold them (a backslash, a control character,
// <>:"|?*), sorted as the search sorts, so that a caller walking a tree can
// tell the user of each file it passes over. False with the path error when
// the directory cannot be read.
bool ListUnlistedNames(const char* winDir, std::vector<std::string>& names);

// A directory read once for a walk that needs little of each entry (the
// backup's size scan). The directory is resolved and opened once; its
// entries are the names FindFirstFile("dir\\*") lists, in its order, each
// with the kind the listing itself tells (only a link, or a file system
// that tells no kind, costs a stat, relative to the open directory). What
// else an entry holds is read on demand, also relative to it, so no path is
// converted or resolved again per entry.
class CHostDirectoryList {
 public:
  enum Kind {
    kFile,           // a regular file, or a link to one
    kDirectory,      // a directory (never a link)
    kDirectoryLink,  // a link to a directory
    kDevice,         // a FIFO, socket or device node, or a link to one
  };
  struct Entry {
    std::string strName;  // as stored on disk
    Kind kind;
  };

  CHostDirectoryList() = default;
  CHostDirectoryList(const CHostDirectoryList&) = delete;
  CHostDirectoryList& operator=(const CHostDirectoryList&) = delete;
  ~CHostDirectoryList();

  // False with ERROR_PATH_NOT_FOUND or the path error when `winDir` cannot
  // be read.
  bool Open(const char* winDir);
  const std::vector<Entry>& Entries() const { return m_entries; }
  // FILE_ATTRIBUTE_HIDDEN (a dot-name, or stored) and the stored system and
  // archive bits of an entry, as FindFirstFile reports them.
  DWORD DosAttributes(const Entry& entry) const;
  // Opens a kFile entry for reading as a regular file, as CreateFile with
  // GENERIC_READ and OPEN_EXISTING would: true with its size and its
  // attributes (as DosAttributes gives them); false when it cannot be
  // opened so (no read permission, gone, no longer a regular file).
  bool OpenForRead(const Entry& entry, uint64_t& size, DWORD& attributes) const;

 private:
  void* m_dir = nullptr;   // the open listing (a DIR)
  int m_fd = -1;           // its descriptor
  std::string m_strHost;   // its host path
  std::vector<Entry> m_entries;
};

}  // namespace qd::win32
