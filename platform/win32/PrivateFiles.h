// Files of this user's own caches outside the drive map, by host path: the
// desktop's shared thumbnail cache is the one user. Other programs of the
// user's session read and write the same files, so every read trusts
// nothing it finds (a link, a FIFO, another user's file, a huge file), and
// every write goes to a new private file that is renamed into place, so a
// reader sees the old file or the whole new one.
//
// Host paths here are exact: no component is matched ignoring case, as a
// cache's file names are exact by construction. Every call goes through
// the host-call table (Syscalls.h), so a test can make it fail. Failing
// calls set the Windows code of the host error (LastError.h). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace qd::win32 {

// The user's cache directory: $XDG_CACHE_HOME when it is an absolute path,
// else $HOME/.cache (the password database's home without $HOME). Read at
// each call through the settings (EnvSettings.h), so a test's override
// counts. Empty when neither gives an absolute path.
std::string UserCacheDirectory();

// What stat says of a file, links followed (what its readers see).
struct HostFileStatus {
  int64_t nModified = 0;  // last modification, whole seconds since 1970 (UTC)
  uint64_t nSize = 0;     // bytes
  bool bRegular = false;  // a regular file (not a directory, FIFO, device)
};
// FALSE with SetLastError when the file cannot be reached.
BOOL GetHostFileStatus(const std::string& hostPath, HostFileStatus& status);

// The outcome of ReadPrivateFile, one value per reason a file is refused.
enum class PrivateRead {
  kRead,        // `out` holds the whole file
  kMissing,     // no such file (or a directory of the path is missing)
  kLink,        // the last component is a symbolic link: never followed
  kNotRegular,  // a directory, FIFO, socket or device: never read
  kOtherOwner,  // owned by another user than this process's
  kTooLarge,    // more than the bytes allowed
  kUnreadable,  // refused by the system, or it changed while being read
};
// A short English text of the outcome for logs ("a symbolic link").
const char* PrivateReadText(PrivateRead result);

// Reads a whole regular file of this user of at most nMaxBytes. The file
// is opened without following a link in its last component and without
// blocking (a FIFO is refused, not waited on), and judged on the opened
// file itself. `out` is empty unless the result is kRead. Sets the last
// error for kMissing and kUnreadable.
PrivateRead ReadPrivateFile(const std::string& hostPath, size_t nMaxBytes, std::vector<uint8_t>& out);

// Makes hostDir with its missing parents, each new one with mode 0700.
// TRUE when hostDir is then a directory of this user (reached through
// links or not). FALSE with SetLastError otherwise (ERROR_ACCESS_DENIED
// for a directory of another user or a file in the way).
BOOL CreatePrivateDirectory(const std::string& hostDir);

// Replaces (or creates) hostPath with nBytes at pData: a new file beside it
// (mode 0600, created exclusively, so no link or other file of that name is
// ever written through), then renamed over hostPath. FALSE with
// SetLastError, and no new file left, when any step fails.
BOOL ReplacePrivateFile(const std::string& hostPath, const void* pData, size_t nBytes);

// Removes a file (never a directory). TRUE when it is gone, also when it
// was not there; FALSE with SetLastError otherwise.
BOOL RemoveHostFile(const std::string& hostPath);

// TRUE when this user may list the directory (read and search permission).
BOOL CanListHostDirectory(const std::string& hostDir);

// TRUE when the file system that holds hostPath is mounted read-only.
// FALSE when it is writable or hostPath cannot be reached.
BOOL IsOnReadOnlyFileSystem(const std::string& hostPath);

}  // namespace qd::win32
