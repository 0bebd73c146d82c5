// Message queues: posting, cross-thread sends and their service, retrieval
// with filters, dispatch, WM_QUIT, and the message-aware wait.
#include "platform/win32/Messages.h"

#include <mutex>
#include <vector>

#include "platform/win32/Events.h"
#include "platform/win32/SyncState.h"
#include "platform/win32/Threads.h"

using namespace qd::win32::detail;

// Moves messages between threads through the ThreadState of each: a list of posted messages, a
// list of pending sends from other threads, and a quit flag. Shared state is read and changed
// under SyncLock(), while window procedures are called with that lock released, so they may post
// and send themselves. Posting or sending adds to the target's list and wakes it; the target runs
// pending sends first, then looks for a posted message, and sleeps on its condition variable if it
// finds neither. Functions ending in Locked need the lock held by their caller.
#define QD_THREAD_MESSAGES_ONLY ((HWND)(intptr_t)-1)

namespace qd::win32::detail {

// Runs the pending sends oldest first and returns whether there were any. The lock is released
// around each procedure call, so on a true return the caller must recheck whatever it read before.
bool ServeSendsLocked(ThreadState& self, std::unique_lock<std::mutex>& lock) {
  bool served = false;
  while (!self.incoming.empty()) {
    SendRecord* record = self.incoming.front();
    // The record leaves the list before its procedure runs, so a nested retrieval inside that
    // procedure cannot run the same send twice.
    self.incoming.pop_front();
    served = true;
    // The procedure is looked up now, not when the send was queued, because the window may have
    // gone since; the sender then gets 0.
    WNDPROC proc = OwnedWindowProcLocked(record->hwnd, &self);
    if (proc == nullptr) {
      CompleteSendLocked(record, 0);
      continue;
    }
    LRESULT result = 0;
    lock.unlock();
    try {
      result = proc(record->hwnd, record->message, record->wParam, record->lParam);
    } catch (...) {
      // The exception belongs to this thread; the sender must not hang.
      lock.lock();
      CompleteSendLocked(record, 0);
      throw;
    }
    lock.lock();
    CompleteSendLocked(record, result);
  }
  return served;
}

void WakeQueueLocked(ThreadState& target) {
  target.cv.notify_all();
  if (target.wakeHook != nullptr) target.wakeHook(target.wakeContext);
}

}  // namespace qd::win32::detail

namespace {

bool Matches(const MSG& msg, HWND filter, UINT minMsg, UINT maxMsg) {
  if (filter == QD_THREAD_MESSAGES_ONLY) {
    if (msg.hwnd != nullptr) return false;
  } else if (filter != nullptr && msg.hwnd != filter) {
    return false;
  }
  // The range is off only when both bounds are 0. With a minimum of 0x500 and a maximum of 0
  // nothing can match.
  if (minMsg == 0 && maxMsg == 0) return true;
  return msg.message >= minMsg && msg.message <= maxMsg;
}

// Requires SyncLock(). The first matching posted message, else WM_QUIT when
// one is pending.
bool TakeMessageLocked(ThreadState& self, LPMSG out, HWND filter, UINT minMsg, UINT maxMsg,
                       bool remove) {
  for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
    if (!Matches(*it, filter, minMsg, maxMsg)) continue;
    *out = *it;
    if (remove) self.posted.erase(it);
    return true;
  }
  // Quit is a flag rather than a list entry, so it comes last: post 1, quit, post 2 is retrieved
  // as 1, 2, WM_QUIT. Peeking without removal leaves the flag set.
  if (self.quitPending) {
    *out = MSG{nullptr, WM_QUIT, (WPARAM)self.quitCode, 0, GetTickCount(), {0, 0}};
    if (remove) self.quitPending = false;
    return true;
  }
  return false;
}

}  // namespace

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ThreadState* target = nullptr;
  if (hWnd == nullptr) target = &CurrentThread();
  // One hold of the lock covers both finding the owner and appending, so the owner cannot change
  // in between.
  std::lock_guard<std::mutex> guard(SyncLock());
  if (hWnd != nullptr) target = WindowOwnerLocked(hWnd);
  if (target == nullptr || target->ended) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  target->posted.push_back(MSG{hWnd, message, wParam, lParam, GetTickCount(), {0, 0}});
  WakeQueueLocked(*target);
  return TRUE;
}

BOOL PostThreadMessage(DWORD idThread, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(SyncLock());
  ThreadState* target = FindThreadLocked(idThread);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  target->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}});
  WakeQueueLocked(*target);
  return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ThreadState& self = CurrentThread();
  std::unique_lock<std::mutex> lock(SyncLock());
  ThreadState* owner = WindowOwnerLocked(hWnd);
  if (owner == nullptr || owner->ended) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (owner == &self) {
    WNDPROC proc = OwnedWindowProcLocked(hWnd, &self);
    // Holding the lock into the procedure would block this thread on itself as soon as the
    // procedure posted or sent anything, since std::mutex is not recursive.
    lock.unlock();
    return proc ? proc(hWnd, message, wParam, lParam) : 0;
  }
  SendRecord record;
  record.hwnd = hWnd;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  record.sender = &self;
  // The owner's list holds a pointer to this stack record, so returning before done is set would
  // leave it dangling.
  owner->incoming.push_back(&record);
  WakeQueueLocked(*owner);
  // Serve sends made to this thread meanwhile: the owner may be sending
  // back to us before it answers.
  while (!record.done) {
    // After serving, done is tested again before sleeping: the answer may have come while the lock
    // was released, and its wake-up would have been missed.
    if (ServeSendsLocked(self, lock)) continue;
    self.cv.wait(lock);
  }
  return record.result;
}

BOOL PeekMessage(LPMSG msg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (msg == nullptr) return FALSE;
  ThreadState& self = CurrentThread();
  std::unique_lock<std::mutex> lock(SyncLock());
  // Even a peek that finds nothing, or one without PM_REMOVE, can run window procedures here.
  ServeSendsLocked(self, lock);
  return TakeMessageLocked(self, msg, hWnd, wMsgFilterMin, wMsgFilterMax,
                           (wRemoveMsg & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

// The -1 for a bad filter or null msg counts as true, so loops should test for a result above 0.
BOOL GetMessage(LPMSG msg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (msg == nullptr) return -1;
  ThreadState& self = CurrentThread();
  std::unique_lock<std::mutex> lock(SyncLock());
  for (;;) {
    // A window filter must name a window of this thread; one destroyed while
    // we wait would otherwise keep us waiting for ever.
    if (hWnd != nullptr && hWnd != QD_THREAD_MESSAGES_ONLY && WindowOwnerLocked(hWnd) != &self)
      return -1;
    ServeSendsLocked(self, lock);
    if (TakeMessageLocked(self, msg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    // No wake-up is lost here: the lock is held from the last look at the lists until wait()
    // releases it.
    self.cv.wait(lock);
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  return (msg->message >= WM_KEYDOWN && msg->message <= 0x0109 && msg->message != WM_CHAR) ? TRUE
                                                                                         : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  ThreadState& self = CurrentThread();
  WNDPROC proc;
  {
    // The lock covers only the lookup; the procedure runs after this block, without it.
    std::lock_guard<std::mutex> guard(SyncLock());
    proc = OwnedWindowProcLocked(msg->hwnd, &self);
  }
  if (proc == nullptr) return 0;
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace qd::win32 {

// Hook and context change together under the lock, so a posting thread never pairs one with the
// other's old value. Messages already queued do not trigger the new hook.
QueueWakeHook SetQueueWakeHook(QueueWakeHook pfnHook, void* pContext, void** ppPreviousContext) {
  ThreadState& self = CurrentThread();
  std::lock_guard<std::mutex> guard(SyncLock());
  QueueWakeHook previous = self.wakeHook;
  if (ppPreviousContext) *ppPreviousContext = self.wakeContext;
  self.wakeHook = pfnHook;
  self.wakeContext = pfnHook ? pContext : nullptr;
  return previous;
}

}  // namespace qd::win32

// A second call before WM_QUIT is retrieved replaces the exit code: 3 and then 5 gives one WM_QUIT
// with 5.
void PostQuitMessage(int nExitCode) {
  ThreadState& self = CurrentThread();
  std::lock_guard<std::mutex> guard(SyncLock());
  self.quitPending = true;
  self.quitCode = nExitCode;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  // Zero handles with a null array is allowed and waits for messages alone.
  if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && pHandles == nullptr)) return WAIT_FAILED;
  std::vector<QdWaitable*> objects;
  auto release = [&objects] {
    for (QdWaitable* object : objects) object->Release();
  };
  for (DWORD i = 0; i < nCount; ++i) {
    QdWaitable* object = QdKernelObject::Cast<QdWaitable>(pHandles[i]);
    if (object == nullptr) {
      // Gives back the references taken so far: if the third handle is bad, the first two objects
      // are released.
      release();
      return WAIT_FAILED;
    }
    // A procedure served during the wait, or another thread, may close a handle; this reference
    // keeps the object alive until the wait ends.
    object->AddRef();
    objects.push_back(object);
  }
  DWORD result;
  try {
    result = WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds, MessageWake::kServeWake,
                            dwWakeMask);
  } catch (...) {
    release();
    throw;
  }
  release();
  return result;
}

// Only reports and runs no sends. With a quit and a send pending, QS_ALLINPUT gives 0x0008 |
// 0x0040 = 0x0048, returned as 0x00480048.
DWORD GetQueueStatus(UINT flags) {
  ThreadState& self = CurrentThread();
  std::lock_guard<std::mutex> guard(SyncLock());
  DWORD present = 0;
  for (const MSG& msg : self.posted) present |= QueueBitOf(msg.message);
  if (self.quitPending) present |= QS_POSTMESSAGE;
  if (!self.incoming.empty()) present |= QS_SENDMESSAGE;
  present &= flags;
  return (present << 16) | present;
}

namespace qd::win32 {
// Pending sends and a pending WM_QUIT are not counted, as neither is in the posted list.
size_t QueuedMessageCount() {
  ThreadState& self = CurrentThread();
  std::lock_guard<std::mutex> guard(SyncLock());
  return self.posted.size();
}
}  // namespace qd::win32
