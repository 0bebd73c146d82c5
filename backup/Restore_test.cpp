// QDDB_Restore end to end with the scripted user and a host window: sets
// built as the backup builds them (files with ".bak", attribute files, the
// catalogue copy made by QDDB_CopyDataToDB) and crafted ones, restored
// below a destination. What is checked: the files, their attributes and
// their catalogue data at the new place; the prompts and messages; the
// overwrite question; and, for every damaged or hostile set, that nothing
// outside the target changed (a listing of the whole drive before and
// after) and that nothing was deleted before the checks.
#include "backup/Restore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/BackupAttributes.h"
#include "backup/BackupDialogs.h"
#include "backup/BackupPassword.h"
#include "catalogue/QDDB.h"
#include "fileops/FileOpsTestFixture.h"
#include "platform/win32/FileAttributes.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/RawDatabase.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using qd::testsupport::RawDatabase;

constexpr char kSource[] = "C:\\Docs\\Scans";
constexpr char kSet[] = "C:\\Sets\\S1";
constexpr char kDest[] = "C:\\Restored";
constexpr char kTarget[] = "C:\\Restored\\Scans";

// Every entry below a host directory with what tells a change: kind, size,
// mode, modification time and, for links, the target.
std::map<std::string, std::string> Listing(const std::string& strRoot) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(strRoot, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::string strFacts = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode))
      strFacts += "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) strFacts += "|" + fs::read_symlink(it->path(), ec).string();
    // The dialogs keep their last folders there; that is theirs to change.
    if (it->path().filename() == "qdset.ini") continue;
    entries[fs::relative(it->path(), strRoot).string()] = strFacts;
  }
  return entries;
}

class RestoreTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    if (HasFatalFailure()) return;
    // The staging directory exists as on an installed machine, so that
    // the space check finding it made is no change of the drive.
    CString strStaging;
    ASSERT_TRUE(GetQDFilePath(5, strStaging));
    MakeDir(kDest);
  }

  // The user's folder: order, a stack, a check mark, a key, a side file, a
  // read-only and a hidden file, a sub-folder, and a sub-folder named Work.
  void MakeSource() {
    UsersOwnOrder(kSource);
    if (HasFatalFailure()) return;
    SetKey(CString(kSource) + "\\a.tif", "key a");
    Files(CString(kSource) + "\\Sub", {"s.tif", "h.tif"});
    Files(CString(kSource) + "\\Work", {"w.tif"});
    Catalogue(CString(kSource) + "\\Sub");
    Catalogue(CString(kSource) + "\\Work");
    Write(AnnotationOf(CString(kSource) + "\\a.tif"), "note of a");
    ASSERT_TRUE(SetFileAttributes(CString(kSource) + "\\Sub\\s.tif", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributes(CString(kSource) + "\\Sub\\h.tif", FILE_ATTRIBUTE_HIDDEN));
  }

  CString AnnotationOf(const CString& strFile) {
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE);
    CString strAno;
    if (pFolder != nullptr) {
      if (CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE)) strAno = pItem->GetAnnotation();
      QDDB_FreeFolder(pFolder);
    }
    return strAno;
  }
  std::string KeyOf(const CString& strFile) {
    std::string strKey = "<none>";
    WithFolder(_GetPathName(strFile), [&](CItemFolder* pFolder) {
      if (CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE))
        strKey = pItem->GetPropertyInfo(1)->GetProperData().str();
    }, FALSE);
    return strKey;
  }

  // The BackupInfo.ini of a set, written as raw lines.
  void WriteInfo(const CString& strSet, const std::string& strPath, const std::string& strVerifier = "",
                 const std::string& strSize = "1000") {
    Write(strSet + "\\BackupInfo.ini", "[BACKUPINFO]\r\nPATH=" + strPath + "\r\nLABEL=L1\r\nTotalSize=" + strSize +
                                           "\r\nbSetPswd=" + (strVerifier.empty() ? "0" : "1") +
                                           "\r\nPassWord=" + strVerifier + "\r\nMemo=m\r\n");
  }

  // A set of strRoot as the backup lays it: every file under its name with
  // ".bak", the attribute files, and the catalogue copy with its Work tree.
  void MakeSetOf(const CString& strRoot, const CString& strSet, const std::string& strVerifier = "") {
    const std::string strHostRoot = Host(strRoot);
    MakeDir(strSet + "\\SourceFiles");
    for (const auto& entry : fs::recursive_directory_iterator(strHostRoot)) {
      const std::string strRel = fs::relative(entry.path(), strHostRoot).string();
      const fs::path target = fs::path(Host(strSet + "\\SourceFiles")) / strRel;
      if (entry.is_directory()) fs::create_directories(target);
      else fs::copy_file(entry.path(), target.string() + ".bak");
    }
    ASSERT_TRUE(SaveOrLoadAttributes(strRoot, strSet + "\\AttributeFiles", TRUE));
    for (const char* pszDir : {"ANNODB", "WAVEDB", "DATDB"}) MakeDir(strSet + "\\DBfiles\\Work\\" + pszDir);
    CString strRootArg = strRoot, strDBDir = strSet + "\\DBfiles", strSource = _GetDBPath(strRoot), strLabel,
            strName("S1");
    ASSERT_TRUE(QDDB_CopyDataToDB(strRootArg, strDBDir, strSource, 0, strLabel, strName));
    WriteInfo(strSet, strRoot.str(), strVerifier);
  }

  // The user's answers to the Restore Setting dialog: the set opened, the
  // destination changed when strDest is given, OK.
  void QueueSetting(const CString& strSet, const CString& strDest = CString()) {
    std::vector<QDDialogAction> actions = {QDDialogAction::Press(1014)};
    m_driver.QueueFolder({{strSet}, TRUE});
    if (!strDest.IsEmpty()) {
      m_driver.QueueFolder({{strDest}, TRUE});
      actions.push_back(QDDialogAction::Press(1057));
    }
    actions.push_back(QDDialogAction::Press(IDOK));
    m_driver.QueueDialog(IDD_RESTORE_SETTING, actions);
  }
  void QueuePassword(const char* pszEntry) {
    m_driver.QueueDialog(IDD_RESTORE_PASSWORD, {QDDialogAction::Text(1051, pszEntry), QDDialogAction::Press(IDOK)});
  }
  long Restore(const CString& strDest = kDest) {
    CString strArg = strDest;
    return QDDB_Restore(strArg);
  }
  // The keys of the boxes shown, in order, "?" for one no key matches.
  std::vector<std::string> Boxes() {
    static const char* const kKeys[] = {
        "IDS_WRITE_DISABLE",      "IDS_WRITE_PASSORD_CANCLE", "IDS_RESTORE_FAILED",     "IDS_DESTINATION_NAME_TOO_LONG",
        "IDS_ERROR_OVERWRITE",    "IDS_SELECT_ANOTHER_FOLDER", "IDS_ERR_LOAD_ATTRIBUTE", "IDS_ERROR_READLY",
        "IDS_ERR_BACKUPSET_INVALID", "IDS_ERR_DISKSPACE",     "IDS_ERR_GETDISKSPACE", "IDS_ERR_LOAD_CATALOGUE"};
    std::vector<std::string> keys;
    for (const QDMessageRecord& m : m_driver.Messages()) {
      std::string strKey = "? " + m.strText.str();
      for (const char* pszKey : kKeys)
        if (CScriptedUiDriver::MatchesPattern(m.strText, LoadStringFromFile("QDDB", pszKey))) strKey = pszKey;
      keys.push_back(strKey);
    }
    return keys;
  }
  std::vector<UINT> DialogsShown() {
    std::vector<UINT> ids;
    for (const QDDialogRecord& d : m_driver.Dialogs()) ids.push_back(d.nIDTemplate);
    return ids;
  }
  // Work directories the restore left in the temporary directory.
  size_t WorkLeft() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_drive->TempDir(), ec))
      if (entry.path().filename().string().rfind("QDRestore-", 0) == 0) ++n;
    return n;
  }
  std::string Drive() const { return m_drive->Root('C'); }
};

TEST_F(RestoreTest, ASetComesBackWithItsAttributesAndItsDataAtTheNewPlace) {
  MakeSource();
  ASSERT_FALSE(HasFatalFailure());
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  const std::string strLayout = Reloaded(kSource);
  const std::string strSubLayout = Reloaded(CString(kSource) + "\\Sub");
  const CString strOldNote = AnnotationOf(CString(kSource) + "\\a.tif");

  QueueSetting(kSet);
  m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDNO);  // must not be asked: the target is new
  EXPECT_EQ(1, Restore(CString(kDest) + "\\"));
  EXPECT_EQ(std::vector<UINT>{IDD_RESTORE_SETTING}, DialogsShown()) << "no password prompt without a password";
  EXPECT_TRUE(Boxes().empty()) << "no message reports success";

  // Files, with the bits they had, and nothing of the catalogue's in the
  // target; the user's own folder Work stays.
  EXPECT_EQ((std::vector<std::string>{"Sub", "Work", "a.tif", "b.tif", "p0.tif", "p1.tif", "z.tif"}), List(kTarget));
  EXPECT_EQ((std::vector<std::string>{"w.tif"}), List(CString(kTarget) + "\\Work"));
  EXPECT_EQ("data", Read(CString(kTarget) + "\\Sub\\s.tif"));
  EXPECT_NE(0u, GetFileAttributes(CString(kTarget) + "\\Sub\\s.tif") & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(0u, GetFileAttributes(CString(kTarget) + "\\Sub\\h.tif") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(0u, GetFileAttributes(CString(kTarget) + "\\a.tif") & FILE_ATTRIBUTE_READONLY);

  // The main catalogue holds the rows at the new place: order, stack, check
  // mark, key, and the side file under the new id.
  EXPECT_EQ(strLayout, Reloaded(kTarget));
  EXPECT_EQ("key a", KeyOf(CString(kTarget) + "\\a.tif"));
  EXPECT_EQ(1, Count(DefaultFile(), "SELECT f.file_unchecked FROM file_info f JOIN folder_info d ON "
                                    "f.folder_id = d.folder_id WHERE d.path_name = 'C:\\Restored\\Scans' AND "
                                    "f.file_name = 'b.tif'"));
  const CString strNewNote = AnnotationOf(CString(kTarget) + "\\a.tif");
  EXPECT_NE(strOldNote, strNewNote);
  EXPECT_EQ("note of a", Read(strNewNote));
  EXPECT_EQ(strSubLayout, Reloaded(CString(kTarget) + "\\Sub"));
  EXPECT_EQ(0u, WorkLeft()) << "the work copy is removed";
  EXPECT_TRUE(m_driver.Unused().size() == 1) << "the overwrite answer stays unused";
}

// The round trip: a set made by QDDB_BackUp, with a password, restored
// after two wrong entries.
TEST_F(RestoreTest, ASetMadeByTheBackupComesBackWhole) {
  MakeSource();
  ASSERT_FALSE(HasFatalFailure());
  const std::string strLayout = Reloaded(kSource);
  MakeDir("C:\\Sets");
  WriteGeneralSetting("Backup Destination Default Path", "C:\\Sets");
  using A = QDDialogAction;
  m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, "pw"), A::Text(1046, "pw"), A::Press(IDOK)});
  m_driver.QueueDialog(IDD_BACKUP_SETTING, {A::Text(1008, "L1"), A::Text(1010, "Real"), A::Press(1044), A::Press(IDOK)});
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {A::Wait()});
  CString strFolder = kSource;
  QDDB_BackUp(strFolder);
  ASSERT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  ASSERT_TRUE(Exists("C:\\Sets\\Real\\DBfiles\\QD70.mdb"));

  m_driver.Clear();
  QueueSetting("C:\\Sets\\Real");
  for (const char* psz : {"PW", "p", "pw"}) QueuePassword(psz);
  EXPECT_EQ(1, Restore());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(m_driver.Unused().empty());
  EXPECT_EQ(strLayout, Reloaded(kTarget));
  EXPECT_EQ("key a", KeyOf(CString(kTarget) + "\\a.tif"));
  EXPECT_EQ("note of a", Read(AnnotationOf(CString(kTarget) + "\\a.tif")));
  EXPECT_NE(0u, GetFileAttributes(CString(kTarget) + "\\Sub\\s.tif") & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(0u, GetFileAttributes(CString(kTarget) + "\\Sub\\h.tif") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ((std::vector<std::string>{"w.tif"}), List(CString(kTarget) + "\\Work"));
  EXPECT_FALSE(Exists(CString(kTarget) + "\\QD70.mdb"));
  EXPECT_EQ(0u, WorkLeft());
}

TEST_F(RestoreTest, PasswordsOfBothFormsAreAskedAtMostThreeTimes) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  const CString strNew = MakeBackupPasswordVerifier("s3cret");
  ASSERT_FALSE(strNew.IsEmpty());
  struct Case {
    const char* pszWhy;
    std::string strVerifier;
    std::vector<const char*> entries;  // nullptr: Cancel
    long lResult;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"wrong, wrong, right (older form)", "979899", {"abd", "ab", "abc"}, 1, {}},
      {"right at once (salted form)", strNew.str(), {"s3cret"}, 1, {}},
      {"three wrong", strNew.str(), {"x", "y", "S3CRET"}, 0, {"IDS_RESTORE_FAILED"}},
      {"cancelled at the second", "979899", {"x", nullptr}, 0, {"IDS_WRITE_PASSORD_CANCLE"}},
      {"bytes above 127 (older form)", "-61-68", {"\xc3\xbc"}, 1, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhy);
    const CString strSet = CString(kSet) + std::to_string(++n).c_str();
    MakeSetOf(kSource, strSet, c.strVerifier);
    ASSERT_FALSE(HasFatalFailure());
    RemoveOnDisk(kTarget);
    m_driver.Clear();
    QueueSetting(strSet);
    for (const char* psz : c.entries) {
      if (psz != nullptr) QueuePassword(psz);
      else m_driver.QueueDialog(IDD_RESTORE_PASSWORD, {QDDialogAction::Press(IDCANCEL)});
    }
    EXPECT_EQ(c.lResult, Restore());
    EXPECT_EQ(c.boxes, Boxes());
    EXPECT_EQ(c.entries.size() + 1, DialogsShown().size());
    EXPECT_EQ(c.lResult == 1, Exists(kTarget)) << "a refused restore creates nothing";
    EXPECT_TRUE(m_driver.Unused().empty());
    EXPECT_EQ(0u, WorkLeft());
  }
}

TEST_F(RestoreTest, AnExistingTargetIsReplacedOnYesAndLeftOnNo) {
  Files(kSource, {"a.tif", "b.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  Files(kTarget, {"old.tif"});
  Files(CString(kTarget) + "\\OldSub", {"o.tif"});
  Write(CString(kDest) + "\\beside.txt", "mine");
  const auto before = Listing(Drive());

  QueueSetting(kSet);
  m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDNO);
  EXPECT_EQ(0, Restore());
  EXPECT_EQ(before, Listing(Drive())) << "No leaves everything as it was";
  ASSERT_EQ(1u, m_driver.Messages().size());
  const QDMessageRecord box = m_driver.Messages()[0];
  EXPECT_EQ("IDS_ERROR_OVERWRITE", box.strKey.str());
  EXPECT_EQ("Note", box.strCaption.str());
  EXPECT_EQ((UINT)(MB_YESNO | MB_ICONEXCLAMATION), box.uType & (MB_TYPEMASK | MB_ICONMASK));

  m_driver.Clear();
  QueueSetting(kSet);
  m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDYES);
  EXPECT_EQ(1, Restore());
  EXPECT_EQ((std::vector<std::string>{"a.tif", "b.tif"}), List(kTarget)) << "only the restored tree";
  EXPECT_EQ("mine", Read(CString(kDest) + "\\beside.txt"));
  EXPECT_EQ("0:a.tif 1:b.tif", Reloaded(kTarget));
}

TEST_F(RestoreTest, ADriveRootComesBackIntoAFolderOfItsLetterInEitherStoredForm) {
  for (const char* pszStored : {"Q:", "Q:\\"}) {
    SCOPED_TRACE(pszStored);
    Files(kSource, {"a.tif"});
    Catalogue(kSource);
    const CString strSet = CString(kSet) + (pszStored[2] ? "b" : "a");
    MakeSetOf(kSource, strSet);
    ASSERT_FALSE(HasFatalFailure());
    // The set's rows as a backup of Q:\ holds them.
    {
      RawDatabase db(Host(strSet + "\\DBfiles\\QD70.mdb"));
      ASSERT_TRUE(db.Exec("UPDATE folder_info SET path_name = '" + std::string(pszStored) +
                          "' WHERE path_name = 'C:\\Docs\\Scans'"));
      ASSERT_TRUE(db.Exec("UPDATE file_info SET file_unchecked = 1 WHERE file_name = 'a.tif'"));
    }
    WriteInfo(strSet, "Q:\\");
    Files(kDest, {"other.tif"});
    RemoveOnDisk(CString(kDest) + "\\Q");
    m_driver.Clear();
    QueueSetting(strSet);
    EXPECT_EQ(1, Restore());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ((std::vector<std::string>{"Q", "other.tif"}), List(kDest)) << "the destination's other files stay";
    EXPECT_EQ((std::vector<std::string>{"a.tif"}), List("C:\\Restored\\Q"));
    EXPECT_EQ(1, Count(DefaultFile(), "SELECT f.file_unchecked FROM file_info f JOIN folder_info d ON "
                                      "f.folder_id = d.folder_id WHERE d.path_name = 'C:\\Restored\\Q' AND "
                                      "f.file_name = 'a.tif'"));
  }
}

// The stops after the files are in place: they stay, no rows are taken.
TEST_F(RestoreTest, AMissingAttributeFileOrAReadOnlyMainCatalogueKeepTheFilesWithoutRows) {
  Files(kSource, {"a.tif"});
  Files(CString(kSource) + "\\Sub", {"s.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  fs::remove(Host(CString(kSet) + "\\AttributeFiles\\Sub\\QDBackup.attr"));
  QueueSetting(kSet);
  EXPECT_EQ(0, Restore());
  EXPECT_EQ(std::vector<std::string>{"IDS_ERR_LOAD_ATTRIBUTE"}, Boxes());
  EXPECT_EQ("data", Read(CString(kTarget) + "\\Sub\\s.tif"));
  EXPECT_EQ(-1, FolderIDIn(DefaultFile(), kTarget));
  EXPECT_EQ(0u, WorkLeft());

  MakeSetOf(kSource, "C:\\Sets\\S2");
  ASSERT_FALSE(HasFatalFailure());
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyFile(m_strData + "\\QD70.mdb")) GTEST_SKIP() << "this machine cannot make a file read-only";
  ASSERT_TRUE(GetDefaultDBManager()->m_bReadOnly);
  m_driver.Clear();
  QueueSetting("C:\\Sets\\S2");
  m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDYES);
  EXPECT_EQ(0, Restore());
  EXPECT_EQ((std::vector<std::string>{"IDS_ERROR_OVERWRITE", "IDS_ERROR_READLY"}), Boxes());
  EXPECT_EQ("data", Read(CString(kTarget) + "\\Sub\\s.tif"));
  EXPECT_EQ(0u, WorkLeft());
}

// Another process holds the main catalogue's write lock through the whole
// import: the files stay, the restore is not called complete.
TEST_F(RestoreTest, AnImportTheMainCatalogueCannotTakeIsNoCompletedRestore) {
  Files(kSource, {"a.tif", "b.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  GetDefaultDBManager()->m_pDB->GetActiveConnection()->SetBusyTimeout(100);
  qd::testsupport::EngineLockHolder holder(DefaultFile(), qd::testsupport::EngineLockHolder::Lock::Write);
  QueueSetting(kSet);
  EXPECT_EQ(0, Restore());
  holder.Release();
  const std::vector<std::string> boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ("IDS_ERR_LOAD_CATALOGUE", boxes.back()) << "told once the engine's own report is done";
  EXPECT_EQ("data", Read(CString(kTarget) + "\\b.tif"));
  EXPECT_EQ(0u, WorkLeft());
}

TEST_F(RestoreTest, SpaceAndPathLengthAreCheckedBeforeAnythingIsWritten) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  // 2^63 bytes: no volume has them.
  WriteInfo(kSet, kSource, "", "9223372036854775808");
  const auto before = Listing(Drive());
  QueueSetting(kSet);
  EXPECT_EQ(0, Restore());
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ("IDS_ERR_DISKSPACE", Boxes()[0]);
  EXPECT_EQ(before, Listing(Drive()));

  // A destination leaving no room for the folder name within 520.
  WriteInfo(kSet, kSource);
  CString strDeep = kDest;
  while (strDeep.GetLength() < 512) strDeep += "\\" + CString(std::string(40, 'd').c_str());
  strDeep = strDeep.Left(516);
  MakeDir(strDeep);
  const auto deeper = Listing(Drive());
  m_driver.Clear();
  QueueSetting(kSet, strDeep);
  EXPECT_EQ(0, Restore());
  EXPECT_EQ(std::vector<std::string>{"IDS_DESTINATION_NAME_TOO_LONG"}, Boxes());
  EXPECT_EQ(deeper, Listing(Drive()));

  // A destination that is gone.
  m_driver.Clear();
  EXPECT_EQ(0, Restore("C:\\NoSuchDir"));
  EXPECT_EQ(std::vector<std::string>{"IDS_WRITE_DISABLE"}, Boxes());
  EXPECT_TRUE(DialogsShown().empty());
}

// Targets a Yes would make a disaster of are refused before the question.
TEST_F(RestoreTest, ATargetHoldingTheSetOrAProductDirectoryIsRefusedBeforeAsking) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  struct Case {
    const char* pszWhy;
    const char* pszSet;
    const char* pszPath;
    const char* pszDest;
  };
  for (const Case& c : std::vector<Case>{
           {"the target holds the set", "C:\\Sets\\Inner\\S", "C:\\Old\\Sets", "C:\\"},
           {"the target lies inside the set", "C:\\Sets\\S", "C:\\Old\\Scans", "C:\\Sets\\S\\SourceFiles"},
           {"the target holds the data directory", "C:\\Sets\\S3", "C:\\Old\\Quilldesk", "C:\\"},
       }) {
    SCOPED_TRACE(c.pszWhy);
    MakeSetOf(kSource, c.pszSet);
    ASSERT_FALSE(HasFatalFailure());
    WriteInfo(c.pszSet, c.pszPath);
    const auto before = Listing(Drive());
    m_driver.Clear();
    QueueSetting(c.pszSet, c.pszDest);
    m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDYES);
    EXPECT_EQ(0, Restore());
    EXPECT_EQ(std::vector<std::string>{"IDS_SELECT_ANOTHER_FOLDER"}, Boxes());
    EXPECT_EQ(before, Listing(Drive()));
  }
}

// Crafted sets: each is refused with a message and 0 before any prompt,
// and nothing on the drive changes.
TEST_F(RestoreTest, DamagedAndHostileSetsAreRefusedBeforeAnyPromptOrDeletion) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  Files(CString(kDest) + "\\Scans", {"keep.tif"});  // what a wrong target would delete
  Write("C:\\outside.ini", "[BACKUPINFO]\r\nPATH=C:\\Docs\\Scans\r\nLABEL=L1\r\n");
  const std::string strSetHost = Host(kSet);
  const std::string strInfo = strSetHost + "/BackupInfo.ini", strDB = strSetHost + "/DBfiles/QD70.mdb";
  const std::string strGoodInfo = Read(CString(kSet) + "\\BackupInfo.ini");
  const std::string strGoodDB = Read(CString(kSet) + "\\DBfiles\\QD70.mdb");
  auto info = [&](const std::string& strPath, const std::string& strSize, const std::string& strVerifier) {
    return [=, this] { WriteInfo(kSet, strPath, strVerifier, strSize); };
  };
  struct Case {
    const char* pszWhy;
    std::function<void()> craft;
    // The Restore Setting dialog itself reads no label and keeps OK off.
    bool bDialogRefuses = false;
  };
  const std::vector<Case> cases = {
      {"PATH .", info(".", "1", "")},
      {"PATH ..", info("..", "1", "")},
      {"PATH C:\\x\\..", info("C:\\x\\..", "1", "")},
      {"PATH a/../..", info("a/../..", "1", "")},
      {"PATH C:\\Docs\\a/..", info("C:\\Docs\\a/..", "1", "")},
      {"PATH empty", info("", "1", "")},
      {"PATH a catalogue name", info("C:\\Docs\\QD70.mdb", "1", "")},
      {"PATH relative", info("Docs\\Scans", "1", "")},
      {"PATH missing", [&] { Write(CString(kSet) + "\\BackupInfo.ini", "[BACKUPINFO]\r\nLABEL=L1\r\n"); }},
      {"TotalSize abc", info("C:\\Docs\\Scans", "abc", "")},
      {"TotalSize -1", info("C:\\Docs\\Scans", "-1", "")},
      {"TotalSize beyond 64 bits", info("C:\\Docs\\Scans", "18446744073709551616", "")},
      {"PassWord of no known form", info("C:\\Docs\\Scans", "1", "$sha1$xyz")},
      {"PassWord of absurd cost", info("C:\\Docs\\Scans", "1",
                                       "$argon2id$v=19$m=4194304,t=1000,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo")},
      {"a binary BackupInfo.ini",
       [&] { static const char kBytes[] = "\0\xff\xfe[BACKUPINFO]\r\nLABEL=L1\r\nPATH=\x01\x02\0\xff\\..\r\n\0";
             TempDrive::WriteHostFile(strInfo, std::string(kBytes, sizeof(kBytes))); }, true},
      {"BackupInfo.ini a link outside",
       [&] { fs::remove(strInfo); fs::create_symlink(Host("C:\\outside.ini"), strInfo); }},
      {"no SourceFiles", [&] { fs::rename(strSetHost + "/SourceFiles", strSetHost + "/Gone"); }},
      {"SourceFiles a link outside",
       [&] { fs::rename(strSetHost + "/SourceFiles", strSetHost + "/Gone");
             fs::create_directory_symlink(Host("C:\\Docs"), strSetHost + "/SourceFiles"); }},
      {"QD70.mdb no database", [&] { TempDrive::WriteHostFile(strDB, std::string(4096, 'x')); }},
      {"QD70.mdb empty", [&] { TempDrive::WriteHostFile(strDB, ""); }},
      {"QD70.mdb cut short", [&] { TempDrive::WriteHostFile(strDB, strGoodDB.substr(0, strGoodDB.size() / 2)); }},
      {"QD70.mdb damaged inside",
       [&] { std::string s = strGoodDB; for (size_t i = 4096; i < s.size() && i < 4096 * 3; ++i) s[i] = '\x5a';
             TempDrive::WriteHostFile(strDB, s); }},
      {"QD70.mdb a foreign database",
       [&] { fs::remove(strDB);
             sqlite3* pDb = nullptr;
             sqlite3_open_v2(strDB.c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
             sqlite3_exec(pDb, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
             sqlite3_close(pDb); }},
      {"QD70.mdb a FIFO", [&] { fs::remove(strDB); mkfifo(strDB.c_str(), 0600); }},
      {"QD70.mdb a link outside", [&] { fs::remove(strDB); fs::create_symlink(DefaultFile(), strDB); }},
      {"DBfiles a link outside",
       [&] { fs::rename(strSetHost + "/DBfiles", strSetHost + "/GoneDB");
             fs::create_directory_symlink(Host(m_strData), strSetHost + "/DBfiles"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhy);
    c.craft();
    const auto before = Listing(Drive());
    m_driver.Clear();
    QueueSetting(kSet);
    m_driver.QueueMessageAnswer("IDS_ERROR_OVERWRITE", IDYES);
    EXPECT_EQ(0, Restore());
    const std::vector<std::string> boxes = Boxes();
    if (c.bDialogRefuses) {
      EXPECT_TRUE(boxes.empty());
      ASSERT_EQ(1u, m_driver.Dialogs().size());
      EXPECT_EQ(IDCANCEL, m_driver.Dialogs()[0].nResult);
    } else {
      EXPECT_EQ(std::vector<std::string>{"IDS_ERR_BACKUPSET_INVALID"}, boxes);
    }
    if (!m_driver.Messages().empty()) {
      EXPECT_NE(std::string::npos, m_driver.Messages()[0].strText.str().find(kSet)) << "the message names the set";
    }
    EXPECT_EQ(std::vector<UINT>{IDD_RESTORE_SETTING}, DialogsShown()) << "no password prompt";
    EXPECT_EQ(before, Listing(Drive()));
    EXPECT_EQ(0u, WorkLeft());
    // The set as it was for the next case.
    std::error_code ec;
    for (const char* pszGone : {"/Gone", "/GoneDB"}) {
      if (!fs::exists(strSetHost + pszGone)) continue;
      const std::string strBack = strSetHost + (pszGone[5] ? "/DBfiles" : "/SourceFiles");
      fs::remove(strBack, ec);
      fs::rename(strSetHost + pszGone, strBack);
    }
    fs::remove(strInfo, ec);
    fs::remove(strDB, ec);
    TempDrive::WriteHostFile(strInfo, strGoodInfo);
    TempDrive::WriteHostFile(strDB, strGoodDB);
  }
}

// A set's catalogue with triggers and views, rows naming paths, and a Work
// tree that is a link: the triggers never fire, the rows are not imported,
// nothing is read through the link, nothing lands outside.
TEST_F(RestoreTest, ACraftedCatalogueRunsNothingImportsOnlyBareNamesAndFollowsNoLink) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  {
    RawDatabase db(Host(CString(kSet) + "\\DBfiles\\QD70.mdb"));
    const long long lFolder = db.Int("SELECT folder_id FROM folder_info WHERE path_name = 'C:\\Docs\\Scans'");
    ASSERT_GT(lFolder, 0);
    for (const char* pszName : {"..\\x.tif", "../y.tif", "C:z.tif"})
      ASSERT_TRUE(db.Exec("INSERT INTO file_info (file_name, folder_id, current_index, stack_index, file_unchecked) "
                          "VALUES ('" + std::string(pszName) + "', " + std::to_string(lFolder) + ", 5, -1, 1)"));
    // Anything our statements do to a row would abort, or plant a folder row.
    ASSERT_TRUE(db.Exec("CREATE TRIGGER t1 BEFORE UPDATE ON folder_info BEGIN SELECT RAISE(ABORT, 'planted'); END"));
    ASSERT_TRUE(db.Exec("CREATE TRIGGER t2 AFTER INSERT ON file_info BEGIN INSERT INTO folder_info (path_name, "
                        "file_count, sort_type) VALUES ('C:\\Planted', 0, 0); END"));
    ASSERT_TRUE(db.Exec("CREATE VIEW v1 AS SELECT * FROM file_info"));
  }
  // The set's Work is a link to side files outside it: passed over.
  {
    RawDatabase db(Host(CString(kSet) + "\\DBfiles\\QD70.mdb"));
    const long long lID = db.Int("SELECT file_id FROM file_info WHERE file_name = 'a.tif'");
    Write("C:\\Outside\\ANNODB\\" + CString(std::to_string(lID).c_str()) + ".ano", "stolen");
  }
  fs::remove_all(Host(CString(kSet) + "\\DBfiles\\Work"));
  fs::create_directory_symlink(Host("C:\\Outside"), Host(CString(kSet) + "\\DBfiles\\Work"));
  // The sources of the rows with paths exist beside the target, so an import
  // of them would show.
  Files(kDest, {"x.tif", "y.tif"});
  const std::string strBeside = Read(CString(kDest) + "\\x.tif");
  QueueSetting(kSet);
  EXPECT_EQ(1, Restore());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ("0:a.tif", Reloaded(kTarget));
  EXPECT_EQ(0, Count(DefaultFile(), "SELECT count(*) FROM folder_info WHERE path_name = 'C:\\Planted'"));
  EXPECT_EQ(0, Count(DefaultFile(), "SELECT count(*) FROM file_info WHERE file_name LIKE '%x.tif' OR file_name "
                                    "LIKE '%y.tif' OR file_name LIKE '%z.tif'"));
  EXPECT_EQ(0, Count(DefaultFile(), "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view') AND "
                                    "name IN ('t1', 't2', 'v1')"));
  EXPECT_EQ(strBeside, Read(CString(kDest) + "\\x.tif"));
  EXPECT_FALSE(Exists(AnnotationOf(CString(kTarget) + "\\a.tif"))) << "no side file read through the link";
  // The set itself is as it was: the triggers are only dropped in the copy.
  RawDatabase db(Host(CString(kSet) + "\\DBfiles\\QD70.mdb"));
  EXPECT_EQ(3, db.Int("SELECT count(*) FROM sqlite_master WHERE name IN ('t1', 't2', 'v1')"));
}

// SourceFiles of a crafted set: only valid names ending ".bak" come back,
// never twice onto one name, never as a catalogue, never through a link; a
// set without a catalogue restores its files alone, and a damaged attribute
// file is no failure.
TEST_F(RestoreTest, HostileNamesAndLinksInSourceFilesArePassedOver) {
  const CString strFiles = CString(kSet) + "\\SourceFiles";
  MakeDir(strFiles);
  Write("C:\\secret.tif", "secret");
  const std::string strHost = Host(strFiles);
  TempDrive::WriteHostFile(strHost + "/good.tif.bak", "good");
  TempDrive::WriteHostFile(strHost + "/Twin.TIF.BAK", "first");
  TempDrive::WriteHostFile(strHost + "/twin.tif.bak", "second");
  TempDrive::WriteHostFile(strHost + "/..\\..\\up.tif.bak", "up");
  TempDrive::WriteHostFile(strHost + "/noext", "noext");
  TempDrive::WriteHostFile(strHost + "/plain.tif", "plain");
  TempDrive::WriteHostFile(strHost + "/QD70.mdb.bak", "planted");
  TempDrive::WriteHostFile(strHost + "/Sub/deep.tif.bak", "deep");
  fs::create_symlink(Host("C:\\secret.tif"), strHost + "/link.tif.bak");
  fs::create_directory_symlink(Host("C:\\Docs"), strHost + "/LinkDir");
  mkfifo((strHost + "/fifo.tif.bak").c_str(), 0600);
  MakeDir(CString(kSet) + "\\AttributeFiles\\Sub");
  // The root's attribute file is damaged (five entries promised, one name
  // cut short): what can be read is applied, which is nothing.
  Write(CString(kSet) + "\\AttributeFiles\\QDBackup.attr", std::string("\x05\x00\x08good", 7));
  Write(CString(kSet) + "\\AttributeFiles\\Sub\\QDBackup.attr", std::string("\0\0", 2));
  WriteInfo(kSet, kSource);
  const auto before = Listing(Drive());

  QueueSetting(kSet);
  EXPECT_EQ(1, Restore());
  EXPECT_TRUE(Boxes().empty());
  std::vector<std::string> names = List(kTarget);
  EXPECT_EQ((std::vector<std::string>{"Sub", "Twin.TIF", "good.tif"}), names);
  EXPECT_EQ("first", Read(CString(kTarget) + "\\Twin.TIF"));
  EXPECT_EQ("deep", Read(CString(kTarget) + "\\Sub\\deep.tif"));
  // Outside the target nothing changed.
  auto after = Listing(Drive());
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("Restored/Scans", 0) == 0 ? after.erase(it) : std::next(it);
  auto expected = before;
  expected.erase("Restored");
  after.erase("Restored");
  EXPECT_EQ(expected, after);
  EXPECT_EQ(0u, WorkLeft());
}

// A file that cannot be copied (its path would pass 520 bytes in the
// target): the restore stops before attributes and import.
TEST_F(RestoreTest, AFailedCopyIsToldAndImportsNothing) {
  Files(kSource, {"a.tif"});
  Catalogue(kSource);
  MakeSetOf(kSource, kSet);
  ASSERT_FALSE(HasFatalFailure());
  // Fits the set, not the target below a longer destination.
  const std::string strName(240, 'n');
  const std::string strSub(200, 's');
  TempDrive::WriteHostFile(Host(CString(kSet) + "\\SourceFiles") + "/" + strSub + "/" + strName + ".tif.bak", "x");
  CString strDest = CString(kDest) + "\\" + CString(std::string(60, 'd').c_str());
  MakeDir(strDest);
  QueueSetting(kSet, strDest);
  EXPECT_EQ(0, Restore());
  EXPECT_EQ(std::vector<std::string>{"IDS_SELECT_ANOTHER_FOLDER"}, Boxes());
  EXPECT_EQ(-1, FolderIDIn(DefaultFile(), (strDest + "\\Scans").str()));
  EXPECT_NE(std::string::npos, ReadLog().find(strName)) << "the log names the file";
}

TEST_F(RestoreTest, TheFolderNameOfASetsPath) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"C:\\Docs\\Scans", "Scans"},     {"C:\\Docs\\Scans\\\\", "Scans"}, {"Q:", "Q"},
      {"q:\\", "Q"},                    {"\\\\server\\share", "share"},   {"\\\\server\\share\\Sub\\", "Sub"},
      {"\\\\server", ""},               {".", ""},                        {"..", ""},
      {"C:\\x\\..", ""},                {"C:\\x\\.", ""},                 {"a/../..", ""},
      {"C:\\a/b", ""},                  {"", ""},                         {"\\\\", ""},
      {"C:x", ""},                      {"Docs\\Scans", ""},              {"C:\\Docs\\QD70.MDB", ""},
      {"C:\\Docs\\x.", ""},             {"C:\\Docs\\CON", ""},            {"1:\\Docs", ""},
  };
  for (const auto& [pszPath, pszName] : cases)
    EXPECT_EQ(std::string(pszName), qd::backup::RestoreFolderName(pszPath).str()) << pszPath;
  const CString strLong = "C:\\" + CString(std::string(600, 'a').c_str());
  EXPECT_TRUE(qd::backup::RestoreFolderName(strLong).IsEmpty());
}

}  // namespace
}  // namespace qd::test
