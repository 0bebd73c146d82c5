// The local share table and the calls over it: NetShareEnum (levels 0, 1
// and 2), NetApiBufferFree, GetComputerName. The table is a profile file,
// QDDB_SHARES when set, else $XDG_CONFIG_HOME/quilldesk/shares.ini
// (~/.config by default): section "Shares", each key a share name and its
// value the Windows path of the shared directory, for example
//   [Shares]
//   Scans=C:\Scans
// The file is read at every call. \\localhost\Scans and \\<this host>\Scans
// resolve through it (DriveMap.h). Strings are byte strings (UTF-8), like
// every string of this system, not the wide strings of the Windows call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

typedef DWORD NET_API_STATUS;
typedef char* LMSTR;
typedef const char* LMCSTR;

#define NERR_Success          0u
#define MAX_PREFERRED_LENGTH  ((DWORD)-1)
#define STYPE_DISKTREE        0u
#define SHI_USES_UNLIMITED    ((DWORD)-1)
#define MAX_COMPUTERNAME_LENGTH 15

typedef struct _SHARE_INFO_0 {
  LMSTR shi0_netname;
} SHARE_INFO_0, *PSHARE_INFO_0, *LPSHARE_INFO_0;

typedef struct _SHARE_INFO_1 {
  LMSTR shi1_netname;
  DWORD shi1_type;
  LMSTR shi1_remark;
} SHARE_INFO_1, *PSHARE_INFO_1, *LPSHARE_INFO_1;

typedef struct _SHARE_INFO_2 {
  LMSTR shi2_netname;
  DWORD shi2_type;          // STYPE_DISKTREE
  LMSTR shi2_remark;        // empty
  DWORD shi2_permissions;   // 0
  DWORD shi2_max_uses;      // SHI_USES_UNLIMITED
  DWORD shi2_current_uses;  // 0
  LMSTR shi2_path;          // Windows path of the shared directory
  LMSTR shi2_passwd;        // NULL
} SHARE_INFO_2, *PSHARE_INFO_2, *LPSHARE_INFO_2;

// Lists the shares of this machine (serverName NULL, empty, or naming this
// machine with or without leading backslashes; another server gives
// ERROR_BAD_NETPATH). *bufPtr receives one block, freed with
// NetApiBufferFree, holding the entries from *resumeHandle on. With a
// prefMaxLen smaller than all entries need, the entries that fit (at least
// one) come back with ERROR_MORE_DATA and *resumeHandle names the next.
NET_API_STATUS NetShareEnum(LMSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen, LPDWORD entriesRead,
                            LPDWORD totalEntries, LPDWORD resumeHandle);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);

// The NetBIOS-style name of this machine: the host name up to its first
// dot, upper-cased, at most 15 bytes. *size: in, the buffer's size; out, the
// length written (without NUL), or on ERROR_BUFFER_OVERFLOW the size needed.
BOOL GetComputerName(LPSTR buffer, LPDWORD size);

namespace qd::win32 {

// The host path of the share table file in force.
std::string SharesFilePath();
// The Windows path of a share, looked up ignoring case; false when absent.
bool LookupShare(std::string_view name, std::string& winPath);
// Every share of the table in force, in the file's order: name, Windows path.
std::vector<std::pair<std::string, std::string>> ListShares();
// Adds or replaces (by name, ignoring case) a share; an empty winPath
// removes it. The table's directory is made when missing. False with
// GetLastError (a name a UNC path cannot carry: ERROR_INVALID_PARAMETER).
bool WriteShare(std::string_view name, const std::string& winPath);

}  // namespace qd::win32
