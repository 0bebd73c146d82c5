// A dialog that a worker thread ends, as the backup's scan dialog is ended
// by its scan: the worker sets a field and posts OK while the scripted user
// waits; handlers still run on the dialog's own thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/ScriptedUiDriver.h"
#include "platform/win32/Messages.h"
#include "testsupport/HostWindow.h"

#include <atomic>

namespace {

class CWorkerDlg : public CDialog {
 public:
  CWorkerDlg() : CDialog(1013) { AddControl({1023, QDControlKind::Edit, "0", WS_VISIBLE | ES_READONLY}); }
  ~CWorkerDlg() override {
    if (m_worker.joinable()) m_worker.join();
  }
  std::thread::id m_okThread;
  int m_nChanges = 0;

 protected:
  BOOL OnInitDialog() override {
    m_worker = std::thread([this] {
      for (int i = 1; i <= 50; ++i) SetDlgItemText(1023, std::to_string(i).c_str());
      PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    return TRUE;
  }
  void OnChange(UINT) override { ++m_nChanges; }  // owner thread only
  void OnOK() override {
    m_okThread = std::this_thread::get_id();
    CDialog::OnOK();
  }

 private:
  std::thread m_worker;
};

TEST(ScriptedUiThreads, WorkerEndsTheDialogOnItsOwnerThread) {
  CScriptedUiDriver driver;
  CUiDriver* previous = qd::ui::SetDriver(&driver);
  driver.QueueDialog(1013, {QDDialogAction::Wait()});
  CWorkerDlg dlg;
  INT_PTR result = dlg.DoModal();
  qd::ui::SetDriver(nullptr);
  (void)previous;
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(std::this_thread::get_id(), dlg.m_okThread);
  CString text;
  dlg.GetDlgItemText(1023, text);
  EXPECT_EQ(CString("50"), text);
  // Every change raised on the worker ran here, before OK (posted last).
  EXPECT_EQ(50, dlg.m_nChanges);
}

}  // namespace

namespace {

class CEndsOnAppDialog : public CDialog {
 public:
  CEndsOnAppDialog() : CDialog(0) {}

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_APP) EndDialog((int)wParam);
    return 0;
  }
};

}  // namespace

// A dialog the script leaves up (Wait) keeps serving the thread's window
// messages, as a modal loop does: another thread's send to a window of the
// dialog's thread is answered before the dialog ends.
TEST(ScriptedUiThreads, AWaitingDialogServesTheThreadsWindowMessages) {
  CScriptedUiDriver driver;
  CUiDriver* previous = qd::ui::SetDriver(&driver);
  qd::test::HostWindow host;
  host.SetReply(WM_APP + 5, 11);
  CEndsOnAppDialog dlg;
  driver.QueueDialog(0, {QDDialogAction::Wait()});
  std::atomic<LRESULT> answer{0};
  std::thread other([&] {
    ::PostMessage(host.GetSafeHwnd(), WM_APP + 4, 0, 0);
    answer = ::SendMessage(host.GetSafeHwnd(), WM_APP + 5, 0, 0);
    dlg.PostMessage(WM_APP, IDRETRY, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDRETRY);
  other.join();
  qd::ui::SetDriver(previous);
  EXPECT_EQ(answer.load(), 11);
  EXPECT_EQ(host.Count(WM_APP + 4), 1u);
}
