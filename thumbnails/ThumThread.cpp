// CThumThread (see ThumThread.h): the worker thread's start and end, and the
// start/stop handshake shared by the host (CThumManager) and the worker
// window.
#include "thumbnails/ThumThread.h"

#include "platform/com/ComInit.h"
#include "platform/win32/Events.h"
#include "platform/win32/WindowRegistry.h"
#include "thumbnails/ThumThreadWnd.h"

CThumThread::CThumThread(CThumManager* pManager)
    : m_hIdleEvent(CreateEvent(NULL, TRUE, TRUE, NULL)),
      m_hStopEvent(CreateEvent(NULL, TRUE, FALSE, NULL)),
      m_pThumThreadWnd(NULL),
      m_pThumManager(pManager),
      m_hStartedEvent(CreateEvent(NULL, TRUE, FALSE, NULL)) {}

CThumThread::~CThumThread() {
  delete m_pThumThreadWnd;
  m_pThumThreadWnd = NULL;
  if (m_hIdleEvent != NULL) CloseHandle(m_hIdleEvent);
  if (m_hStopEvent != NULL) CloseHandle(m_hStopEvent);
  if (m_hStartedEvent != NULL) CloseHandle(m_hStartedEvent);
}

BOOL CThumThread::InitInstance() {
  CoInitialize(NULL);
  m_pThumThreadWnd = new CThumThreadWnd(m_pThumManager, m_hIdleEvent, m_hStopEvent);
  const RECT rcEmpty = {0, 0, 0, 0};
  BOOL bCreated = m_pThumThreadWnd->CreateEx(0, AfxRegisterWndClass(0), "CThumThread", WS_CHILD, rcEmpty,
                                             CWnd::GetDesktopWindow(), 100);
  if (bCreated) {
    m_pMainWnd = m_pThumThreadWnd;
    m_hWndWorker.store(m_pThumThreadWnd->m_hWnd, std::memory_order_release);
  } else {
    // The cache was opened on this thread, so it is closed here too.
    delete m_pThumThreadWnd;
    m_pThumThreadWnd = NULL;
  }
  SetEvent(m_hStartedEvent);
  return bCreated;
}

int CThumThread::ExitInstance() {
  m_hWndWorker.store(nullptr, std::memory_order_release);
  CoUninitialize();
  return CWinThread::ExitInstance();
}

void CThumThread::RequestStop() {
  std::lock_guard<std::mutex> lock(m_mutexHandshake);
  m_nStopSeq = m_nStartSeq;
  SetEvent(m_hStopEvent);
}

BOOL CThumThread::RequestStart() {
  if (GetWorkerHwnd() == NULL) return FALSE;
  std::lock_guard<std::mutex> lock(m_mutexHandshake);
  ++m_nStartSeq;
  ++m_nStartsPosted;
  ResetEvent(m_hIdleEvent);
  return TRUE;
}

void CThumThread::CancelStart() {
  std::lock_guard<std::mutex> lock(m_mutexHandshake);
  if (m_nStartsPosted > 0) --m_nStartsPosted;
  m_nStopSeq = m_nStartSeq;
  SetEvent(m_hStopEvent);
  SetEvent(m_hIdleEvent);
}

BOOL CThumThread::BeginPass(BOOL bReady) {
  std::lock_guard<std::mutex> lock(m_mutexHandshake);
  if (m_nStartsPosted == 0) {
    // A start message that no Start posted: it starts a pass as the message
    // always did (when no pass runs).
    if (!bReady) return FALSE;
    ResetEvent(m_hStopEvent);
    return TRUE;
  }
  --m_nStartsPosted;
  // A pass running in a nested message loop ignores it; its end signals
  // the idle event.
  if (!bReady) return FALSE;
  const BOOL bLive = m_nStartSeq > m_nStopSeq && m_nStartSeq > m_nServedSeq;
  if (!bLive) {
    // Every start so far was cancelled by a Stop or has been served: no
    // pass is running and none is due.
    SetEvent(m_hIdleEvent);
    return FALSE;
  }
  m_nServedSeq = m_nStartSeq;
  ResetEvent(m_hStopEvent);
  return TRUE;
}
