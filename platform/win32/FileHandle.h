// File handles: CreateFile, ReadFile, WriteFile, SetFilePointer, GetFileSize,
// FlushFileBuffers, SetEndOfFile, GetFileTime/SetFileTime and CloseHandle.
// A handle is a QdKernelObject that owns one host descriptor. Share modes
// are accepted and not enforced: the host has no mandatory locks, and the
// system only opens files with sharing that allows the other opener.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/KernelObject.h"

#define GENERIC_READ    0x80000000u
#define GENERIC_WRITE   0x40000000u
#define FILE_SHARE_READ   0x00000001u
#define FILE_SHARE_WRITE  0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW        1u
#define CREATE_ALWAYS     2u
#define OPEN_EXISTING     3u
#define OPEN_ALWAYS       4u
#define TRUNCATE_EXISTING 5u
#define FILE_FLAG_WRITE_THROUGH    0x80000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_SEQUENTIAL_SCAN  0x08000000u
#define FILE_BEGIN   0u
#define FILE_CURRENT 1u
#define FILE_END     2u
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE        ((DWORD)0xFFFFFFFF)

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;  // never used: no overlapped I/O

// Opens or creates a file (dispositions CREATE_NEW .. TRUNCATE_EXISTING).
// CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS. A
// directory opens only with FILE_FLAG_BACKUP_SEMANTICS. A new file takes
// FILE_ATTRIBUTE_READONLY/HIDDEN/SYSTEM/ARCHIVE from `flagsAndAttributes`.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// The new position's low part (and high part through distanceToMoveHigh);
// INVALID_SET_FILE_POINTER with a last error on failure.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LPLONG distanceToMoveHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
BOOL FlushFileBuffers(HANDLE file);
// Locks a byte range of an open file for this handle alone, at once or not
// at all: another handle (in this process or another) asking for an
// overlapping range fails with ERROR_LOCK_VIOLATION until the range is
// unlocked or the handle closed. The handle must be open for writing.
// Open-file-description locks, so they are
// advisory: reads and writes through other handles are not stopped.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL SetEndOfFile(HANDLE file);
// Creation time reads as in WIN32_FIND_DATA; setting it is accepted and has
// no effect (the host keeps no settable birth time).
BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);
