// The drive map and the resolution of Windows paths to host paths, with the
// detail that the file calls of platform/win32 need (the directory that holds
// the last component, the name as written and as found). PathMap.h gives the
// plain two-way conversion; both are implemented in PathMap.cpp.
//
// The map: `C:` is the product tree under $XDG_DATA_HOME/quilldesk/drive_c
// (XDG_DATA_HOME defaulting to ~/.local/share), created on first use; `Z:` is
// `/`. The setting QDDB_DRIVES ("C=/some/dir;D=/mnt/x") overrides letters one
// by one ("X=" removes a letter). It is read at every resolution, so a test
// can repoint a drive between two calls.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace qd::win32 {

// Longest Windows path, in bytes, that any call of this layer accepts: the
// system's path buffers hold 520 bytes.
inline constexpr size_t kMaxWindowsPath = 520;

struct HostPathInfo {
  std::string strHost;         // host path of the whole path
  std::string strParent;       // host directory holding the last component; empty for a root
  std::string strWrittenName;  // last component as written (trailing dots and blanks dropped)
  std::string strName;         // last component as found on disk (the written one when absent)
  bool bRoot = false;          // the path names a drive root or a share root
};

// Resolves an absolute Windows path. Each component is used as written when
// it exists, else the directory is searched for a name equal ignoring case
// (qd::FoldCase); a missing component and everything after it stay as
// written. False, with SetLastError, for: an empty or relative path
// (ERROR_PATH_NOT_FOUND), a path longer than kMaxWindowsPath or a component
// longer than 255 bytes (ERROR_FILENAME_EXCED_RANGE), a name Windows forbids
// (characters <>:"|?* and controls, device names such as CON or LPT1:
// ERROR_INVALID_NAME), an unmapped drive or a ".." above the root
// (ERROR_PATH_NOT_FOUND), a server other than this machine
// (ERROR_BAD_NETPATH) or an unknown share (ERROR_BAD_NET_NAME).
bool ResolvePath(std::string_view winPath, HostPathInfo& info);

// After a host call on `info.strHost` failed with ENOENT: ERROR_FILE_NOT_FOUND
// when the directory holding the last component exists, else
// ERROR_PATH_NOT_FOUND, as Windows tells the two apart. Sets and returns it.
DWORD SetMissingError(const HostPathInfo& info);
// SetLastError for a failed host call's errno, telling a missing file from a
// missing directory as SetMissingError does. Returns the code set.
DWORD SetErrorForPath(int err, const HostPathInfo& info);

// The drive map in force: (upper-case letter, host directory), by letter.
std::vector<std::pair<char, std::string>> GetDriveMap();

// The name of this machine as the host reports it (empty when unknown).
std::string LocalHostName();

// True when `server` (without the leading backslashes) names this machine:
// "localhost", "127.0.0.1", or the host name, full or up to its first dot,
// ignoring case.
bool IsLocalServer(std::string_view server);

// True when `name` is usable as one component of a Windows path.
bool IsValidComponent(std::string_view name);

}  // namespace qd::win32
