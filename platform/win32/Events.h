// Events and waits: manual- and auto-reset events, named events shared within
// the process, and WaitForSingleObject / WaitForMultipleObjects on events and
// threads.
//
// Named events: the first CreateEvent of a name makes the event; later
// CreateEvent or OpenEvent calls of that name (case is significant, as on
// Windows) return a new handle to the same event, and CreateEvent ignores its
// reset and state arguments then. The name lives as long as any handle to the
// event does. Handles are closed with CloseHandle (KernelObject.h).
//
// Waits never run window messages; MsgWaitForMultipleObjects (Messages.h) is
// the wait that does.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/LastError.h"

#define WAIT_OBJECT_0    0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT     0x00000102u
#define WAIT_FAILED      0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

#define EVENT_MODIFY_STATE 0x0002u
#define SYNCHRONIZE        0x00100000u
#define EVENT_ALL_ACCESS   0x001F0003u

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS  0x00000002u

// Makes an event, or opens the existing event of `lpName` (NULL or empty:
// an unnamed event). GetLastError() is ERROR_ALREADY_EXISTS when the name
// existed, else ERROR_SUCCESS.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                   BOOL bInitialState, LPCSTR lpName);
#define CreateEventA CreateEvent
// A new handle to the existing event of `lpName`; NULL (ERROR_FILE_NOT_FOUND)
// when there is none.
HANDLE OpenEvent(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
#define OpenEventA OpenEvent

// FALSE (ERROR_INVALID_HANDLE) for a handle that is not an event.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// PulseEvent is deliberately absent: its "release whoever waits now" cannot
// be relied on (a waiter briefly out of its wait misses the pulse) and no
// caller uses it.

// WAIT_OBJECT_0 when the object (event or thread) is signalled, WAIT_TIMEOUT
// after `dwMilliseconds` (INFINITE waits for ever; 0 only tests), WAIT_FAILED
// for a handle that cannot be waited on. A satisfied wait resets an
// auto-reset event, so one SetEvent releases one waiter.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// WAIT_OBJECT_0 + i for the lowest signalled object (or, with `bWaitAll`,
// WAIT_OBJECT_0 once all are signalled at the same time, consuming them all
// together), WAIT_TIMEOUT, or WAIT_FAILED for a bad handle or a count of 0
// or above MAXIMUM_WAIT_OBJECTS.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

// The process handle: the only process there is.
HANDLE GetCurrentProcess();
// A second handle to the same kernel object; both must be closed. Only the
// current process is supported, and only DUPLICATE_SAME_ACCESS semantics.
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                     HANDLE hTargetProcessHandle, HANDLE* lpTargetHandle,
                     DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
