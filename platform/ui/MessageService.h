// Serving the thread's window messages while a dialog, box or picker is up,
// as a modal loop does: the host's window keeps taking the thumbnail
// worker's notices, and a worker that sends to it is answered, however long
// the user takes.
//
// A driver's loop waits on a CWakeSignal. CMessageService makes the message
// layer set the signal whenever a message or a send is queued to the
// driver's thread (its wake-up hook), and a dialog's change observer sets
// it too; the loop then serves the queue (ServeThreadMessages) and the
// dialog. Nothing polls.
#pragma once

#include "platform/base/WinTypes.h"

namespace qd::ui {

// A level-triggered wake-up, readable as a file descriptor (for poll and
// for a toolkit's own loop). Set from any thread, also with locks held.
class CWakeSignal {
 public:
  CWakeSignal();
  ~CWakeSignal();
  CWakeSignal(const CWakeSignal&) = delete;
  CWakeSignal& operator=(const CWakeSignal&) = delete;

  void Set();
  // Clears the signal; returns whether it was set.
  bool Clear();
  // Readable while set.
  int Fd() const { return m_nFd; }
  // Waits until the signal is set (and clears it) or, when nOtherFd is not
  // -1, until that descriptor is readable or hung up. Returns true when
  // nOtherFd is ready.
  bool Wait(int nOtherFd = -1);

 private:
  int m_nFd = -1;  // eventfd
};

// For one modal run on the calling thread: the message layer sets `signal`
// whenever something is queued to this thread. The hook it replaces comes
// back when it ends (runs nest: a box over a dialog).
class CMessageService {
 public:
  explicit CMessageService(CWakeSignal& signal);
  ~CMessageService();
  CMessageService(const CMessageService&) = delete;
  CMessageService& operator=(const CMessageService&) = delete;

 private:
  void (*m_pfnPrevious)(void*) = nullptr;
  void* m_pPreviousContext = nullptr;
};

// Runs the sends queued to the calling thread and dispatches every posted
// message. FALSE when a WM_QUIT was taken: it is posted again for the
// outermost loop, and the modal run should end as its user closing it.
BOOL ServeThreadMessages();

}  // namespace qd::ui
