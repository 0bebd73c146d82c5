// CThumThread: the thumbnail worker thread, a user-interface thread whose
// main window is the hidden worker window (CThumThreadWnd) that runs every
// pass in its message handlers.
//
// The thread and the host meet at two manual-reset events: the idle event
// (signalled whenever no pass runs) and the stop event (a request to end the
// running pass). Beside them the thread keeps a small handshake under
// m_mutexHandshake that closes the gap between a Start's message and the
// worker picking it up: each Start takes a number, each Stop cancels every
// start numbered so far, and the worker begins a pass (resetting the stop
// event) only for a start that no Stop has cancelled. Without it a Stop made
// between the post and the pick-up would be undone by the worker's reset of
// the stop event, and that Stop would wait for a whole pass.
//
// Lifetime: made and started by CThumManager's constructor, ended by its
// destructor (close message to the window; the message loop ends with the
// window), deleted by the manager once the thread has ended, so neither the
// window nor the cache outlives the manager.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/mfc/WinThread.h"

class CThumManager;
class CThumThreadWnd;

class CThumThread : public CWinThread {
 public:
  // Creates both events (idle signalled, stop not signalled) and the started
  // event; the thread is not started here.
  explicit CThumThread(CThumManager* pManager);
  // Deletes the window object (its window is gone by then) and closes the
  // events. Runs on the host's thread after the thread has ended.
  ~CThumThread() override;

  // On the new thread: initialises COM, constructs the worker window object
  // (which opens the cache), creates its window (class with no style,
  // cursor, brush or icon; title "CThumThread"; child style; empty
  // rectangle; the desktop as parent; id 100) and makes it the main window.
  // Signals the started event whatever the outcome.
  BOOL InitInstance() override;
  // Releases the thread's COM initialisation.
  int ExitInstance() override;

  // ---- the handshake (host's side; see the file comment) ----
  // Cancels every start so far and signals the stop event.
  void RequestStop();
  // Takes a new start number and resets the idle event; FALSE when there is
  // no worker window to post to (the caller then posts nothing).
  BOOL RequestStart();
  // Undoes RequestStart when its message could not be posted: the worker
  // stays idle.
  void CancelStart();
  // ---- the handshake (worker's side) ----
  // For each start message (0x464); bReady: no pass is running. TRUE, with
  // the stop event reset, when a pass is to run: a Start's message whose
  // start no Stop cancelled and no pass has served yet, or a message that
  // no Start posted. FALSE otherwise; the idle event is then signalled
  // again when no pass is running or due.
  BOOL BeginPass(BOOL bReady);

  // The worker window's handle once created (NULL before and after). Any thread.
  HWND GetWorkerHwnd() const { return m_hWndWorker.load(std::memory_order_acquire); }

  HANDLE m_hIdleEvent;                 // owned; manual reset, created signalled
  HANDLE m_hStopEvent;                 // owned; manual reset, created not signalled
  CThumThreadWnd* m_pThumThreadWnd;    // owned; made on the thread in InitInstance
  CThumManager* m_pThumManager;        // not owned; the owner
  HANDLE m_hStartedEvent;              // owned; signalled when InitInstance has finished

 private:
  std::atomic<HWND> m_hWndWorker{nullptr};  // written by the worker, read by the host
  std::mutex m_mutexHandshake;              // guards the numbers below and their event changes
  unsigned long m_nStartSeq = 0;            // guarded by m_mutexHandshake: last start taken
  unsigned long m_nStopSeq = 0;             // guarded by m_mutexHandshake: starts up to here cancelled
  unsigned long m_nServedSeq = 0;           // guarded by m_mutexHandshake: start the last pass served
  unsigned long m_nStartsPosted = 0;        // guarded by m_mutexHandshake: Start messages not yet received
};
