// Threads: creation, identity, priorities, exit codes, Sleep and GetTickCount.
//
// A thread handle is signalled once the thread has ended (its windows gone,
// the sends queued to it failed); WaitForSingleObject on it is the join.
// The thread runs detached: closing its handle does not stop it.
//
// Priorities are kept and reported per thread but do not change the host's
// scheduling: raising a thread's priority needs privileges a user process
// does not have here, and no caller depends on the effect.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/KernelObject.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef size_t SIZE_T;

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE          (-15)
#define THREAD_PRIORITY_LOWEST        (-2)
#define THREAD_PRIORITY_BELOW_NORMAL  (-1)
#define THREAD_PRIORITY_NORMAL        0
#define THREAD_PRIORITY_ABOVE_NORMAL  1
#define THREAD_PRIORITY_HIGHEST       2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN  0x7FFFFFFF

// Starts `lpStartAddress(lpParameter)` on a new thread. With CREATE_SUSPENDED
// the thread waits for ResumeThread before it runs. `dwStackSize` 0 takes
// the default; a smaller size than the system minimum is raised to it.
// Returns the thread's handle (closed with CloseHandle) and its id in
// `*lpThreadId` when given; NULL when the thread cannot be created.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// Lets a thread created suspended run. Returns the previous suspend count
// (1 when this call starts it, 0 when it was running), (DWORD)-1 for a
// handle that is not a thread. Threads cannot be suspended once running.
DWORD ResumeThread(HANDLE hThread);
// TRUE and the exit code, or STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// The pseudo handle of the calling thread: accepted by Set/GetThreadPriority
// and GetThreadId; never closed.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE hThread);

// FALSE for a value that is not one of the THREAD_PRIORITY_ constants or a
// handle that is not a thread.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
// THREAD_PRIORITY_ERROR_RETURN for a handle that is not a thread.
int GetThreadPriority(HANDLE hThread);

void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 (about 49 days).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
