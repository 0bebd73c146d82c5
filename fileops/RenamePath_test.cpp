// Tests of QDDB_RenamePath and QDDB_DeletePath through the exports, after
// the directories were renamed or removed on disk as a host does: the rows
// of the tree and nothing else, the data that follows them, rows that had
// answered for the new paths, shared folders on either side, categories
// whose directory is gone, bad paths, a read-only catalogue and rows
// another connection wrote meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/FileOpsTestFixture.h"

namespace qd::test {
namespace {

class RenamePathTest : public FileOpsTest {
 protected:
  BOOL Rename(const char* pszOld, const char* pszNew) {
    CString strOld(pszOld), strNew(pszNew);
    return QDDB_RenamePath(strOld, strNew);
  }
  BOOL DeletePath(const char* pszPath) {
    CString strPath(pszPath);
    return QDDB_DeletePath(strPath);
  }
  CString CategoryRoot() {
    CString strRoot;
    EXPECT_TRUE(GetQDFilePath(8, strRoot));
    return strRoot;
  }
};

TEST_F(RenamePathTest, RenamesTheFolderAndEveryFolderBeneathButNoSibling) {
  for (const char* psz : {"C:\\A", "C:\\A\\C", "C:\\A\\C\\D", "C:\\AB", "C:\\B2"}) {
    Files(psz, {"x.txt"});
    Catalogue(psz);
  }
  const auto before = FolderRows(DefaultFile());
  RenameOnDisk("C:\\A", "C:\\B");
  ASSERT_TRUE(Rename("C:\\A", "C:\\B\\"));
  auto expected = before;
  for (auto& [lID, row] : expected)
    if (row.rfind("C:\\A|", 0) == 0 || row.rfind("C:\\A\\", 0) == 0) row = "C:\\B" + row.substr(4);
  EXPECT_EQ(expected, FolderRows(DefaultFile()));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\AB")) << "a sibling that shares the prefix keeps its path";
}

// Quotes, the pattern characters of LIKE and of the filters, brackets and
// letters beyond ASCII are plain characters of a path: only the tree itself
// is renamed, its letter case ignored as the catalogue ignores it.
TEST_F(RenamePathTest, HostileNamesRenameTheirTreeOnly) {
  const char* kOld = "C:\\It's 100%_[x]";
  for (const char* psz : {"C:\\It's 100%_[x]", "C:\\It's 100%_[x]\\Été", "C:\\It's 1000_[x]", "C:\\It's 100%_[x]2",
                          "C:\\Its 100x_[a]"}) {
    Files(psz, {"x.txt"});
    Catalogue(psz);
  }
  const auto before = FolderRows(DefaultFile());
  RenameOnDisk(kOld, "C:\\Übersicht");
  ASSERT_TRUE(Rename("C:\\IT'S 100%_[x]", "C:\\Übersicht"));
  auto expected = before;
  for (auto& [lID, row] : expected) {
    if (row.rfind(std::string(kOld) + "|", 0) == 0 || row.rfind(std::string(kOld) + "\\", 0) == 0)
      row = "C:\\Übersicht" + row.substr(std::string(kOld).size());
  }
  EXPECT_EQ(expected, FolderRows(DefaultFile()));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\Übersicht\\Été"));
  // Back, in other letter case: the folded comparison finds the rows.
  RenameOnDisk("C:\\Übersicht", "C:\\Back");
  ASSERT_TRUE(Rename("C:\\üBERSICHT", "C:\\Back"));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\Back\\Été"));
}

// What a host shows of the folder after the rename is what it showed before:
// the same files in the same places, stacks, ids and values.
TEST_F(RenamePathTest, TheRenamedFolderKeepsItsOrderStacksAndValues) {
  Files("C:\\Docs", {"a.txt", "b.txt", "c.txt", "d.txt"});
  Files("C:\\Docs\\Sub", {"s.txt"});
  {
    CItemFolder* pFolder = Show("C:\\Docs");
    CPtrList list(10);
    list.AddTail(pFolder->GetItemFile(CString("c.txt"), FALSE));
    list.AddTail(pFolder->GetItemFile(CString("b.txt"), FALSE));
    ASSERT_NE(nullptr, pFolder->StackFile(&list));
  }
  SetKey("C:\\Docs\\a.txt", "alpha");
  Catalogue("C:\\Docs\\Sub");
  CDBManager* pManager = GetDefaultDBManager();
  const long lFileA = pManager->GetFileIDByPath("C:\\Docs\\a.txt");
  const std::string layout = Reloaded("C:\\Docs");
  const std::string subLayout = Reloaded("C:\\Docs\\Sub");
  RenameOnDisk("C:\\Docs", "C:\\Papers");
  ASSERT_TRUE(Rename("C:\\Docs", "C:\\Papers"));
  EXPECT_EQ(layout, Reloaded("C:\\Papers"));
  EXPECT_EQ(subLayout, Reloaded("C:\\Papers\\Sub"));
  CItemFolder* pFolder = Show("C:\\Papers");
  EXPECT_EQ(layout, FolderLayout(pFolder)) << "the open with its disk check keeps it too";
  CItemFile* pA = pFolder->GetItemFile(CString("a.txt"), FALSE);
  ASSERT_NE(nullptr, pA);
  EXPECT_EQ(lFileA, pA->GetFileID());
  EXPECT_EQ("alpha", pA->GetPropertyInfo(1)->GetProperData().str());
}

struct BadRename {
  const char* pszOld;
  const char* pszNew;
  const char* pszWhy;
};

TEST_F(RenamePathTest, BadPathsChangeNothing) {
  Files("C:\\A\\Sub", {"x.txt"});
  Catalogue("C:\\A");
  Catalogue("C:\\A\\Sub");
  const auto before = FolderRows(DefaultFile());
  const BadRename kCases[] = {
      {"", "C:\\B", "empty old path"},
      {"C:\\A", "", "empty new path"},
      {"C:", "C:\\B", "a drive root"},
      {"C:\\A", "C:\\", "a drive root as the new path"},
      {"C:\\A\\..", "C:\\B", "a drive root once .. is resolved"},
      {"\\\\server\\share", "\\\\server\\other", "a share's root"},
      {"C:\\A", "C:\\A\\Sub\\New", "into its own tree"},
      {"C:\\A\\Sub", "C:\\A", "onto its parent"},
      {"C:\\..\\A", "C:\\B", "above the root"},
      {"A", "C:\\B", "no drive"},
  };
  for (const BadRename& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    EXPECT_FALSE(Rename(c.pszOld, c.pszNew));
    EXPECT_EQ(before, FolderRows(DefaultFile()));
  }
  // "." and ".." are resolved before the paths are compared.
  RenameOnDisk("C:\\A", "C:\\B");
  EXPECT_TRUE(Rename("C:\\X\\..\\A\\.", "C:\\B\\Sub\\.."));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\B\\Sub"));
}

// A folder renamed onto a path that had rows (a folder once catalogued
// there, gone since): afterwards the renamed folder alone answers for the
// path; the earlier rows keep their ids and data, marked deleted.
TEST_F(RenamePathTest, RowsThatAnsweredForTheNewPathAreRetired) {
  Files("C:\\Old", {"gone.txt"});
  Files("C:\\Old\\Deep", {"deep.txt"});
  Catalogue("C:\\Old");
  Catalogue("C:\\Old\\Deep");
  const long lOld = FolderIDIn(DefaultFile(), "C:\\Old");
  const long lOldDeep = FolderIDIn(DefaultFile(), "C:\\Old\\Deep");
  const long long nFileRows = Count(DefaultFile(), "SELECT count(*) FROM file_info");
  RemoveOnDisk("C:\\Old");
  Files("C:\\New", {"kept.txt"});
  Files("C:\\New\\Deep", {"mine.txt"});
  Catalogue("C:\\New");
  Catalogue("C:\\New\\Deep");
  const long lNew = FolderIDIn(DefaultFile(), "C:\\New");
  RenameOnDisk("C:\\New", "C:\\Old");
  ASSERT_TRUE(Rename("C:\\New", "C:\\Old"));
  CString strOld("C:\\Old");
  EXPECT_EQ(lNew, QDDB_GetFolderID(strOld));
  EXPECT_EQ("0:kept.txt", Reloaded("C:\\Old"));
  EXPECT_EQ("0:mine.txt", Reloaded("C:\\Old\\Deep"));
  const auto rows = FolderRows(DefaultFile());
  EXPECT_EQ(":retired:" + std::to_string(lOld) + ":C:\\Old|-1", rows.at(lOld));
  EXPECT_EQ(":retired:" + std::to_string(lOldDeep) + ":C:\\Old\\Deep|-1", rows.at(lOldDeep));
  EXPECT_EQ(nFileRows + 2, Count(DefaultFile(), "SELECT count(*) FROM file_info")) << "no file row is lost";
}

// A shared folder beneath the renamed one keeps its data: its own catalogue
// is renamed too. A shared folder renamed itself takes its sub-folders'
// rows of the default catalogue along.
TEST_F(RenamePathTest, SharedFoldersOnEitherSideFollow) {
  Files("C:\\Top\\Shared", {"s.txt"});
  Files("C:\\Top\\Shared\\Sub", {"u.txt"});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Top\\Shared\\QD70.mdb", FALSE));
  Catalogue("C:\\Top");
  Catalogue("C:\\Top\\Shared");
  Catalogue("C:\\Top\\Shared\\Sub");
  const std::string layout = Reloaded("C:\\Top\\Shared");
  ASSERT_NE(-1, FolderIDIn(OwnFile("C:\\Top\\Shared"), "C:\\Top\\Shared"));
  ASSERT_NE(-1, FolderIDIn(DefaultFile(), "C:\\Top\\Shared\\Sub"));
  RenameOnDisk("C:\\Top", "C:\\Peak");
  ASSERT_TRUE(Rename("C:\\Top", "C:\\Peak"));
  EXPECT_NE(-1, FolderIDIn(OwnFile("C:\\Peak\\Shared"), "C:\\Peak\\Shared"));
  EXPECT_EQ(-1, FolderIDIn(OwnFile("C:\\Peak\\Shared"), "C:\\Top\\Shared"));
  EXPECT_EQ(layout, Reloaded("C:\\Peak\\Shared"));
  RenameOnDisk("C:\\Peak\\Shared", "C:\\Peak\\Common");
  ASSERT_TRUE(Rename("C:\\Peak\\Shared", "C:\\Peak\\Common"));
  EXPECT_EQ(layout, Reloaded("C:\\Peak\\Common"));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\Peak\\Common\\Sub"));
  EXPECT_EQ("0:u.txt", Reloaded("C:\\Peak\\Common\\Sub"));
}

// A folder whose rows are in the default catalogue renamed to a path that
// has a catalogue of its own: the rows would stay where the new path is
// never looked up, so nothing changes and the answer is FALSE.
TEST_F(RenamePathTest, ARenameIntoAnotherCatalogueIsRefused) {
  Files("C:\\Plain", {"p.txt"});
  Catalogue("C:\\Plain");
  const auto before = FolderRows(DefaultFile());
  RenameOnDisk("C:\\Plain", "C:\\Owned");
  ASSERT_TRUE(CopyFile(Template(), "C:\\Owned\\QD70.mdb", FALSE));
  EXPECT_FALSE(Rename("C:\\Plain", "C:\\Owned"));
  EXPECT_EQ(before, FolderRows(DefaultFile()));
  EXPECT_TRUE(FolderRows(OwnFile("C:\\Owned")).empty());
}

TEST_F(RenamePathTest, AReadOnlyCatalogueRefusesAndTheMailSettingsStay) {
  Files("C:\\Ro", {"r.txt"});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Ro\\QD70.mdb", FALSE));
  Catalogue("C:\\Ro");
  char szMail[QD_MAX_PATH] = {0};
  ASSERT_TRUE(GetQDINIFileName(0x11, szMail));
  const std::string mail = "[InboxEntry]\r\nCount=1\r\n0=C:\\Ro\r\n[C:\\Ro]\r\nSetAsInbox=1\r\nAttachMail=1\r\n";
  Write(szMail, mail);
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  RenameOnDisk("C:\\Ro", "C:\\Rx");
  const auto before = FolderRows(OwnFile("C:\\Rx"));
  if (!MakeReadOnlyDir("C:\\Rx")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  ASSERT_TRUE(GetDBManagerByPath("C:\\Rx", FALSE)->m_bReadOnly);
  EXPECT_FALSE(Rename("C:\\Ro", "C:\\Rx"));
  EXPECT_EQ(before, FolderRows(OwnFile("C:\\Rx")));
  EXPECT_EQ(mail, Read(szMail));
  CString strPath("C:\\Rx");
  EXPECT_FALSE(QDDB_DeletePath(strPath));
}

// Another connection (another process, as far as this one's cached rows
// know) adds a folder beneath the old path and a stale row at the new one
// after this process read its rows: both are dealt with, nothing fails.
TEST_F(RenamePathTest, RowsAnotherConnectionWroteMeanwhileAreRenamedOrRetired) {
  Files("C:\\Mine", {"m.txt"});
  Catalogue("C:\\Mine");
  const long lMine = FolderIDIn(DefaultFile(), "C:\\Mine");
  {
    qd::testsupport::RawDatabase other(DefaultFile());
    ASSERT_TRUE(other.Exec("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES ('C:\\Mine\\Late', 0, 0);"
                           "INSERT INTO folder_info (path_name, file_count, sort_type) VALUES ('C:\\Ours', 3, 0);"));
  }
  RenameOnDisk("C:\\Mine", "C:\\Ours");
  ASSERT_TRUE(Rename("C:\\Mine", "C:\\Ours"));
  EXPECT_EQ(lMine, FolderIDIn(DefaultFile(), "C:\\Ours"));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\Ours\\Late"));
  EXPECT_EQ(1, Count(DefaultFile(), "SELECT count(*) FROM folder_info WHERE path_name LIKE ':retired:%:C:\\Ours'"));
}

// Categories are told by the old path alone (the directory is gone); their
// rows are renamed and marked, the folder rows are not touched.
TEST_F(RenamePathTest, ACategoryIsRenamedAndDeletedAfterItsDirectoryWent) {
  const CString strTax = CategoryRoot() + "\\Tax";
  const CString strLevy = CategoryRoot() + "\\Levy";
  MakeDir(strTax + "\\2004");
  CString strPath = strTax;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strPath, pFolder, m_pWnd.get()));
  QDDB_FreeFolder(pFolder);
  strPath = strTax + "\\2004";
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strPath, pFolder, m_pWnd.get()));
  QDDB_FreeFolder(pFolder);
  const auto folderRows = FolderRows(DefaultFile());
  const std::string kNames = "SELECT group_concat(category_keyword_name || '|' || category_type, ';') FROM "
                             "(SELECT * FROM category_keyword ORDER BY category_keyword_id)";
  RenameOnDisk(strTax, strLevy);
  ASSERT_TRUE(Rename(strTax.GetString(), strLevy.GetString()));
  qd::testsupport::RawDatabase db(DefaultFile());
  EXPECT_EQ(std::string(strLevy) + "|0;" + std::string(strLevy) + "\\2004|0", db.Text(kNames));
  EXPECT_EQ(folderRows, FolderRows(DefaultFile()));
  RemoveOnDisk(strLevy);
  EXPECT_TRUE(DeletePath((strLevy + "\\2004").GetString()));
  EXPECT_EQ(std::string(strLevy) + "|0;" + std::string(strLevy) + "\\2004|-1", db.Text(kNames));
  EXPECT_FALSE(DeletePath((strLevy + "\\Never").GetString())) << "no row, nothing marked";
}

TEST_F(RenamePathTest, DeletePathMarksTheFolderAloneAndKeepsItsId) {
  Files("C:\\Gone\\Sub", {"s.txt"});
  Files("C:\\Gone", {"g.txt"});
  Catalogue("C:\\Gone");
  Catalogue("C:\\Gone\\Sub");
  const long lGone = FolderIDIn(DefaultFile(), "C:\\Gone");
  const long long nFiles = Count(DefaultFile(), "SELECT count(*) FROM file_info");
  RemoveOnDisk("C:\\Gone");
  EXPECT_FALSE(DeletePath(""));
  EXPECT_FALSE(DeletePath("C:\\Never"));
  EXPECT_TRUE(DeletePath("C:\\gone\\"));
  auto rows = FolderRows(DefaultFile());
  EXPECT_EQ("C:\\Gone|-1", rows.at(lGone));
  const std::string sub = rows.at(FolderIDIn(DefaultFile(), "C:\\Gone\\Sub"));
  EXPECT_EQ(std::string::npos, sub.find("|-1")) << "a folder beneath is left: " << sub;
  EXPECT_EQ(nFiles, Count(DefaultFile(), "SELECT count(*) FROM file_info")) << "its files' rows are left";
  MakeDir("C:\\Gone");
  CString strGone("C:\\Gone");
  EXPECT_EQ(lGone, QDDB_GetFolderID(strGone)) << "a later request finds the marked row again";
}

}  // namespace
}  // namespace qd::test
