// The wake-up signal, the queue hook and the service of the thread's queue.
#include "platform/ui/MessageService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/win32/Messages.h"

namespace qd::ui {

CWakeSignal::CWakeSignal() {
  m_nFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without a descriptor no loop could ever be woken: a dialog would hang.
  if (m_nFd < 0) throw std::bad_alloc();
}

CWakeSignal::~CWakeSignal() {
  if (m_nFd >= 0) ::close(m_nFd);
}

void CWakeSignal::Set() {
  const uint64_t one = 1;
  // A full counter (EAGAIN) is still set; nothing else can fail here.
  while (::write(m_nFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool CWakeSignal::Clear() {
  uint64_t value = 0;
  for (;;) {
    ssize_t n = ::read(m_nFd, &value, sizeof value);
    if (n == (ssize_t)sizeof value) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool CWakeSignal::Wait(int nOtherFd) {
  for (;;) {
    pollfd fds[2] = {{m_nFd, POLLIN, 0}, {nOtherFd, POLLIN, 0}};
    const int n = ::poll(fds, nOtherFd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (nOtherFd >= 0 && fds[1].revents != 0) return true;
    if (fds[0].revents != 0) {
      Clear();
      return false;
    }
  }
}

namespace {

void SetSignal(void* pContext) { static_cast<CWakeSignal*>(pContext)->Set(); }

}  // namespace

CMessageService::CMessageService(CWakeSignal& signal) {
  m_pfnPrevious = qd::win32::SetQueueWakeHook(&SetSignal, &signal, &m_pPreviousContext);
  // What was queued before the hook existed wakes the loop too.
  if (::GetQueueStatus(QS_ALLINPUT) != 0) signal.Set();
}

CMessageService::~CMessageService() { qd::win32::SetQueueWakeHook(m_pfnPrevious, m_pPreviousContext); }

BOOL ServeThreadMessages() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage((int)msg.wParam);
      return FALSE;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return TRUE;
}

}  // namespace qd::ui
