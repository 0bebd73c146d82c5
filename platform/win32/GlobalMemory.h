// Global memory blocks: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalSize,
// GlobalReAlloc, GlobalFree, GlobalFlags. Packed bitmaps travel between
// modules in them. A fixed block's handle is its address; a moveable
// block's handle is an opaque token that GlobalLock turns into the address.
// Every handle is checked against the live blocks, so a freed or foreign
// handle fails cleanly (ERROR_INVALID_HANDLE). Any thread may call.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

typedef size_t SIZE_T;  // (a repeated identical typedef elsewhere is harmless)

#define GMEM_FIXED    0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY   0x0080u
#define GMEM_DDESHARE 0x2000u
#define GMEM_SHARE    GMEM_DDESHARE
#define GHND          (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR          (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE 0x8000u

// NULL with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address (the lock count rises for a moveable block).
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while a moveable block stays locked; FALSE with NO_ERROR when the
// count reaches 0, with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL mem);
// The size asked for; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL mem);
// A new size (GMEM_ZEROINIT clears what grows); a moveable block keeps its
// handle, a fixed one may move. NULL on failure, the old block intact.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// NULL on success; the handle back on failure.
HGLOBAL GlobalFree(HGLOBAL mem);
// The lock count in the low byte; GMEM_INVALID_HANDLE for a bad handle.
UINT GlobalFlags(HGLOBAL mem);
// The handle of a block's address (the inverse of GlobalLock).
HGLOBAL GlobalHandle(LPCVOID address);
