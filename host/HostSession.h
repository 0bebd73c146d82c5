// The host's side of the library's world: qdhost's main thread as the
// application thread, its main window (registered under the host window
// class the thumbnail worker looks for), the user-interface driver, the
// library's start and stop, and the wait for a folder's thumbnails.
//
// One CHostSession lives for a command's run, on the main thread. It
// attaches a CWinThread to the thread, installs the terminal driver (which
// never reads input that is not a terminal), registers and creates the main
// window, and calls QDDB_InItDB; the destructor calls QDDB_UnInItDB and
// undoes the rest in reverse order.
//
// Messages the main window takes:
//   0x464   an item's thumbnail (lParam 1) or row (lParam 0) changed; wParam
//           the item's index
//   0x466   an item joined the folder's order; wParam its place
//   0x25c4  the worker asks for the host's thumbnail hand-over table; qdhost
//           offers none (0), so every file is rendered by the library
//   0x25bf  a move's source items are about to be removed (lParam their
//           CPtrList); qdhost shows none of them while it moves, so it lets
//           go of nothing and answers 0
//   0x362   WM_SETMESSAGESTRING: lParam the status text (empty: none),
//           drawn on the host's progress line
//   WM_APP+1  the host's own: its idle probe found the worker idle
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "host/FolderReport.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/ui/TerminalUiDriver.h"

class CItemFolder;

namespace qdhost {

class CProgressBar;
class CStatusLine;

// How the sessions of this run meet their user, set once by Main from the
// global options: the driver ("terminal" or "gtk") and whether the status
// line is drawn (not with --quiet).
struct SessionOptions {
  std::string strUi = "terminal";
  bool bQuiet = false;
};
void SetSessionOptions(const SessionOptions& options);
const SessionOptions& GetSessionOptions();
// A usage error in --ui, or an empty string: an unknown kind, or gtk with
// no display to open.
std::string CheckUiOption(const std::string& strUi);
// Loads a library installed beside the program (libqdgtkui.so,
// libqdview.so): its handle, or NULL with the reason in `error`.
void* LoadProgramModule(const char* pszName, std::string& error);

inline constexpr UINT kMsgItemChanged = 0x464;
inline constexpr UINT kMsgItemAdded = 0x466;
inline constexpr UINT kMsgHandOver = 0x25c4;
inline constexpr UINT kMsgSourcesLeaving = 0x25bf;
inline constexpr UINT kMsgWorkerIdle = WM_APP + 1;
inline constexpr UINT kMsgSetMessageString = 0x362;

// The title of the thumbnail worker's hidden window, by which the idle
// probe finds it.
inline constexpr const char* kWorkerWindowTitle = "CThumThread";

// "TamberqdMainWndClass-" followed by at most 19 characters of
// "ProductVersion" in section "ProductInfo" of the settings file of kind 0:
// the name under which the worker looks for the host's main window.
CString HostWindowClassName();

class CHostMainWnd : public CWnd {
 public:
  // Registers the class and creates the window on the calling thread.
  BOOL CreateMain(const CString& strClassName);

  // Host's thread only.
  const std::set<long>& ThumbnailsReported() const { return m_thumbnails; }
  void ResetCounts();
  unsigned long IdleReports() const { return m_nIdleReports; }
  long ItemsAdded() const { return m_nItemsAdded; }
  // Host's thread: the source items the library said were leaving.
  long SourcesLeaving() const { return m_nSourcesLeaving; }
  // Host's thread: the last status text the library set, and where it is
  // drawn (not owned; NULL: nowhere).
  const std::string& StatusText() const { return m_strStatus; }
  void SetStatusLine(CStatusLine* pLine) { m_pStatusLine = pLine; }
  // Host's thread: told every message the window takes (a window of the
  // host's that shows the folder: qdhost view). Empty: nobody.
  void SetListener(std::function<void(UINT, WPARAM, LPARAM)> listener) { m_listener = std::move(listener); }
  // Any thread: bumped for every 0x464 and 0x25c4 the window takes, so the
  // idle probe can tell that the worker was busy while it looked.
  unsigned long Activity() const { return m_nActivity.load(std::memory_order_acquire); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::set<long> m_thumbnails;        // host's thread: indices with a reported thumbnail
  unsigned long m_nIdleReports = 0;   // host's thread
  long m_nItemsAdded = 0;             // host's thread
  long m_nSourcesLeaving = 0;         // host's thread
  std::string m_strStatus;            // host's thread
  CStatusLine* m_pStatusLine = nullptr;
  std::function<void(UINT, WPARAM, LPARAM)> m_listener;  // host's thread
  std::atomic<unsigned long> m_nActivity{0};
};

class CHostSession {
 public:
  CHostSession();
  ~CHostSession();
  CHostSession(const CHostSession&) = delete;
  CHostSession& operator=(const CHostSession&) = delete;

  // FALSE when the main window could not be made (Error() says why).
  bool IsReady() const { return m_bReady; }
  const std::string& Error() const { return m_strError; }
  CHostMainWnd* MainWnd() { return &m_wnd; }

  // Dispatches every message queued to this thread. A WM_QUIT is noted.
  void Pump();

  // Pumps messages until the worker is idle (confirmed by the idle probe),
  // or every item of the folder has reported its thumbnail and no stack is
  // left for the worker's stack pass, or the time-out passes, or
  // *pInterrupted becomes non-zero. Then stops the worker
  // (QDDB_ExitThumbnailThread), so the folder's items may be read. Draws
  // progress on `bar`. Call right after QDDB_GetFolderInfo.
  ThumbnailStats WaitForThumbnails(CItemFolder* pFolder, double dTimeoutSeconds, CProgressBar& bar,
                                   const volatile std::sig_atomic_t* pInterrupted);

 private:
  // Installs the driver of the run's --ui; FALSE with m_strError set.
  bool InstallUi();

  CWinThread m_thread;  // the main thread's thread object (attached, not started)
  CTerminalUiDriver m_ui;
  CUiDriver* m_pPreviousUi = nullptr;
  void* m_hGtkModule = nullptr;          // libqdgtkui.so, for --ui gtk
  CUiDriver* m_pGtkUi = nullptr;         // made by the module
  void (*m_pfnDeleteGtkUi)(CUiDriver*) = nullptr;
  std::unique_ptr<CStatusLine> m_pStatusLine;
  CHostMainWnd m_wnd;
  bool m_bReady = false;
  bool m_bQuitSeen = false;
  std::string m_strError;
};

}  // namespace qdhost
