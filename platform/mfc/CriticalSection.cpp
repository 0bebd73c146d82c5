// CSyncObject, CCriticalSection, CEvent and CSingleLock.
#include "platform/mfc/CriticalSection.h"

#include <chrono>

#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"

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
  if (dwTimeout == INFINITE) {
    m_mutex.lock();
  } else if (!m_mutex.try_lock_for(std::chrono::milliseconds(dwTimeout))) {
    return FALSE;
  }
  m_nOwner = GetCurrentThreadId();
  ++m_nLockCount;
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  // Only the holder may unlock; anyone else would break the mutex. A try of
  // the (recursive) mutex tells the holder from others without blocking.
  if (!m_mutex.try_lock()) return FALSE;
  bool held = m_nLockCount > 0 && m_nOwner == GetCurrentThreadId();
  if (held && --m_nLockCount == 0) m_nOwner = 0;
  m_mutex.unlock();               // the probe
  if (held) m_mutex.unlock();     // the caller's lock
  return held ? TRUE : FALSE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName,
               LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName) {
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
  if (!m_bAcquired) m_bAcquired = m_pObject->Lock(dwTimeOut);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  if (m_bAcquired && m_pObject != nullptr) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
