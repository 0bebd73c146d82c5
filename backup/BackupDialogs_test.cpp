// The backup and restore dialogs through DoModal with the scripted user: the
// texts and proposals at opening, the OK rules, every check of OK alone, the
// pickers and their rules, the password dialog's two modes, and the
// restore's dialogs over sets good, odd and vanished.
#include "backup/BackupDialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "backup/BackupRecords.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Win32.h"
#include "testsupport/ItemFixture.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::ItemTest;
using A = QDDialogAction;

// Opens on 5 January 2024.
class CDatedBackupDlg : public CBackupSettingDlg {
 public:
  using CBackupSettingDlg::CBackupSettingDlg;

 protected:
  // The fixed date makes the proposed label predictable: 5 January 2024 becomes "Backup20240105"
  // whatever day the tests run. The time of day leaves no trace in the label.
  COleDateTime Today() const override { return COleDateTime(2024, 1, 5, 9, 30, 0); }
};

// Returns a pointer into the record's own control list, so the record must outlive every use of
// the result. Null means the record has no control with that id.
const QDControlState* Control(const QDDialogRecord& rec, UINT nID) {
  for (const QDControlState& c : rec.controls)
    if (c.nID == nID) return &c;
  return nullptr;
}

// Removes its set when it gets WM_APP, as another process might.
class CVanishingRestoreDlg : public CRestoreSettingDlg {
 public:
  CVanishingRestoreDlg(const CString& strDest, std::string strHostSet)
      : CRestoreSettingDlg(strDest), m_strHostSet(std::move(strHostSet)) {}

 protected:
  // The message arrives through a PostMsg step in the script, which fixes the moment of removal
  // between two other steps. The base class still handles the message afterwards.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // std::filesystem works on host paths, so the constructor must be given the translated path
    // from Host(), not the "C:\" form.
    if (message == WM_APP) std::filesystem::remove_all(m_strHostSet);
    return CRestoreSettingDlg::WindowProc(message, wParam, lParam);
  }

 private:
  std::string m_strHostSet;
};

// The marker text for a missing control keeps it apart from a control whose text is empty, so a
// comparison with "" cannot pass by accident.
std::string TextOf(const QDDialogRecord& rec, UINT nID) {
  const QDControlState* p = Control(rec, nID);
  return p ? p->strText.str() : std::string("<no control>");
}

// A missing control counts as not enabled, so false alone does not tell an absent button from a
// disabled one.
bool Enabled(const QDDialogRecord& rec, UINT nID) {
  const QDControlState* p = Control(rec, nID);
  return p != nullptr && p->bEnabled;
}

// Shared ground for the tests: a catalogue from ItemTest, an empty folder for the sets, and a
// source folder with a sub-folder. Most backup tests go through RunBackup, which always opens the
// dialog on kFolder as the source.
class BackupDialogsTest : public ItemTest {
 protected:
  static constexpr const char* kSets = "C:\\Sets";

  void SetUp() override {
    ItemTest::SetUp();
    // A fatal failure in the base set-up only returns from that function. Without this check the
    // folders would be made on a drive that may not exist.
    if (HasFatalFailure()) return;
    MakeDir(kSets);
    MakeDir("C:\\Docs\\Sub");
  }

  CString SettingsFile() const { return m_strData + "\\qdset.ini"; }
  // Reads the settings file afresh at each call, so it shows what the dialog really wrote. A
  // missing key and an empty value both come back as an empty string.
  CString Setting(const char* pszKey) const {
    char sz[520] = {0};
    GetPrivateProfileString("General Settings", pszKey, "", sz, sizeof sz, SettingsFile());
    return sz;
  }
  // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling test
  // goes on.
  void SetSetting(const char* pszKey, const CString& strValue) {
    ASSERT_TRUE(WritePrivateProfileString("General Settings", pszKey, strValue, SettingsFile()));
  }
  // The backup dialog run once with the script; its record.
  QDDialogRecord RunBackup(std::vector<QDDialogAction> actions, INT_PTR* pnResult = nullptr,
                           CDatedBackupDlg** ppKeep = nullptr) {
    // The script must be queued before DoModal, which plays it. If the script ends with the dialog
    // still open, DoModal returns IDCANCEL; the tests use this to show that OK was refused.
    m_driver.QueueDialog(IDD_BACKUP_SETTING, std::move(actions));
    // The fixture owns the dialog, so the pointer handed out through ppKeep stays valid after this
    // call, until the next RunBackup replaces the dialog.
    m_pDlg = std::make_unique<CDatedBackupDlg>(CString(kFolder));
    const INT_PTR nResult = m_pDlg->DoModal();
    if (pnResult) *pnResult = nResult;
    if (ppKeep) *ppKeep = m_pDlg.get();
    const auto dialogs = m_driver.Dialogs();
    // With no dialog recorded, an empty record is returned instead of calling back() on an empty
    // list; later look-ups then report a missing control.
    return dialogs.empty() ? QDDialogRecord() : dialogs.back();
  }
  // Writes to the main catalogue, the one the dialog consults for any source. The folder and set
  // name are fixed because the tests that use this helper turn on the label alone.
  void RecordLabel(const char* pszLabel) {
    CBackupRecords records(m_pManager);
    records.AddBackupRecord(pszLabel, kFolder, "Set1");
  }
  std::unique_ptr<CDatedBackupDlg> m_pDlg;
};

// Walks the choice of the default destination from a missing key to a valid one, a stale one and
// an unreadable file. The order matters, since each stage starts from the key and folders the
// previous one left.
TEST_F(BackupDialogsTest, OpeningProposesTheDatedLabelAndTheDefaultDestination) {
  // No setting yet: the documents folder, written back to the key.
  const std::string strDocsHost = m_root + "/home/Documents";
  std::filesystem::create_directories(strDocsHost);
  std::string strDocs;
  // The dialog shows and stores Windows paths, so the expected text is the host folder translated
  // the same way.
  ASSERT_TRUE(qd::win32::ToWindowsPath(strDocsHost, strDocs));
  // An empty script presses nothing, so what the record holds is the state that opening alone
  // produced.
  QDDialogRecord rec = RunBackup({});
  EXPECT_EQ("Backup Setting", rec.strTitle.str());
  EXPECT_EQ("Backup20240105", TextOf(rec, 1008));
  EXPECT_EQ(strDocs, TextOf(rec, 1009));
  // The key is filled although OK was never pressed: the default is saved at opening, not on
  // acceptance.
  EXPECT_EQ(strDocs, Setting("Backup Destination Default Path").str());
  EXPECT_EQ(std::string(kFolder), TextOf(rec, 1054));
  EXPECT_EQ("Folder Name:", TextOf(rec, 1027));
  EXPECT_EQ("Source path:", TextOf(rec, 1053));
  EXPECT_EQ("Set Password...", TextOf(rec, 1044));
  EXPECT_FALSE(Enabled(rec, IDOK)) << "OK without a set name";
  ASSERT_NE(nullptr, Control(rec, 1007));
  EXPECT_FALSE(Control(rec, 1007)->bVisible) << "Save As is hidden";
  EXPECT_TRUE(Control(rec, 1009)->bReadOnly);
  EXPECT_TRUE(Control(rec, 1012)->bMultiLine);

  // An existing directory in the key is proposed; a gone one is replaced.
  SetSetting("Backup Destination Default Path", kSets);
  EXPECT_EQ(std::string(kSets), TextOf(RunBackup({}), 1009));
  SetSetting("Backup Destination Default Path", "C:\\Gone");
  rec = RunBackup({});
  EXPECT_EQ(strDocs, TextOf(rec, 1009));
  EXPECT_EQ(strDocs, Setting("Backup Destination Default Path").str());

  // No documents folder at all, and a settings file that is no text: C:\.
  std::filesystem::remove_all(strDocsHost);
  // The array begins with a zero byte, so the string below is built with an explicit length; built
  // from a plain pointer it would be empty. The "- 1" drops the literal's own terminator.
  static const char kBinary[] = "\x00\x01\x02[General Settings]\n";
  Write(SettingsFile(), std::string(kBinary, sizeof kBinary - 1));
  EXPECT_EQ("C:\\", TextOf(RunBackup({}), 1009));
}

// Destination and source stay filled in all cases here, so the label and the set name alone decide
// whether OK is enabled.
TEST_F(BackupDialogsTest, OKFollowsLabelDestinationSetNameAndSource) {
  SetSetting("Backup Destination Default Path", kSets);
  struct Case {
    const char* label;
    const char* name;
    bool bOK;
  } cases[] = {
      {nullptr, "Set1", true},  // the proposed label stays
      {"", "Set1", false},
      {"L1", "", false},
      {"L1", "Set1", true},
  };
  for (const Case& c : cases) {
    std::vector<A> actions;
    // A null label adds no step and leaves the proposed label alone, while "" types an empty text
    // over it. The two rows with "Set1" and these labels therefore expect opposite results.
    if (c.label) actions.push_back(A::Text(1008, c.label));
    actions.push_back(A::Text(1010, c.name));
    const QDDialogRecord rec = RunBackup(actions);
    EXPECT_EQ(c.bOK, Enabled(rec, IDOK)) << (c.label ? c.label : "(proposed)") << " / " << c.name;
  }
}

TEST_F(BackupDialogsTest, ARecordedLabelInAnyCaseOrOneHoldingADollarIsRefused) {
  SetSetting("Backup Destination Default Path", kSets);
  RecordLabel("L1");
  for (const char* pszLabel : {"L1", "l1"}) {
    // Drops the messages of the previous round, so that the count of one below belongs to this
    // label.
    m_driver.Clear();
    INT_PTR nResult = 0;
    RunBackup({A::Text(1008, pszLabel), A::Text(1010, "Set1"), A::Press(IDOK)}, &nResult);
    EXPECT_EQ(IDCANCEL, nResult) << pszLabel;
    const auto boxes = m_driver.Messages();
    ASSERT_EQ(1u, boxes.size()) << pszLabel;
    // The message quotes the label as typed: for "l1" it says "l1", although the catalogue holds
    // "L1".
    EXPECT_EQ("The label \"" + std::string(pszLabel) + "\" is already used by another backup. Enter another label.",
              boxes[0].strText.str());
  }
  // Text that looks like a format or markup is shown and kept as typed.
  m_driver.Clear();
  RecordLabel("%s%n<b>x");
  // The typed label differs from the recorded one in case only, so it is refused and has to appear
  // in the message. Used as a format string, its "%S%N" would be interpreted instead of shown.
  RunBackup({A::Text(1008, "%S%N<B>X"), A::Text(1010, "Set1"), A::Press(IDOK)});
  ASSERT_EQ(1u, m_driver.Messages().size());
  EXPECT_NE(std::string::npos, m_driver.Messages()[0].strText.str().find("\"%S%N<B>X\""));

  m_driver.Clear();
  RunBackup({A::Text(1008, "A$B"), A::Text(1010, "Set1"), A::Press(IDOK)});
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_LABEL_CHAR"));

  // Another label passes and the answers are yielded.
  m_driver.Clear();
  INT_PTR nResult = 0;
  CDatedBackupDlg* pDlg = nullptr;
  RunBackup({A::Text(1008, "L2"), A::Text(1010, "Set1"), A::Text(1012, "two\r\nlines"), A::Press(IDOK)}, &nResult,
            &pDlg);
  // IDOK with no message proves that all checks passed, so the members read below hold the answers
  // taken on OK.
  EXPECT_EQ(IDOK, nResult);
  EXPECT_TRUE(m_driver.Messages().empty());
  EXPECT_EQ("L2", pDlg->m_strLabel.str());
  EXPECT_EQ(std::string(kSets), pDlg->m_strDestPath.str());
  EXPECT_EQ("Set1", pDlg->m_strSetName.str());
  EXPECT_EQ("two\r\nlines", pDlg->m_strMemo.str());
  EXPECT_FALSE(pDlg->m_bOverwrite);
}

// A shared source folder's backups are recorded in its own catalogue: its
// labels are refused as well.
TEST_F(BackupDialogsTest, TheSourceFoldersOwnCatalogueIsAskedToo) {
  SetSetting("Backup Destination Default Path", kSets);
  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Shared");
  m_drive->AddShare("Shared", "C:\\Shared");
  // The manager is looked up only after both the catalogue and the share exist, since the look-up
  // depends on them.
  CDBManager* pOwn = GetDBManagerByPath("C:\\Shared");
  ASSERT_NE(nullptr, pOwn);
  // If the look-up gives the main manager, the label would land in the main catalogue and the test
  // would no longer prove that the second one is asked.
  if (pOwn == m_pManager) GTEST_SKIP() << "a shared folder has no catalogue of its own here";
  {
    CBackupRecords records(pOwn);
    records.AddBackupRecord("Shared1", "C:\\Shared", "Set");
  }
  // RunBackup is not used because it fixes the source to kFolder. "SHARED1" against the recorded
  // "Shared1" also shows that case is ignored in this catalogue.
  m_driver.QueueDialog(IDD_BACKUP_SETTING, {A::Text(1008, "SHARED1"), A::Text(1010, "Set1"), A::Press(IDOK)});
  CDatedBackupDlg dlg("C:\\Shared");
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_LABEL_EXIST"));
}

TEST_F(BackupDialogsTest, PathsInsideOtherPathsAtComponentBoundaries) {
  // Docs2 begins with the same characters as Docs, which a plain prefix comparison would take for
  // a path inside it.
  MakeDir("C:\\Docs2");
  struct Case {
    const char* path;
    const char* base;
    bool bWithin;
  } cases[] = {
      {"C:\\Docs", "C:\\Docs", true},      {"c:\\docs\\sub", "C:\\Docs", true}, {"C:\\Docs\\", "C:\\Docs", true},
      {"C:\\Docs2", "C:\\Docs", false},    {"C:\\Doc", "C:\\Docs", false},      {"C:\\", "C:\\Docs", false},
      {"C:\\Docs\\Sub", "C:\\", true},     {"", "C:\\Docs", false},             {"C:\\Docs", "", false},
      {"C:\\Docs\\New\\Set", "C:\\DOCS", true},
  };
  // For example, "C:\Docs2" against "C:\Docs" is false because the components Docs2 and Docs
  // differ, while "C:\Docs\New\Set" is inside "C:\DOCS" even though New does not exist. The cast
  // turns the BOOL into a bool for comparison.
  for (const Case& c : cases) EXPECT_EQ(c.bWithin, (bool)IsPathWithin(c.path, c.base)) << c.path << " in " << c.base;
  // A link inside the source leads into it too.
  ASSERT_EQ(0, symlink(Host("C:\\Docs\\Sub").c_str(), Host("C:\\Sets\\ToSub").c_str()));
  // By its spelling this path lies under C:\Sets; only resolving the link puts it inside the
  // source.
  EXPECT_TRUE(IsPathWithin("C:\\Sets\\ToSub", kFolder));
  // NewSet does not exist, so the link above it is the deepest part that can be resolved. A new
  // set must be recognised before it is created.
  EXPECT_TRUE(IsPathWithin("C:\\Sets\\ToSub\\NewSet", kFolder));
}

TEST_F(BackupDialogsTest, ADestinationInsideTheSourceIsRefusedInBrowseAndOK) {
  SetSetting("Backup Destination Default Path", kSets);
  MakeDir("C:\\Docs2");
  // Browse: a sub-folder of the source keeps the previous destination.
  m_driver.QueueFolder({{"C:\\docs\\Sub"}, TRUE});
  // Control 1022 opens the destination picker. The refusal happens on return from the picker,
  // before OK is involved.
  QDDialogRecord rec = RunBackup({A::Press(1022)});
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_INSAMEFOLDER"));
  EXPECT_EQ(std::string(kSets), TextOf(rec, 1009));
  // The folder beside it is taken and written to the key.
  m_driver.Clear();
  m_driver.QueueFolder({{"C:\\Docs2"}, TRUE});
  rec = RunBackup({A::Press(1022)});
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_INSAMEFOLDER"));
  EXPECT_EQ("C:\\Docs2", TextOf(rec, 1009));
  // A destination accepted in the picker is saved at once, without OK, so the next opening
  // proposes it.
  EXPECT_EQ("C:\\Docs2", Setting("Backup Destination Default Path").str());
  ASSERT_EQ(1u, m_driver.Folders().size());
  EXPECT_EQ("Select a folder", m_driver.Folders()[0].request.strTitle.str());
  EXPECT_EQ(std::string(kSets), m_driver.Folders()[0].request.strStartPath.str());
  // A cancelled picker keeps the field; an emptied one takes the key.
  m_driver.Clear();
  m_driver.QueueFolder({{}, FALSE});
  EXPECT_EQ("C:\\Docs2", TextOf(RunBackup({}), 1009));

  // OK: the set directory inside the source (the source's parent as the
  // destination, the source's name as the set), and the source inside the
  // set directory.
  m_driver.Clear();
  SetSetting("Backup Destination Default Path", "C:\\");
  INT_PTR nResult = 0;
  RunBackup({A::Text(1010, "docs"), A::Press(IDOK)}, &nResult);
  EXPECT_EQ(IDCANCEL, nResult);
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_INSAMEFOLDER"));
}

TEST_F(BackupDialogsTest, EachCheckOfOKAlone) {
  SetSetting("Backup Destination Default Path", kSets);
  // A set name Windows forbids.
  for (const char* pszName : {"a?b", "CON", "x."}) {
    m_driver.Clear();
    INT_PTR nResult = 0;
    // Label, destination and source are valid, so the set name is the sole cause of the refusal.
    // The three names stand for a forbidden character, a reserved device name and a trailing dot.
    RunBackup({A::Text(1010, pszName), A::Press(IDOK)}, &nResult);
    EXPECT_EQ(IDCANCEL, nResult) << pszName;
    EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_FILENAME")) << pszName;
  }
  // An existing set: No stays, Yes closes with the answer.
  MakeDir("C:\\Sets\\Set1");
  m_driver.Clear();
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDNO);
  INT_PTR nResult = 0;
  RunBackup({A::Text(1010, "Set1"), A::Press(IDOK)}, &nResult);
  EXPECT_EQ(IDCANCEL, nResult);
  auto boxes = m_driver.Messages();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Set1 already exists. Do you want to replace it?", boxes[0].strText.str());
  EXPECT_EQ("Note", boxes[0].strCaption.str());
  // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading does not replace an
  // existing set.
  EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), boxes[0].uType);
  m_driver.Clear();
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  CDatedBackupDlg* pDlg = nullptr;
  RunBackup({A::Text(1010, "Set1"), A::Press(IDOK)}, &nResult, &pDlg);
  EXPECT_EQ(IDOK, nResult);
  // The dialog only reports the consent to replace; the caller learns of it through this member.
  EXPECT_TRUE(pDlg->m_bOverwrite);

  // An unwritable destination: the field is cleared and OK disabled.
  MakeDir("C:\\Locked");
  // Some accounts can write in spite of permission bits, which makes this case impossible to set
  // up. It stands last so that the skip loses none of the checks above.
  if (!MakeReadOnlyDir("C:\\Locked")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  SetSetting("Backup Destination Default Path", "C:\\Locked");
  m_driver.Clear();
  QDDialogRecord rec = RunBackup({A::Text(1010, "Set2"), A::Press(IDOK)}, &nResult);
  EXPECT_EQ(IDCANCEL, nResult);
  EXPECT_EQ(1, m_driver.CountMessages("IDS_WRITE_DISABLE"));
  EXPECT_EQ("", TextOf(rec, 1009));
  // OK was enabled when it was pressed; the emptied destination field is what turns it off again.
  EXPECT_FALSE(Enabled(rec, IDOK));
}

TEST_F(BackupDialogsTest, SourceBrowseStartsFromDocumentsAndSetPasswordKeepsTheEntry) {
  const std::string strDocsHost = m_root + "/home/Documents";
  std::filesystem::create_directories(strDocsHost);
  std::string strDocs;
  ASSERT_TRUE(qd::win32::ToWindowsPath(strDocsHost, strDocs));
  SetSetting("Backup Destination Default Path", kSets);
  // Empty source: the picker starts in the documents folder, written to the key.
  m_driver.QueueFolder({{"C:\\Docs\\Sub"}, TRUE});
  // This script is queued before that of the backup dialog although its dialog opens later:
  // scripts are matched by template id, not by queue order.
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, "secret"), A::Text(1046, "secret"), A::Press(IDOK)});
  m_driver.QueueDialog(IDD_BACKUP_SETTING, {A::Press(1055), A::Press(1044)});
  CDatedBackupDlg dlg("");
  dlg.DoModal();
  ASSERT_EQ(1u, m_driver.Folders().size());
  EXPECT_EQ(strDocs, m_driver.Folders()[0].request.strStartPath.str());
  EXPECT_EQ(strDocs, Setting("Backup Source Default Path").str());
  // The script never presses OK, so the source and the password reach the members as soon as their
  // sub-dialogs are accepted.
  EXPECT_EQ("C:\\Docs\\Sub", dlg.m_strSourcePath.str());
  EXPECT_TRUE(dlg.m_bPassword);
  EXPECT_EQ("secret", dlg.m_strPassword.str());
}

TEST_F(BackupDialogsTest, PasswordSetModeAndEnterMode) {
  // Set mode: a mismatch stays open with the message; the limit is 32.
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, "abc"), A::Text(1046, "abd"), A::Press(IDOK)});
  CPasswordDlg mismatch(CPasswordDlg::SetMode);
  EXPECT_EQ(IDCANCEL, mismatch.DoModal());
  EXPECT_EQ(1, m_driver.CountMessages("IDS_PASSWORD_NOTMATCH"));
  // The member is filled only by an accepted entry, so a caller cannot pick up a half-confirmed
  // password.
  EXPECT_TRUE(mismatch.m_strPassword.IsEmpty());

  const std::string strLong(40, 'p');
  // 31 ASCII bytes and a two-byte letter: the letter does not fit whole.
  const std::string strWide = std::string(31, 'q') + "\xC3\xA9";
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, strLong.c_str()), A::Text(1046, strLong.c_str()), A::Press(IDOK)});
  CPasswordDlg cut(CPasswordDlg::SetMode);
  EXPECT_EQ(IDOK, cut.DoModal());
  // The limit works by cutting the input to 32 characters, not by refusing it. Both fields are cut
  // alike, so they still match.
  EXPECT_EQ(std::string(32, 'p'), cut.m_strPassword.str());
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, strWide.c_str()), A::Text(1046, strWide.c_str()), A::Press(IDOK)});
  CPasswordDlg wide(CPasswordDlg::SetMode);
  EXPECT_EQ(IDOK, wide.DoModal());
  EXPECT_EQ(std::string(31, 'q'), wide.m_strPassword.str());

  // Enter mode: confirmation hidden, buttons 50 up, dialog 50 shorter, the
  // single entry taken; the focus is on the password field.
  m_driver.Clear();
  // The confirmation field is left empty, and OK still succeeds: the two fields are not compared
  // in this mode.
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, "solo"), A::Press(IDOK)});
  CPasswordDlg enter(CPasswordDlg::EnterMode);
  EXPECT_EQ(IDOK, enter.DoModal());
  EXPECT_EQ("solo", enter.m_strPassword.str());
  const QDDialogRecord rec = m_driver.Dialogs().back();
  EXPECT_FALSE(Control(rec, 1046)->bVisible);
  EXPECT_FALSE(Control(rec, 1047)->bVisible);
  EXPECT_TRUE(Control(rec, 1045)->bPassword);
  EXPECT_EQ(32, Control(rec, 1045)->nLimitText);
  // The expected 70 is the template's 120 less the shift of 50; likewise the height of 120 checked
  // below is 170 less 50.
  EXPECT_EQ(70, Control(rec, IDOK)->y);
  EXPECT_EQ(70, Control(rec, IDCANCEL)->y);
  int x, y, cx, cy;
  enter.GetPlacement(x, y, cx, cy);
  EXPECT_EQ(120, cy);
  EXPECT_EQ("Password", rec.strTitle.str());
}

TEST_F(BackupDialogsTest, ThePasswordFieldTakesTheFocusOnEveryActivation) {
  // The text goes into the confirmation field first, so the activation that follows has to bring
  // the focus back to the password field rather than find it there.
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1046, "x"), A::PostMsg(WM_ACTIVATE, WA_ACTIVE)});
  CPasswordDlg dlg(CPasswordDlg::SetMode);
  dlg.DoModal();
  EXPECT_EQ(1045u, dlg.GetFocusID());
}

TEST_F(BackupDialogsTest, RestoreSettingOpensSetsByTheirRule) {
  // A set, a name ending in QDF without the file, a plain directory.
  Write("C:\\Sets\\Good\\BackupInfo.ini",
        "[BACKUPINFO]\r\nLABEL=L7\r\nMemo=first line second\r\nTotalSize=12345678901\r\nPATH=C:\\Docs\r\n");
  MakeDir("C:\\Sets\\Old.qdf");
  MakeDir("C:\\Sets\\Plain");
  // The picker visits the three paths in turn and takes the last. Going through the others first
  // records how the OK rule judged each of them.
  m_driver.QueueFolder({{"C:\\Sets\\Plain", "C:\\Sets\\Old.qdf", "C:\\Sets\\Good"}, TRUE});
  m_driver.QueueDialog(IDD_RESTORE_SETTING, {A::Press(1014), A::Press(IDOK)});
  CRestoreSettingDlg dlg("C:\\Target");
  EXPECT_EQ(IDOK, dlg.DoModal());
  const QDFolderRecord folder = m_driver.Folders().at(0);
  EXPECT_FALSE(folder.request.bNewFolderButton);
  EXPECT_TRUE(folder.request.strTitle.IsEmpty());
  // There is one step more than visited paths: the entry at index 0 comes before the first of
  // them, so the first path is judged at index 1.
  ASSERT_EQ(4u, folder.steps.size());
  EXPECT_FALSE(folder.steps[1].bOKEnabled) << "a plain directory";
  EXPECT_TRUE(folder.steps[2].bOKEnabled) << "a name ending in QDF";
  EXPECT_TRUE(folder.steps[3].bOKEnabled) << "a set";
  EXPECT_EQ("L7", dlg.m_strLabel.str());
  EXPECT_EQ("first line second", dlg.m_strMemo.str());
  // The value is above 4294967295, the largest a 32-bit number can hold, so a narrower read of
  // TotalSize would show here.
  EXPECT_EQ(12345678901LL, dlg.m_llTotalSize);
  EXPECT_EQ("C:\\Docs", dlg.m_strSourcePath.str());
  EXPECT_EQ("C:\\Sets\\Good", dlg.m_strSetPath.str());
  const QDDialogRecord rec = m_driver.Dialogs().back();
  EXPECT_EQ("Restore Setting", rec.strTitle.str());
  EXPECT_EQ("Source", TextOf(rec, 1059));
  EXPECT_EQ("Destination:", TextOf(rec, 1056));
  EXPECT_EQ("Open...", TextOf(rec, 1014));
  EXPECT_EQ("L7", TextOf(rec, 1052));
}

TEST_F(BackupDialogsTest, RestoreSettingOverOddAndVanishedSets) {
  struct Case {
    const char* what;
    std::string bytes;
    bool bOK;
  } cases[] = {
      {"binary", std::string("\x00\x01LABEL=x\x02", 10), false},
      {"no label", "[BACKUPINFO]\r\nMemo=m\r\n", false},
      {"huge label", "[BACKUPINFO]\r\nLABEL=" + std::string(5000, 'L') + "\r\n", true},
  };
  // The folder name ends in QDF, so the picker accepts it whatever its info file holds. The
  // outcome then depends on whether a label can be read: without one OK stays off.
  for (const Case& c : cases) {
    m_driver.Clear();
    Write("C:\\Sets\\Odd.QDF\\BackupInfo.ini", c.bytes);
    m_driver.QueueFolder({{"C:\\Sets\\Odd.QDF"}, TRUE});
    m_driver.QueueDialog(IDD_RESTORE_SETTING, {A::Press(1014)});
    CRestoreSettingDlg dlg("C:\\Target");
    dlg.DoModal();
    EXPECT_EQ(c.bOK, Enabled(m_driver.Dialogs().back(), IDOK)) << c.what;
    // The 5000-character label is cut to at most 519 characters yet still counts as a label. The
    // other two cases meet this bound with an empty one.
    EXPECT_LE(dlg.m_strLabel.GetLength(), 519) << c.what;
  }
  // The set vanishes between Open and OK: OK says so and stays open.
  m_driver.Clear();
  Write("C:\\Sets\\Gone\\BackupInfo.ini", "[BACKUPINFO]\r\nLABEL=L9\r\n");
  m_driver.QueueFolder({{"C:\\Sets\\Gone"}, TRUE});
  // The posted message removes the set after Open has read it and before OK is pressed, so OK must
  // check the disk again instead of relying on what Open found.
  m_driver.QueueDialog(IDD_RESTORE_SETTING, {A::Press(1014), A::PostMsg(WM_APP, 0), A::Press(IDOK)});
  CVanishingRestoreDlg dlg("C:\\Target", Host("C:\\Sets\\Gone"));
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  EXPECT_TRUE(m_driver.Dialogs().back().vecErrors.empty());
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_FILENOTEXIST"));
}

TEST_F(BackupDialogsTest, ThePickerRule) {
  MakeDir("C:\\Documents and Settings\\Administrator\\Recent");
  MakeDir("C:\\Locked");
  // The result is kept rather than used to skip, so the remaining cases run even where a directory
  // cannot be made read-only.
  const bool bLocked = MakeReadOnlyDir("C:\\Locked");
  // Drive R: is a recorder the module reports.
  const std::string strDisc = m_root + "/disc";
  std::filesystem::create_directories(strDisc);
  const std::string strInfo = m_root + "/cdrom-info";
  qd::test::TempDrive::WriteHostFile(strInfo, "drive name:\tsr0\nCan write CD-R:\t1\n");
  setenv("QDDB_CDROM_INFO", strInfo.c_str(), 1);
  setenv("QDDB_RECORDERS", ("R=stdio:" + m_root + "/sr0").c_str(), 1);
  // The old value is kept as an optional, which tells an unset variable from an empty one when it
  // is put back at the end.
  const std::optional<std::string> drives = qd::win32::GetEnvSetting("QDDB_DRIVES");
  // R: is appended to the existing list because the override replaces the whole setting; without
  // the old part C: would lose its mapping.
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", drives.value_or("") + ";R=" + strDisc);
  struct Case {
    const char* path;
    bool bOK, bNew;
  } cases[] = {
      {"C:\\Sets", true, true},
      {"c:\\documents and settings\\administrator\\RECENT", false, false},
      {"C:\\Missing", false, false},
      {"R:\\", false, false},  // a recorder, burning not enabled
  };
  for (const Case& c : cases) {
    // Both flags start as TRUE, so an expected false proves that the rule wrote it.
    BOOL bOK = TRUE, bNew = TRUE;
    BackupFolderRule(c.path, bOK, bNew);
    EXPECT_EQ(c.bOK, (bool)bOK) << c.path;
    EXPECT_EQ(c.bNew, (bool)bNew) << c.path;
  }
  if (bLocked) {
    BOOL bOK = TRUE, bNew = TRUE;
    BackupFolderRule("C:\\Locked", bOK, bNew);
    EXPECT_FALSE(bOK);
    EXPECT_FALSE(bNew);
  }
  // Burning on: OK on the recorder, no new folder.
  char szFile[520] = {0};
  ASSERT_TRUE(GetQDINIFileNameEx(0x12, szFile, sizeof szFile));
  ASSERT_TRUE(WritePrivateProfileString("AddtionalSetting", "SupportBurning", "1", szFile));
  EXPECT_TRUE(IsBurningSupported());
  // The start values are the opposite of the expected ones, so the rule has to write both flags
  // for the checks to pass.
  BOOL bOK = FALSE, bNew = TRUE;
  BackupFolderRule("R:\\", bOK, bNew);
  EXPECT_TRUE(bOK);
  EXPECT_FALSE(bNew);
  // The overrides and variables apply to the whole process and would otherwise carry over into
  // later tests.
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", drives);
  unsetenv("QDDB_CDROM_INFO");
  unsetenv("QDDB_RECORDERS");
}

TEST_F(BackupDialogsTest, RestorePasswordTexts) {
  m_driver.QueueDialog(IDD_RESTORE_PASSWORD, {A::Text(1051, "pw"), A::Press(IDOK)});
  CRestorePasswordDlg dlg;
  EXPECT_EQ(IDOK, dlg.DoModal());
  EXPECT_EQ("pw", dlg.m_strPassword.str());
  const QDDialogRecord rec = m_driver.Dialogs().back();
  EXPECT_EQ("Password", rec.strTitle.str());
  // Compared with the language file's own entry rather than a literal, so the check follows the
  // text when the entry is reworded.
  EXPECT_EQ(LoadStringFromFile("QDDB", "IDS_RESTORE_CAPTION").str(), TextOf(rec, 1052));
  EXPECT_EQ("OK", TextOf(rec, IDOK));
  EXPECT_EQ("Cancel", TextOf(rec, IDCANCEL));
  EXPECT_TRUE(Control(rec, 1051)->bPassword);
}

}  // namespace
