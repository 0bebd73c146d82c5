// The wait cursor as a process-wide counter: BeginWaitCursor raises it,
// EndWaitCursor lowers it (never below 0), and the cursor shows "busy" while
// it is above 0. There is no pointer here; a user-interface driver that
// shows busy state registers an observer and is told every change.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"

// The class library's codes: 1 begin, -1 end, 0 restore (show the cursor
// that the count asks for again, after something changed it). Any thread.
void AfxDoWaitCursor(int nCode);
// The current count.
int AfxGetWaitCursorCount();

namespace qd::mfc {
// Called after every AfxDoWaitCursor with the new count and the code, on the
// calling thread, outside any lock. An empty function removes the observer.
void SetWaitCursorObserver(std::function<void(int nCount, int nCode)> observer);
}  // namespace qd::mfc

// Shows the wait cursor for its scope.
class CWaitCursor {
 public:
  CWaitCursor() { AfxDoWaitCursor(1); }
  ~CWaitCursor() { AfxDoWaitCursor(-1); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() { AfxDoWaitCursor(0); }
};
