// Events, the named-event table, and the Wait* functions over any waitable
// handle. The state of an event lives in a shared core, so that every handle
// to a named event (each CreateEvent/OpenEvent of the name gives its own)
// sees and wakes the same event; the table holds the cores weakly, so a name
// is forgotten once its last handle is closed, as on Windows.
#include "platform/win32/Events.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/SyncState.h"

using qd::win32::detail::QdWaitable;
using qd::win32::detail::SyncLock;

namespace {

struct EventCore {
  bool manualReset = false;  // fixed at creation
  bool signalled = false;    // guarded by SyncLock()
  std::vector<qd::win32::detail::ThreadState*> waiters;  // guarded by SyncLock()
};

class QdEvent : public QdWaitable {
 public:
  explicit QdEvent(std::shared_ptr<EventCore> core) : m_core(std::move(core)) {}

  bool IsSignalledLocked() const override { return m_core->signalled; }
  void ConsumeLocked() override {
    if (!m_core->manualReset) m_core->signalled = false;
  }
  EventCore& Core() { return *m_core; }

 protected:
  WaiterList& Waiters() override { return m_core->waiters; }

 private:
  std::shared_ptr<EventCore> m_core;  // shared with the other handles of the event
};

// Named events; guarded by SyncLock(). Never destroyed (see SyncState.cpp).
std::map<std::string, std::weak_ptr<EventCore>>& NamedEvents() {
  static auto* table = new std::map<std::string, std::weak_ptr<EventCore>>;
  return *table;
}

// The live core of `name`, or null. Forgets a name whose event is gone.
// Requires SyncLock().
std::shared_ptr<EventCore> FindNamedLocked(const std::string& name) {
  auto it = NamedEvents().find(name);
  if (it == NamedEvents().end()) return nullptr;
  std::shared_ptr<EventCore> core = it->second.lock();
  if (!core) NamedEvents().erase(it);
  return core;
}

QdEvent* AsEvent(HANDLE handle) {
  QdEvent* event = QdKernelObject::Cast<QdEvent>(handle);
  if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

// Takes one reference on each waitable handle for the wait's duration; fails
// (holding nothing) when any handle cannot be waited on.
class WaitSet {
 public:
  bool Add(HANDLE handle) {
    QdWaitable* object = QdKernelObject::Cast<QdWaitable>(handle);
    if (object == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object->AddRef();
    m_objects.push_back(object);
    return true;
  }
  ~WaitSet() {
    for (QdWaitable* object : m_objects) object->Release();
  }
  const std::vector<QdWaitable*>& Objects() const { return m_objects; }

 private:
  std::vector<QdWaitable*> m_objects;
};

}  // namespace

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                   LPCSTR lpName) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<EventCore> core;
  if (lpName != nullptr && *lpName != '\0') core = FindNamedLocked(lpName);
  SetLastError(core ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  if (!core) {
    core = std::make_shared<EventCore>();
    core->manualReset = bManualReset != FALSE;
    core->signalled = bInitialState != FALSE;
    if (lpName != nullptr && *lpName != '\0') NamedEvents()[lpName] = core;
  }
  return (new QdEvent(std::move(core)))->AsHandle();
}

HANDLE OpenEvent(DWORD, BOOL, LPCSTR lpName) {
  if (lpName == nullptr || *lpName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<EventCore> core = FindNamedLocked(lpName);
  if (!core) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return (new QdEvent(std::move(core)))->AsHandle();
}

BOOL SetEvent(HANDLE hEvent) {
  QdEvent* event = AsEvent(hEvent);
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(SyncLock());
  event->Core().signalled = true;
  event->WakeWaitersLocked();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  QdEvent* event = AsEvent(hEvent);
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(SyncLock());
  event->Core().signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  WaitSet set;
  if (!set.Add(hHandle)) return WAIT_FAILED;
  return qd::win32::detail::WaitForObjects(set.Objects(), false, dwMilliseconds,
                                           qd::win32::detail::MessageWake::kNone, 0);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitSet set;
  for (DWORD i = 0; i < nCount; ++i)
    if (!set.Add(lpHandles[i])) return WAIT_FAILED;
  return qd::win32::detail::WaitForObjects(set.Objects(), bWaitAll != FALSE, dwMilliseconds,
                                           qd::win32::detail::MessageWake::kNone, 0);
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                     HANDLE hTargetProcessHandle, HANDLE* lpTargetHandle, DWORD, BOOL,
                     DWORD dwOptions) {
  if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess() ||
      lpTargetHandle == nullptr)
    return FALSE;
  QdKernelObject* object = QdKernelObject::Cast<QdKernelObject>(hSourceHandle);
  if (object == nullptr) return FALSE;
  object->AddRef();
  *lpTargetHandle = object->AsHandle();
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) object->Release();
  return TRUE;
}
