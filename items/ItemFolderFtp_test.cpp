// CItemFolderFtp: the local form of an FTP folder's path, its ids, its own
// recordset bound to its folder, and a load that leaves it empty.
#include "items/ItemFolderFtp.h"

#include <gtest/gtest.h>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "testsupport/HostWindow.h"

namespace {

using qd::test::CatalogueTest;

// Shows the folder's own recordset.
class FtpProbe : public CItemFolderFtp {
 public:
  using CItemFolderFtp::CItemFolderFtp;
  CADORecordsetFileInfo* FileInfo() { return m_pFileInfo; }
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

}  // namespace
