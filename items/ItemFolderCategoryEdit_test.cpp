// Tests of the category folder's editing, called through the exported
// folder's virtual table on category folders the library builds for a
// recording host window (each with its category worker running): the
// order's edits write the memberships and leave the files' own rows alone;
// the list form of DeleteItem goes from the last item to the first; undo
// brings memberships back; RemoveAllItem empties the category; members
// added by path (also files of a folder with a catalogue of its own); the
// sort type kept in the category's row; a read-only catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/ItemFolderCategory.h"
#include "testsupport/ExpectAdo.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"

namespace qd::test {
namespace {

constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Tax";
constexpr char kOtherCategory[] = "C:\\Quilldesk\\Category\\Bills";
constexpr UINT kItemUpdate = 0x464;
constexpr UINT kItemAdded = 0x466;

class CategoryEditTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
    m_pManager = GetDefaultDBManager();
    ASSERT_TRUE(m_pManager->IsUsable());
    MakeDir(kCategory);
    MakeDir(kOtherCategory);
    CString strCategory = kCategory, strOther = kOtherCategory;
    m_lCategory = QDDB_GetFolderID(strCategory);
    m_lOther = QDDB_GetFolderID(strOther);
    ASSERT_GT(m_lCategory, 0);
    ASSERT_GT(m_lOther, 0);
  }
  void TearDown() override {
    QDDB_FreeFolder(m_pFolder);
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }

  // Files of a directory, catalogued there; the named ones (in this order)
  // made members of the category.
  void Catalogue(const CString& strDir, const std::vector<std::string>& names,
                 const std::vector<std::string>& members = {}, long lCategory = 0) {
    MakeDir(strDir);
    for (const std::string& name : names) Write(strDir + "\\" + name.c_str(), "data");
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder);
    for (const std::string& name : members) {
      CItemFile* pItem = pFolder->GetItemFile(CString(name.c_str()), FALSE);
      ASSERT_NE(nullptr, pItem) << name;
      ASSERT_TRUE(pItem->SetCategoryType(lCategory ? lCategory : m_lCategory));
    }
    QDDB_FreeFolder(pFolder);
  }
  // The category folder as the host gets it (its worker holds it).
  CItemFolder* Open() {
    CString strPath = kCategory;
    EXPECT_TRUE(QDDB_GetCategoryFolderInfo(strPath, m_pFolder, m_pWnd.get()));
    EXPECT_NE(nullptr, m_pFolder);
    m_pWnd->Pump();
    m_pWnd->Clear();
    return m_pFolder;
  }
  // The category's memberships in its order, as FolderLayout shows a map.
  std::string MemberLayout(long lCategory = 0) {
    CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
    rs.FilterCategory(lCategory ? lCategory : m_lCategory);
    CADORecordsetFileInfo files(m_pManager->m_pDB, FALSE, -1);
    files.Open();
    std::map<long, std::map<long, std::string>> places;
    if (rs.GetRecordCount() > 0) {
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        if (rs.current_index < 0) continue;
        places[rs.current_index][rs.stack_index] = files.FindFileID(rs.file_id) ? files.file_name.str() : "?";
      }
    }
    std::string out;
    for (const auto& [lPlace, pages] : places) {
      if (!out.empty()) out += " ";
      out += std::to_string(lPlace) + ":";
      bool bFirst = true;
      for (const auto& page : pages) {
        out += (bFirst ? "" : "+") + page.second;
        bFirst = false;
      }
    }
    return out;
  }
  int MembershipRows(long lCategory) {
    CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
    rs.FilterCategory(lCategory);
    return (int)rs.GetRecordCount();
  }
  // Every file row of the catalogue: its name, place, stack index and kind.
  std::map<std::string, std::string> FileRows(CDBManager* pManager = nullptr) {
    if (pManager == nullptr) pManager = m_pManager;
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    std::map<std::string, std::string> rows;
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        rows[rs.file_name.str() + "@" + std::to_string(rs.folder_id)] = std::to_string(rs.current_index) + "/" +
                                                                         std::to_string(rs.stack_index) + "/" +
                                                                         std::to_string(rs.data_type);
    return rows;
  }
  // Map, memberships and a fresh load of the category agree.
  void ExpectConsistent() {
    const std::string layout = FolderLayout(m_pFolder);
    EXPECT_EQ(layout, MemberLayout()) << "the memberships differ from the map";
    CString strPath = kCategory;
    CItemFolder* pAgain = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pAgain, FALSE, TRUE));
    EXPECT_EQ(layout, FolderLayout(pAgain)) << "a reload differs from the map";
    QDDB_FreeFolder(pAgain);
  }
  CItemFile* Named(const char* pszName) {
    CItemFile* pItem = m_pFolder->GetItemFile(CString(pszName), FALSE);
    EXPECT_NE(nullptr, pItem) << pszName;
    return pItem;
  }
  std::vector<WPARAM> PlacesPosted(UINT message) {
    m_pWnd->Pump();
    std::vector<WPARAM> places;
    for (const RecordedMessage& m : m_pWnd->MessagesOf(message)) places.push_back(m.wParam);
    return places;
  }

  std::unique_ptr<HostWindow> m_pWnd;
  CDBManager* m_pManager = nullptr;
  long m_lCategory = -1, m_lOther = -1;
  CItemFolder* m_pFolder = nullptr;  // caller-owned; freed by TearDown
};

TEST_F(CategoryEditTest, TheOrdersEditsWriteTheMembershipsAndLeaveTheFilesRowsAlone) {
  Catalogue("C:\\Docs\\A", {"a1.tif", "a2.tif", "a3.tif"}, {"a1.tif", "a2.tif", "a3.tif"});
  Catalogue("C:\\Docs\\B", {"b1.tif", "b2.tif"}, {"b1.tif", "b2.tif"});
  const auto files = FileRows();
  Open();
  ASSERT_EQ("0:a1.tif 1:a2.tif 2:a3.tif 3:b1.tif 4:b2.tif", FolderLayout(m_pFolder));
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"move", [&] { EXPECT_TRUE(m_pFolder->MoveItemToIndex(Named("b2.tif"), 0, FALSE)); }},
      {"stack",
       [&] {
         CPtrList list(10);
         list.AddTail(Named("a1.tif"));
         list.AddTail(Named("a3.tif"));
         EXPECT_NE(nullptr, m_pFolder->StackFile(&list));
       }},
      {"take a page out", [&] { m_pFolder->UnStackCurrentPage(m_pFolder->GetItemFile(1L), Named("a1.tif")); }},
      {"stack again",
       [&] {
         CPtrList list(10);
         list.AddTail(Named("b1.tif"));
         list.AddTail(Named("a2.tif"));
         list.AddTail(Named("b2.tif"));
         EXPECT_NE(nullptr, m_pFolder->StackFile(&list));
       }},
      {"unstack", [&] { EXPECT_TRUE(m_pFolder->UnStack(m_pFolder->GetItemFile(2L))); }},
      {"delete",
       [&] {
         CPtrList list(10);
         list.AddTail(Named("a2.tif"));
         EXPECT_TRUE(m_pFolder->DeleteItem(&list));
       }},
  };
  const char* const layouts[] = {
      "0:b2.tif 1:a1.tif 2:a2.tif 3:a3.tif 4:b1.tif",
      "0:b2.tif 1:a3.tif+a1.tif 2:a2.tif 3:b1.tif",
      "0:b2.tif 1:a1.tif 2:a3.tif 3:a2.tif 4:b1.tif",  // a stack of two breaks up
      "0:a1.tif 1:a3.tif 2:b2.tif+a2.tif+b1.tif",
      "0:a1.tif 1:a3.tif 2:b1.tif 3:a2.tif 4:b2.tif",
      "0:a1.tif 1:a3.tif 2:b1.tif 3:b2.tif",
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    steps[i].second();
    EXPECT_EQ(layouts[i], FolderLayout(m_pFolder));
    ExpectConsistent();
    EXPECT_EQ(files, FileRows()) << "a file's own row changed";
  }
}

TEST_F(CategoryEditTest, TheListOfItemsToDeleteIsTakenFromTheLastToTheFirst) {
  Catalogue("C:\\Docs\\A", {"x.tif", "y.tif", "z.tif"}, {"x.tif", "y.tif", "z.tif"});
  Open();
  CPtrList list(10);
  list.AddTail(Named("x.tif"));
  list.AddTail(Named("y.tif"));
  EXPECT_TRUE(m_pFolder->DeleteItem(&list));
  EXPECT_EQ("0:z.tif", FolderLayout(m_pFolder));
  // y first (z moves to 1), then x (z moves to 0); first to last would have
  // moved y to 0 and z twice.
  EXPECT_EQ((std::vector<WPARAM>{1, 0}), PlacesPosted(kItemUpdate));
  ExpectConsistent();
  EXPECT_FALSE(m_pFolder->DeleteItem((CPtrList*)nullptr));
}

TEST_F(CategoryEditTest, UndoBringsMembershipsBackAtTheEndOfTheOrder) {
  Catalogue("C:\\Docs\\A", {"a1.tif", "a2.tif", "a3.tif", "other.tif"}, {"a1.tif", "a2.tif", "a3.tif"});
  Catalogue("C:\\Docs\\B", {"b1.tif"}, {"b1.tif"});
  const auto files = FileRows();
  Open();
  CPtrList list(10);
  list.AddTail(Named("a1.tif"));
  list.AddTail(Named("a3.tif"));
  list.AddTail(Named("b1.tif"));
  m_pFolder->DeleteItem(&list);
  ASSERT_EQ("0:a2.tif", FolderLayout(m_pFolder));
  m_pWnd->Pump();
  m_pWnd->Clear();
  CStringList one(10), group(10), none(10);
  one.AddTail("A1.TIF");
  group.AddTail("b1.tif");
  group.AddTail("a3.tif");
  none.AddTail("other.tif");  // a file of the folder, never a member
  none.AddTail("a2.tif");     // a member in the order
  CPtrList groups(10);
  groups.AddTail(&one);
  groups.AddTail(&group);
  groups.AddTail(&none);
  EXPECT_TRUE(m_pFolder->UndoDelete(&groups));
  EXPECT_EQ("0:a2.tif 1:a1.tif 2:b1.tif+a3.tif", FolderLayout(m_pFolder));
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), PlacesPosted(kItemAdded));
  ExpectConsistent();
  EXPECT_EQ(files, FileRows()) << "a file's own row changed";
}

TEST_F(CategoryEditTest, RemoveAllItemEmptiesOnlyThisCategory) {
  Catalogue("C:\\Docs\\A", {"a1.tif", "a2.tif", "a3.tif"}, {"a1.tif", "a2.tif", "a3.tif"});
  Catalogue("C:\\Docs\\A", {}, {"a1.tif"}, m_lOther);
  Open();
  CPtrList list(10);
  list.AddTail(Named("a3.tif"));
  m_pFolder->DeleteItem(&list);  // a membership out of the order
  ASSERT_EQ(3, MembershipRows(m_lCategory));
  m_pFolder->RemoveAllItem();
  EXPECT_EQ(0, m_pFolder->GetFileCount());
  EXPECT_EQ(0, MembershipRows(m_lCategory));
  EXPECT_EQ(1, MembershipRows(m_lOther));
  ExpectConsistent();
  // The folder is usable afterwards.
  m_pFolder->AddFileToCategory("C:\\Docs\\A\\a2.tif");
  EXPECT_EQ("0:a2.tif", FolderLayout(m_pFolder));
}

TEST_F(CategoryEditTest, AddingAFileByItsPath) {
  Catalogue("C:\\Docs\\A", {"a1.tif", "a2.tif"}, {"a1.tif"});
  Open();
  // Files that appeared in the folder since it was catalogued: only the
  // named one is catalogued now.
  Write("C:\\Docs\\A\\n1.tif", "data");
  Write("C:\\Docs\\A\\n2.tif", "data");
  m_pFolder->AddFileToCategory("C:\\Docs\\A\\n1.tif");
  m_pFolder->AddFileToCategory("C:\\Docs\\A\\a2.tif");
  EXPECT_EQ("0:a1.tif 1:n1.tif 2:a2.tif", FolderLayout(m_pFolder));
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), PlacesPosted(kItemAdded));
  const auto files = FileRows();
  short nSort = 0;
  const long lA = m_pManager->m_pFolderInfo->FindOrAddFolder("C:\\Docs\\A", nSort, FALSE);
  EXPECT_EQ(1u, files.count("n1.tif@" + std::to_string(lA)));
  EXPECT_EQ(0u, files.count("n2.tif@" + std::to_string(lA)));
  ExpectConsistent();
  // The other members keep writing their rows.
  CItemFile* pFirst = m_pFolder->GetItemFile(0L);
  pFirst->SetImageWidth(77);
  CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
  rs.Open();
  ASSERT_TRUE(rs.FindFileID(pFirst->GetFileID()));
  EXPECT_EQ(77, rs.image_width);
  EXPECT_TRUE(m_pFolder->MoveItemToIndex(pFirst, 2, TRUE));
  EXPECT_EQ("0:n1.tif 1:a2.tif 2:a1.tif", FolderLayout(m_pFolder));
  ExpectConsistent();

  // A member in the order already: the map stays as it is.
  m_pWnd->Clear();
  const std::string before = FolderLayout(m_pFolder);
  m_pFolder->AddFileToCategory("C:\\Docs\\A\\a1.tif");
  EXPECT_EQ(before, FolderLayout(m_pFolder));
  // Paths that name no catalogued file change nothing.
  MakeDir("C:\\Uncatalogued");
  Write("C:\\Uncatalogued\\u.tif", "data");
  for (const char* psz : {"", "C:\\Docs\\A", "C:\\Docs\\A\\", "C:\\Docs\\A\\missing.tif", "C:\\Uncatalogued\\u.tif",
                          "C:\\Nowhere\\x.tif"}) {
    SCOPED_TRACE(psz);
    m_pFolder->AddFileToCategory(psz);
    EXPECT_EQ(before, FolderLayout(m_pFolder));
  }
  EXPECT_TRUE(PlacesPosted(kItemAdded).empty());
  EXPECT_EQ(files, FileRows());
  EXPECT_FALSE(m_pManager->IsFolderCatalogued("C:\\Uncatalogued"));
}

TEST_F(CategoryEditTest, AFileOfAFolderWithItsOwnCatalogueBecomesAMemberByItsPath) {
  const CString strShared = "C:\\Shared";
  MakeDir(strShared);
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  Catalogue(strShared, {"s0.tif", "s1.tif"});
  Catalogue("C:\\Docs\\A", {"a1.tif"}, {"a1.tif"});
  CDBManager* pShared = GetDBManagerByPath(strShared);
  ASSERT_NE(m_pManager, pShared);
  const auto sharedRows = FileRows(pShared);
  Open();
  m_pFolder->AddFileToCategory(strShared + "\\s1.tif");
  EXPECT_EQ("0:a1.tif 1:s1.tif", FolderLayout(m_pFolder));
  CItemFile* pMember = m_pFolder->GetItemFile(1L);
  EXPECT_EQ(strShared, pMember->GetPath());
  // The membership names the file's row in the category's catalogue: a row
  // out of any order there, for the folder's path and the file's name.
  short nSort = 0;
  const long lShared = m_pManager->m_pFolderInfo->FindOrAddFolder(strShared, nSort, FALSE);
  ASSERT_GT(lShared, 0);
  CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
  rs.Open();
  ASSERT_TRUE(rs.FindFileID(pMember->GetFileID()));
  EXPECT_EQ(CString("s1.tif"), rs.file_name);
  EXPECT_EQ(lShared, rs.folder_id);
  EXPECT_EQ(-1, rs.current_index);
  // The folder's own catalogue holds no membership and is unchanged.
  CADORecordsetCategoryInfo own(pShared->m_pDB, FALSE);
  own.Open();
  EXPECT_EQ(0, own.GetRecordCount());
  EXPECT_EQ(sharedRows, FileRows(pShared));
  ExpectConsistent();
}

TEST_F(CategoryEditTest, TheSortTypeIsKeptInTheCategorysRow) {
  Catalogue("C:\\Docs\\A", {"a1.tif"}, {"a1.tif"});
  Open();
  const long lFolders = m_pManager->CountFolders();
  m_pFolder->SetSortType(5);
  EXPECT_EQ(5, m_pFolder->GetSortType());
  CADORecordsetCategoryKeyword rs(m_pManager->m_pDB, FALSE);
  short nSort = 0;
  EXPECT_EQ(m_lCategory, rs.FindOrAddCategoryKeyword(kCategory, nSort, FALSE));
  EXPECT_EQ(5, nSort);
  EXPECT_EQ(lFolders, m_pManager->CountFolders());
  // Opened again, the category shows in its stored order.
  QDDB_FreeFolder(m_pFolder);
  Open();
  EXPECT_EQ(5, m_pFolder->GetSortType());
}

TEST_F(CategoryEditTest, AReadOnlyCatalogueRefusesTheCategorysEdits) {
  Catalogue("C:\\Docs\\A", {"a1.tif", "a2.tif", "a3.tif"}, {"a1.tif", "a2.tif"});
  {
    Open();
    CPtrList list(10);
    list.AddTail(Named("a2.tif"));
    m_pFolder->DeleteItem(&list);
    QDDB_FreeFolder(m_pFolder);
  }
  // The same catalogue on a medium that cannot be written.
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  MakeDir("C:\\RO");
  ASSERT_TRUE(CopyFile(m_strData + "\\QD70.mdb", "C:\\RO\\QD70.mdb", FALSE));
  if (!MakeReadOnlyDir("C:\\RO")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CDBManager manager("C:\\RO\\QD70.mdb", NULL);
  ASSERT_TRUE(manager.IsUsable());
  ASSERT_TRUE(manager.m_bReadOnly);
  m_pManager = &manager;
  auto pCategory = std::make_unique<CItemFolderCategory>(&manager, kCategory, m_lCategory, 0, m_pWnd.get());
  CItemFolder* pFolder = pCategory.get();
  pFolder->UpdateFolder(1, 1, 1, 0);
  const std::string before = FolderLayout(pFolder);
  const std::string members = MemberLayout();
  ASSERT_EQ("0:a1.tif", before);
  m_pWnd->Pump();
  m_pWnd->Clear();
  CItemFile* pA1 = pFolder->GetItemFile(0L);
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"remove all", [&] { pFolder->RemoveAllItem(); }},
      {"add", [&] { pFolder->AddFileToCategory("C:\\Docs\\A\\a3.tif"); }},
      {"delete",
       [&] {
         CPtrList list(10);
         list.AddTail(pA1);
         pFolder->DeleteItem(&list);
       }},
      {"move", [&] { pFolder->MoveItemToIndex(pA1, 0, TRUE); }},
      {"sort type", [&] { pFolder->SetSortType(3); }},
  };
  for (const auto& [pszWhat, fn] : refusals) {
    SCOPED_TRACE(pszWhat);
    qd::testsupport::ExpectReadOnlyThrow(fn);
    EXPECT_EQ(before, FolderLayout(pFolder));
    EXPECT_EQ(members, MemberLayout());
    EXPECT_TRUE(PlacesPosted(kItemUpdate).empty());
    EXPECT_TRUE(PlacesPosted(kItemAdded).empty());
  }
  m_driver.Clear();
  CStringList one(10);
  one.AddTail("a2.tif");
  CPtrList groups(10);
  groups.AddTail(&one);
  EXPECT_TRUE(pFolder->UndoDelete(&groups));
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERROR_READLY"));
  EXPECT_EQ(members, MemberLayout());
  pCategory.reset();
  m_pManager = nullptr;
}

}  // namespace
}  // namespace qd::test
