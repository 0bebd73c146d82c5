// The scripted driver: answering boxes by key, playing a dialog whose
// handlers validate, refusing what a user could not do, cancelling what
// nobody expected, folder-picker rules and the save dialog.
#include "platform/ui/ScriptedUiDriver.h"

#include <gtest/gtest.h>

#include "platform/ui/FileDialog.h"

namespace {

// Installs a scripted driver for one test and restores the previous one.
class ScriptedUiTest : public ::testing::Test {
 protected:
  // SetDriver hands back the driver it replaces, which TearDown needs.
  void SetUp() override { m_pPrevious = qd::ui::SetDriver(&m_driver); }
  void TearDown() override { qd::ui::SetDriver(m_pPrevious == &qd::ui::GetDriver() ? nullptr : m_pPrevious); }
  // googletest builds a new fixture for each test, so queues and records start empty every time.
  CScriptedUiDriver m_driver;
  CUiDriver* m_pPrevious = nullptr;
};

// A set-password dialog in the shape of the backup's: OK is enabled only
// while both fields hold text, and OnOK refuses two different entries.
class CTestPasswordDlg : public CDialog {
 public:
  // The two password fields are 1045 and 1046, 1048 is their label and 1050 the check box; the
  // scripts below use these ids.
  CTestPasswordDlg() : CDialog(1015) {
    AddControl({1045, QDControlKind::Edit, "", WS_VISIBLE | ES_PASSWORD});
    AddControl({1046, QDControlKind::Edit, "", WS_VISIBLE | ES_PASSWORD});
    AddControl({1048, QDControlKind::Static, "placeholder"});
    AddControl({1050, QDControlKind::CheckBox, "Remember"});
  }
  // Written in OnOK alone, so it stays empty when the dialog is cancelled.
  CString m_strPassword;
  BOOL m_bRemember = FALSE;
  int m_nChanges = 0;

 protected:
  BOOL OnInitDialog() override {
    SetWindowText("Password");
    SetDlgItemText(1048, "Password:");
    // The limit is on the first field only. "secret-long" is cut there to its first 8 characters,
    // "secret-l".
    GetDlgItem(1045)->SetLimitText(8);
    // Both fields start empty, so OK starts disabled; OnChange enables it later.
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    return TRUE;
  }
  // The control id is ignored because the state of OK depends on both fields together.
  void OnChange(UINT) override {
    ++m_nChanges;
    CString a, b;
    GetDlgItemText(1045, a);
    GetDlgItemText(1046, b);
    GetDlgItem(IDOK)->EnableWindow(!a.IsEmpty() && !b.IsEmpty());
  }
  void OnOK() override {
    CString a, b;
    GetDlgItemText(1045, a);
    GetDlgItemText(1046, b);
    if (a != b) {
      AfxMessageBox("The two passwords do not match.");
      // Returning without the base OnOK keeps the dialog open, with nothing stored.
      return;
    }
    m_strPassword = a;
    m_bRemember = IsDlgButtonChecked(1050) == BST_CHECKED;
    CDialog::OnOK();
  }
};

TEST_F(ScriptedUiTest, MessageBoxesAreAnsweredByKeyAndRecorded) {
  m_driver.SetTextResolver([](const CString& key) -> CString {
    if (key == "IDS_ERR_FILEEXIST") return "%s already exists. Replace it?";
    if (key == "IDS_NOTE") return "Note";
    // An empty string tells the driver that the key has no text. "Plain text" comes through here
    // only when compared with some other box; its own box matches by equality.
    return CString();
  });
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  m_driver.QueueMessageAnswer("Plain text", IDNO);

  // Answers are taken by the box they match, not by queue order.
  EXPECT_EQ(IDNO, MessageBox(nullptr, "Plain text", "Caption", MB_YESNO));
  // The resolved pattern is a wildcard followed by " already exists. Replace it?", and "set1"
  // falls to the wildcard.
  EXPECT_EQ(IDYES, MessageBox(nullptr, "set1 already exists. Replace it?", "Note",
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  // Nothing queued any more: each box gets its cancelling button.
  EXPECT_EQ(IDOK, AfxMessageBox("Done."));
  // A yes/no box has no Cancel button, and its cancelling answer is No.
  EXPECT_EQ(IDNO, AfxMessageBox("Again?", MB_YESNO));
  EXPECT_EQ(IDCANCEL, AfxMessageBox("Retry?", MB_RETRYCANCEL));

  std::vector<QDMessageRecord> boxes = m_driver.Messages();
  ASSERT_EQ(5u, boxes.size());
  EXPECT_TRUE(boxes[1].bExpected);
  // The record keeps the key as it was queued, not the text it resolved to.
  EXPECT_EQ(CString("IDS_ERR_FILEEXIST"), boxes[1].strKey);
  EXPECT_EQ(CString("Note"), boxes[1].strCaption);
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, boxes[1].uType);
  EXPECT_FALSE(boxes[2].bExpected);
  EXPECT_EQ(CString(qd::ui::kDefaultCaption), boxes[2].strCaption);
  // The answer is used up by now, yet the count is 1, because recorded boxes are searched.
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_FILEEXIST"));
  EXPECT_TRUE(m_driver.Unused().empty());
}

// "100% done" fits "%d%% done" because the wildcard takes "100" and the literal "% done" the rest.
// "12 of 30" fails because the literal " files" finds nothing to match. The empty label shows that
// a conversion may stand for no characters at all.
TEST(ScriptedUiPattern, PrintfConversionsMatchAnyText) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"The label \"B1\" is used", "The label \"%s\" is used", true},
      {"The label \"\" is used", "The label \"%s\" is used", true},
      {"12 of 30 files", "%d of %d files", true},
      {"12 of 30", "%d of %d files", false},
      {"100% done", "%d%% done", true},
      {"size 5 KB", "size %I64d KB", true},
      {"x", "%s%s", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, CScriptedUiDriver::MatchesPattern(c.text, c.pattern)) << c.text << " ~ " << c.pattern;
}

TEST_F(ScriptedUiTest, DialogRunsItsHandlersAndRefusesWhatAUserCannotDo) {
  // This box is raised by OnOK while the script is being played, so answering it also shows that a
  // handler can call back into the driver.
  m_driver.QueueMessageAnswer("The two passwords do not match.", IDOK);
  // The first press is refused as OK is still disabled. The entries "secret-l" and "other" differ,
  // so the second press shows the box and leaves the dialog open. After the retyped entry both
  // hold "secret-l", and the last press ends the dialog.
  m_driver.QueueDialog(1015, {
                                 QDDialogAction::Press(IDOK),  // disabled: refused
                                 QDDialogAction::Text(1045, "secret-long"),
                                 QDDialogAction::Text(1046, "other"),
                                 QDDialogAction::Press(IDOK),  // mismatch: stays open
                                 QDDialogAction::Text(1046, "secret-l"),
                                 QDDialogAction::SetCheck(1050, BST_CHECKED),
                                 QDDialogAction::Text(1048, "typed"),  // a static: no typing
                                 QDDialogAction::Press(IDOK),
                             });
  CTestPasswordDlg dlg;
  ASSERT_EQ(IDOK, dlg.DoModal());
  // The limit of 8 cut the first entry, which is why the second matches.
  EXPECT_EQ(CString("secret-l"), dlg.m_strPassword);
  EXPECT_TRUE(dlg.m_bRemember);
  // One change for 1045 and two for 1046; the refused typing into 1048 adds none.
  EXPECT_EQ(3, dlg.m_nChanges);
  EXPECT_EQ(1, m_driver.CountMessages("The two passwords do not match."));

  std::vector<QDDialogRecord> runs = m_driver.Dialogs();
  ASSERT_EQ(1u, runs.size());
  EXPECT_TRUE(runs[0].bExpected);
  EXPECT_EQ(IDOK, runs[0].nResult);
  EXPECT_EQ(CString("Password"), runs[0].strTitle);
  // The two refusals are the press on the disabled OK and the typing into the static. The mismatch
  // is no error here, since that click was carried out.
  ASSERT_EQ(2u, runs[0].vecErrors.size());
  // Without this flag the test would pass even if control 1048 were absent from the record.
  bool sawStatic = false;
  for (const QDControlState& c : runs[0].controls)
    if (c.nID == 1048) {
      sawStatic = true;
      // The text set by OnInitDialog, so neither "placeholder" nor the refused "typed" is left.
      EXPECT_EQ(CString("Password:"), c.strText);
    }
  EXPECT_TRUE(sawStatic);
}

TEST_F(ScriptedUiTest, UnexpectedDialogAndUnfinishedScriptAreCancelled) {
  CTestPasswordDlg first;
  // Nothing is queued, so the driver cancels right after initialisation.
  EXPECT_EQ(IDCANCEL, first.DoModal());

  // One filled field leaves OK disabled, and the script then runs out with the dialog still open.
  m_driver.QueueDialog(1015, {QDDialogAction::Text(1045, "a")});
  CTestPasswordDlg second;
  EXPECT_EQ(IDCANCEL, second.DoModal());
  EXPECT_TRUE(second.m_strPassword.IsEmpty());

  std::vector<QDDialogRecord> runs = m_driver.Dialogs();
  ASSERT_EQ(2u, runs.size());
  EXPECT_FALSE(runs[0].bExpected);
  // A script was found for this run, so it counts as expected although the driver had to cancel
  // it.
  EXPECT_TRUE(runs[1].bExpected);
  EXPECT_EQ(IDCANCEL, runs[1].nResult);
}

TEST_F(ScriptedUiTest, EndDialogValueIsTheResultAndPostedMessagesRun) {
  struct CEndsWith7 : CDialog {
    CEndsWith7() : CDialog(77) {}
    int m_nUser = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
      if (message == WM_USER + 5) {
        m_nUser = (int)wParam;
        EndDialog(7);
      }
      return 0;
    }
  } dlg;
  // The action only posts; the pump that follows it in RunModal delivers the message. The dialog
  // has then ended, so no cancel is sent and 7 stays the result.
  m_driver.QueueDialog(77, {QDDialogAction::PostMsg(WM_USER + 5, 42)});
  EXPECT_EQ(7, dlg.DoModal());
  EXPECT_EQ(42, dlg.m_nUser);
}

TEST_F(ScriptedUiTest, FolderPickerAppliesTheRuleToEveryStep) {
  QDFolderPickerRequest request;
  request.strTitle = "Select a folder";
  request.strStartPath = "C:\\Docs";
  // The flags arrive already filled in by the driver, so a path that neither branch names keeps
  // them as they are.
  request.rule = [](const CString& path, BOOL& ok, BOOL& newFolder) {
    if (path.CompareNoCase("D:\\") == 0) {  // an optical drive, say
      ok = TRUE;
      newFolder = FALSE;
    } else if (path.Find("Recent") >= 0) {
      ok = newFolder = FALSE;
    }
  };
  m_driver.QueueFolder({{"C:\\Docs\\Recent"}, TRUE});
  m_driver.QueueFolder({{"C:\\Docs\\Recent", "D:\\"}, TRUE});
  m_driver.QueueFolder({{}, FALSE});

  // A non-empty start value makes it visible that a refused choice clears the path.
  CString path = "sentinel";
  EXPECT_FALSE(qd::ui::BrowseForFolder(request, path));
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_TRUE(qd::ui::BrowseForFolder(request, path));
  EXPECT_EQ(CString("D:\\"), path);
  EXPECT_FALSE(qd::ui::BrowseForFolder(request, path));
  EXPECT_FALSE(qd::ui::BrowseForFolder(request, path));  // nothing queued

  std::vector<QDFolderRecord> runs = m_driver.Folders();
  ASSERT_EQ(4u, runs.size());
  ASSERT_EQ(2u, runs[0].steps.size());
  EXPECT_TRUE(runs[0].steps[0].bOKEnabled);
  EXPECT_FALSE(runs[0].steps[1].bOKEnabled);
  EXPECT_FALSE(runs[0].strError.IsEmpty());
  // The start path and two moves make three steps, so index 2 is D:\, where OK is allowed but a
  // new folder is not.
  ASSERT_EQ(3u, runs[1].steps.size());
  EXPECT_TRUE(runs[1].steps[2].bOKEnabled);
  EXPECT_FALSE(runs[1].steps[2].bNewFolderEnabled);
  EXPECT_TRUE(runs[2].bExpected);
  // The third and fourth runs both return FALSE; bExpected tells a queued cancel from an empty
  // queue.
  EXPECT_FALSE(runs[3].bExpected);
}

TEST_F(ScriptedUiTest, SaveDialogAddsTheDefaultExtension) {
  // The scripted driver hands a queued path back unchanged, so the extension checked below is
  // added outside it.
  m_driver.QueueSaveFile("C:\\Backups\\set1");
  // This path already ends in the extension and must come back without a second one.
  m_driver.QueueSaveFile("C:\\Back.ups\\set2.QDF");
  m_driver.QueueSaveFile("");
  const char* filter = "Quilldesk Backup File (*.QDF)|*.QDF||";
  CFileDialog first(FALSE, "QDF", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
  ASSERT_EQ(IDOK, first.DoModal());
  EXPECT_EQ(CString("C:\\Backups\\set1.QDF"), first.GetPathName());
  EXPECT_EQ(CString("set1.QDF"), first.GetFileName());
  EXPECT_EQ(CString("set1"), first.GetFileTitle());
  CFileDialog second(FALSE, "QDF", nullptr, 0, filter);
  ASSERT_EQ(IDOK, second.DoModal());
  EXPECT_EQ(CString("C:\\Back.ups\\set2.QDF"), second.GetPathName());
  // The initial name "x" must not show up as the path once the dialog is cancelled.
  CFileDialog third(FALSE, "QDF", "x", 0, filter);
  EXPECT_EQ(IDCANCEL, third.DoModal());
  EXPECT_TRUE(third.GetPathName().IsEmpty());

  std::vector<QDSaveFileRecord> runs = m_driver.SaveFiles();
  ASSERT_EQ(3u, runs.size());
  // The record holds the request as the driver received it, which shows that filter, extension and
  // flags get through.
  EXPECT_EQ(CString(filter), runs[0].request.strFilter);
  EXPECT_EQ(CString("QDF"), runs[0].request.strDefExt);
  EXPECT_EQ(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, runs[0].request.dwFlags);
}

}  // namespace
