// The backup and restore dialogs through the GTK driver: each opens as a
// window and is saved as a PNG, and the Backup Setting dialog filled in by
// a person (label, destination through the folder chooser, set name, OK)
// ends as the same input through the scripted user does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backup/BackupDialogs.h"
#include "backup/BackupInfoDlg.h"
#include "catalogue/QDDB.h"
#include "platform/ui/gtk/GtkUiDriver.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Win32.h"
#include "testsupport/ItemFixture.h"
#include "platform/ui/gtk/GtkTestEnvironment.h"

namespace fs = std::filesystem;

namespace {

using A = QDDialogAction;

// Plays a person at a real X display while a modal dialog runs, which takes two threads: the
// dialog's DoModal blocks the test thread, and a second thread finds the window, clicks, types and
// closes it. WithPerson starts and joins that thread and swaps the UI driver around it. The
// display and the GTK driver belong to one environment for the whole process, registered here
// during static initialisation so that it is set up before the first test. Values noted on the
// person's thread are read only after the join.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment("backup-gtk-screenshots"));
// Usable only once the environment has been set up. The fixture's SetUp checks that nothing is
// missing before a test gets here.
qd::test::XDisplay& X() { return *GtkTestEnvironment::X(); }
CGtkUiDriver& Gtk() { return *GtkTestEnvironment::Driver(); }

// Pins the current time, so whatever the dialog derives from Today() is equal in the person's run
// and the scripted one.
class CDatedBackupDlg : public CBackupSettingDlg {
 public:
  using CBackupSettingDlg::CBackupSettingDlg;

 protected:
  COleDateTime Today() const override { return COleDateTime(2024, 1, 5, 9, 30, 0); }
};

class BackupDialogsGtkTest : public qd::test::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure is
    // checked for before going on.
    if (HasFatalFailure()) return;
    ASSERT_EQ(GtkTestEnvironment::Missing(), "");
    MakeDir("C:\\Sets");
    MakeDir("C:\\Dest");
    // The default destination differs from C:\Dest, so a folder choice that had no effect would be
    // noticed.
    ASSERT_TRUE(WritePrivateProfileString("General Settings", "Backup Destination Default Path", "C:\\Sets",
                                          m_strData + "\\qdset.ini"));
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the process, so a thread left over from
    // an interrupted test is joined here.
    if (m_user.joinable()) m_user.join();
    ItemTest::TearDown();
  }
  // Runs `body` with the GTK driver in place and `steps` as the person.
  void WithPerson(std::function<void()> steps, std::function<void()> body) {
    CUiDriver* previous = qd::ui::SetDriver(&Gtk());
    m_user = std::thread(std::move(steps));
    body();
    m_user.join();
    qd::ui::SetDriver(previous);
  }
  // Coordinates count from the window's top left corner. The pause gives the toolkit time to move
  // the focus before any typing follows.
  static void Click(const std::string& wid, int x, int y) {
    X().Xdo({"mousemove", "--window", wid, std::to_string(x), std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  static void Type(const std::string& text) { X().Xdo({"type", "--delay", "25", text}); }
  static std::string Shot(const std::string& name) { return GtkTestEnvironment::Shot(name); }
  std::thread m_user;
};

TEST_F(BackupDialogsGtkTest, EveryDialogOpensAsAWindow) {
  RegisterBackupDialogTemplates();
  struct Case {
    const char* pszTitle;
    std::function<void()> open;
  } cases[] = {
      {"^Backup Setting$", [] { CDatedBackupDlg(kFolder).DoModal(); }},
      {"^Restore Setting$", [] { CRestoreSettingDlg(kFolder).DoModal(); }},
      {"^Backup Information$", [] { QDDB_ShowBackupInfo(); }},
      {"^Preparing Backup$", [] { CDialog(IDD_BACKUP_WAIT).DoModal(); }},
      {"^Password$", [] { CPasswordDlg(CPasswordDlg::SetMode).DoModal(); }},
      {"^Password$", [] { CRestorePasswordDlg().DoModal(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string shot = Shot("dialog-" + std::to_string(++n));
    bool bSaved = false;
    WithPerson(
        [&] {
          const std::string wid = X().WaitForWindow(c.pszTitle);
          ASSERT_FALSE(wid.empty()) << c.pszTitle;
          // Gives the window time to paint before it is captured.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          bSaved = Gtk().CaptureTopWindow(shot.c_str()) != FALSE;
          // Waits until the dialog has the focus, as the Escape that ends DoModal goes to the
          // focused window.
          X().Xdo({"windowfocus", "--sync", wid});
          X().Xdo({"key", "Escape"});
        },
        c.open);
    EXPECT_TRUE(bSaved) << c.pszTitle;
    EXPECT_TRUE(fs::exists(shot)) << shot;
  }
}

TEST_F(BackupDialogsGtkTest, TheBackupSettingFilledInByAPersonEndsAsTheScriptedRun) {
  std::string strDestHost;
  ASSERT_TRUE(qd::win32::ToHostPath("C:\\Dest", strDestHost));
  CDatedBackupDlg person(kFolder);
  INT_PTR nPerson = 0;
  WithPerson(
      [&] {
        const std::string wid = X().WaitForWindow("^Backup Setting$");
        ASSERT_FALSE(wid.empty());
        X().Xdo({"windowfocus", "--sync", wid});
        // The label (1008 at 130,12): replaced by the person's own.
        Click(wid, 200, 24);
        // Selects the text already in the field, so that typing replaces it instead of adding to
        // it.
        X().Xdo({"key", "ctrl+a"});
        Type("Mine1");
        // The destination through its Browse (1022 at 326,80).
        Click(wid, 363, 92);
        const std::string chooser = X().WaitForWindow("^Select a folder$");
        ASSERT_FALSE(chooser.empty());
        X().Xdo({"windowfocus", "--sync", chooser});
        // Opens the chooser's location entry. It takes a path of the host system, hence
        // strDestHost and not C:\Dest.
        X().Xdo({"key", "ctrl+l"});
        Type(strDestHost);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Gtk().CaptureTopWindow(Shot("backup-chooser").c_str());
        X().Xdo({"key", "Return"});
        // Waits for the chooser to go away, with at most 40 pauses of 50 ms, or two seconds,
        // before the focus returns to the dialog.
        for (int i = 0; i < 40 && !X().WaitForWindow("^Select a folder$", 0).empty(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        X().Xdo({"windowfocus", "--sync", wid});
        // The set name (1010 at 130,140), then OK (at 230,286).
        Click(wid, 200, 152);
        Type("Set1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Gtk().CaptureTopWindow(Shot("backup-filled").c_str());
        Click(wid, 270, 300);
        // A window left up is a failure, not a hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!X().WaitForWindow("^Backup Setting$", 0).empty()) X().Xdo({"key", "Escape"});
      },
      [&] { nPerson = person.DoModal(); });

  // The same input from the scripted user.
  m_driver.QueueDialog(IDD_BACKUP_SETTING,
                       {A::Text(1008, "Mine1"), A::Press(1022), A::Text(1010, "Set1"), A::Press(IDOK)});
  // Answers the folder question raised by pressing 1022, so it has to be queued before DoModal
  // runs.
  m_driver.QueueFolder({{CString("C:\\Dest")}, TRUE});
  CDatedBackupDlg scripted(kFolder);
  const INT_PTR nScripted = scripted.DoModal();

  EXPECT_EQ(IDOK, nScripted);
  EXPECT_EQ(nScripted, nPerson);
  EXPECT_EQ(scripted.m_strLabel, person.m_strLabel);
  // Comparing with the literal as well catches the case where both runs ignored the typed label
  // and kept the same default.
  EXPECT_EQ(CString("Mine1"), person.m_strLabel);
  EXPECT_EQ(scripted.m_strDestPath, person.m_strDestPath);
  EXPECT_EQ(0, person.m_strDestPath.CompareNoCase("C:\\Dest")) << person.m_strDestPath.str();
  EXPECT_EQ(scripted.m_strSetName, person.m_strSetName);
  EXPECT_EQ(scripted.m_strSourcePath, person.m_strSourcePath);
  EXPECT_EQ(scripted.m_bOverwrite, person.m_bOverwrite);
}

}  // namespace
