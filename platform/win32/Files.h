// Files and directories by Windows path: copy, move, delete, create and
// remove directories, short and full path names, the temporary directory,
// free disk space. Includes the attribute, directory-search, file-time and
// file-handle calls, so that one include gives the whole file API.
//
// Every call resolves its paths through the drive map (DriveMap.h): names
// match ignoring case, a path outside every mapped drive or with a name
// Windows forbids fails cleanly with the Windows error code, and nothing is
// ever written outside the mapped tree. Failures return FALSE (or 0) and
// set GetLastError. Any thread may call.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/LastError.h"

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED     0x00000002u
#define MOVEFILE_WRITE_THROUGH    0x00000008u

// Copies a file with its attributes and last-write time. With failIfExists
// an existing target fails (ERROR_FILE_EXISTS); otherwise it is replaced,
// unless it is read-only or a directory (ERROR_ACCESS_DENIED). The copy is
// written to a temporary file beside the target and renamed into place, so a
// failed copy (a full disk) leaves the old target whole and no partial file.
BOOL CopyFile(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
// Renames a file or directory; fails with ERROR_ALREADY_EXISTS when the
// target exists (a target that is the same file under another letter case
// is a rename of the case). A file moves across file systems by copy and
// delete; a directory cannot (ERROR_NOT_SAME_DEVICE).
BOOL MoveFile(LPCSTR existingFileName, LPCSTR newFileName);
// MoveFile with MOVEFILE_REPLACE_EXISTING (a file target is replaced),
// MOVEFILE_COPY_ALLOWED (needed to move across file systems) and
// MOVEFILE_WRITE_THROUGH (the data is on disk before the call returns).
BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// Deletes a file; a directory or a read-only file fails (ERROR_ACCESS_DENIED)
// as on Windows.
BOOL DeleteFile(LPCSTR fileName);
// TRUE when the path's last component is a symbolic link (whatever it leads
// to, or nothing); FALSE for anything else and for no entry. Callers that
// must not follow a link out of a directory of theirs (side files handed in
// from outside) ask this before they copy or write.
BOOL IsSymbolicLinkPath(LPCSTR path);
// ERROR_ALREADY_EXISTS when a name equal ignoring case exists.
BOOL CreateDirectory(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// ERROR_DIR_NOT_EMPTY for a directory with entries, ERROR_DIRECTORY for a file.
BOOL RemoveDirectory(LPCSTR pathName);

// There are no 8.3 names: the path as given when the file exists, 0 with the
// path error when it does not. The path fits when bufferSize is larger than
// its length: then the result is its length; otherwise the result is the
// size needed, terminating NUL included, and the buffer is left alone.
DWORD GetShortPathName(LPCSTR longPath, LPSTR shortPath, DWORD bufferSize);
DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD bufferSize);
// The absolute form of a path ("." and ".." applied, '\\' separators); a
// relative path is taken from the working directory. Buffer rules as
// GetShortPathName; *filePart (when asked) points at the last component in
// the buffer, NULL when the path ends in a backslash.
DWORD GetFullPathName(LPCSTR fileName, DWORD bufferSize, LPSTR buffer, LPSTR* filePart);

// The per-user private temporary directory, as a Windows path with a
// trailing backslash: QDDB_TEMP when set, else $XDG_RUNTIME_DIR/quilldesk,
// else $XDG_CACHE_HOME/quilldesk/tmp (~/.cache by default); created with
// mode 0700 and refused when another user owns it. Never the shared /tmp:
// the product's fixed scratch names would be open to other users there.
// Buffer rules as GetShortPathName; 0 when it cannot be made.
DWORD GetTempPath(DWORD bufferSize, LPSTR buffer);
// Creates "<path>\<first 3 of prefix><hex>.TMP" (unique 0: the first free
// number, the file created empty; otherwise that number, nothing created)
// into a buffer of MAX_PATH bytes. Returns the number, 0 on failure.
UINT GetTempFileName(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName);

// Free and total bytes of the volume holding a directory (statvfs): free to
// the caller, total, and free in all. Any out pointer may be NULL.
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
inline BOOL GetDiskFreeSpaceEx(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                               PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
  return GetDiskFreeSpaceExA(directoryName, freeBytesAvailableToCaller, totalNumberOfBytes,
                             totalNumberOfFreeBytes);
}

// The working directory as a Windows path (no trailing backslash but for a
// root). Buffer rules as GetShortPathName.
DWORD GetCurrentDirectory(DWORD bufferSize, LPSTR buffer);

namespace qd::win32 {

// The host directory behind GetTempPath, created if needed; empty when it
// cannot be made private.
std::string TempHostDirectory();

// Copies a result string into a caller's buffer with the rule of
// GetShortPathName: its length when it fits, else the size needed.
DWORD CopyPathResult(const std::string& result, LPSTR buffer, DWORD bufferSize);

}  // namespace qd::win32
