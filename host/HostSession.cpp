// qdhost's application thread, main window, library start and stop, and
// the wait for thumbnails with its idle probe.
#include "host/HostSession.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "catalogue/QDDB.h"
#include "platform/qdcommon/QDCommon.h"
#include "host/Progress.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Profile.h"
#include "platform/win32/WindowRegistry.h"

#ifndef QDHOST_PRODUCT_VERSION
#define QDHOST_PRODUCT_VERSION "7.0"
#endif

namespace qdhost {

namespace {

constexpr const char* kClassPrefix = "TamberqdMainWndClass-";
constexpr DWORD kVersionChars = 19;

CString ReadProductVersion(const char* pszIni) {
  char buf[kVersionChars + 1] = {};
  GetPrivateProfileString("ProductInfo", "ProductVersion", "", buf, sizeof(buf), pszIni);
  return CString(buf);
}

}  // namespace

namespace {

SessionOptions& Options() {
  static SessionOptions options;
  return options;
}

// The directory of the running program, where libqdgtkui.so is installed.
std::string ProgramDirectory() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string path(buf, (size_t)n);
  return path.substr(0, path.rfind('/'));
}

}  // namespace

void SetSessionOptions(const SessionOptions& options) { Options() = options; }
const SessionOptions& GetSessionOptions() { return Options(); }

std::string CheckUiOption(const std::string& strUi) {
  if (strUi == "terminal") return std::string();
  if (strUi != "gtk") return "--ui " + strUi + ": give terminal or gtk";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
    return "--ui gtk: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  return std::string();
}

void* LoadProgramModule(const char* pszName, std::string& error) {
  const std::string strDir = ProgramDirectory();
  const std::string strModule = strDir.empty() ? std::string(pszName) : strDir + "/" + pszName;
  void* handle = dlopen(strModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = "cannot load " + strModule + ": " + (why ? why : "unknown error");
  }
  return handle;
}

CString HostWindowClassName() {
  char ini[QD_MAX_PATH] = {};
  if (!GetQDINIFileNameEx(0, ini, sizeof(ini))) return CString(kClassPrefix);
  CString strVersion = ReadProductVersion(ini);
  // An installation records its version; a first run records the host's
  // own, so the host and the worker read the same name from then on.
  if (strVersion.IsEmpty() && WritePrivateProfileString("ProductInfo", "ProductVersion", QDHOST_PRODUCT_VERSION, ini))
    strVersion = ReadProductVersion(ini);
  return CString(kClassPrefix) + strVersion;
}

BOOL CHostMainWnd::CreateMain(const CString& strClassName) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ::DefWindowProc;
  wc.lpszClassName = strClassName;
  if (!AfxRegisterClass(&wc)) return FALSE;
  return CreateEx(0, strClassName, "qdhost", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr);
}

void CHostMainWnd::ResetCounts() {
  m_thumbnails.clear();
  m_nIdleReports = 0;
  m_nItemsAdded = 0;
}

LRESULT CHostMainWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_listener && (message == kMsgItemChanged || message == kMsgItemAdded)) {
    // A copy: the listener may remove itself.
    auto listener = m_listener;
    listener(message, wParam, lParam);
  }
  switch (message) {
    case kMsgItemChanged:
      m_nActivity.fetch_add(1, std::memory_order_acq_rel);
      if (lParam == 1) m_thumbnails.insert((long)wParam);
      return 0;
    case kMsgItemAdded:
      ++m_nItemsAdded;
      return 0;
    case kMsgHandOver:
      // The hand-over table lets a host pass on thumbnails it already holds
      // (from a scanner, say). qdhost holds none: every file is rendered.
      m_nActivity.fetch_add(1, std::memory_order_acq_rel);
      return 0;
    case kMsgSourcesLeaving:
      // Sent while the library still holds the items: a host that shows
      // them lets go of them here. qdhost holds none.
      if (CPtrList* pItems = (CPtrList*)lParam) m_nSourcesLeaving += (long)pItems->GetCount();
      return 0;
    case kMsgWorkerIdle:
      ++m_nIdleReports;
      return 0;
    case kMsgSetMessageString:
      // The library's status bar text (the Backup Information tree names
      // the folder it adds): qdhost's status bar is its progress line.
      m_strStatus = lParam ? (const char*)lParam : "";
      if (m_pStatusLine) m_pStatusLine->Show(m_strStatus);
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

CHostSession::CHostSession() {
  m_thread.m_bAutoDelete = FALSE;
  m_thread.AttachToCurrentThread();
  if (!InstallUi()) return;
  ProgressStyle style;
  m_pStatusLine = std::make_unique<CStatusLine>(stderr, ProgressWanted(stderr, Options().bQuiet, style), style);
  m_wnd.SetStatusLine(m_pStatusLine.get());
  const CString strClass = HostWindowClassName();
  if (!m_wnd.CreateMain(strClass)) {
    m_strError = std::string("cannot create the host window of class ") + (const char*)strClass;
    return;
  }
  m_thread.m_pMainWnd = &m_wnd;
  QDDB_InItDB();
  m_bReady = true;
}

CHostSession::~CHostSession() {
  if (m_bReady) QDDB_UnInItDB();
  // Not the main window any more, so destroying it posts no WM_QUIT.
  m_thread.m_pMainWnd = nullptr;
  m_wnd.SetStatusLine(nullptr);
  m_wnd.DestroyWindow();
  Pump();
  if (m_pPreviousUi) qd::ui::SetDriver(m_pPreviousUi);
  if (m_pGtkUi) m_pfnDeleteGtkUi(m_pGtkUi);
  // The module stays loaded: GTK keeps threads and handlers of its own for
  // the process's life.
  m_thread.DetachFromCurrentThread();
  FlushQDLogs();
}

bool CHostSession::InstallUi() {
  if (Options().strUi != "gtk") {
    m_pPreviousUi = qd::ui::SetDriver(&m_ui);
    return true;
  }
  std::string error;
  m_hGtkModule = LoadProgramModule("libqdgtkui.so", error);
  if (m_hGtkModule == nullptr) {
    m_strError = "--ui gtk: " + error;
    return false;
  }
  auto pfnCreate = (CUiDriver * (*)(char*, size_t)) dlsym(m_hGtkModule, "QDGtkUi_CreateDriver");
  m_pfnDeleteGtkUi = (void (*)(CUiDriver*))dlsym(m_hGtkModule, "QDGtkUi_DeleteDriver");
  if (pfnCreate == nullptr || m_pfnDeleteGtkUi == nullptr) {
    m_strError = "--ui gtk: libqdgtkui.so is no user-interface driver";
    return false;
  }
  char szError[512] = {0};
  m_pGtkUi = pfnCreate(szError, sizeof szError);
  if (m_pGtkUi == nullptr) {
    m_strError = std::string("--ui gtk: ") + szError;
    return false;
  }
  m_pPreviousUi = qd::ui::SetDriver(m_pGtkUi);
  return true;
}

void CHostSession::Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      m_bQuitSeen = true;
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

namespace {

// Finds out, from a thread of its own, when the thumbnail worker is idle.
//
// A pass runs inside the worker window's handler of its start message, so a
// message sent to that window is answered only once the worker is back in
// its message loop. Two such round trips a moment apart, with no sign of
// work from the worker at the host's window in between (no thumbnail
// notice, no hand-over request, during which the blocked worker would also
// answer sends), mean that no pass was running and none had been queued.
// The first round trip may be answered before a start message that is still
// queued, as sends go first; the pause before the second gives the worker
// time to take it, after which the second waits for the whole pass.
class CIdleProbe {
 public:
  CIdleProbe(CHostMainWnd* pWnd) : m_hHost(pWnd->GetSafeHwnd()), m_pWnd(pWnd) {
    m_thread = std::thread([this] { Run(); });
  }
  // Call after the worker has been stopped, so a pending round trip returns.
  void Join() {
    m_bStop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  ~CIdleProbe() { Join(); }

 private:
  void Pause(int ms) {
    for (int t = 0; t < ms && !m_bStop.load(); t += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Run() {
    Pause(100);
    while (!m_bStop.load()) {
      const unsigned long before = m_pWnd->Activity();
      HWND hWorker = ::FindWindow(nullptr, kWorkerWindowTitle);
      if (hWorker == nullptr) {
        // No worker at all: nothing will ever come.
        ::PostMessage(m_hHost, kMsgWorkerIdle, 0, 0);
        return;
      }
      ::SendMessage(hWorker, WM_NULL, 0, 0);
      Pause(150);
      if (m_bStop.load()) return;
      ::SendMessage(hWorker, WM_NULL, 0, 0);
      // Notices the worker posted before answering reach the host's window
      // within its next pump.
      Pause(150);
      if (m_bStop.load()) return;
      if (m_pWnd->Activity() == before) {
        ::PostMessage(m_hHost, kMsgWorkerIdle, 0, 0);
        return;
      }
    }
  }

  HWND m_hHost;
  CHostMainWnd* m_pWnd;  // not owned; read through Activity() only
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

}  // namespace

ThumbnailStats CHostSession::WaitForThumbnails(CItemFolder* pFolder, double dTimeoutSeconds, CProgressBar& bar,
                                               const volatile std::sig_atomic_t* pInterrupted) {
  using Clock = std::chrono::steady_clock;
  ThumbnailStats stats;
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  stats.lTotal = pFolder ? pFolder->GetFileCount() : 0;
  bool bStacks = false;
  for (long i = 0, met = 0; pFolder && met < stats.lTotal && i < stats.lTotal + 100000; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == nullptr) continue;
    ++met;
    bStacks = bStacks || pItem->GetDataType() == 1;
  }
  const unsigned long idleBefore = m_wnd.IdleReports();
  CIdleProbe probe(&m_wnd);
  for (;;) {
    Pump();
    long done = 0;
    for (long index : m_wnd.ThumbnailsReported())
      if (index >= 0 && index < stats.lTotal) ++done;
    stats.lDone = done;
    bar.Update(done, stats.lTotal, elapsed());
    if (m_wnd.IdleReports() != idleBefore) break;
    if (done >= stats.lTotal && !bStacks) break;
    if (pInterrupted && *pInterrupted) {
      stats.bInterrupted = true;
      break;
    }
    if (elapsed() >= dTimeoutSeconds) {
      stats.bTimedOut = true;
      break;
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  // Whatever ended the wait, the worker must leave the items alone before
  // the host reads their thumbnails.
  QDDB_ExitThumbnailThread();
  probe.Join();
  Pump();
  stats.dSeconds = elapsed();
  bar.Finish();
  return stats;
}

}  // namespace qdhost
