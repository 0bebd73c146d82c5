// The GTK driver on an X display of the test's own, driven as a person
// drives it (xdotool: clicks, keys, typed text), each step's window saved
// as a PNG in the build tree.
#include "platform/ui/gtk/GtkUiDriver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageService.h"
#include "platform/win32/Messages.h"
#include "platform/win32/PathMap.h"
#include "testsupport/HostWindow.h"
#include "platform/ui/gtk/GtkTestEnvironment.h"

namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment("gtk-screenshots"));
qd::test::XDisplay& X() { return *GtkTestEnvironment::X(); }
CGtkUiDriver& Gtk() { return *GtkTestEnvironment::Driver(); }

constexpr UINT kTemplate = 7701;

void RegisterTestTemplate() {
  QDDialogTemplate t{kTemplate, "Driver Test", 0, 0, 360, 200, {}};
  auto ctl = [](UINT id, QDControlKind kind, const char* text, int x, int y, int cx, int cy, DWORD style) {
    QDControlSpec s;
    s.nID = id;
    s.kind = kind;
    s.strText = text;
    s.x = x;
    s.y = y;
    s.cx = cx;
    s.cy = cy;
    s.dwStyle = style;
    return s;
  };
  t.controls = {ctl(100, QDControlKind::Static, "Name:", 10, 14, 80, 20, WS_VISIBLE),
                ctl(101, QDControlKind::Edit, "", 100, 10, 240, 26, WS_VISIBLE),
                ctl(102, QDControlKind::CheckBox, "Keep", 100, 50, 120, 24, WS_VISIBLE),
                ctl(103, QDControlKind::Static, "<b>not bold</b>", 10, 90, 330, 20, WS_VISIBLE),
                ctl(IDOK, QDControlKind::Button, "&OK", 160, 150, 80, 30, WS_VISIBLE),
                ctl(IDCANCEL, QDControlKind::Button, "Cancel", 260, 150, 80, 30, WS_VISIBLE)};
  RegisterDialogTemplate(t);
}

// A dialog whose OK needs a name, with a limit of 8 bytes, and which moves
// its check box when it opens.
class CNameDlg : public CDialog {
 public:
  CNameDlg() : CDialog((RegisterTestTemplate(), kTemplate)) {}
  CString m_strName;
  int m_nActivations = 0;

 protected:
  BOOL OnInitDialog() override {
    GetDlgItem(101)->SetLimitText(8);
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    GetDlgItem(102)->MoveWindow(100, 110, 120, 24);
    return TRUE;
  }
  void OnChange(UINT nID) override {
    if (nID == 101) GetDlgItem(IDOK)->EnableWindow(GetDlgItem(101)->GetWindowTextLength() > 0);
  }
  void OnOK() override {
    GetDlgItemText(101, m_strName);
    CDialog::OnOK();
  }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    if (message == WM_ACTIVATE) ++m_nActivations;
    return 0;
  }
};

class GtkUiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GtkTestEnvironment::Missing(), "");
    m_pPrevious = qd::ui::SetDriver(&Gtk());
  }
  void TearDown() override {
    if (m_user.joinable()) m_user.join();
    qd::ui::SetDriver(m_pPrevious);
  }
  // The person at the display: runs on a thread of its own while the test's
  // thread is inside the driver.
  void User(std::function<void()> steps) { m_user = std::thread(std::move(steps)); }
  std::string Shot(const std::string& name) { return GtkTestEnvironment::Shot(name); }
  static bool IsPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    return in.gcount() == 8 && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0;
  }

  CUiDriver* m_pPrevious = nullptr;
  std::thread m_user;
};

TEST_F(GtkUiDriverTest, ADialogIsFilledInAndConfirmedThroughTheWindow) {
  CNameDlg dlg;
  std::atomic<bool> bShot{false}, bShotAfter{false};
  std::string geometry;
  User([&] {
    const std::string wid = X().WaitForWindow("^Driver Test$");
    ASSERT_FALSE(wid.empty());
    bShot = Gtk().CaptureTopWindow(Shot("dialog-opened").c_str()) != FALSE;
    // Click into the edit (placed at 100,10 as the template says) and type
    // more than its limit of 8 bytes; then OK at 160,150.
    X().Xdo({"windowfocus", "--sync", wid});
    X().Xdo({"mousemove", "--window", wid, "150", "22", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    X().Xdo({"type", "--delay", "30", "hello world"});
    bShotAfter = Gtk().CaptureTopWindow(Shot("dialog-filled").c_str()) != FALSE;
    X().Xdo({"getwindowgeometry", wid}, &geometry);
    X().Xdo({"mousemove", "--window", wid, "200", "165", "click", "1"});
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  m_user.join();
  EXPECT_EQ(dlg.m_strName, CString("hello wo"));  // cut at the limit
  EXPECT_GE(dlg.m_nActivations, 1);
  EXPECT_TRUE(bShot);
  EXPECT_TRUE(bShotAfter);
  EXPECT_TRUE(IsPng(Shot("dialog-opened")));
  EXPECT_NE(geometry.find("360x200"), std::string::npos) << geometry;
}

TEST_F(GtkUiDriverTest, EscapeCancelsAndADisabledOKCannotBePressed) {
  CNameDlg dlg;
  User([&] {
    const std::string wid = X().WaitForWindow("^Driver Test$");
    ASSERT_FALSE(wid.empty());
    // OK is disabled while the name is empty: clicking it does nothing.
    X().Xdo({"mousemove", "--window", wid, "200", "165", "click", "1"});
    X().Xdo({"windowfocus", "--sync", wid});
    X().Xdo({"key", "Return"});  // OK is disabled: Enter does nothing either
    X().Xdo({"key", "Escape"});
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(dlg.m_strName.IsEmpty());
}

TEST_F(GtkUiDriverTest, BoxesAnswerWithTheirButtonsAndTheDefault) {
  struct Case {
    UINT uType;
    std::string key;
    int nExpected;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "Return", IDNO},
      {MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
      {MB_OKCANCEL, "Escape", IDCANCEL},
      {MB_OK | MB_ICONHAND, "Escape", IDOK},
  };
  int n = 0;
  for (const Case& c : cases) {
    User([&] {
      const std::string wid = X().WaitForWindow("^Box Caption$");
      ASSERT_FALSE(wid.empty());
      Gtk().CaptureTopWindow(Shot("box-" + std::to_string(n)).c_str());
      X().Xdo({"windowfocus", "--sync", wid});
      X().Xdo({"key", c.key});
    });
    EXPECT_EQ(::MessageBox(nullptr, "A text with %s and <b>markup</b>", "Box Caption", c.uType), c.nExpected)
        << "case " << n;
    m_user.join();
    ++n;
  }
}

TEST_F(GtkUiDriverTest, TheThreadsMessagesAreServedWhileADialogIsUp) {
  qd::test::HostWindow host;
  ASSERT_TRUE(host.IsWindow());
  host.SetReply(WM_APP + 7, 42);
  CNameDlg dlg;
  std::atomic<LRESULT> answer{0};
  // Another thread posts to the host window and then sends to it, which
  // blocks until the window's thread serves it: with the dialog up, it
  // must be served all the same. Then it ends the dialog.
  std::thread worker([&] {
    ::PostMessage(host.GetSafeHwnd(), WM_APP + 6, 1, 2);
    answer = ::SendMessage(host.GetSafeHwnd(), WM_APP + 7, 3, 4);
    dlg.EndDialog(IDRETRY);
  });
  EXPECT_EQ(dlg.DoModal(), IDRETRY);
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(host.Count(WM_APP + 6), 1u);
  EXPECT_EQ(host.Count(WM_APP + 7), 1u);
}

TEST_F(GtkUiDriverTest, TheFolderChooserFollowsItsRuleForEveryFolder) {
  const fs::path root = fs::current_path() / "gtk-folders";
  fs::remove_all(root);
  fs::create_directories(root / "good");
  fs::create_directories(root / "bad");
  std::string winRoot;
  ASSERT_TRUE(qd::win32::ToWindowsPath(root.string(), winRoot));
  QDFolderPickerRequest request;
  request.strTitle = "Pick One";
  request.strStartPath = winRoot.c_str();
  std::vector<CString> asked;
  request.rule = [&](const CString& strPath, BOOL& bOK, BOOL& bNew) {
    asked.push_back(strPath);
    bOK = strPath.Right(4).CompareNoCase("\\bad") != 0;
    bNew = FALSE;
  };
  User([&] {
    const std::string wid = X().WaitForWindow("^Pick One$");
    ASSERT_FALSE(wid.empty());
    X().Xdo({"windowfocus", "--sync", wid});
    // The refused folder first: Enter on it leaves the chooser open.
    X().Xdo({"key", "ctrl+l"});
    X().Xdo({"type", "--delay", "20", (root / "bad").string() + "/"});
    X().Xdo({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Gtk().CaptureTopWindow(Shot("folder-refused").c_str());
    X().Xdo({"key", "ctrl+a"});
    X().Xdo({"type", "--delay", "20", (root / "good").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Gtk().CaptureTopWindow(Shot("folder-allowed").c_str());
    X().Xdo({"key", "Return"});
    // A chooser still up after that is a failure, not a hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!X().WaitForWindow("^Pick One$", 0).empty()) {
      Gtk().CaptureTopWindow(Shot("folder-stuck").c_str());
      X().Xdo({"key", "Escape"});
    }
  });
  CString chosen;
  EXPECT_TRUE(qd::ui::BrowseForFolder(request, chosen));
  m_user.join();
  EXPECT_EQ(chosen.Right(5), CString("\\good"));
  bool sawBad = false;
  for (const CString& p : asked) sawBad = sawBad || p.Right(4) == "\\bad";
  EXPECT_TRUE(sawBad);
}

}  // namespace
