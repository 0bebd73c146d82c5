// QDDB_GetKeyAuthorMemo through the export: values from the catalogue, an
// absent value keeping its out string, the folder the host shows used in
// place with its unsaved values, the paths that name no file, a read-only
// catalogue and an engine error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "platform/win32/FileAttributes.h"
#include "search/SearchTestFixture.h"
#include "testsupport/HostWindow.h"

namespace {

using qd::test::HostWindow;
using qd::test::SearchTest;

constexpr char kBegin[] = "Begin: CDBManager::GetFolderInfoEx()";

struct Values {
  BOOL bResult = FALSE;
  std::string key = "key?", author = "author?", memo = "memo?";  // sentinels
};

Values Ask(const CString& strPath) {
  CString path = strPath, key = "key?", author = "author?", memo = "memo?";
  Values v;
  v.bResult = QDDB_GetKeyAuthorMemo(path, key, author, memo);
  v.key = key.str();
  v.author = author.str();
  v.memo = memo.str();
  return v;
}

TEST_F(SearchTest, TheValuesComeFromTheCatalogueAndAnAbsentOneKeepsItsString) {
  Files("C:\\Docs", {"full.tif", "key-only.tif", "none.tif", "empty.tif"});
  SetValues("C:\\Docs\\full.tif", "k1", "a1", "m1");
  SetValues("C:\\Docs\\key-only.tif", "k2", nullptr, nullptr);
  // A value set to "" is carried: the file has its row, the text is empty.
  SetValues("C:\\Docs\\empty.tif", "k3", "", nullptr);
  struct Case {
    const char* path;
    const char *key, *author, *memo;
  } cases[] = {
      {"C:\\Docs\\full.tif", "k1", "a1", "m1"},
      {"C:\\DOCS\\FULL.TIF", "k1", "a1", "m1"},  // paths ignore letter case
      {"C:\\Docs\\key-only.tif", "k2", "author?", "memo?"},
      {"C:\\Docs\\none.tif", "key?", "author?", "memo?"},
      {"C:\\Docs\\empty.tif", "k3", "author?", "memo?"},
  };
  for (const Case& c : cases) {
    const Values v = Ask(c.path);
    EXPECT_TRUE(v.bResult) << c.path;
    EXPECT_EQ(c.key, v.key) << c.path;
    EXPECT_EQ(c.author, v.author) << c.path;
    EXPECT_EQ(c.memo, v.memo) << c.path;
  }
  EXPECT_EQ(0, ManagerOf("C:\\Docs")->GetLiveFolderCount()) << "a folder item built for the call was kept";
}

TEST_F(SearchTest, TheShownFolderAnswersWithItsOwnItemsUnsavedValuesIncluded) {
  Files("C:\\Docs", {"a.tif", "b.tif"});
  SetValues("C:\\Docs\\a.tif", "saved key", "saved author", nullptr);
  auto pWnd = std::make_unique<HostWindow>();
  ASSERT_TRUE(pWnd->IsWindow());
  CString strDocs = "C:\\Docs";
  CItemFolder* pShown = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pShown, pWnd.get(), FALSE));
  ASSERT_NE(nullptr, pShown);
  CItemFile* pItem = pShown->GetItemFile(CString("a.tif"), FALSE);
  ASSERT_NE(nullptr, pItem);
  pItem->GetPropertyInfo(1)->SetProperData("typed, not saved");
  pItem->GetPropertyInfo(3);  // asked for, never set: not a value the file carries

  const size_t nBuilt = CountOf(ReadLog(), kBegin);
  const Values v = Ask("c:\\docs\\A.TIF");
  EXPECT_TRUE(v.bResult);
  EXPECT_EQ("typed, not saved", v.key);
  EXPECT_EQ("saved author", v.author);
  EXPECT_EQ("memo?", v.memo);
  EXPECT_EQ(nBuilt, CountOf(ReadLog(), kBegin)) << "a second folder item was built";
  EXPECT_EQ(pShown, GetDefaultDBManager()->m_pCurFolder) << "the shown folder was replaced";
  EXPECT_TRUE(pItem->GetPropertyInfo(1)->IsModify()) << "the host's change was saved behind its back";

  // A file of another folder is read from a folder built for the call.
  Files("C:\\Other", {"c.tif"});
  SetValues("C:\\Other\\c.tif", nullptr, nullptr, "other memo");
  EXPECT_EQ("other memo", Ask("C:\\Other\\c.tif").memo);
  EXPECT_EQ(nBuilt + 2, CountOf(ReadLog(), kBegin));  // SetValues's folder and the call's
  EXPECT_EQ(pShown, GetDefaultDBManager()->m_pCurFolder);
}

TEST_F(SearchTest, PathsThatNameNoCataloguedFileLeaveTheOutputsAndMakeNoRow) {
  Files("C:\\Docs", {"a.tif", "notes.exe"});
  MakeDir("C:\\Docs\\Sub");
  CDBManager* pManager = ManagerOf("C:\\Docs");
  struct Case {
    const char* path;
    BOOL bResult;
    const char* folderLeftUncatalogued;  // nullptr: no check
  } cases[] = {
      {"", FALSE, nullptr},
      {"C:\\Docs\\", FALSE, "C:\\Docs"},                     // no file name
      {"no-directory.tif", FALSE, nullptr},
      {"C:\\Docs\\Sub", TRUE, "C:\\Docs"},                   // a directory
      {"C:\\Missing\\Deeper\\a.tif", TRUE, "C:\\Missing\\Deeper"},
  };
  for (const Case& c : cases) {
    const Values v = Ask(c.path);
    EXPECT_EQ(c.bResult, v.bResult) << c.path;
    EXPECT_EQ("key?", v.key) << c.path;
    EXPECT_EQ("author?", v.author) << c.path;
    EXPECT_EQ("memo?", v.memo) << c.path;
    if (c.folderLeftUncatalogued != nullptr) {
      EXPECT_FALSE(pManager->IsFolderCatalogued(c.folderLeftUncatalogued)) << c.path;
    }
  }
  // A file of a format the catalogue does not keep has no values.
  const Values v = Ask("C:\\Docs\\notes.exe");
  EXPECT_TRUE(v.bResult);
  EXPECT_EQ("key?", v.key);
}

TEST_F(SearchTest, AReadOnlyCatalogueIsReadWithoutARefusal) {
  const CString strShared = "C:\\Shared";
  Files(strShared, {"a.tif"});
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  SetValues("C:\\Shared\\a.tif", "disc key", nullptr, "disc memo");
  Files(strShared, {"later.tif"});
  RemoveAllDBManagers();
  if (!MakeReadOnlyDir(strShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  ASSERT_TRUE(ManagerOf(strShared)->m_bReadOnly);
  Values v;
  ASSERT_NO_THROW(v = Ask("C:\\Shared\\a.tif"));
  EXPECT_TRUE(v.bResult);
  EXPECT_EQ("disc key", v.key);
  EXPECT_EQ("author?", v.author);
  EXPECT_EQ("disc memo", v.memo);
  ASSERT_NO_THROW(v = Ask("C:\\Shared\\later.tif"));
  EXPECT_TRUE(v.bResult);
  EXPECT_EQ("key?", v.key);
  EXPECT_EQ(0, FileIDOf("C:\\Shared\\later.tif")) << "a row was added to a read-only catalogue";
  // A catalogued file hidden since: its folder's load would write, which the
  // catalogue refuses; the call answers without it and without a word.
  ASSERT_TRUE(SetFileAttributes("C:\\Shared\\a.tif", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_NO_THROW(v = Ask("C:\\Shared\\a.tif"));
  EXPECT_TRUE(v.bResult);
  EXPECT_EQ("key?", v.key);
  EXPECT_EQ(0, m_driver.CountMessages("IDS_ERROR_READLY"));
}

TEST_F(SearchTest, AnEngineErrorOfTheFolderLoadReachesTheHostWithNothingLeft) {
  Files("C:\\Docs", {"a.tif"});
  SetValues("C:\\Docs\\a.tif", "k", nullptr, nullptr);
  CDBManager* pManager = ManagerOf("C:\\Docs");
  {
    CADOConnection* pConn = pManager->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    pConn->Execute("ALTER TABLE file_info RENAME TO file_info_gone");
  }
  bool bThrown = false;
  try {
    Ask("C:\\Docs\\a.tif");
  } catch (CADOException* e) {
    bThrown = true;
    EXPECT_EQ((int)qd::db::kErrNoTable, e->GetErrorCode());
    e->Delete();
  }
  EXPECT_TRUE(bThrown);
  EXPECT_EQ(0, pManager->GetLiveFolderCount());
}

}  // namespace
