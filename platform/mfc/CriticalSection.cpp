// CSyncObject, CCriticalSection, CEvent and CSingleLock.
#include "platform/mfc/CriticalSection.h"

#include <chrono>

#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"

// Implements waiting on kernel handles, a recursive lock built from a mutex and a condition
// variable, and a scope guard over either. The guard calls the object's virtual Lock and Unlock
// and remembers whether it holds the object, so its destructor gives back just what it acquired.
// The recursive lock overrides the handle-based wait and leaves the handle null.
IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)
IMPLEMENT_DYNAMIC(CEvent, CSyncObject)

CSyncObject::CSyncObject(LPCTSTR) {}

CSyncObject::~CSyncObject() {
  if (m_hObject != nullptr) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
  if (m_hObject == nullptr) return FALSE;
  return WaitForSingleObject(m_hObject, dwTimeout) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

BOOL CSyncObject::Unlock(LONG, LPLONG) { return TRUE; }

CCriticalSection::CCriticalSection() : CSyncObject(nullptr) {}

CCriticalSection::~CCriticalSection() = default;

BOOL CCriticalSection::Lock() { return Lock(INFINITE); }

BOOL CCriticalSection::Lock(DWORD dwTimeout) {
  const DWORD self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_nOwner == self) {
    ++m_nLockCount;
    return TRUE;
  }
  // Waiting releases m_mutex so that the holder can enter Unlock; the test runs again on waking,
  // which covers spurious wake-ups.
  auto isFree = [this] { return m_nLockCount == 0; };
  if (dwTimeout == INFINITE)
    m_cvFree.wait(lock, isFree);
  else if (!m_cvFree.wait_for(lock, std::chrono::milliseconds(dwTimeout), isFree))
    return FALSE;
  m_nOwner = self;
  m_nLockCount = 1;
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nLockCount == 0 || m_nOwner != self) return FALSE;
  // From depth 2 the first unlock leaves 1 and the section stays held. At 0 one waiter is woken,
  // as one thread can take it.
  if (--m_nLockCount == 0) {
    m_nOwner = 0;
    m_cvFree.notify_one();
  }
  return TRUE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName,
               LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName) {
  // CreateEvent takes manual reset before the initial state, the reverse of this constructor's
  // order.
  m_hObject = ::CreateEvent(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName);
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject) {
  if (bInitialLock) Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeOut) {
  if (m_pObject == nullptr) return FALSE;
  // Skipping the call while held keeps a recursive object's depth at one per guard.
  if (!m_bAcquired) m_bAcquired = m_pObject->Lock(dwTimeOut);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  if (m_bAcquired && m_pObject != nullptr) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
