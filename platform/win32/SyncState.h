// Internal to platform/win32: the state that events, threads, message queues
// and the window registry share, and the one wait primitive they all use.
// Nothing above platform/ includes this header.
//
// Every piece of state here is guarded by one process-wide lock, SyncLock().
// One lock keeps the cross-cutting rules simple (a wait on several objects,
// a send completed by a window's destruction, a thread's end failing the
// sends queued to it) and the work done under it is always short: user code
// (window procedures, thread functions) never runs with it held.
//
// Each thread that waits or owns windows has a ThreadState with its own
// condition variable; whatever could end a wait of that thread (an object it
// waits on signalled, a message posted to it, a send queued to it, a reply
// to its own send) notifies that variable.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/Messages.h"

namespace qd::win32::detail {

// The process-wide lock of this layer's synchronisation state.
std::mutex& SyncLock();

struct ThreadState;

// A SendMessage across threads, queued to the window owner's ThreadState.
// Lives on the sender's stack; the sender waits until `done`.
struct SendRecord {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;            // guarded by SyncLock()
  bool done = false;             // guarded by SyncLock()
  ThreadState* sender = nullptr; // not owned; waits on the record
};

struct ThreadState {
  DWORD id = 0;
  std::condition_variable cv;         // waits with SyncLock() held
  std::deque<MSG> posted;             // guarded by SyncLock(); FIFO
  std::deque<SendRecord*> incoming;   // guarded by SyncLock(); records not owned
  bool quitPending = false;           // guarded by SyncLock()
  int quitCode = 0;                   // guarded by SyncLock()
  bool ended = false;                 // guarded by SyncLock()
  // Called, under SyncLock(), whenever a message or a send is queued here
  // (SetQueueWakeHook); null when none is set.
  QueueWakeHook wakeHook = nullptr;   // guarded by SyncLock()
  void* wakeContext = nullptr;        // guarded by SyncLock()
};

// Notifies `target`'s waits and its wake-up hook that something was queued.
// Requires SyncLock().
void WakeQueueLocked(ThreadState& target);

// The calling thread's state, created on first use and registered by id.
ThreadState& CurrentThread();
// A state made ahead of its thread (CreateThread), so that the thread's id
// and queue exist before it runs: PostThreadMessage to a thread just created
// never fails for want of a queue.
std::shared_ptr<ThreadState> NewThreadState();
// Unregisters a state made by NewThreadState whose thread never started.
void DiscardThreadState(const std::shared_ptr<ThreadState>& state);
// Makes `state` the calling thread's state; called first thing on a thread
// that CreateThread started.
void AdoptThreadState(std::shared_ptr<ThreadState> state);
// Ends the calling thread's state: its windows cease to exist, sends queued
// to it complete with 0, its queue is dropped and its id unregistered.
// Idempotent; also run by the thread's exit for threads we did not start.
void EndCurrentThread();
// The registered state of a live thread, or null. Requires SyncLock().
ThreadState* FindThreadLocked(DWORD id);

// Completes a queued send with `result` and wakes its sender.
// Requires SyncLock().
void CompleteSendLocked(SendRecord* record, LRESULT result);

// Runs every send queued to `self`, releasing `lock` around each call of a
// window procedure. Requires `lock` held on entry; holds it on return.
// Returns whether any send ran.
bool ServeSendsLocked(ThreadState& self, std::unique_lock<std::mutex>& lock);

// Window registry hooks (WindowRegistry.cpp); all require SyncLock().
// Removes every window of `owner` (its thread is ending).
void DropWindowsOfThreadLocked(ThreadState* owner);
// The thread that owns the existing window `hwnd`; null for no window and
// for the desktop, which belongs to no thread.
ThreadState* WindowOwnerLocked(HWND hwnd);
// The procedure of `hwnd` when the window exists and belongs to `owner`.
WNDPROC OwnedWindowProcLocked(HWND hwnd, const ThreadState* owner);

// Base of every handle that a wait can be made on (events, threads).
class QdWaitable : public QdKernelObject {
 public:
  // Both require SyncLock().
  virtual bool IsSignalledLocked() const = 0;
  // What a satisfied wait does to the object: an auto-reset event resets.
  virtual void ConsumeLocked() {}

  // All require SyncLock(). WakeWaitersLocked notifies every thread waiting
  // on the object.
  void WakeWaitersLocked();
  void AddWaiterLocked(ThreadState* waiter) { Waiters().push_back(waiter); }
  void RemoveWaiterLocked(ThreadState* waiter);

 protected:
  using WaiterList = std::vector<ThreadState*>;
  // Where the waiters are kept: handles that share one object (the handles
  // of a named event) share one list.
  virtual WaiterList& Waiters() { return m_waiters; }

 private:
  WaiterList m_waiters;  // not owned; guarded by SyncLock()
};

// The wake-mask bit (QS_KEY, QS_MOUSEMOVE, ...) a posted message counts under.
DWORD QueueBitOf(UINT message);

// How a wait treats the calling thread's messages.
enum class MessageWake {
  kNone,       // WaitForSingleObject and friends: messages neither wake nor run
  kServe,      // sends queued to the thread run while waiting; posts don't wake
  kServeWake,  // sends run; a posted message (or a send) ends the wait
};

// The wait behind every Wait* function. `objects` hold one reference each
// for the wait's duration (taken by the caller). Returns WAIT_OBJECT_0 + i,
// WAIT_OBJECT_0 + count for a message (kServeWake), or WAIT_TIMEOUT.
DWORD WaitForObjects(const std::vector<QdWaitable*>& objects, bool waitAll,
                     DWORD milliseconds, MessageWake messages, DWORD wakeMask);

}  // namespace qd::win32::detail
