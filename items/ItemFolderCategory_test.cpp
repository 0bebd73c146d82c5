// CItemFolderCategory: what the category load shows (members of several
// folders in the category's order, stacks of one place) and what it passes
// over (shared members, members out of the order, memberships without a
// file row), members whose file is gone, reloads, and the folder's empty
// disk-folder identity.
#include "items/ItemFolderCategory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "items/ItemFile.h"
#include "testsupport/HostWindow.h"

namespace {

using qd::test::CatalogueTest;
using qd::test::HostWindow;

constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Tax";

class CategoryLoadTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    m_pManager = GetDefaultDBManager();
    ASSERT_TRUE(m_pManager->IsUsable());
    CatalogueFolder("C:\\Docs\\A", {"a1.tif", "a2.tif"});
    CatalogueFolder("C:\\Docs\\B", {"b1.tif", "b2.tif"});
    MakeDir(kCategory);
    short nSort = 0;
    m_lCategory = m_pManager->GetFolderID(kCategory, nSort, TRUE);
    ASSERT_GT(m_lCategory, 0);
  }
  void TearDown() override {
    m_pFolder.reset();
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }
  // Files on disk with rows in the catalogue; their ids by name.
  void CatalogueFolder(const CString& strDir, std::initializer_list<const char*> names) {
    MakeDir(strDir);
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "data");
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(m_pManager->GetFolderInfoEx(strDir, pFolder, TRUE, TRUE, 0, FALSE));
    ASSERT_NE(nullptr, pFolder);
    for (const char* pszName : names) m_ids[pszName] = pFolder->GetItemFile(CString(pszName), FALSE)->GetFileID();
    CDBManager::DeleteFolderItem(pFolder);
  }
  // A membership row written as given.
  void AddMember(long lFileID, long lIndex, long lStackIndex = -1, short nShare = 0, short nType = 0) {
    CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
    ASSERT_TRUE(rs.Open());
    ASSERT_TRUE(rs.AddNew());
    rs.ResetFields();
    rs.file_id = lFileID;
    rs.category_keyword_id = m_lCategory;
    rs.current_index = lIndex;
    rs.stack_index = lStackIndex;
    rs.share_file = nShare;
    rs.Data_type = nType;
    ASSERT_TRUE(rs.ExchangeFields(FALSE));
  }
  // current_index of each membership row of the category, by file id.
  std::map<long, long> MemberIndexes() {
    CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
    rs.FilterCategory(m_lCategory);
    std::map<long, long> indexes;
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) indexes[rs.file_id] = rs.current_index;
    return indexes;
  }
  CItemFolderCategory* Load() {
    m_pFolder = std::make_unique<CItemFolderCategory>(m_pManager, kCategory, m_lCategory, 0, m_pWnd.get());
    m_pFolder->UpdateFolder(1, 1, 1, 0);
    return m_pFolder.get();
  }

  std::unique_ptr<HostWindow> m_pWnd;
  CDBManager* m_pManager = nullptr;  // not owned
  long m_lCategory = -1;
  std::map<std::string, long> m_ids;
  std::unique_ptr<CItemFolderCategory> m_pFolder;
};

TEST_F(CategoryLoadTest, IsNoDiskFolderItself) {
  CItemFolderCategory folder(m_pManager, CString(kCategory) + "\\", m_lCategory, 4, m_pWnd.get());
  EXPECT_EQ(CString(kCategory), folder.GetCategoryPath());
  EXPECT_EQ(m_lCategory, folder.GetCategoryID());
  EXPECT_EQ(CString(""), folder.GetFolderPath());
  EXPECT_EQ(0, folder.GetLocalFolderID());
  EXPECT_EQ(4, folder.GetSortType());
  EXPECT_EQ(m_pManager, folder.GetDBManager());
  EXPECT_EQ(0, folder.GetFileCount());
  // No folder row of any kind was made for the category's path.
  EXPECT_FALSE(m_pManager->IsFolderCatalogued(kCategory));
  EXPECT_FALSE(m_pManager->IsFolderCatalogued(""));
}

TEST_F(CategoryLoadTest, MembersOfSeveralFoldersInTheCategorysOrder) {
  // Descending file ids on the way, so the search for a member's row runs
  // backwards as well as forwards.
  AddMember(m_ids["b2.tif"], 0);
  AddMember(m_ids["a1.tif"], 1);
  AddMember(m_ids["b1.tif"], 2);
  CItemFolderCategory* pFolder = Load();
  ASSERT_EQ(3, pFolder->GetFileCount());
  const char* const expected[][2] = {
      {"b2.tif", "C:\\Docs\\B"}, {"a1.tif", "C:\\Docs\\A"}, {"b1.tif", "C:\\Docs\\B"}};
  for (long i = 0; i < 3; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    ASSERT_NE(nullptr, pItem) << i;
    EXPECT_EQ(CString(expected[i][0]), pItem->GetFileName());
    EXPECT_EQ(CString(expected[i][1]), pItem->GetPath());
    EXPECT_EQ(m_ids[expected[i][0]], pItem->GetFileID());
    EXPECT_EQ(i, pItem->GetCurrentIndex());
  }
  // Each member put in posts 0x466 with its place.
  m_pWnd->Pump();
  std::vector<WPARAM> places;
  for (const auto& m : m_pWnd->MessagesOf(0x466)) places.push_back(m.wParam);
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), places);
}

TEST_F(CategoryLoadTest, SkipsSharedUnplacedAndRowlessMembers) {
  AddMember(m_ids["a1.tif"], 0);
  AddMember(m_ids["a2.tif"], 1, -1, /*nShare=*/1);
  AddMember(m_ids["b1.tif"], -1);
  AddMember(99999, 2);  // no file_info row
  AddMember(m_ids["b2.tif"], 3);
  CItemFolderCategory* pFolder = Load();
  EXPECT_EQ(2, pFolder->GetFileCount());
  ASSERT_NE(nullptr, pFolder->GetItemFile(0L));
  EXPECT_EQ(CString("a1.tif"), pFolder->GetItemFile(0L)->GetFileName());
  ASSERT_NE(nullptr, pFolder->GetItemFile(3L));
  EXPECT_EQ(CString("b2.tif"), pFolder->GetItemFile(3L)->GetFileName());
  // Skipped rows keep their places; only a missing file takes one away.
  const std::map<long, long> indexes = MemberIndexes();
  EXPECT_EQ(1, indexes.at(m_ids["a2.tif"]));
  EXPECT_EQ(-1, indexes.at(m_ids["b1.tif"]));
  EXPECT_EQ(2, indexes.at(99999));
}

TEST_F(CategoryLoadTest, MembersOfOnePlaceFormAStack) {
  AddMember(m_ids["a1.tif"], 0, 0, 0, 3);
  AddMember(m_ids["b1.tif"], 0, 1, 0, 2);
  AddMember(m_ids["a2.tif"], 1);
  CItemFolderCategory* pFolder = Load();
  ASSERT_EQ(2, pFolder->GetFileCount());
  CItemFile* pStack = pFolder->GetItemFile(0L);
  ASSERT_NE(nullptr, pStack);
  EXPECT_EQ(1, pStack->GetDataType());
  EXPECT_EQ(2, pStack->GetStackCount());
  ASSERT_NE(nullptr, pStack->GetStackFile(1));
  EXPECT_EQ(CString("b1.tif"), pStack->GetStackFile(1)->GetFileName());
  EXPECT_EQ(CString("a2.tif"), pFolder->GetItemFile(1L)->GetFileName());
}

TEST_F(CategoryLoadTest, AMemberWhoseFileIsGoneLeavesTheCategorysOrder) {
  AddMember(m_ids["a1.tif"], 0, 0, 0, 3);
  AddMember(m_ids["a2.tif"], 0, 1, 0, 2);
  ASSERT_TRUE(DeleteFile("C:\\Docs\\A\\a2.tif"));
  CItemFolderCategory* pFolder = Load();
  EXPECT_EQ(1, pFolder->GetFileCount());
  CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
  CString strFilter;
  strFilter.Format("[file_id] = %d", (int)m_ids["a2.tif"]);
  rs.Open();
  rs.SetFilter(strFilter);
  ASSERT_EQ(1, rs.GetRecordCount());
  EXPECT_EQ(-1, rs.current_index);
  EXPECT_EQ(-1, rs.stack_index);
  EXPECT_EQ(0, rs.Data_type);
  // The file's own row is not touched.
  CADORecordsetFileInfo files(m_pManager->m_pDB, FALSE, -1);
  files.Open();
  ASSERT_TRUE(files.FindFileID(m_ids["a2.tif"]));
  EXPECT_EQ(1, files.current_index);
}

TEST_F(CategoryLoadTest, ReloadSeesMembershipsWrittenElsewhere) {
  AddMember(m_ids["a1.tif"], 0);
  CItemFolderCategory* pFolder = Load();
  ASSERT_EQ(1, pFolder->GetFileCount());
  CItemFile* pFirst = pFolder->GetItemFile(0L);
  AddMember(m_ids["b1.tif"], 1);
  // Only the reload flag counts.
  pFolder->UpdateFolder(0, 1, 1, 0);
  EXPECT_EQ(1, pFolder->GetFileCount());
  EXPECT_EQ(pFirst, pFolder->GetItemFile(0L));
  pFolder->UpdateFolder(1, 0, 0, 1);
  ASSERT_EQ(2, pFolder->GetFileCount());
  EXPECT_EQ(CString("b1.tif"), pFolder->GetItemFile(1L)->GetFileName());
  // UpdateDBToFolder reopens the recordset on the category's files.
  pFolder->UpdateDBToFolder();
  EXPECT_EQ(2, pFolder->GetFileCount());
}

}  // namespace
