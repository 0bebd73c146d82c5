// CThumManager (see ThumManager.h): the worker's start and end, and the
// host's side of the Stop/Start handshake.
#include "thumbnails/ThumManager.h"

#include <vector>

#include "platform/mfc/WaitCursor.h"
#include "platform/win32/Events.h"
#include "platform/win32/Messages.h"
#include "thumbnails/ThumThread.h"
#include "thumbnails/ThumThreadWnd.h"

namespace {

// How long the constructor waits for the worker's window: opening the cache
// takes milliseconds; a worker that is not up by then starts late, and a
// Start before that is lost.
constexpr DWORD kStartWaitMs = 30000;

// An item's notice to the host: its thumbnail is ready (lParam 1) or its
// row changed (lParam 0).
constexpr UINT kWmThumbnailNotice = 0x464;

// The calling thread's messages that Stop discards while it waits: the
// host's input and commands, its thumbnail notifications and 0xbd8, so the
// user cannot start new work on a folder that is about to change.
BOOL IsDroppedDuringStop(UINT message) {
  switch (message) {
    case 0x100: case 0x101:           // key down, key up
    case 0x111:                       // command
    case 0x200: case 0x201: case 0x202:  // mouse move, left button down, up
    case 0x464:                       // an item's thumbnail is ready
    case 0xbd8:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

CThumManager::CThumManager(const CString& strUnused)
    : m_pItemFolder(NULL), m_pThumThread(NULL), m_nWidth(142), m_nHeight(182) {
  (void)strUnused;
  CThumThread* pThread = new CThumThread(this);
  // The manager deletes the thread object once the thread has ended, so it
  // can wait for that end (and the cache's close) in its destructor.
  pThread->m_bAutoDelete = FALSE;
  // Set before the thread runs: its window reaches the thread through it.
  m_pThumThread = pThread;
  if (!pThread->CreateThread(0, 0, NULL)) {
    m_pThumThread = NULL;
    delete pThread;
    return;
  }
  WaitForSingleObject(pThread->m_hStartedEvent, kStartWaitMs);
}

CThumManager::~CThumManager() {
  Stop();
  if (m_pThumThread == NULL) return;
  const HWND hWnd = m_pThumThread->GetWorkerHwnd();
  if (hWnd != NULL) PostMessage(hWnd, WM_CLOSE, 0, 0);
  // The worker sends nothing to the host once idle, but a send queued
  // before still runs here (MsgWait runs sends) rather than dead-lock.
  const HANDLE hThread = m_pThumThread->m_hThread;
  while (hThread != NULL) {
    const DWORD dwResult = MsgWaitForMultipleObjects(1, &hThread, FALSE, 50, QS_SENDMESSAGE);
    if (dwResult == WAIT_OBJECT_0 || dwResult == WAIT_FAILED) break;
  }
  delete m_pThumThread;
  m_pThumThread = NULL;
}

BOOL CThumManager::IsIdle() {
  return m_pThumThread == NULL || WaitForSingleObject(m_pThumThread->m_hIdleEvent, 0) == WAIT_OBJECT_0;
}

CWnd* CThumManager::GetThumbWnd() {
  if (m_pThumThread == NULL || m_pThumThread->GetWorkerHwnd() == NULL) return NULL;
  return m_pThumThread->m_pThumThreadWnd;
}

void CThumManager::Stop() { StopAndWait(FALSE); }

void CThumManager::StopKeepingNotices() { StopAndWait(TRUE); }

void CThumManager::StopAndWait(BOOL bKeepNotices) {
  AfxDoWaitCursor(1);
  if (m_pThumThread != NULL) {
    std::vector<MSG> kept;
    const HANDLE hIdle = m_pThumThread->m_hIdleEvent;
    m_pThumThread->RequestStop();
    DWORD dwWait = WaitForSingleObject(hIdle, 10);
    BOOL bQuit = FALSE;
    int nQuitCode = 0;
    while (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_FAILED) {
      MSG msg;
      if (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // The host's loop must still see it once Stop is over.
          bQuit = TRUE;
          nQuitCode = (int)msg.wParam;
        } else if (bKeepNotices && msg.message == kWmThumbnailNotice) {
          kept.push_back(msg);
        } else if (!IsDroppedDuringStop(msg.message)) {
          TranslateMessage(&msg);
          DispatchMessage(&msg);
        }
      }
      // Up to 50 ms for the idle event; a message arriving meanwhile ends
      // the wait early so the host's window keeps answering.
      const DWORD dwResult = MsgWaitForMultipleObjects(1, &hIdle, FALSE, 50, QS_ALLINPUT);
      dwWait = dwResult == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WaitForSingleObject(hIdle, 0);
    }
    for (const MSG& msg : kept) PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    if (bQuit) PostQuitMessage(nQuitCode);
  }
  AfxDoWaitCursor(-1);
}

void CThumManager::Start() {
  Stop();
  if (m_pThumThread == NULL) return;
  if (!m_pThumThread->RequestStart()) return;
  const HWND hWnd = m_pThumThread->GetWorkerHwnd();
  // Nothing will run when the message cannot go: the worker stays idle.
  if (hWnd == NULL || !PostMessage(hWnd, WM_QD_THUMB_START, 0, 0)) m_pThumThread->CancelStart();
}

void CThumManager::SetFolder(CItemFolder* pFolder) {
  // The worker may be reading the old folder: it is stopped before the
  // folder is replaced (Start would stop it only after the write).
  Stop();
  m_pItemFolder = pFolder;
  Start();
}

void CThumManager::SetThumbnailSize(int nWidth, int nHeight) {
  Stop();
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  Start();
}
