// CWinThread: a thread with its own message loop (a user-interface thread),
// or a worker running one function; AfxBeginThread, AfxGetThread and
// AfxGetMainWnd.
//
// A user-interface thread runs InitInstance (which creates its main window
// and sets m_pMainWnd), then Run, the message loop, which ends when the
// queue gives WM_QUIT: destroying the main window posts it, so WM_CLOSE to
// the main window ends the thread. ExitInstance gives the exit code. Then,
// with m_bAutoDelete (the default), the object deletes itself on its thread.
//
// The object's fields are set up before the thread starts (m_hThread and
// m_nThreadID are valid when InitInstance runs); after the start they belong
// to the thread, except m_hThread and m_nThreadID, which do not change.
// With m_bAutoDelete, the object may be gone as soon as the thread has
// started: a creator that waits for the thread sets m_bAutoDelete FALSE
// before resuming it, or duplicates m_hThread.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/base/WinTypes.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"

class CWnd;

typedef UINT (*AFX_THREADPROC)(LPVOID pParam);

class CWinThread : public CObject {
  DECLARE_DYNAMIC(CWinThread)

 public:
  // A user-interface thread; derive and override InitInstance.
  CWinThread();
  // A worker thread that runs pfnThreadProc(pParam) and ends.
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  // Closes m_hThread.
  ~CWinThread() override;

  // Starts the thread (held until ResumeThread with CREATE_SUSPENDED).
  // FALSE when it cannot be created or was already created.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                    LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
  DWORD ResumeThread();
  int GetThreadPriority();
  BOOL SetThreadPriority(int nPriority);
  // Posts a thread message (hwnd NULL) to the thread's queue.
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
  operator HANDLE() const { return m_hThread; }

  virtual CWnd* GetMainWnd();
  // The base returns FALSE: a user-interface thread must override it.
  virtual BOOL InitInstance();
  // The wParam of the WM_QUIT that ended Run (0 when Run did not run).
  virtual int ExitInstance();
  virtual int Run();
  // TRUE when the message needs no translation or dispatch.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // One GetMessage, PreTranslateMessage, TranslateMessage, DispatchMessage.
  // FALSE for WM_QUIT.
  virtual BOOL PumpMessage();
  // Called when the queue is empty; the base frees the thread's temporary
  // window objects and asks for no more idle time (FALSE).
  virtual BOOL OnIdle(LONG lCount);
  // Deletes the object when m_bAutoDelete.
  virtual void Delete();

  // Makes this object the calling thread's thread object without starting a
  // thread (the host's main thread, as the application object does), so that
  // AfxGetThread and AfxGetMainWnd answer for it. Undone by
  // DetachFromCurrentThread or the destructor.
  void AttachToCurrentThread();
  void DetachFromCurrentThread();

  CWnd* m_pMainWnd = nullptr;      // not owned; the thread's own
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;      // owned; NULL until CreateThread, and for attached threads
  DWORD m_nThreadID = 0;
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  MSG m_msgCur{};                  // the message being handled; the thread's own

 private:
  static DWORD ThreadEntry(LPVOID pThis);
  bool m_bAttached = false;        // AttachToCurrentThread; the attaching thread's own
};

// Starts a worker thread running pfnThreadProc(pParam) with m_bAutoDelete.
// NULL when it cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Starts a user-interface thread of a run-time class derived from CWinThread
// (made with CreateObject). NULL, with nothing left behind, on failure.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// The same for an object the caller has made. On failure the object gets
// Delete() (so it is gone with m_bAutoDelete) and the result is NULL.
CWinThread* AfxBeginThread(CWinThread* pThread, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// The calling thread's CWinThread, or NULL for a thread without one.
CWinThread* AfxGetThread();
// The calling thread's main window, or NULL.
CWnd* AfxGetMainWnd();
