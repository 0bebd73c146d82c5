// HostWindow: the recording host window of the tests.
#include "testsupport/HostWindow.h"

#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"

namespace qd::test {

HostWindow::HostWindow(const char* className, const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ::DefWindowProc;
  wc.lpszClassName = className;
  AfxRegisterClass(&wc);
  // The thread object has to exist before CreateEx, because the line after it reads m_pMainWnd
  // through AfxGetThread().
  if (AfxGetThread() == nullptr) {
    m_pAttachedThread = std::make_unique<CWinThread>();
    // The unique_ptr owns this object, so the thread object must not delete itself as well.
    m_pAttachedThread->m_bAutoDelete = FALSE;
    m_pAttachedThread->AttachToCurrentThread();
  }
  if (CreateEx(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr)) {
    // A main window the thread already has is kept; the destructor then finds a pointer other than
    // this and leaves it alone.
    if (AfxGetThread()->m_pMainWnd == nullptr) AfxGetThread()->m_pMainWnd = this;
  }
}

HostWindow::~HostWindow() {
  // Leave the thread as it was: not our main window any more (so no WM_QUIT
  // is posted on destruction), and nothing of ours left in its queue.
  if (CWinThread* pThread = AfxGetThread(); pThread && pThread->m_pMainWnd == this)
    pThread->m_pMainWnd = nullptr;
  DestroyWindow();
  Pump();
  if (m_pAttachedThread) m_pAttachedThread->DetachFromCurrentThread();
}

void HostWindow::SetReply(UINT message, LRESULT result) {
  SetHandler(message, [result](WPARAM, LPARAM) { return result; });
}

void HostWindow::SetHandler(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A later call for the same message replaces the earlier handler. An empty function brings back
  // the default handling, since WindowProc tests the handler before calling it.
  m_handlers[message] = std::move(handler);
}

LRESULT HostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  std::function<LRESULT(WPARAM, LPARAM)> handler;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.push_back(RecordedMessage{message, wParam, lParam});
    auto it = m_handlers.find(message);
    // The handler is copied under the lock and run after its release. It may therefore call Count,
    // Clear or SetHandler, or send to this window again, without deadlocking on the non-recursive
    // mutex, and replacing itself does not destroy the copy that is running.
    if (it != m_handlers.end()) handler = it->second;
  }
  if (handler) return handler(wParam, lParam);
  return CWnd::WindowProc(message, wParam, lParam);
}

int HostWindow::Pump() {
  int taken = 0;
  MSG msg;
  // The null window handle takes messages for every window of the thread, and those posted to the
  // thread itself.
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++taken;
    if (msg.message == WM_QUIT) {
      m_bQuitSeen = true;
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return taken;
}

bool HostWindow::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    Pump();
    if (done()) return true;
    ULONGLONG now = GetTickCount64();
    // Tested after Pump and done(), so a timeout of 0 still pumps and checks once. It also keeps
    // the unsigned deadline - now from wrapping: with 10 ms left, the wait lasts at most 10 ms. A
    // condition another thread makes true without sending a message is noticed only at the next
    // wake-up or at the deadline.
    if (now >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(deadline - now), QS_ALLINPUT);
  }
}

bool HostWindow::WaitForMessage(UINT message, size_t count, DWORD timeoutMs) {
  return PumpUntil([&] { return Count(message) >= count; }, timeoutMs);
}

std::vector<RecordedMessage> HostWindow::Messages() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_messages;
}

std::vector<RecordedMessage> HostWindow::MessagesOf(UINT message) const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<RecordedMessage> result;
  for (const RecordedMessage& m : m_messages)
    if (m.message == message) result.push_back(m);
  return result;
}

// MessagesOf takes the lock, so taking it here too would deadlock.
size_t HostWindow::Count(UINT message) const { return MessagesOf(message).size(); }

void HostWindow::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_messages.clear();
}

}  // namespace qd::test
