// CItemFolderFtp: the local form of an FTP folder's path, its ids, its own
// recordset bound to its folder, a load that leaves it empty, and removing
// the items the host put into it.
#include "items/ItemFolderFtp.h"

#include <gtest/gtest.h>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "testsupport/ExpectAdo.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"

namespace {

using qd::test::CatalogueTest;

// Shows the folder's own recordset, and lets a test file items as the host
// fills an FTP folder.
class FtpProbe : public CItemFolderFtp {
 public:
  using CItemFolderFtp::CItemFolderFtp;
  CADORecordsetFileInfo* FileInfo() { return m_pFileInfo; }
  // An item on the folder's row of that name, filed at its place.
  CItemFile* Put(const char* pszName) {
    EXPECT_TRUE(m_pFileInfo->FindFileName(pszName)) << pszName;
    CItemFile* pItem = new CItemFile(this, m_pFileInfo, GetLocalPath(), m_pUpdateWnd);
    InsertItem(pItem);
    return pItem;
  }
};

class FtpFolderTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    qd::test::TempDrive::WriteHostFile(m_drive->SharesFile(), "[Shares]\nscans=C:\\Scans\n");
    MakeDir("C:\\Scans");
  }
};

TEST_F(FtpFolderTest, LocalPathOfThePartAfterTheMarker) {
  const struct {
    const char* pszPath;
    const char* pszLocal;
  } cases[] = {
      {"ftp.example$QD$\\\\localhost\\scans\\2024", "C:\\Scans\\2024"},
      {"$QD$\\\\localhost\\scans", "C:\\Scans"},
      {"\\\\localhost\\scans\\x", "C:\\Scans\\x"},  // no marker: the whole path
      {"C:\\Scans", "C:\\Scans"},                    // already local
      {"ftp$QD$\\\\localhost\\nosuch", ""},          // unknown share
      {"ftp$QD$\\\\farhost\\scans", ""},             // unknown server
  };
  for (const auto& c : cases) EXPECT_EQ(CString(c.pszLocal), CItemFolderFtp::MakeLocalPath(c.pszPath)) << c.pszPath;
}

TEST_F(FtpFolderTest, KeepsItsIdsAndStaysEmpty) {
  CDBManager* pManager = GetDefaultDBManager();
  const CString strPath = "ftp.example$QD$\\\\localhost\\scans";
  short nSort = 0;
  const long lID = pManager->GetFolderID(strPath, nSort, TRUE);
  ASSERT_GT(lID, 0);
  // A row of another folder must not show through the folder's recordset.
  ASSERT_TRUE(pManager->m_pFileInfo->FilterFolder(lID + 1));
  const COleDateTime dt(2024, 1, 2, 3, 4, 5);
  ASSERT_TRUE(pManager->m_pFileInfo->AddOrUpdateFile(lID + 1, "other.tif", 1, dt, dt, 0));
  ASSERT_TRUE(pManager->m_pFileInfo->FilterFolder(lID));
  ASSERT_TRUE(pManager->m_pFileInfo->AddOrUpdateFile(lID, "remote.tif", 1, dt, dt, 0));

  qd::test::HostWindow wnd;
  FtpProbe folder(pManager, strPath, lID, 2, &wnd);
  ASSERT_NE(nullptr, folder.FileInfo());
  EXPECT_EQ(1, folder.FileInfo()->GetRecordCount());
  EXPECT_EQ(CString("remote.tif"), folder.FileInfo()->file_name);
  EXPECT_EQ(CString("C:\\Scans"), folder.GetLocalPath());
  EXPECT_EQ(lID, folder.GetLocalFolderID());
  EXPECT_EQ(2, folder.GetSortType());
  EXPECT_EQ(pManager, folder.GetDBManager());
  EXPECT_EQ(CString(""), folder.GetFolderPath());
  folder.UpdateFolder(1, 1, 1, 0);
  EXPECT_EQ(0, folder.GetFileCount());
  EXPECT_EQ(nullptr, folder.GetItemFile(CString("remote.tif"), TRUE));
}

TEST_F(FtpFolderTest, DeletingItemsTheHostFiled) {
  CDBManager* pManager = GetDefaultDBManager();
  const CString strPath = "ftp.example$QD$\\\\localhost\\scans";
  short nSort = 0;
  const long lID = pManager->GetFolderID(strPath, nSort, TRUE);
  ASSERT_GT(lID, 0);
  qd::test::HostWindow wnd;
  FtpProbe folder(pManager, strPath, lID, 0, &wnd);
  const COleDateTime dt(2024, 1, 2, 3, 4, 5);
  const struct {
    const char* pszName;
    long lPlace;
  } rows[] = {{"a.tif", 0}, {"p0.tif", 1}, {"p1.tif", 1}, {"p2.tif", 1}, {"b.tif", 2}, {"c.tif", 3}};
  for (const auto& r : rows) ASSERT_TRUE(folder.FileInfo()->AddOrUpdateFile(lID, r.pszName, 1, dt, dt, r.lPlace));
  for (const auto& r : rows) folder.Put(r.pszName);
  ASSERT_EQ("0:a.tif 1:p0.tif+p1.tif+p2.tif 2:b.tif 3:c.tif", qd::test::FolderLayout(&folder));
  CItemFolder* pFolder = &folder;

  // A whole entry: its key goes, the entries after it move up, its row
  // leaves the order.
  CPtrList list(10);
  list.AddTail(pFolder->GetItemFile(2L));
  EXPECT_TRUE(pFolder->DeleteItem(&list));
  EXPECT_EQ("0:a.tif 1:p0.tif+p1.tif+p2.tif 2:c.tif", qd::test::FolderLayout(&folder));
  EXPECT_EQ(nullptr, pFolder->GetItemFile(3L));
  ASSERT_TRUE(folder.FileInfo()->FindFileName("b.tif"));
  EXPECT_EQ(-1, folder.FileInfo()->current_index);
  // A page of either kind, the top one included: only that page goes. The
  // list goes from its last item to its first.
  CItemFile* pStack = pFolder->GetItemFile(1L);
  pStack->GetStackFile(0)->SetDataType(3);
  list.RemoveAll();
  list.AddTail(pStack->GetStackFile(0));
  list.AddTail(pFolder->GetItemFile(0L));
  wnd.Pump();
  wnd.Clear();
  EXPECT_TRUE(pFolder->DeleteItem(&list));
  EXPECT_EQ("0:p1.tif+p2.tif 1:c.tif", qd::test::FolderLayout(&folder));
  wnd.Pump();
  // a.tif first (the stack and c.tif move up), then the page.
  ASSERT_FALSE(wnd.MessagesOf(0x464).empty());
  EXPECT_EQ(0u, wnd.MessagesOf(0x464).front().wParam);
  EXPECT_FALSE(pFolder->DeleteItem((CPtrList*)nullptr));
  CItemFile stray;
  list.RemoveAll();
  list.AddTail(&stray);
  EXPECT_TRUE(pFolder->DeleteItem(&list));
  EXPECT_EQ("0:p1.tif+p2.tif 1:c.tif", qd::test::FolderLayout(&folder));
}

TEST_F(FtpFolderTest, AReadOnlyCatalogueRefusesTheDeletion) {
  CDBManager* pManager = GetDefaultDBManager();
  const CString strPath = "ftp.example$QD$\\\\localhost\\scans";
  short nSort = 0;
  const long lID = pManager->GetFolderID(strPath, nSort, TRUE);
  const COleDateTime dt(2024, 1, 2, 3, 4, 5);
  {
    FtpProbe writer(pManager, strPath, lID, 0, nullptr);
    ASSERT_TRUE(writer.FileInfo()->AddOrUpdateFile(lID, "a.tif", 1, dt, dt, 0));
  }
  const BOOL bWas = pManager->m_bReadOnly;
  pManager->m_bReadOnly = TRUE;  // the folder's recordset takes the flag when made
  FtpProbe folder(pManager, strPath, lID, 0, nullptr);
  pManager->m_bReadOnly = bWas;
  CItemFile* pItem = folder.Put("a.tif");
  CPtrList list(10);
  list.AddTail(pItem);
  qd::testsupport::ExpectReadOnlyThrow([&] { folder.DeleteItem(&list); });
  EXPECT_EQ("0:a.tif", qd::test::FolderLayout(&folder));
}

}  // namespace
