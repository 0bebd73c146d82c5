// Threads on POSIX threads: the thread object behind a thread handle, the
// start gate that CREATE_SUSPENDED and ResumeThread use, priorities as kept
// values, and the clock functions.
#include "platform/win32/Threads.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "platform/win32/Events.h"
#include "platform/win32/SyncState.h"

using qd::win32::detail::QdWaitable;
using qd::win32::detail::SyncLock;
using qd::win32::detail::ThreadState;

namespace {

#define QD_CURRENT_THREAD_PSEUDO ((HANDLE)(intptr_t)-2)

class QdThreadObject : public QdWaitable {
 public:
  bool IsSignalledLocked() const override { return m_bEnded; }

  DWORD m_nThreadID = 0;                    // fixed before the thread starts
  LPTHREAD_START_ROUTINE m_pfnStart = nullptr;  // fixed before the thread starts
  LPVOID m_pParam = nullptr;                // fixed before the thread starts
  std::shared_ptr<ThreadState> m_state;     // fixed before the thread starts
  bool m_bEnded = false;                    // guarded by SyncLock()
  DWORD m_nExitCode = STILL_ACTIVE;         // guarded by SyncLock()
  int m_nPriority = THREAD_PRIORITY_NORMAL; // guarded by SyncLock()
  int m_nSuspendCount = 0;                  // guarded by SyncLock()
};

// The calling thread's object when CreateThread started it; otherwise the
// priority of a thread this layer did not start is kept here.
thread_local QdThreadObject* t_self = nullptr;
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;  // this thread only

bool IsPriority(int n) {
  switch (n) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

void* ThreadEntry(void* arg) {
  // The thread holds one reference to its object until it has ended.
  QdThreadObject* self = static_cast<QdThreadObject*>(arg);
  qd::win32::detail::AdoptThreadState(self->m_state);
  t_self = self;
  {
    std::unique_lock<std::mutex> lock(SyncLock());
    while (self->m_nSuspendCount > 0) self->m_state->cv.wait(lock);
  }
  DWORD code = self->m_pfnStart(self->m_pParam);
  // The thread's windows and queue go before the handle is signalled, so
  // that a joiner finds them gone.
  qd::win32::detail::EndCurrentThread();
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    self->m_nExitCode = code;
    self->m_bEnded = true;
    self->WakeWaitersLocked();
  }
  t_self = nullptr;
  self->Release();
  return nullptr;
}

QdThreadObject* AsThread(HANDLE handle) { return QdKernelObject::Cast<QdThreadObject>(handle); }

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) return nullptr;
  auto* object = new QdThreadObject;
  object->m_state = qd::win32::detail::NewThreadState();
  object->m_nThreadID = object->m_state->id;
  object->m_pfnStart = lpStartAddress;
  object->m_pParam = lpParameter;
  object->m_nSuspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    size_t size = dwStackSize < (SIZE_T)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : dwStackSize;
    size = (size + 0xFFFF) & ~(size_t)0xFFFF;
    pthread_attr_setstacksize(&attr, size);
  }
  object->AddRef();  // the thread's own reference
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadEntry, object);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The state was registered for a thread that never ran.
    qd::win32::detail::DiscardThreadState(object->m_state);
    object->Release();
    object->Release();
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = object->m_nThreadID;
  return object->AsHandle();
}

DWORD ResumeThread(HANDLE hThread) {
  QdThreadObject* object = AsThread(hThread);
  if (object == nullptr) return (DWORD)-1;
  std::lock_guard<std::mutex> guard(SyncLock());
  int previous = object->m_nSuspendCount;
  if (previous > 0 && --object->m_nSuspendCount == 0) object->m_state->cv.notify_all();
  return (DWORD)previous;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  QdThreadObject* object = AsThread(hThread);
  if (object == nullptr || lpExitCode == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(SyncLock());
  *lpExitCode = object->m_nExitCode;
  return TRUE;
}

HANDLE GetCurrentThread() { return QD_CURRENT_THREAD_PSEUDO; }

DWORD GetCurrentThreadId() { return qd::win32::detail::CurrentThread().id; }

DWORD GetThreadId(HANDLE hThread) {
  if (hThread == QD_CURRENT_THREAD_PSEUDO) return GetCurrentThreadId();
  QdThreadObject* object = AsThread(hThread);
  return object ? object->m_nThreadID : 0;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (!IsPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  QdThreadObject* object = hThread == QD_CURRENT_THREAD_PSEUDO ? t_self : AsThread(hThread);
  if (object == nullptr) {
    if (hThread != QD_CURRENT_THREAD_PSEUDO) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    t_foreignPriority = nPriority;
    return TRUE;
  }
  std::lock_guard<std::mutex> guard(SyncLock());
  object->m_nPriority = nPriority;
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  QdThreadObject* object = hThread == QD_CURRENT_THREAD_PSEUDO ? t_self : AsThread(hThread);
  if (object == nullptr)
    return hThread == QD_CURRENT_THREAD_PSEUDO ? t_foreignPriority : THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> guard(SyncLock());
  return object->m_nPriority;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG GetTickCount64() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return (ULONGLONG)std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

DWORD GetTickCount() { return (DWORD)GetTickCount64(); }
