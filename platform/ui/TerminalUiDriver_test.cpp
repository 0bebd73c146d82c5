// The terminal driver with an input that is no terminal: default buttons,
// cancelled dialogs and pickers, and not one byte read from the input.
#include "platform/ui/TerminalUiDriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui/Dialog.h"

namespace {

// These tests hand the driver a pipe in place of a terminal and check the answers it gives without
// reading. The fixture leaves two bytes waiting in the pipe and gives the driver a temporary file
// for its printing. Each test builds a driver on both, runs its requests, and ends by reading the
// pipe itself to show that the bytes are still there.
class TerminalUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pipe(m_fds));
    // An answer waits in the pipe: a driver that read it would take it.
    ASSERT_EQ(2, write(m_fds[1], "y\n", 2));
    m_pOut = std::tmpfile();
    ASSERT_NE(nullptr, m_pOut);
  }
  void TearDown() override {
    close(m_fds[0]);
    close(m_fds[1]);
    std::fclose(m_pOut);
  }
  std::string Output() {
    // The driver wrote through this same stream, and C requires a flush or a reposition between
    // writing and reading.
    std::fflush(m_pOut);
    std::rewind(m_pOut);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), m_pOut)) > 0) text.append(buf, n);
    return text;
  }
  void ExpectInputUnread() {
    // The buffer is zeroed and larger than the two bytes, so what is read is already a terminated
    // string for the comparison.
    char buf[4] = {};
    ASSERT_EQ(2, read(m_fds[0], buf, sizeof(buf)));
    EXPECT_STREQ("y\n", buf);
  }
  int m_fds[2] = {-1, -1};
  std::FILE* m_pOut = nullptr;
};

TEST_F(TerminalUiTest, BoxesTakeTheirDefaultButton) {
  CTerminalUiDriver driver(m_fds[0], m_pOut);
  EXPECT_FALSE(driver.IsInteractive());
  // With MB_YESNO and MB_DEFBUTTON2 the second button, IDNO, is expected; the icon flag must not
  // change that.
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
  };
  for (const Case& c : cases) {
    QDMessageBoxRequest request{"Replace the file?", "Note", c.type};
    EXPECT_EQ(c.answer, driver.MessageBox(request)) << std::hex << c.type;
  }
  EXPECT_NE(std::string::npos, Output().find("[Note] Replace the file?"));
  ExpectInputUnread();
}

TEST_F(TerminalUiTest, DialogsAndPickersAreCancelled) {
  CTerminalUiDriver driver(m_fds[0], m_pOut);
  CUiDriver* previous = qd::ui::SetDriver(&driver);
  struct CCountingDlg : CDialog {
    CCountingDlg() : CDialog(1002) {}
    int m_nInit = 0, m_nCancel = 0;
    BOOL OnInitDialog() override {
      ++m_nInit;
      return TRUE;
    }
    void OnCancel() override {
      ++m_nCancel;
      CDialog::OnCancel();
    }
  } dlg;
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  EXPECT_EQ(1, dlg.m_nInit);
  EXPECT_EQ(1, dlg.m_nCancel);

  QDFolderPickerRequest picker;
  picker.strTitle = "Select a folder";
  // The starting text shows that a cancelled picker empties the path and does not merely leave it
  // alone.
  CString path = "sentinel";
  EXPECT_FALSE(qd::ui::BrowseForFolder(picker, path));
  EXPECT_TRUE(path.IsEmpty());
  QDSaveFileRequest save;
  save.strDefaultName = "set.QDF";
  EXPECT_FALSE(qd::ui::GetSaveFileName(save, path));
  // The installed driver is a local the process-wide pointer does not own, so it must be replaced
  // before this function returns.
  qd::ui::SetDriver(previous == &qd::ui::GetDriver() ? nullptr : previous);
  ExpectInputUnread();
}

}  // namespace
