// CWinThread: a user-interface thread shaped like the thumbnail worker (a
// hidden child of the desktop as its main window, ended by WM_CLOSE, deleting
// itself), worker functions, failed starts, thread messages, AfxGetMainWnd.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/Events.h"

namespace {

constexpr DWORD kDeadlockMs = 20000;

// What the test thread and its window report back; written on the worker
// thread, read by the test after the thread handle is signalled.
struct Report {
  HANDLE windowReady = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HWND hWnd = nullptr;
  std::vector<UINT> windowMessages;
  bool initRan = false;
  bool exitRan = false;
  bool destructorRan = false;
  bool windowObjectDeleted = false;
  bool mainWndWasOurWindow = false;  // AfxGetMainWnd() on the thread
  ~Report() { CloseHandle(windowReady); }
};

class WorkerWnd : public CWnd {
 public:
  explicit WorkerWnd(Report* report) : m_pReport(report) {}
  ~WorkerWnd() override { m_pReport->windowObjectDeleted = true; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE || message == WM_DESTROY || message == WM_NCDESTROY ||
        message == WM_USER)
      m_pReport->windowMessages.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  Report* m_pReport;
};

// Shaped like the thumbnail worker thread: the window is made on the thread
// at its start, is the thread's main window, and goes with the thread.
class WorkerThread : public CWinThread {
 public:
  explicit WorkerThread(Report* report) : m_pReport(report) {}
  ~WorkerThread() override {
    delete m_pWnd;
    m_pReport->destructorRan = true;
  }

  BOOL InitInstance() override {
    m_pReport->initRan = true;
    m_pWnd = new WorkerWnd(m_pReport);
    RECT empty{0, 0, 0, 0};
    if (!m_pWnd->CreateEx(0, AfxRegisterWndClass(0), "CThumThread", WS_CHILD, empty,
                          CWnd::GetDesktopWindow(), 100))
      return FALSE;
    m_pMainWnd = m_pWnd;
    m_pReport->mainWndWasOurWindow = AfxGetMainWnd() == m_pWnd;
    m_pReport->hWnd = m_pWnd->m_hWnd;
    SetEvent(m_pReport->windowReady);
    return TRUE;
  }
  int ExitInstance() override {
    m_pReport->exitRan = true;
    return CWinThread::ExitInstance() + 7;
  }

 private:
  Report* m_pReport;
  WorkerWnd* m_pWnd = nullptr;  // owned
};

// Starts `pThread` suspended, keeps a handle of our own (the object deletes
// itself and closes its handle), and resumes it.
HANDLE StartKeepingHandle(CWinThread* pThread, int priority = THREAD_PRIORITY_NORMAL) {
  if (AfxBeginThread(pThread, priority, 0, CREATE_SUSPENDED) == nullptr) return nullptr;
  HANDLE mine = nullptr;
  DuplicateHandle(GetCurrentProcess(), pThread->m_hThread, GetCurrentProcess(), &mine, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  pThread->ResumeThread();
  return mine;
}

TEST(WinThread, EndsWhenItsMainWindowIsClosedAndDeletesItself) {
  Report report;
  auto* pThread = new WorkerThread(&report);
  HANDLE hThread = StartKeepingHandle(pThread);
  ASSERT_NE(hThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(report.windowReady, kDeadlockMs), WAIT_OBJECT_0);
  HWND hWnd = report.hWnd;
  EXPECT_EQ(FindWindow(nullptr, "CThumThread"), hWnd);
  EXPECT_EQ(GetParent(hWnd), GetDesktopWindow());
  EXPECT_EQ(GetDlgCtrlID(hWnd), 100);

  // What the manager's destructor does: post the close message and go.
  ASSERT_TRUE(PostMessage(hWnd, WM_USER, 0, 0));
  ASSERT_TRUE(PostMessage(hWnd, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(hThread, kDeadlockMs), WAIT_OBJECT_0);

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(hThread, &code));
  EXPECT_EQ(code, 7u);  // ExitInstance's answer, WM_QUIT's 0 plus 7
  EXPECT_TRUE(report.initRan);
  EXPECT_TRUE(report.exitRan);
  EXPECT_TRUE(report.destructorRan);
  EXPECT_TRUE(report.windowObjectDeleted);
  EXPECT_TRUE(report.mainWndWasOurWindow);
  EXPECT_EQ(report.windowMessages,
            (std::vector<UINT>{WM_USER, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hWnd));
  EXPECT_FALSE(PostMessage(hWnd, WM_CLOSE, 0, 0));
  CloseHandle(hThread);
}

TEST(WinThread, FailedInitInstanceEndsTheThreadThroughExitInstance) {
  struct Failing : CWinThread {
    bool* exitRan;
    bool* deleted;
    Failing(bool* e, bool* d) : exitRan(e), deleted(d) {}
    ~Failing() override { *deleted = true; }
    int ExitInstance() override {
      *exitRan = true;
      return 3;
    }
  };
  bool exitRan = false, deleted = false;
  HANDLE hThread = StartKeepingHandle(new Failing(&exitRan, &deleted));
  ASSERT_NE(hThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(hThread, kDeadlockMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(hThread, &code);
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(exitRan);
  EXPECT_TRUE(deleted);
  CloseHandle(hThread);
}

TEST(WinThread, WorkerFunctionWithPriorityAndKeptObject) {
  static std::atomic<int> ran{0};
  AFX_THREADPROC proc = [](LPVOID p) -> UINT {
    ++ran;
    return (UINT)(uintptr_t)p;
  };
  CWinThread* pThread =
      AfxBeginThread(proc, (LPVOID)(uintptr_t)11, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(pThread, nullptr);
  pThread->m_bAutoDelete = FALSE;
  EXPECT_EQ(pThread->GetThreadPriority(), THREAD_PRIORITY_HIGHEST);
  EXPECT_NE(pThread->m_nThreadID, 0u);
  EXPECT_EQ(GetThreadId(pThread->m_hThread), pThread->m_nThreadID);
  pThread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(pThread->m_hThread, kDeadlockMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(*pThread, &code);
  EXPECT_EQ(code, 11u);
  EXPECT_EQ(ran.load(), 1);
  delete pThread;
  EXPECT_EQ(AfxBeginThread((AFX_THREADPROC) nullptr, nullptr), nullptr);
}

TEST(WinThread, ThreadMessagesReachPreTranslateAndQuitEndsRun) {
  struct Listener : CWinThread {
    std::vector<WPARAM>* seen;
    explicit Listener(std::vector<WPARAM>* s) : seen(s) {}
    BOOL InitInstance() override { return TRUE; }  // a loop without a window
    BOOL PreTranslateMessage(MSG* pMsg) override {
      if (pMsg->hwnd == nullptr && pMsg->message == WM_USER) {
        seen->push_back(pMsg->wParam);
        if (pMsg->wParam == 3) PostQuitMessage(9);
        return TRUE;
      }
      return FALSE;
    }
  };
  std::vector<WPARAM> seen;
  auto* pThread = new Listener(&seen);
  ASSERT_NE(AfxBeginThread(pThread, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED), nullptr);
  HANDLE mine = nullptr;
  DuplicateHandle(GetCurrentProcess(), pThread->m_hThread, GetCurrentProcess(), &mine, 0, FALSE,
                  0);
  // Queued before the thread runs: the queue exists from creation.
  for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(pThread->PostThreadMessage(WM_USER, i, 0));
  pThread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(mine, kDeadlockMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(mine, &code);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
  CloseHandle(mine);
}

class DynThread : public CWinThread {
  DECLARE_DYNCREATE(DynThread)

 public:
  static std::atomic<int> s_nInits;
  BOOL InitInstance() override {
    ++s_nInits;
    return FALSE;
  }
};
IMPLEMENT_DYNCREATE(DynThread, CWinThread)
std::atomic<int> DynThread::s_nInits{0};

TEST(WinThread, StartsFromARuntimeClass) {
  CWinThread* pThread = AfxBeginThread(RUNTIME_CLASS(DynThread), THREAD_PRIORITY_NORMAL, 0,
                                       CREATE_SUSPENDED);
  ASSERT_NE(pThread, nullptr);
  EXPECT_TRUE(pThread->IsKindOf(RUNTIME_CLASS(DynThread)));
  HANDLE mine = nullptr;
  DuplicateHandle(GetCurrentProcess(), pThread->m_hThread, GetCurrentProcess(), &mine, 0, FALSE,
                  0);
  pThread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(mine, kDeadlockMs), WAIT_OBJECT_0);
  EXPECT_EQ(DynThread::s_nInits.load(), 1);
  CloseHandle(mine);
  // Not a thread class.
  EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWnd)), nullptr);
}

TEST(WinThread, MainWindowBelongsToTheThread) {
  std::thread([] {
    EXPECT_EQ(AfxGetThread(), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    CWinThread attached;
    attached.m_bAutoDelete = FALSE;
    attached.AttachToCurrentThread();
    EXPECT_EQ(AfxGetThread(), &attached);
    EXPECT_EQ(attached.m_nThreadID, GetCurrentThreadId());
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "main", 0, 0, 0, 1, 1, nullptr, nullptr));
    attached.m_pMainWnd = &wnd;
    EXPECT_EQ(AfxGetMainWnd(), &wnd);
    // Another thread has its own answer.
    std::thread([] { EXPECT_EQ(AfxGetMainWnd(), nullptr); }).join();
    // Destroying the main window ends the thread's loop and clears it.
    wnd.DestroyWindow();
    EXPECT_EQ(attached.m_pMainWnd, nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    // Attached objects cannot start a thread of their own.
    EXPECT_FALSE(attached.CreateThread());
  }).join();
}

}  // namespace
