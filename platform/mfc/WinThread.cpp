// CWinThread: creation, the thread entry, the message loop, and the calling
// thread's thread object.
#include "platform/mfc/WinThread.h"

#include "platform/mfc/Wnd.h"
#include "platform/win32/Events.h"

// Runs a system thread for a CWinThread object and lets code on that thread find the object again.
// AfxBeginThread creates the thread held, sets its priority and resumes it unless the caller wants
// it held. ThreadEntry then runs either the worker function or InitInstance and Run, and ends with
// Delete. AfxGetThread and AfxGetMainWnd answer from a thread-local pointer, set by ThreadEntry or
// AttachToCurrentThread. Once the thread is resumed the object may be gone, so starting code must
// not touch its fields after that.
IMPLEMENT_DYNAMIC(CWinThread, CObject)

namespace {
thread_local CWinThread* t_pThread = nullptr;  // the calling thread's object; this thread only
}  // namespace

CWinThread* AfxGetThread() { return t_pThread; }

CWnd* AfxGetMainWnd() {
  CWinThread* pThread = AfxGetThread();
  return pThread != nullptr ? pThread->GetMainWnd() : nullptr;
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  // This clears the pointer of the thread running the destructor, so an attached object must be
  // destroyed on the thread it was attached to.
  if (m_bAttached) DetachFromCurrentThread();
  if (t_pThread == this) t_pThread = nullptr;
  if (m_hThread != nullptr) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize,
                              LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  // Nothing here resets m_hThread, so an object starts at most one thread, even after that thread
  // has ended. Attached objects have no handle and need the second test.
  if (m_hThread != nullptr || m_bAttached) return FALSE;
  DWORD id = 0;
  // Always created held, so that m_hThread and m_nThreadID are in place
  // before the thread's first instruction.
  HANDLE hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &CWinThread::ThreadEntry, this,
                                  CREATE_SUSPENDED, &id);
  if (hThread == nullptr) return FALSE;
  m_hThread = hThread;
  m_nThreadID = id;
  // From the resume on, the thread may end and delete this object.
  if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(hThread);
  return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

BOOL CWinThread::SetThreadPriority(int nPriority) {
  return ::SetThreadPriority(m_hThread, nPriority);
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

BOOL CWinThread::InitInstance() { return FALSE; }

// PumpMessage leaves the WM_QUIT in m_msgCur, so PostQuitMessage(9) gives 9.
int CWinThread::ExitInstance() { return (int)m_msgCur.wParam; }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWinThread::PumpMessage() {
  if (!::GetMessage(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessage(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::OnIdle(LONG) {
  CWnd::DeleteTempMap();
  return FALSE;
}

int CWinThread::Run() {
  for (;;) {
    MSG peek;
    LONG lIdleCount = 0;
    // PM_NOREMOVE leaves the message for PumpMessage. While the queue is empty, OnIdle gets 0, 1,
    // 2 and so on until it returns FALSE; then PumpMessage blocks in GetMessage.
    while (!::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(lIdleCount++)) {
    }
    if (!PumpMessage()) return ExitInstance();
  }
}

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

void CWinThread::AttachToCurrentThread() {
  t_pThread = this;
  m_bAttached = true;
  m_nThreadID = GetCurrentThreadId();
}

void CWinThread::DetachFromCurrentThread() {
  // If another object has attached to this thread since, its pointer stays.
  if (t_pThread == this) t_pThread = nullptr;
  m_bAttached = false;
}

DWORD CWinThread::ThreadEntry(LPVOID pThis) {
  CWinThread* pThread = static_cast<CWinThread*>(pThis);
  // Set first, so that AfxGetThread already works in InitInstance and in the worker function.
  t_pThread = pThread;
  int nResult;
  if (pThread->m_pfnThreadProc != nullptr) {
    nResult = (int)pThread->m_pfnThreadProc(pThread->m_pThreadParams);
  } else if (!pThread->InitInstance()) {
    nResult = pThread->ExitInstance();
  } else {
    // Run calls ExitInstance itself, so an override of Run must do so too if it is to happen.
    nResult = pThread->Run();
  }
  // Deletion runs on the thread, with the thread object still current, so
  // that a destructor can delete the thread's windows.
  pThread->Delete();
  // Needed for an object that was kept; a deleted one has cleared the pointer in its destructor.
  // pThread must not be used from here on.
  t_pThread = nullptr;
  CWnd::DeleteTempMap();
  return (DWORD)nResult;
}

CWinThread* AfxBeginThread(CWinThread* pThread, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (pThread == nullptr) return nullptr;
  // Holding the thread keeps the object alive until SetThreadPriority is done. The test before
  // ResumeThread looks at the caller's own flags, without the bit added here.
  if (!pThread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    pThread->Delete();
    return nullptr;
  }
  pThread->SetThreadPriority(nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) pThread->ResumeThread();
  return pThread;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority,
                           UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (pfnThreadProc == nullptr) return nullptr;
  return AfxBeginThread(new CWinThread(pfnThreadProc, pParam), nPriority, nStackSize,
                        dwCreateFlags, lpSecurityAttrs);
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  // This check is what makes the static_cast below valid.
  if (pThreadClass == nullptr || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread)))
    return nullptr;
  CObject* pObject = pThreadClass->CreateObject();
  if (pObject == nullptr) return nullptr;
  CWinThread* pThread = static_cast<CWinThread*>(pObject);
  // On failure the object made here goes, whatever its m_bAutoDelete.
  if (!pThread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    delete pThread;
    return nullptr;
  }
  pThread->SetThreadPriority(nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) pThread->ResumeThread();
  return pThread;
}
