// CThumManager: the thumbnail manager, owner of one thumbnail worker (a
// CThumThread with its hidden CThumThreadWnd) and the host's side of the
// handshake with it.
//
// There is the process-wide manager (g_pThumManager, made by QDDB_InItDB)
// and, per catalogue manager, one for category folders
// (m_pCategoryThumManager, made on first use). Each owns one worker.
//
// Handshake (ThumThread.h has the worker's side): Stop signals the worker's
// stop event and waits for its idle event while it keeps the calling
// thread's messages flowing; Start stops, then asks for a new pass. The
// folder and the size are written by the host only while the worker is idle
// (after Stop) and read by the worker only during a pass; the event and the
// message queue order the two.
//
// Threads: every operation runs on the host's thread (the thread that made
// the manager). None of them is safe to call from the worker.
#pragma once

#include "platform/mfc/Afx.h"

class CItemFolder;
class CThumThread;
class CWnd;

class CThumManager : public CObject {
 public:
  // The argument is unused (every caller passes an empty string). Starts the
  // worker thread (default stack size and security) and returns once its
  // window exists and its cache is open, so that the first Start is never
  // lost; when the thread cannot be started the manager works without one
  // (Start and Stop do nothing). Width 142, height 182, no folder.
  explicit CThumManager(const CString& strUnused);
  // Stop, then close the worker window (message 0x10); returns once the
  // worker thread has ended and its cache is closed.
  virtual ~CThumManager();

  CThumManager(const CThumManager&) = delete;
  CThumManager& operator=(const CThumManager&) = delete;

  // Ends the running pass and returns when the worker is idle. While it
  // waits it dispatches the calling thread's messages, dropping the host's
  // input and commands (0x100, 0x101, 0x111, 0x200 to 0x202), its thumbnail
  // notifications (0x464) and 0xbd8; a WM_QUIT met meanwhile is posted again
  // afterwards. Shows the wait cursor while it runs. No overall time limit:
  // a pass ends at its next test of the stop event, at the latest after the
  // file being built. Returns at once while idle.
  void Stop();
  // Stop for a change the host makes to the folder's items: the same wait,
  // but the thumbnail notifications (0x464) met meanwhile are posted again,
  // in their order, once the worker is idle, so the host still learns of
  // every thumbnail the worker delivered. The host handles them after the
  // change, when the items they name are in their new places.
  void StopKeepingNotices();
  // Stop, then asks the worker for a new pass over the folder.
  void Start();
  // Stop, keeps pFolder (not owned; NULL for none), Start. The folder must
  // outlive its use: a caller that frees or replaces it calls Stop (or
  // SetFolder) first.
  void SetFolder(CItemFolder* pFolder);
  // Stop, keeps the size, Start. The next pass rescales the items that hold
  // a thumbnail from the cache when the size differs from the last pass's.
  void SetThumbnailSize(int nWidth, int nHeight);

  // The worker window (for message 0xbda), or NULL when there is no worker.
  CWnd* GetThumbWnd();
  // TRUE while no pass runs (the idle event is signalled). Any thread.
  BOOL IsIdle();

 private:
  // Stop and StopKeepingNotices.
  void StopAndWait(BOOL bKeepNotices);

 public:

  // Fields in the system's order. The folder and the size are written on the
  // host's thread only while the worker is idle, and read by the worker only
  // during a pass (ordered by the idle event and the start message).
  CItemFolder* m_pItemFolder;  // not owned; the folder whose items get thumbnails
  CThumThread* m_pThumThread;  // owned; the worker; NULL when it could not start
  int m_nWidth;                // thumbnail box of the next pass
  int m_nHeight;
};
