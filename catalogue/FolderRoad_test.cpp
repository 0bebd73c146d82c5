// The main road from end to end, as a host walks it: the library started,
// the host's main window registered and pumped, a real directory of images
// opened with QDDB_GetFolderInfo, its items read by index and by name while
// the thumbnail worker fills them, changed through their setters, another
// catalogue opened (the first one's manager goes), the first opened again
// with every change in place; and a category folder showing the files added
// to its category.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/HostWindow.h"

namespace {

using qd::test::CatalogueTest;
using qd::test::HostWindow;
namespace kit = qd::imgo::testkit;

constexpr char kFirst[] = "C:\\Scans\\First";    // each with a catalogue of its own
constexpr char kSecond[] = "C:\\Scans\\Second";
constexpr char kDocs[] = "C:\\Docs";             // served by the default catalogue
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Receipts";
constexpr UINT kMsgItemChanged = 0x464;
constexpr UINT kMsgHandOver = 0x25c4;
// Generous: a guard against a hang, not a measure of speed.
constexpr DWORD kPatienceMs = 120000;

struct Picture {
  const char* pszName;
  int nWidth, nHeight;
  bool bPng;
};
constexpr Picture kPictures[] = {
    {"Page1.jpg", 320, 240, false}, {"page2.JPG", 200, 300, false}, {"Chart.png", 256, 128, true}};

class FolderRoadTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    // The host's main window, under the class the thumbnail worker looks
    // for (no product version is set); it has no hand-over table to give.
    m_pWnd = std::make_unique<HostWindow>("TamberqdMainWndClass-", "Quilldesk");
    ASSERT_TRUE(m_pWnd->IsWindow());
    m_pWnd->SetReply(kMsgHandOver, 0);
    ASSERT_TRUE(QDDB_InItDB());
  }
  void TearDown() override {
    if (m_pCategory != NULL) QDDB_FreeFolder(m_pCategory);
    QDDB_UnInItDB();
    CatalogueTest::TearDown();
    m_pCategoryWnd.reset();
    m_pWnd.reset();
  }

  void WritePictures(const CString& strDir, uint32_t nSeed) {
    MakeDir(strDir);
    for (const Picture& p : kPictures) {
      const kit::Raster r = kit::PhotoLike(p.nWidth, p.nHeight, nSeed++);
      const std::vector<uint8_t> bytes = p.bPng ? kit::PngBytes(r) : kit::JpegBytes(r);
      ASSERT_TRUE(kit::WriteBytes(Host(strDir + "\\" + p.pszName), bytes)) << p.pszName;
    }
  }
  void MakeOwnCatalogue(const CString& strDir) {
    ASSERT_TRUE(CopyFile(Template(), strDir + "\\QD70.mdb", FALSE));
  }
  static CDBManager* Registered(const CString& strKey) {
    void* pValue = NULL;
    return g_mapDBManager.Lookup(strKey, pValue) ? static_cast<CDBManager*>(pValue) : NULL;
  }
  // Pumps the host's messages until every index of the folder has had its
  // "thumbnail ready" notification (0x464 with lParam 1) since Clear.
  bool WaitForThumbnails(long lCount, HostWindow* pWnd = nullptr) {
    if (pWnd == nullptr) pWnd = m_pWnd.get();
    return pWnd->PumpUntil(
        [&] {
          std::vector<bool> seen(lCount, false);
          for (const auto& m : pWnd->MessagesOf(kMsgItemChanged))
            if (m.lParam == 1 && (long)m.wParam >= 0 && (long)m.wParam < lCount) seen[m.wParam] = true;
          return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
        },
        kPatienceMs);
  }

  std::unique_ptr<HostWindow> m_pWnd;
  std::unique_ptr<HostWindow> m_pCategoryWnd;  // notified by m_pCategory; outlives it
  CItemFolder* m_pCategory = NULL;  // caller-owned; freed by TearDown
};

TEST_F(FolderRoadTest, OpenChangeSwitchAndReopen) {
  WritePictures(kFirst, 1);
  MakeOwnCatalogue(kFirst);
  WritePictures(kSecond, 10);
  MakeOwnCatalogue(kSecond);

  CString strFirst = kFirst, strSecond = kSecond;
  CItemFolder* pFolder = NULL;
  m_pWnd->Clear();
  ASSERT_TRUE(QDDB_GetFolderInfo(strFirst, pFolder, m_pWnd.get(), FALSE));
  ASSERT_NE(nullptr, pFolder);
  CDBManager* pFirstManager = Registered(kFirst);
  ASSERT_NE(nullptr, pFirstManager);
  EXPECT_EQ(pFirstManager, g_pCurDBManager);
  ASSERT_EQ(3, pFolder->GetFileCount());
  ASSERT_TRUE(WaitForThumbnails(3)) << "the worker did not finish the folder";

  // By index, in the directory's order (names compared ignoring case), and
  // by name ignoring case; the worker has filled the image fields.
  const char* const order[] = {"Chart.png", "Page1.jpg", "page2.JPG"};
  for (long i = 0; i < 3; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    ASSERT_NE(nullptr, pItem) << i;
    EXPECT_EQ(CString(order[i]), pItem->GetFileName());
    EXPECT_EQ(i, pItem->GetCurrentIndex());
    EXPECT_NE(nullptr, pItem->GetThumbnail()) << order[i];
    CString strUpper = order[i];
    strUpper.MakeUpper();
    EXPECT_EQ(pItem, pFolder->GetItemFile(strUpper, FALSE));
  }
  CItemFile* pChart = pFolder->GetItemFile(CString("chart.PNG"), FALSE);
  ASSERT_NE(nullptr, pChart);
  EXPECT_EQ(256, pChart->GetImageWidth());
  EXPECT_EQ(128, pChart->GetImageHeight());

  // Changes through the setters, while the worker may still run.
  QDDB_StartImageThread();
  CItemFile* pPage2 = pFolder->GetItemFile(CString("PAGE2.jpg"), FALSE);
  ASSERT_NE(nullptr, pPage2);
  pPage2->SetZoomSize(180);
  pPage2->SetCheckState(1, TRUE);
  pPage2->SetBackupLabel("2024-06");
  pChart->SetBackupLabel("2024-06");
  pChart->SetBackupLabel("2024-07");

  // Another catalogue: the first catalogue's manager is gone.
  m_pWnd->Clear();
  ASSERT_TRUE(QDDB_GetFolderInfo(strSecond, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(nullptr, Registered(kFirst));
  ASSERT_NE(nullptr, Registered(kSecond));
  EXPECT_EQ(Registered(kSecond), g_pCurDBManager);
  ASSERT_EQ(3, pFolder->GetFileCount());
  EXPECT_EQ(0, pFolder->GetItemFile(CString("page2.jpg"), FALSE)->GetZoomSize());
  ASSERT_TRUE(WaitForThumbnails(3));

  // The first again, from its file: every change is there.
  m_pWnd->Clear();
  ASSERT_TRUE(QDDB_GetFolderInfo(strFirst, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(nullptr, Registered(kSecond));
  ASSERT_EQ(3, pFolder->GetFileCount());
  CItemFile* pAgain = pFolder->GetItemFile(CString("page2.jpg"), FALSE);
  ASSERT_NE(nullptr, pAgain);
  EXPECT_EQ(2, pAgain->GetCurrentIndex());
  EXPECT_EQ(180, pAgain->GetZoomSize());
  EXPECT_EQ(1, pAgain->IsFileUnchecked());
  EXPECT_EQ(CString("$$2024-06$$"), pAgain->GetBackupLabel());
  CItemFile* pChartAgain = pFolder->GetItemFile(0L);
  ASSERT_NE(nullptr, pChartAgain);
  EXPECT_EQ(CString("$$2024-06$$$$2024-07$$"), pChartAgain->GetBackupLabel());
  EXPECT_EQ(256, pChartAgain->GetImageWidth());
  EXPECT_EQ(128, pChartAgain->GetImageHeight());
  ASSERT_TRUE(WaitForThumbnails(3));
}

TEST_F(FolderRoadTest, CategoryFolderShowsTheFilesAddedToItsCategory) {
  WritePictures(kDocs, 20);
  MakeDir(kCategory);
  CString strDocs = kDocs, strCategory = kCategory;
  CItemFolder* pFolder = NULL;
  m_pWnd->Clear();
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pFolder, m_pWnd.get(), FALSE));
  ASSERT_EQ(3, pFolder->GetFileCount());
  // The host's worker is done with the rows before the category folder reads
  // them: each folder's recordset holds its own view of a row, and a row
  // written through one since the other read it is refused to the other as
  // changed by another user.
  ASSERT_TRUE(WaitForThumbnails(3));
  const long lCategory = QDDB_GetFolderID(strCategory);
  ASSERT_GT(lCategory, 0);
  for (const char* pszName : {"Page1.jpg", "Chart.png"})
    ASSERT_TRUE(pFolder->GetItemFile(CString(pszName), FALSE)->SetCategoryType(lCategory)) << pszName;
  EXPECT_EQ(CString("\\Receipts"), pFolder->GetItemFile(CString("Chart.png"), FALSE)->GetCategoryType());

  // The category folder notifies a window of its own, so its worker's
  // notifications are told apart from the host folder's.
  m_pCategoryWnd = std::make_unique<HostWindow>();
  ASSERT_TRUE(m_pCategoryWnd->IsWindow());
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, m_pCategory, m_pCategoryWnd.get()));
  ASSERT_NE(nullptr, m_pCategory);
  ASSERT_EQ(2, m_pCategory->GetFileCount());
  EXPECT_EQ(CString("Page1.jpg"), m_pCategory->GetItemFile(0L)->GetFileName());
  EXPECT_EQ(CString("Chart.png"), m_pCategory->GetItemFile(1L)->GetFileName());
  EXPECT_EQ(CString("C:\\Docs\\Chart.png"), m_pCategory->GetItemFile(1L)->GetFullPathFileName());
  // The category worker gives the members their thumbnails.
  ASSERT_TRUE(WaitForThumbnails(2, m_pCategoryWnd.get()));
  EXPECT_NE(nullptr, m_pCategory->GetItemFile(0L)->GetThumbnail());
  EXPECT_NE(nullptr, m_pCategory->GetItemFile(1L)->GetThumbnail());

  // The host's folder stays the manager's; the category folder is freed by
  // its caller while its worker may still run.
  EXPECT_EQ(pFolder, GetDefaultDBManager()->m_pCurFolder);
  EXPECT_TRUE(QDDB_FreeFolder(m_pCategory));
  EXPECT_EQ(nullptr, m_pCategory);
}

}  // namespace
