// The shared synchronisation state of platform/win32: the one lock, the
// per-thread states and their registry, and the wait primitive behind
// WaitForSingleObject, WaitForMultipleObjects and MsgWaitForMultipleObjects.
#include "platform/win32/SyncState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <unordered_map>

#include "platform/win32/Events.h"

namespace qd::win32::detail {
namespace {

struct Globals {
  std::mutex lock;
  // Live threads by id; guarded by `lock`.
  std::unordered_map<DWORD, std::shared_ptr<ThreadState>> threads;
  // Thread ids are never reused within the process; multiples of 4 like the
  // system's, never 0.
  std::atomic<DWORD> nextId{0x104};
};

// Never destroyed: threads that end during static destruction (and the main
// thread's own end) still find the lock and the registry.
Globals& G() {
  static Globals* globals = new Globals;
  return *globals;
}

std::shared_ptr<ThreadState> MakeRegisteredState() {
  auto state = std::make_shared<ThreadState>();
  state->id = G().nextId.fetch_add(4, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(G().lock);
  G().threads.emplace(state->id, state);
  return state;
}

// The calling thread's state. Its destructor ends the state for threads that
// this layer did not start (std::thread, the main thread at exit).
struct ThreadHolder {
  std::shared_ptr<ThreadState> state;
  ~ThreadHolder() {
    if (state) EndCurrentThread();
  }
};
thread_local ThreadHolder t_holder;

bool PostedMessageWakes(const ThreadState& self, DWORD wakeMask) {
  if (self.quitPending && (wakeMask & QS_POSTMESSAGE)) return true;
  for (const MSG& msg : self.posted)
    if (wakeMask & QueueBitOf(msg.message)) return true;
  return false;
}

}  // namespace

std::mutex& SyncLock() { return G().lock; }

DWORD QueueBitOf(UINT message) {
  if (message >= WM_KEYDOWN && message <= 0x0109) return QS_KEY;
  if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (message >= 0x0201 && message <= 0x020E) return QS_MOUSEBUTTON;
  if (message == WM_TIMER) return QS_TIMER;
  return QS_POSTMESSAGE;
}

ThreadState& CurrentThread() {
  if (!t_holder.state) t_holder.state = MakeRegisteredState();
  return *t_holder.state;
}

std::shared_ptr<ThreadState> NewThreadState() { return MakeRegisteredState(); }

void DiscardThreadState(const std::shared_ptr<ThreadState>& state) {
  std::lock_guard<std::mutex> guard(G().lock);
  state->ended = true;
  G().threads.erase(state->id);
}

void AdoptThreadState(std::shared_ptr<ThreadState> state) {
  t_holder.state = std::move(state);
}

void EndCurrentThread() {
  if (!t_holder.state) return;
  ThreadState& self = *t_holder.state;
  {
    std::lock_guard<std::mutex> guard(G().lock);
    if (self.ended) return;
    self.ended = true;
    for (SendRecord* record : self.incoming) CompleteSendLocked(record, 0);
    self.incoming.clear();
    self.posted.clear();
    self.quitPending = false;
    DropWindowsOfThreadLocked(&self);
    G().threads.erase(self.id);
  }
}

ThreadState* FindThreadLocked(DWORD id) {
  auto it = G().threads.find(id);
  if (it == G().threads.end() || it->second->ended) return nullptr;
  return it->second.get();
}

void CompleteSendLocked(SendRecord* record, LRESULT result) {
  record->result = result;
  record->done = true;
  record->sender->cv.notify_all();
}

void QdWaitable::WakeWaitersLocked() {
  for (ThreadState* waiter : Waiters()) waiter->cv.notify_all();
}

void QdWaitable::RemoveWaiterLocked(ThreadState* waiter) {
  WaiterList& waiters = Waiters();
  auto it = std::find(waiters.begin(), waiters.end(), waiter);
  if (it != waiters.end()) waiters.erase(it);
}

DWORD WaitForObjects(const std::vector<QdWaitable*>& objects, bool waitAll,
                     DWORD milliseconds, MessageWake messages, DWORD wakeMask) {
  using Clock = std::chrono::steady_clock;
  ThreadState& self = CurrentThread();
  const DWORD count = (DWORD)objects.size();
  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  std::unique_lock<std::mutex> lock(G().lock);
  bool registered = false;
  // Takes the registrations back however the wait ends (a send served here
  // may throw), so no object keeps a pointer to a wait that is over.
  struct Unregister {
    std::unique_lock<std::mutex>& lock;
    const std::vector<QdWaitable*>& objects;
    ThreadState& self;
    bool& registered;
    ~Unregister() {
      if (!registered) return;
      if (!lock.owns_lock()) lock.lock();
      for (QdWaitable* object : objects) object->RemoveWaiterLocked(&self);
    }
  } unregister{lock, objects, self, registered};
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (messages != MessageWake::kNone) {
      bool served = ServeSendsLocked(self, lock);
      if (served && messages == MessageWake::kServeWake && (wakeMask & QS_SENDMESSAGE)) {
        result = WAIT_OBJECT_0 + count;
        break;
      }
    }
    if (count > 0) {
      if (waitAll) {
        bool all = std::all_of(objects.begin(), objects.end(),
                               [](QdWaitable* o) { return o->IsSignalledLocked(); });
        if (all) {
          for (QdWaitable* object : objects) object->ConsumeLocked();
          result = WAIT_OBJECT_0;
          break;
        }
      } else {
        auto it = std::find_if(objects.begin(), objects.end(),
                               [](QdWaitable* o) { return o->IsSignalledLocked(); });
        if (it != objects.end()) {
          (*it)->ConsumeLocked();
          result = WAIT_OBJECT_0 + (DWORD)(it - objects.begin());
          break;
        }
      }
    }
    if (messages == MessageWake::kServeWake && PostedMessageWakes(self, wakeMask)) {
      result = WAIT_OBJECT_0 + count;
      break;
    }
    if (deadline && Clock::now() >= *deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    if (!registered) {
      for (QdWaitable* object : objects) object->AddWaiterLocked(&self);
      registered = true;
    }
    if (deadline)
      self.cv.wait_until(lock, *deadline);
    else
      self.cv.wait(lock);
  }
  return result;
}

}  // namespace qd::win32::detail
