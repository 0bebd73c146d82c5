// The host's session while a dialog is up: the thumbnail worker's pass,
// which sends to the host's window and posts its notices there, runs to its
// end because the dialog's loop keeps serving the host thread's messages.
#include "host/HostSession.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "catalogue/QDDB.h"
#include "items/ItemFolder.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "testsupport/TempDrive.h"

namespace fs = std::filesystem;

namespace qdhost {
namespace {

constexpr UINT kTick = WM_APP + 40;

// Ends with OK once the host's window has had a thumbnail notice for every
// item, looking at each tick (on the dialog's thread, where the window's
// state lives); with Abort when that takes longer than a minute.
class CWaitForThumbnailsDlg : public CDialog {
 public:
  CWaitForThumbnailsDlg(CHostMainWnd* pWnd, long lTotal) : CDialog(0), m_pWnd(pWnd), m_lTotal(lTotal) {}

 protected:
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    if (message != kTick) return 0;
    long done = 0;
    for (long index : m_pWnd->ThumbnailsReported())
      if (index >= 0 && index < m_lTotal) ++done;
    if (done >= m_lTotal) EndDialog(IDOK);
    else if (std::chrono::steady_clock::now() - m_start > std::chrono::seconds(60)) EndDialog(IDABORT);
    return 0;
  }

 private:
  CHostMainWnd* m_pWnd;
  long m_lTotal;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

TEST(HostSessionThreads, AThumbnailPassRunningWhileADialogIsUpFinishes) {
  qd::test::TempDrive drive;
  const std::string dir = drive.Host("C:\\Sample");
  fs::create_directories(dir);
  // Pictures the worker renders in its own process (no renderer that
  // forks, which a thread checker cannot follow).
  for (int i = 0; i < 12; ++i) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64 + 8 * i, 48);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, i / 12.0, 0.5, 1.0 - i / 12.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(s, (dir + "/p" + std::to_string(i) + ".png").c_str()));
    cairo_surface_destroy(s);
  }
  CHostSession session;
  ASSERT_TRUE(session.IsReady()) << session.Error();
  CScriptedUiDriver script;
  CUiDriver* previous = qd::ui::SetDriver(&script);
  CItemFolder* pFolder = nullptr;
  CString strPath("C:\\Sample");
  QDDB_GetFolderInfo(strPath, pFolder, session.MainWnd(), FALSE);
  ASSERT_NE(nullptr, pFolder);
  const long lTotal = pFolder->GetFileCount();
  ASSERT_GT(lTotal, 0);
  // The pass has started; the dialog comes up at once and stays up.
  CWaitForThumbnailsDlg dlg(session.MainWnd(), lTotal);
  script.QueueDialog(0, {QDDialogAction::Wait()});
  std::atomic<bool> bStop{false};
  std::thread ticker([&] {
    while (!bStop.load()) {
      dlg.PostMessage(kTick);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const INT_PTR nResult = dlg.DoModal();
  bStop = true;
  ticker.join();
  QDDB_ExitThumbnailThread();
  session.Pump();
  qd::ui::SetDriver(previous);
  EXPECT_EQ(IDOK, nResult) << session.MainWnd()->ThumbnailsReported().size() << " of " << lTotal;
}

}  // namespace
}  // namespace qdhost
