// Volumes and the shell's special folders: GetDriveType, GetVolumeInformation,
// SHGetSpecialFolderPath (the documents folder) and FormatMessage (the
// system's text of an error code), as the backup and restore dialogs ask them.
#pragma once

#include "platform/base/WinTypes.h"

#define DRIVE_UNKNOWN     0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE   2u
#define DRIVE_FIXED       3u
#define DRIVE_REMOTE      4u
#define DRIVE_CDROM       5u
#define DRIVE_RAMDISK     6u

#define FILE_READ_ONLY_VOLUME 0x00080000u

#define CSIDL_PERSONAL 0x0005

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM    0x00001000u

// The kind of the volume that holds the path's root ("C:\", "\\server\share\")
// or the path itself: DRIVE_CDROM when the directory lies on an iso9660 or
// udf file system, DRIVE_REMOTE for a network file system, DRIVE_RAMDISK for
// tmpfs, DRIVE_FIXED otherwise; DRIVE_NO_ROOT_DIR when the path does not
// resolve to an existing directory. NULL is C:\.
UINT GetDriveType(LPCSTR rootPathName);

// Succeeds when the volume holding the directory can be read (statvfs
// succeeds). The name is the last component of the mount point, the serial
// the file system id's low 32 bits, the file-system name that of the mount
// table ("ext4", "iso9660", ...); FILE_READ_ONLY_VOLUME is set for a volume
// mounted read-only. Every out argument may be NULL. FALSE with
// GetLastError: ERROR_PATH_NOT_FOUND, ERROR_NOT_READY for a volume that
// cannot be read, ERROR_INSUFFICIENT_BUFFER for a buffer too small.
BOOL GetVolumeInformation(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                          LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                          LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize);

// CSIDL_PERSONAL only: the user's documents folder in Windows form, from
// XDG's user-dirs file (XDG_DOCUMENTS_DIR), else ~/Documents. bCreate makes
// it when missing. FALSE (buffer empty) when it cannot be had, is no
// directory, or no drive maps it. `path` holds MAX_PATH bytes.
BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPSTR path, int csidl, BOOL bCreate);

// FORMAT_MESSAGE_FROM_SYSTEM: the system's text of `messageId`, ending with
// CR LF as Windows' texts do, cut to the buffer at a UTF-8 character
// boundary. Returns the length written, 0 for another source or no buffer.
DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                    DWORD size, void* arguments);
