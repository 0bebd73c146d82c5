// File attributes. Read-only is the owner's write permission. Hidden, system
// and archive live in the extended attribute user.DOSATTRIB, written in
// Samba's hex-string form ("0x22") and read in that form or in Samba's
// binary (NDR) form, so a Samba share shows them to Windows clients; a name
// that begins with '.' also reads hidden. Where the file system keeps no
// extended attributes those bits read clear and setting them is no error.
// A FIFO, socket or device node (links followed) reads
// FILE_ATTRIBUTE_DEVICE, as Windows marks its devices: it is no file, and
// nothing that reads files may open it.
// A symbolic link reads FILE_ATTRIBUTE_REPARSE_POINT besides the attributes
// of what it leads to, as Windows marks a link, so that a caller that must
// not write through a link (a restore applying attributes) can tell it.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

#define FILE_ATTRIBUTE_READONLY            0x00000001u
#define FILE_ATTRIBUTE_HIDDEN              0x00000002u
#define FILE_ATTRIBUTE_SYSTEM              0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY           0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE             0x00000020u
#define FILE_ATTRIBUTE_DEVICE              0x00000040u
#define FILE_ATTRIBUTE_NORMAL              0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY           0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT       0x00000400u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u
#define INVALID_FILE_ATTRIBUTES            ((DWORD)-1)

// The attributes of a file or directory; INVALID_FILE_ATTRIBUTES (with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND) when it does not exist.
DWORD GetFileAttributes(LPCSTR fileName);
// Sets read-only, hidden, system and archive; other bits are ignored, as
// are read-only on a directory (Windows does not let it stop writes there).
// FALSE with GetLastError when the file is missing or its mode cannot change.
BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes);

namespace qd::win32 {

// The attributes of a host path whose Windows name is `name` (the last
// component; "" for a root, which never reads hidden). INVALID_FILE_ATTRIBUTES
// with errno set when the path cannot be stat'ed. A link is followed and
// marked FILE_ATTRIBUTE_REPARSE_POINT.
DWORD HostFileAttributes(const std::string& hostPath, const std::string& name);
// The same for a path whose mode the caller has already read (a directory
// walk that stat'ed the entry anyway), so the walk costs one stat a file;
// `mode` is that of what a link leads to, and the caller adds the link bit.
DWORD HostFileAttributesOfMode(unsigned mode, const std::string& hostPath, const std::string& name);

// The hidden, system and archive bits stored in user.DOSATTRIB: 0 when there
// is none, the file system keeps none, or the value is not understood.
DWORD ReadDosAttributes(const std::string& hostPath);
// The same of an open descriptor (no path to resolve again).
DWORD ReadDosAttributesOf(int fd);
// Parses a user.DOSATTRIB value in either Samba form; false when it is not
// understood.
bool ParseDosAttrib(const void* data, size_t size, DWORD& attributes);
// Stores the hidden, system and archive bits of `attributes` (removes the
// attribute when none is set). True also where extended attributes are not
// supported; false with errno for a real failure (permission).
bool WriteDosAttributes(const std::string& hostPath, DWORD attributes);
// Copies user.DOSATTRIB from one host file to another as it is (nothing
// when the source has none). Failures are ignored: the copy keeps its data.
void CopyDosAttributes(const std::string& fromHost, const std::string& toHost);

}  // namespace qd::win32
