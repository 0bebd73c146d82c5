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
#include "testsupport/XDisplay.h"

namespace fs = std::filesystem;

namespace {

// One display and one driver for the program: GTK opens its display once.
qd::test::XDisplay* g_pX = nullptr;
CGtkUiDriver* g_pDriver = nullptr;
std::string g_strShots;

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No accessibility bus exists on the test's display.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    // The file chooser keeps its settings: in memory, not the user's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    g_pX = new qd::test::XDisplay();
    if (!g_pX->Ok()) return;
    CString error;
    m_driver = CGtkUiDriver::Create(error);
    g_pDriver = m_driver.get();
    g_strShots = (fs::current_path() / "gtk-screenshots").string();
    fs::create_directories(g_strShots);
  }
  void TearDown() override {
    m_driver.reset();
    g_pDriver = nullptr;
    delete g_pX;
    g_pX = nullptr;
  }

 private:
  std::unique_ptr<CGtkUiDriver> m_driver;
};

const auto* g_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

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
    ASSERT_TRUE(g_pX && g_pX->Ok()) << (g_pX ? g_pX->Error() : "no display");
    ASSERT_NE(g_pDriver, nullptr);
    m_pPrevious = qd::ui::SetDriver(g_pDriver);
  }
  void TearDown() override {
    if (m_user.joinable()) m_user.join();
    qd::ui::SetDriver(m_pPrevious);
  }
  // The person at the display: runs on a thread of its own while the test's
  // thread is inside the driver.
  void User(std::function<void()> steps) { m_user = std::thread(std::move(steps)); }
  std::string Shot(const std::string& name) { return g_strShots + "/" + name + ".png"; }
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
    const std::string wid = g_pX->WaitForWindow("^Driver Test$");
    ASSERT_FALSE(wid.empty());
    bShot = g_pDriver->CaptureTopWindow(Shot("dialog-opened").c_str()) != FALSE;
    // Click into the edit (placed at 100,10 as the template says) and type
    // more than its limit of 8 bytes; then OK at 160,150.
    g_pX->Xdo({"windowfocus", "--sync", wid});
    g_pX->Xdo({"mousemove", "--window", wid, "150", "22", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_pX->Xdo({"type", "--delay", "30", "hello world"});
    bShotAfter = g_pDriver->CaptureTopWindow(Shot("dialog-filled").c_str()) != FALSE;
    g_pX->Xdo({"getwindowgeometry", wid}, &geometry);
    g_pX->Xdo({"mousemove", "--window", wid, "200", "165", "click", "1"});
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
    const std::string wid = g_pX->WaitForWindow("^Driver Test$");
    ASSERT_FALSE(wid.empty());
    // OK is disabled while the name is empty: clicking it does nothing.
    g_pX->Xdo({"mousemove", "--window", wid, "200", "165", "click", "1"});
    g_pX->Xdo({"windowfocus", "--sync", wid});
    g_pX->Xdo({"key", "Return"});  // OK is disabled: Enter does nothing either
    g_pX->Xdo({"key", "Escape"});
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
      const std::string wid = g_pX->WaitForWindow("^Box Caption$");
      ASSERT_FALSE(wid.empty());
      g_pDriver->CaptureTopWindow(Shot("box-" + std::to_string(n)).c_str());
      g_pX->Xdo({"windowfocus", "--sync", wid});
      g_pX->Xdo({"key", c.key});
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
    const std::string wid = g_pX->WaitForWindow("^Pick One$");
    ASSERT_FALSE(wid.empty());
    g_pX->Xdo({"windowfocus", "--sync", wid});
    // The refused folder first: Enter on it leaves the chooser open.
    g_pX->Xdo({"key", "ctrl+l"});
    g_pX->Xdo({"type", "--delay", "20", (root / "bad").string() + "/"});
    g_pX->Xdo({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_pDriver->CaptureTopWindow(Shot("folder-refused").c_str());
    g_pX->Xdo({"key", "ctrl+a"});
    g_pX->Xdo({"type", "--delay", "20", (root / "good").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_pDriver->CaptureTopWindow(Shot("folder-allowed").c_str());
    g_pX->Xdo({"key", "Return"});
    // A chooser still up after that is a failure, not a hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!g_pX->WaitForWindow("^Pick One$", 0).empty()) {
      g_pDriver->CaptureTopWindow(Shot("folder-stuck").c_str());
      g_pX->Xdo({"key", "Escape"});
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
