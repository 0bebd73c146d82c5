// The terminal driver on a real terminal (a pseudo-terminal of the test's)
// keeps serving the thread's window messages while it waits for the user:
// another thread's send to the host window is answered, and a dialog ended
// by a message posted to it goes without a line being typed.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/ui/Dialog.h"
#include "platform/ui/TerminalUiDriver.h"
#include "platform/win32/Messages.h"
#include "testsupport/HostWindow.h"

namespace {

class TerminalServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, openpty(&m_master, &m_slave, nullptr, nullptr, nullptr));
    m_pOut = std::tmpfile();
    ASSERT_NE(nullptr, m_pOut);
  }
  void TearDown() override {
    close(m_master);
    close(m_slave);
    std::fclose(m_pOut);
  }
  int m_master = -1, m_slave = -1;
  std::FILE* m_pOut = nullptr;
};

TEST_F(TerminalServingTest, ABoxWaitingForItsAnswerServesTheThreadsMessages) {
  CTerminalUiDriver driver(m_slave, m_pOut);
  ASSERT_TRUE(driver.IsInteractive());
  qd::test::HostWindow host;
  host.SetReply(WM_APP + 3, 7);
  std::atomic<LRESULT> answer{0};
  std::thread user([&] {
    // The send blocks until the waiting box serves it; only then the
    // user answers.
    ::PostMessage(host.GetSafeHwnd(), WM_APP + 2, 0, 0);
    answer = ::SendMessage(host.GetSafeHwnd(), WM_APP + 3, 0, 0);
    ASSERT_EQ(2, write(m_master, "n\n", 2));
  });
  QDMessageBoxRequest request;
  request.strText = "Go on?";
  request.strCaption = "Test";
  request.uType = MB_YESNO;
  EXPECT_EQ(driver.MessageBox(request), IDNO);
  user.join();
  EXPECT_EQ(answer.load(), 7);
  EXPECT_EQ(host.Count(WM_APP + 2), 1u);
}

class CEndsOnAppDlg : public CDialog {
 public:
  CEndsOnAppDlg() : CDialog(0) {}

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_APP) EndDialog((int)wParam);
    return 0;
  }
};

TEST_F(TerminalServingTest, ADialogEndedByAPostedMessageNeedsNoLine) {
  CTerminalUiDriver driver(m_slave, m_pOut);
  qd::test::HostWindow host;
  host.SetReply(WM_APP + 3, 9);
  CEndsOnAppDlg dlg;
  CUiDriver* previous = qd::ui::SetDriver(&driver);
  std::atomic<LRESULT> answer{0};
  std::thread other([&] {
    answer = ::SendMessage(host.GetSafeHwnd(), WM_APP + 3, 0, 0);
    dlg.PostMessage(WM_APP, IDRETRY, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDRETRY);
  other.join();
  qd::ui::SetDriver(previous);
  EXPECT_EQ(answer.load(), 9);
}

}  // namespace
