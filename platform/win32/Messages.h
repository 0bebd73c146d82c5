// Per-thread message queues: posting, sending, retrieving and dispatching
// window messages, and the waits that also wake for messages.
//
// Each thread has one queue. PostMessage appends to the queue of the
// window's thread; the queue keeps the order of posting. SendMessage on the
// window's own thread calls its procedure directly; across threads it queues
// the call to the owner and blocks until the owner runs it inside
// GetMessage, PeekMessage or MsgWaitForMultipleObjects. While it blocks, the
// sender runs the sends that other threads make to its own windows, so two
// threads sending to each other cannot deadlock. A send to a window that is
// destroyed, or whose thread has ended, returns 0 at once (also when that
// happens while the send is pending) instead of hanging.
//
// The window registry (creation, destruction, FindWindow) is in
// WindowRegistry.h.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/Geometry.h"
#include "platform/win32/LastError.h"

// Last-error codes of windows and queues (GetLastError after a failure).
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE  1400L
#endif
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS  1407L
#endif
#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS   1410L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID      1444L
#endif

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

struct tagMSG {
  HWND hwnd;       // NULL for a thread message (PostThreadMessage, WM_QUIT)
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;      // GetTickCount() when posted
  POINT pt;        // always 0,0: there is no pointer device here
};
typedef tagMSG MSG;
typedef MSG* LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// PeekMessage options.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE   0x0001u
#define PM_NOYIELD  0x0002u

// Wake masks of MsgWaitForMultipleObjects.
#define QS_KEY         0x0001u
#define QS_MOUSEMOVE   0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER       0x0010u
#define QS_PAINT       0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY      0x0080u
#define QS_MOUSE       (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT       (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS   (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT    (QS_ALLEVENTS | QS_SENDMESSAGE)

// Messages this layer itself produces or handles, beyond WinTypes.h.
#ifndef WM_NCCREATE
#define WM_NCCREATE  0x0081
#endif
#ifndef WM_NCDESTROY
#define WM_NCDESTROY 0x0082
#endif
#ifndef WM_APP
#define WM_APP       0x8000
#endif

// Queues a message for `hWnd`'s thread. FALSE when the window does not exist
// (never created, destroyed, or its thread has ended). A NULL `hWnd` posts a
// thread message to the calling thread. Any thread may call.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message (hwnd NULL) for thread `idThread`. FALSE when no
// live thread has that id.
BOOL PostThreadMessage(DWORD idThread, UINT message, WPARAM wParam, LPARAM lParam);
// Calls `hWnd`'s procedure and returns its result; see the file comment for
// the cross-thread rules. 0 for a window that does not exist.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Both run the sends queued to the calling thread first. Filters: `hWnd`
// NULL takes any message of the thread, (HWND)-1 only thread messages, a
// window only that window's; the range [min, max] applies unless both are 0.
// WM_QUIT (after PostQuitMessage) passes every filter once the queue holds
// no other matching message.
//
// PeekMessage: TRUE and `*msg` filled when a matching message is queued;
// with PM_REMOVE it leaves the queue. FALSE at once otherwise.
BOOL PeekMessage(LPMSG msg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                 UINT wRemoveMsg);
// GetMessage: waits (running sends meanwhile) for a matching message and
// removes it. 0 for WM_QUIT, -1 when `hWnd` is neither NULL, (HWND)-1 nor a
// window of the calling thread, otherwise non-zero.
BOOL GetMessage(LPMSG msg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Key messages are accepted (TRUE) but produce no WM_CHAR: there is no
// keyboard layout here. FALSE for any other message.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of `msg->hwnd` when that window exists and belongs to
// the calling thread; 0 otherwise (thread messages, destroyed windows).
LRESULT DispatchMessage(const MSG* msg);
// Makes the calling thread's queue produce WM_QUIT (wParam `nExitCode`) once
// the messages already posted have been retrieved.
void PostQuitMessage(int nExitCode);

// Waits until one (or, with `bWaitAll`, every) object is signalled, the
// time-out passes, or a message arrives that `dwWakeMask` asks for.
// Sends queued to the calling thread run during the wait. A posted message
// already in the queue ends the wait at once (there is no "seen" state: a
// loop must empty the queue with PeekMessage before waiting again).
// Returns WAIT_OBJECT_0 + i, WAIT_OBJECT_0 + nCount for a message,
// WAIT_TIMEOUT, or WAIT_FAILED for a bad handle or count.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);

// What the calling thread's queue holds, as QS_ bits of `flags`: in the high
// word the kinds present (posted messages by kind, QS_SENDMESSAGE for sends
// from other threads waiting to run), in the low word the same (there is no
// "new since last look" state here).
DWORD GetQueueStatus(UINT flags);

namespace qd::win32 {

// A wake-up hook of a thread's queue: a toolkit whose own loop runs on the
// thread (a dialog driver's) is told that a message or a send arrived, so it
// serves the queue without polling. It is called on the posting or sending
// thread with this layer's lock held: it must return at once and call
// nothing of this layer (set a flag, wake a loop).
typedef void (*QueueWakeHook)(void* pContext);
// Sets the calling thread's hook (NULL: none) and returns the one it
// replaces, with its context in *ppPreviousContext when that is not NULL.
QueueWakeHook SetQueueWakeHook(QueueWakeHook pfnHook, void* pContext, void** ppPreviousContext = nullptr);

// The number of posted messages waiting in the calling thread's queue (for
// tests and diagnostics).
size_t QueuedMessageCount();
}  // namespace qd::win32
