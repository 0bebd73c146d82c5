// Tests of QDDB_CopyDataToDB and CopyDataFromDB: a folder tree's data into a
// catalogue made from the template (hidden and system), the backup's marks
// and its one record per label, the user's order and stacks in a folder
// new to the destination, the calls refused before any write, and the
// restore's copy back into the default catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fileops/CopyCutCatalogueData.h"
#include "fileops/FileOpsTestFixture.h"
#include "platform/win32/FileAttributes.h"

namespace qd::test {
namespace {

constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class CatalogueDataTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    if (HasFatalFailure()) return;
    // The user's folder: its own order, a stack, a check mark and a key,
    // and a sub-folder.
    Files("C:\\Docs", {"a.tif", "b.tif", "p0.tif", "p1.tif", "z.tif"});
    Files("C:\\Docs\\Sub", {"s.tif"});
    CItemFolder* pFolder = Show("C:\\Docs");
    CPtrList list(10);
    list.AddTail(pFolder->GetItemFile(CString("p1.tif"), FALSE));
    list.AddTail(pFolder->GetItemFile(CString("p0.tif"), FALSE));
    ASSERT_NE(nullptr, pFolder->StackFile(&list));
    ASSERT_TRUE(pFolder->MoveItemToIndex(pFolder->GetItemFile(CString("z.tif"), FALSE), 0, FALSE));
    pFolder->GetItemFile(CString("b.tif"), FALSE)->SetCheckState(1, TRUE);
    Catalogue("C:\\Docs\\Sub");
    SetKey("C:\\Docs\\a.tif", "key a");
    m_strLayout = Reloaded("C:\\Docs");
    ASSERT_EQ("0:z.tif 1:a.tif 2:b.tif 3:p0.tif+p1.tif", m_strLayout);
    m_strSourceDir = _GetDBPath("C:\\Docs");
    MakeDir("C:\\Set");
  }

  BOOL CopyTo(const char* pszDest, int nMode, const char* pszLabel, const char* pszSource = nullptr) {
    CString strRoot("C:\\Docs"), strDest(pszDest), strSource(pszSource ? CString(pszSource) : m_strSourceDir);
    CString strLabel(pszLabel), strName("Set one");
    return QDDB_CopyDataToDB(strRoot, strDest, strSource, nMode, strLabel, strName);
  }
  // A folder's layout and a file's key and mark in the catalogue of strDBDir.
  struct Seen {
    std::string strLayout, strKey;
    long lUnchecked = -1;
  };
  Seen SeenIn(const CString& strDBDir, const CString& strFolder) {
    Seen seen;
    std::unique_ptr<CDBManager> pManager(OpenCatalogueManager(strDBDir));
    if (pManager == nullptr) return seen;
    CItemFolder* pFolder = NULL;
    pManager->GetFolderInfoEx(strFolder, pFolder, FALSE, TRUE, 0, FALSE);
    if (pFolder == nullptr) return seen;
    seen.strLayout = FolderLayout(pFolder);
    if (CItemFile* pA = pFolder->GetItemFile(CString("a.tif"), FALSE))
      seen.strKey = pA->GetPropertyInfo(1)->GetProperData().str();
    if (CItemFile* pB = pFolder->GetItemFile(CString("b.tif"), FALSE)) seen.lUnchecked = pB->IsFileUnchecked();
    QDDB_FreeFolder(pFolder);
    return seen;
  }

  std::string m_strLayout;
  CString m_strSourceDir;
};

TEST_F(CatalogueDataTest, ABackupMakesTheSetsCatalogueAndCarriesOrderStacksAndMarks) {
  ASSERT_FALSE(Exists("C:\\Set\\QD70.mdb"));
  ASSERT_TRUE(CopyTo("C:\\Set", 1, "L1"));
  ASSERT_TRUE(Exists("C:\\Set\\QD70.mdb"));
  EXPECT_EQ(kHiddenSystem, GetFileAttributes("C:\\Set\\QD70.mdb") & kHiddenSystem);
  const Seen seen = SeenIn("C:\\Set", "C:\\Docs");
  EXPECT_EQ(m_strLayout, seen.strLayout) << "a folder new to the set keeps the user's order and stacks";
  EXPECT_EQ("key a", seen.strKey);
  EXPECT_EQ(1, seen.lUnchecked);
  EXPECT_EQ("0:s.tif", SeenIn("C:\\Set", "C:\\Docs\\Sub").strLayout);

  // The marks are the source's: every file of the tree, a stack's pages
  // included; the record is written once per label.
  const std::string strDefault = DefaultFile();
  EXPECT_EQ(6, Count(strDefault, "SELECT count(*) FROM file_info WHERE backup_label = '$$L1$$'"));
  EXPECT_EQ(1, Count(strDefault, "SELECT count(*) FROM backup_info WHERE backup_lable = 'L1'"));
  EXPECT_EQ(0, Count(OwnFile("C:\\Set"), "SELECT count(*) FROM file_info WHERE backup_label IS NOT NULL AND "
                                         "backup_label <> ''"));
  MakeDir("C:\\Set2");
  ASSERT_TRUE(CopyTo("C:\\Set2", 1, "L1"));
  EXPECT_EQ(1, Count(strDefault, "SELECT count(*) FROM backup_info WHERE backup_lable = 'L1'"));
  EXPECT_EQ(6, Count(strDefault, "SELECT count(*) FROM file_info WHERE backup_label = '$$L1$$$$L1$$'"));
}

// A folder the destination knows keeps its own order; its files take the
// data.
TEST_F(CatalogueDataTest, AFolderTheDestinationKnowsKeepsItsOrder) {
  ASSERT_TRUE(CopyFile(Template(), "C:\\Set\\QD70.mdb", FALSE));
  {
    std::unique_ptr<CDBManager> pManager(OpenCatalogueManager("C:\\Set"));
    ASSERT_NE(nullptr, pManager);
    CItemFolder* pFolder = NULL;
    pManager->GetFolderInfoEx("C:\\Docs", pFolder, TRUE, TRUE, 0, FALSE);
    ASSERT_NE(nullptr, pFolder);
    EXPECT_EQ("0:a.tif 1:b.tif 2:p0.tif 3:p1.tif 4:z.tif", FolderLayout(pFolder));
    QDDB_FreeFolder(pFolder);
  }
  ASSERT_TRUE(CopyTo("C:\\Set", 0, ""));
  const Seen seen = SeenIn("C:\\Set", "C:\\Docs");
  EXPECT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif 3:z.tif", seen.strLayout);
  EXPECT_EQ("key a", seen.strKey);
  EXPECT_EQ(1, seen.lUnchecked);
}

TEST_F(CatalogueDataTest, CallsThatCannotBeDoneAreRefusedBeforeAnyWrite) {
  const std::string strSource = DefaultFile();
  const auto before = FolderRows(strSource);
  struct Case {
    const char* pszWhy;
    const char* pszDest;
    int nMode;
    const char* pszLabel;
  };
  for (const Case& c : std::vector<Case>{{"the destination is missing", "C:\\NoSuchSet", 0, ""},
                                         {"the destination is the source", nullptr, 0, ""},
                                         {"a label with $ in mode 1", "C:\\Set", 1, "a$b"},
                                         {"an empty destination", "", 0, ""}}) {
    SCOPED_TRACE(c.pszWhy);
    const CString strSourceDir = m_strSourceDir;
    EXPECT_FALSE(CopyTo(c.pszDest ? c.pszDest : strSourceDir.GetString(), c.nMode, c.pszLabel));
    EXPECT_FALSE(Exists("C:\\Set\\QD70.mdb"));
    EXPECT_FALSE(Exists("C:\\NoSuchSet"));
    EXPECT_EQ(before, FolderRows(strSource));
    EXPECT_EQ(0, Count(strSource, "SELECT count(*) FROM backup_info"));
  }
  // Another mode acts as 0: no marks, no record.
  ASSERT_TRUE(CopyTo("C:\\Set", 5, "L5"));
  EXPECT_EQ(0, Count(strSource, "SELECT count(*) FROM backup_info"));
  EXPECT_EQ(0, Count(strSource, "SELECT count(*) FROM file_info WHERE backup_label LIKE '%L5%'"));
  EXPECT_EQ(m_strLayout, SeenIn("C:\\Set", "C:\\Docs").strLayout);
}

// The restore's copy: a set's catalogue back into a default catalogue that
// lost the folder.
TEST_F(CatalogueDataTest, TheRestoreCopiesASetsDataIntoTheDefaultCatalogue) {
  ASSERT_TRUE(CopyTo("C:\\Set", 1, "L1"));
  EXPECT_FALSE(qd::fileops::CopyDataFromDB("C:\\Docs", "C:\\Docs\\Sub")) << "no catalogue there";
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  std::filesystem::remove(DefaultFile());
  ASSERT_TRUE(qd::fileops::CopyDataFromDB("C:\\Docs", "C:\\Set"));
  EXPECT_EQ(m_strLayout, Reloaded("C:\\Docs"));
  const Seen seen = SeenIn(m_strData, "C:\\Docs");
  EXPECT_EQ("key a", seen.strKey);
  EXPECT_EQ(1, seen.lUnchecked);
  EXPECT_EQ("0:s.tif", Reloaded("C:\\Docs\\Sub"));
}

}  // namespace
}  // namespace qd::test
