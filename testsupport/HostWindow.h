// HostWindow: a stand-in for the host's main window in tests. It records
// every message it receives (message, wParam, lParam) in order, answers the
// messages it is told to answer, and is pumped by the thread that made it.
//
// It becomes the main window of its thread (AfxGetMainWnd), attaching a
// thread object to the thread when it has none, so code that sends to "the
// main window of the calling thread" reaches it. Messages it has no answer
// for get CWnd's default handling (WM_CLOSE destroys it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"

namespace qd::test {

struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

class HostWindow : public CWnd {
 public:
  static constexpr const char* kDefaultClassName = "QdTestHostWndClass";

  // Registers `className` when needed and creates the window on the calling
  // thread. Check IsWindow() for success.
  explicit HostWindow(const char* className = kDefaultClassName, const char* title = "");
  ~HostWindow() override;

  // `message` is answered with `result` from now on (no default handling).
  void SetReply(UINT message, LRESULT result);
  // `message` runs `handler` (after being recorded); its result is the answer.
  void SetHandler(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

  // On the window's thread: dispatches every message queued to the thread
  // (running pending sends too). Returns how many posted messages it took;
  // a WM_QUIT is taken and remembered (QuitSeen).
  int Pump();
  // Pumps, waiting for messages, until `done()` holds or `timeoutMs` passes.
  // Returns whether `done()` held.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
  // PumpUntil(Count(message) >= count).
  bool WaitForMessage(UINT message, size_t count = 1, DWORD timeoutMs = 10000);
  bool QuitSeen() const { return m_bQuitSeen; }

  // Any thread.
  std::vector<RecordedMessage> Messages() const;
  std::vector<RecordedMessage> MessagesOf(UINT message) const;
  size_t Count(UINT message) const;
  void Clear();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  mutable std::mutex m_lock;
  std::vector<RecordedMessage> m_messages;  // guarded by m_lock
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> m_handlers;  // guarded by m_lock
  std::unique_ptr<CWinThread> m_pAttachedThread;  // made when the thread had no thread object
  bool m_bQuitSeen = false;                        // the window's thread only
};

}  // namespace qd::test
