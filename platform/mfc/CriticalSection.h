// The class library's synchronisation objects as the system uses them:
// CSyncObject (the base that CSingleLock locks), CCriticalSection (a
// recursive lock within the process), CEvent (an event handle), and
// CSingleLock, which takes one of them and releases it on destruction.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/mfc/Object.h"
#include "platform/base/WinTypes.h"

class CSyncObject : public CObject {
  DECLARE_DYNAMIC(CSyncObject)

 public:
  ~CSyncObject() override;

  // TRUE when acquired within `dwTimeout` milliseconds (INFINITE: no limit).
  virtual BOOL Lock(DWORD dwTimeout = INFINITE);
  virtual BOOL Unlock() = 0;
  virtual BOOL Unlock(LONG lCount, LPLONG lpPrevCount = nullptr);

  operator HANDLE() const { return m_hObject; }

  HANDLE m_hObject = nullptr;  // the kernel object, when there is one; owned

 protected:
  explicit CSyncObject(LPCTSTR pstrName);
};

// Recursive: the thread that holds it may lock it again, and must unlock it
// as often. Lock with a time-out other than INFINITE gives up after it.
class CCriticalSection : public CSyncObject {
  DECLARE_DYNAMIC(CCriticalSection)

 public:
  CCriticalSection();
  ~CCriticalSection() override;

  BOOL Lock();
  BOOL Lock(DWORD dwTimeout) override;
  // FALSE when the calling thread does not hold it.
  BOOL Unlock() override;

 private:
  // Ownership is explicit (holder and depth under a plain mutex) rather than
  // a recursive timed mutex: a time-out, an unlock by a thread that does
  // not hold it, and the hand-over to the next thread are all plain checks.
  std::mutex m_mutex;
  std::condition_variable m_cvFree;  // notified when the section becomes free
  DWORD m_nOwner = 0;                // guarded by m_mutex: the holder's id, 0 when free
  int m_nLockCount = 0;              // guarded by m_mutex: the holder's depth
};

// An event: Lock waits for it, Unlock does nothing (as the class library's).
class CEvent : public CSyncObject {
  DECLARE_DYNAMIC(CEvent)

 public:
  explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE,
                  LPCTSTR lpszName = nullptr, LPSECURITY_ATTRIBUTES lpsaAttribute = nullptr);

  BOOL SetEvent();
  BOOL ResetEvent();
  BOOL Unlock() override { return TRUE; }
};

// Takes a CSyncObject for the scope of one operation. One thread uses a
// CSingleLock; the destructor releases what it holds.
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
  ~CSingleLock();
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

  // TRUE when held afterwards. Locking again while held changes nothing (the
  // object is not taken twice, so one Unlock releases it); FALSE for no
  // object or a time-out.
  BOOL Lock(DWORD dwTimeOut = INFINITE);
  // TRUE when not held afterwards.
  BOOL Unlock();
  BOOL IsLocked() const { return m_bAcquired; }

 private:
  CSyncObject* m_pObject;  // not owned
  BOOL m_bAcquired = FALSE;
};
