// The process-wide wait-cursor count and its observer.
#include "platform/mfc/WaitCursor.h"

#include <memory>
#include <mutex>

namespace {

struct WaitCursorState {
  std::mutex lock;
  int count = 0;  // guarded by lock
  // Guarded by lock; copied out before the call so that an observer may
  // itself change the cursor or the observer.
  std::shared_ptr<std::function<void(int, int)>> observer;
};

WaitCursorState& State() {
  static WaitCursorState* state = new WaitCursorState;  // outlives static destruction
  return *state;
}

}  // namespace

void AfxDoWaitCursor(int nCode) {
  WaitCursorState& state = State();
  std::shared_ptr<std::function<void(int, int)>> observer;
  int count;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (nCode > 0) ++state.count;
    if (nCode < 0 && state.count > 0) --state.count;
    count = state.count;
    observer = state.observer;
  }
  if (observer) (*observer)(count, nCode);
}

int AfxGetWaitCursorCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().count;
}

namespace qd::mfc {
void SetWaitCursorObserver(std::function<void(int nCount, int nCode)> observer) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (observer)
    State().observer = std::make_shared<std::function<void(int, int)>>(std::move(observer));
  else
    State().observer.reset();
}
}  // namespace qd::mfc
