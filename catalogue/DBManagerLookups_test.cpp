// CDBManager's lookups: folder and category ids by kind of path, the local
// id of the default catalogue, a file's id and side data by path, category
// names, and the catalogue times the default catalogue keeps for folders of
// other catalogues.
#include "catalogue/DBManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "catalogue/CatalogueTestFixture.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"

namespace {

using qd::test::CatalogueTest;

constexpr char kShared[] = "C:\\Shared";  // a folder with a catalogue of its own
// Must equal what GetQDFilePath(8) returns. The category name test asserts this, because paths
// below this root go to category_keyword and not to folder_info.
constexpr char kCategoryRoot[] = "C:\\Quilldesk\\Category";

// Each test starts from a usable default manager. The tests mostly call the manager and then ask
// its table objects (m_pFolderInfo, m_pCategoryKeyword and others) directly, so a wrong row cannot
// hide behind the manager's own answer.
class ManagerLookupTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // default manager would be asked for on a half-made fixture.
    if (HasFatalFailure()) return;
    m_pDefault = GetDefaultDBManager();
    ASSERT_NE(nullptr, m_pDefault);
    ASSERT_TRUE(m_pDefault->IsUsable());
  }
  // A directory with a catalogue of its own, and its registered manager.
  CDBManager* MakeSharedFolder() {
    MakeDir(kShared);
    // EXPECT is used because ASSERT macros return without a value and do not compile in a function
    // that returns a pointer. Callers therefore check the result for null themselves.
    EXPECT_TRUE(CopyFile(Template(), CString(kShared) + "\\QD70.mdb", FALSE));
    CDBManager* pManager = GetDBManagerByPath(kShared, FALSE);
    EXPECT_NE(m_pDefault, pManager);
    return pManager;
  }
  long FolderRows(CDBManager* pManager) {
    // A recordset of its own on the manager's connection, so that counting does not move or
    // refilter the manager's m_pFolderInfo.
    CADORecordsetFolderInfo rs(pManager->m_pDB, FALSE);
    rs.Open();
    return rs.GetRecordCount();
  }
  CDBManager* m_pDefault = nullptr;  // not owned
};

TEST_F(ManagerLookupTest, FolderIdComesFromTheTableOfThePathsKind) {
  MakeDir("C:\\Docs");
  MakeDir(CString(kCategoryRoot) + "\\Tax");
  struct Case {
    const char* pszPath;
    bool bFolderRow;    // a folder_info row is expected
    bool bCategoryRow;  // a category_keyword row is expected
  } cases[] = {
      {"C:\\Docs", true, false},
      {"C:\\Docs\\", true, false},  // the same folder
      {"C:\\Quilldesk\\Category\\Tax", false, true},
      {"C:\\Remote$QD$\\\\localhost\\docs", true, false},  // FTP folders need no directory
      {"C:\\Missing", false, false},
  };
  // The order of the cases matters: "C:\Docs\" comes after "C:\Docs" and has to find the row that
  // the first case made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszPath);
    short nSort = 0;
    // Asked before the creating call, while a new path has no row. The result is checked only for
    // the missing path, since "C:\Docs\" already has a row by then and gets a real id here.
    const long lNoCreate = m_pDefault->GetFolderID(c.pszPath, nSort, FALSE);
    const long lID = m_pDefault->GetFolderID(c.pszPath, nSort, TRUE);
    CString strPath(c.pszPath);
    DelLastBackslash(strPath);
    short nIgnored = 0;
    if (c.bFolderRow) {
      EXPECT_GT(lID, 0);
      // FALSE only looks the path up. An equal id therefore proves that GetFolderID had already
      // put the row into this table.
      EXPECT_EQ(lID, m_pDefault->m_pFolderInfo->FindOrAddFolder(strPath, nIgnored, FALSE));
    } else if (c.bCategoryRow) {
      EXPECT_GT(lID, 0);
      EXPECT_EQ(lID, m_pDefault->m_pCategoryKeyword->FindOrAddCategoryKeyword(strPath, nIgnored, FALSE));
      // Ids of the two tables are independent and may be equal by chance, so the absence of a
      // folder row is checked by path.
      EXPECT_FALSE(m_pDefault->m_pFolderInfo->IsFolderCatalogued(strPath));
    } else {
      EXPECT_EQ(-1, lID);
      EXPECT_EQ(-1, lNoCreate);
    }
    // Asked again, the same row answers.
    EXPECT_EQ(lID, m_pDefault->GetFolderID(c.pszPath, nSort, TRUE));
  }
  // Without create, a folder that has no row yet gets none.
  MakeDir("C:\\Fresh");
  short nSort = 0;
  // The directory exists, so -1 comes from the create flag alone, unlike C:\Missing above, which
  // gets -1 even with TRUE.
  EXPECT_EQ(-1, m_pDefault->GetFolderID("C:\\Fresh", nSort, FALSE));
  EXPECT_FALSE(m_pDefault->IsFolderCatalogued("C:\\Fresh"));
}

TEST_F(ManagerLookupTest, FolderIdReturnsTheStoredSortType) {
  MakeDir("C:\\Docs");
  short nSort = 0;
  const long lID = m_pDefault->GetFolderID("C:\\Docs", nSort, TRUE);
  ASSERT_GT(lID, 0);
  ASSERT_TRUE(m_pDefault->SetFolderSortType(lID, 7));
  // Cleared so that the 7 checked below can only have been read from the row.
  nSort = 0;
  EXPECT_EQ(lID, m_pDefault->GetFolderID("C:\\Docs", nSort, TRUE));
  EXPECT_EQ(7, nSort);
}

TEST_F(ManagerLookupTest, OnlyTheDefaultCatalogueGivesLocalIds) {
  CDBManager* pShared = MakeSharedFolder();
  ASSERT_NE(nullptr, pShared);
  MakeDir("C:\\Docs");
  // The form with the backslash comes first and makes the row. The plain form must then find it
  // and not add a second one.
  const long lLocal = m_pDefault->GetLocalFolderID("C:\\Docs\\");
  EXPECT_GT(lLocal, 0);
  EXPECT_EQ(lLocal, m_pDefault->GetLocalFolderID("C:\\Docs"));
  // A folder of another catalogue still gets a row in the default one.
  const long lSharedLocal = m_pDefault->GetLocalFolderID(kShared);
  EXPECT_GT(lSharedLocal, 0);
  EXPECT_NE(lLocal, lSharedLocal);
  EXPECT_EQ(-1, pShared->GetLocalFolderID(kShared));
  // The refusal must also leave no trace: the shared catalogue is a fresh copy of the template,
  // and its folder table is still empty.
  EXPECT_EQ(0, FolderRows(pShared));
  // An empty path is no folder: no row that names nothing.
  const long lRows = FolderRows(m_pDefault);
  // Both forms must be refused, the empty text and a lone backslash, which names no folder either.
  // The row count taken before shows that a refused call adds nothing.
  EXPECT_EQ(-1, m_pDefault->GetLocalFolderID(""));
  EXPECT_EQ(-1, m_pDefault->GetLocalFolderID("\\"));
  EXPECT_EQ(lRows, FolderRows(m_pDefault));
}

TEST_F(ManagerLookupTest, FileIdAndSideDataByPath) {
  MakeDir("C:\\Docs");
  short nSort = 0;
  const long lFolder = m_pDefault->GetFolderID("C:\\Docs", nSort, TRUE);
  const COleDateTime dt(2024, 5, 1, 12, 0, 0);
  // The recordset is narrowed to this folder first, and the adds and the name search below work on
  // it in that state.
  ASSERT_TRUE(m_pDefault->m_pFileInfo->FilterFolder(lFolder));
  ASSERT_TRUE(m_pDefault->m_pFileInfo->AddOrUpdateFile(lFolder, "Scan.tif", 10, dt, dt, 0));
  ASSERT_TRUE(m_pDefault->m_pFileInfo->AddOrUpdateFile(lFolder, "Other.tif", 10, dt, dt, 1));
  // Other.tif was added last, so the search moves the recordset back to Scan.tif before file_id is
  // read from its current row.
  ASSERT_TRUE(m_pDefault->m_pFileInfo->FindFileName("Scan.tif"));
  const long lFile = m_pDefault->m_pFileInfo->file_id;
  ASSERT_GT(lFile, 0);

  // The name differs from the stored one in case only and still matches. A file that is not found
  // gives 0, where the folder lookups give -1.
  EXPECT_EQ(lFile, m_pDefault->GetFileIDByPath("C:\\Docs\\scan.TIF"));
  EXPECT_EQ(0, m_pDefault->GetFileIDByPath("C:\\Docs\\Missing.tif"));
  EXPECT_EQ(0, m_pDefault->GetFileIDByPath("C:\\Nowhere\\Scan.tif"));
  EXPECT_EQ(0, m_pDefault->GetFileIDByPath(""));

  // Side files of the file and of its neighbour; only the file's go.
  const CString strWork = m_strData + "\\Work";
  CString strAno, strWav, strIfo, strOtherAno;
  // Side files are named by file id: for id 1 this is ANNODB\1.ano, and the neighbour's below is
  // ANNODB\2.ano. The cast is needed because %d reads an int, while a long may be wider.
  strAno.Format("%s\\ANNODB\\%d.ano", (LPCTSTR)strWork, (int)lFile);
  strWav.Format("%s\\WAVEDB\\%d.wav", (LPCTSTR)strWork, (int)lFile);
  strIfo.Format("%s\\DATDB\\%d.ifo", (LPCTSTR)strWork, (int)lFile);
  strOtherAno.Format("%s\\ANNODB\\%d.ano", (LPCTSTR)strWork, (int)lFile + 1);
  for (const CString& s : {strAno, strWav, strIfo, strOtherAno}) Write(s, "side");
  m_pDefault->m_pPropertyInfo->SavePropertyInfo(0, 1, "key words", lFile, 0);
  // A property row under the next id. It has to survive, which shows that the clearing is limited
  // to one file id.
  m_pDefault->m_pPropertyInfo->SavePropertyInfo(0, 1, "kept", lFile + 1, 0);

  EXPECT_TRUE(m_pDefault->ClearFileSideData("C:\\Docs\\Scan.tif"));
  EXPECT_FALSE(Exists(strAno));
  EXPECT_FALSE(Exists(strWav));
  EXPECT_FALSE(Exists(strIfo));
  EXPECT_TRUE(Exists(strOtherAno));
  CADORecordsetPropertyInfo props(m_pDefault->m_pDB, FALSE);
  props.FilterProperties(lFile, 0);
  EXPECT_EQ(0, props.GetRecordCount());
  props.FilterProperties(lFile + 1, 0);
  EXPECT_EQ(1, props.GetRecordCount());

  EXPECT_FALSE(m_pDefault->ClearFileSideData("C:\\Docs\\Missing.tif"));
}

TEST_F(ManagerLookupTest, CategoryNamesAreThePathsBelowTheRootJoinedByDollar) {
  CString strRoot;
  ASSERT_TRUE(GetQDFilePath(8, strRoot));
  ASSERT_EQ(CString(kCategoryRoot), strRoot);
  // "Unused" gets a category row but no file, so it must not turn up in any list of names.
  for (const char* pszName : {"Tax", "Travel\\2024", "Unused"})
    ASSERT_TRUE(m_pDefault->m_pCategoryKeyword->AddCategoryKeyword(strRoot + "\\" + pszName));
  short nSort = 0;
  const long lTax = m_pDefault->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Tax", nSort, FALSE);
  const long lTravel =
      m_pDefault->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Travel\\2024", nSort, FALSE);
  ASSERT_GT(lTax, 0);
  ASSERT_GT(lTravel, 0);
  // File 41 joins Travel before Tax, the reverse of the order in which the categories were added.
  // The expected "Tax" first can therefore not come from the order of these calls.
  ASSERT_TRUE(m_pDefault->m_pCategoryInfo->AddFileToCategory(41L, lTravel));
  ASSERT_TRUE(m_pDefault->m_pCategoryInfo->AddFileToCategory(41L, lTax));
  ASSERT_TRUE(m_pDefault->m_pCategoryInfo->AddFileToCategory(42L, lTax));

  // The rows come in the order of the category table, each without the
  // root's length of text.
  EXPECT_EQ(CString("\\Tax$\\Travel\\2024"), m_pDefault->GetCategoryNames(41));
  // The root has 21 characters, so "C:\Quilldesk\Category\Tax" is cut to "\Tax". The leading
  // backslash stays, and a single name gets no dollar sign.
  EXPECT_EQ(CString("\\Tax"), m_pDefault->GetCategoryNames(42));
  EXPECT_EQ(CString(""), m_pDefault->GetCategoryNames(43));
  // The category lookups work afterwards: the statement's result is closed.
  EXPECT_FALSE(m_pDefault->m_pCategoryKeyword->IsOpen());
  EXPECT_EQ(lTax, m_pDefault->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Tax", nSort, FALSE));
}

TEST_F(ManagerLookupTest, CatalogueTimeOfAFolderOfAnotherCatalogue) {
  ASSERT_NE(nullptr, MakeSharedFolder());
  const std::string strHostDB = Host(CString(kShared) + "\\QD70.mdb");
  // A settled last-write time, so that no write of this test moves it.
  std::filesystem::last_write_time(strHostDB,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));

  // An empty path names no catalogue and counts as unchanged, while a real folder without a row
  // counts as changed.
  EXPECT_FALSE(m_pDefault->IsFolderCatalogueChanged(""));
  // No row yet: changed.
  EXPECT_TRUE(m_pDefault->IsFolderCatalogueChanged(kShared));
  // Asking whether the catalogue changed must not add the row. Only StoreFolderCatalogueTime below
  // does.
  EXPECT_FALSE(m_pDefault->IsFolderCatalogued(kShared));

  m_pDefault->StoreFolderCatalogueTime(kShared, TRUE);
  EXPECT_TRUE(m_pDefault->IsFolderCatalogued(kShared));
  EXPECT_FALSE(m_pDefault->IsFolderCatalogueChanged(kShared));
  EXPECT_FALSE(m_pDefault->IsFolderCatalogueChanged(CString(kShared) + "\\"));

  // The folder's catalogue written since: changed.
  std::filesystem::last_write_time(strHostDB,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // The file's time moved from 30 hours ago to 2 hours ago, so it no longer matches the stored
  // one. Asking does not update the row, and the time has to be stored again before the folder
  // counts as unchanged.
  EXPECT_TRUE(m_pDefault->IsFolderCatalogueChanged(kShared));
  m_pDefault->StoreFolderCatalogueTime(kShared, TRUE);
  EXPECT_FALSE(m_pDefault->IsFolderCatalogueChanged(kShared));

  // Reset to 0.0: changed again.
  m_pDefault->StoreFolderCatalogueTime(kShared, FALSE);
  short nSort = 0;
  // The reset keeps the row and clears only its time, so the lookup without create still finds an
  // id. "Changed" below thus comes from the 0.0 and not from a missing row.
  const long lID = m_pDefault->m_pFolderInfo->FindOrAddFolder(kShared, nSort, FALSE);
  EXPECT_EQ(0.0, (DATE)m_pDefault->m_pFolderInfo->GetFolderModifyTime(lID));
  EXPECT_TRUE(m_pDefault->IsFolderCatalogueChanged(kShared));
}

TEST_F(ManagerLookupTest, PassThroughsReachTheTables) {
  MakeDir("C:\\Docs\\2004");
  // Begins with the same text as C:\Docs but does not lie below it, so a rename by plain text
  // prefix would wrongly turn it into C:\Papers2.
  MakeDir("C:\\Docs2");
  short nSort = 0;
  const long lDocs = m_pDefault->GetFolderID("C:\\Docs", nSort, TRUE);
  const long lSub = m_pDefault->GetFolderID("C:\\Docs\\2004", nSort, TRUE);
  const long lOther = m_pDefault->GetFolderID("C:\\Docs2", nSort, TRUE);
  EXPECT_EQ(3, m_pDefault->CountFolders());
  EXPECT_TRUE(m_pDefault->RenameFolderPaths("C:\\Docs", "C:\\Papers"));
  // Rows are read back by the ids taken before the rename: the paths change in place and the ids
  // stay valid.
  EXPECT_EQ(CString("C:\\Papers"), m_pDefault->GetFolderPath(lDocs));
  EXPECT_EQ(CString("C:\\Papers\\2004"), m_pDefault->GetFolderPath(lSub));
  EXPECT_EQ(CString("C:\\Docs2"), m_pDefault->GetFolderPath(lOther));
  EXPECT_EQ(CString(""), m_pDefault->GetFolderPath(9999));
  EXPECT_TRUE(m_pDefault->MarkFolderDeleted("C:\\Papers"));
  CString strLive;
  EXPECT_FALSE(m_pDefault->m_pFolderInfo->GetLiveFolderPath(lDocs, strLive));

  const CString strCategory = CString(kCategoryRoot) + "\\Tax";
  MakeDir(strCategory);
  const long lCategory = m_pDefault->GetFolderID(strCategory, nSort, TRUE);
  ASSERT_GT(lCategory, 0);
  EXPECT_TRUE(m_pDefault->SetCategorySortType(lCategory, 3));
  EXPECT_TRUE(m_pDefault->RenameCategoryPaths(strCategory, CString(kCategoryRoot) + "\\Levy"));
  EXPECT_TRUE(m_pDefault->MarkCategoryDeleted(CString(kCategoryRoot) + "\\Levy"));
  // The category has been renamed and marked deleted by now, yet its id still serves to add and
  // remove a file.
  EXPECT_TRUE(m_pDefault->m_pCategoryInfo->AddFileToCategory(5L, lCategory));
  EXPECT_TRUE(m_pDefault->RemoveFileFromCategory(5, lCategory));
  EXPECT_EQ(CString(""), m_pDefault->GetCategoryNames(5));
}

}  // namespace
