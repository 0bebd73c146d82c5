// Folder requests against running thumbnail workers: folders are replaced,
// switched between catalogues and freed while a pass over them may be in
// flight. The worker must never reach a folder after the host deleted it
// (run under ThreadSanitizer and AddressSanitizer in CI).
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/HostWindow.h"
#include "testsupport/WorkerTestFixture.h"

namespace {

using qd::test::CatalogueTest;
using qd::test::HostWindow;
namespace kit = qd::imgo::testkit;

constexpr char kDocs[] = "C:\\Docs";
constexpr char kSharedA[] = "C:\\SharedA";
constexpr char kSharedB[] = "C:\\SharedB";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Work";
constexpr int kPictures = 6;
constexpr int kRounds = 6;  // one change per item and folder: none overwrites another

class FolderWorkerTest : public qd::test::WorkerTest {
 protected:
  void WritePictures(const CString& strDir, uint32_t nSeed) {
    MakeDir(strDir);
    for (int i = 0; i < kPictures; ++i) {
      CString strName;
      strName.Format("%s\\pic%02d.jpg", (LPCTSTR)strDir, i);
      ASSERT_TRUE(kit::WriteBytes(Host(strName), kit::JpegBytes(kit::PhotoLike(300 + 10 * i, 200, nSeed + i))));
    }
  }
};

TEST_F(FolderWorkerTest, CategoryFoldersFreedDuringTheirPass) {
  WritePictures(kDocs, 1);
  MakeDir(kCategory);
  CString strDocs = kDocs, strCategory = kCategory;
  const long lCategory = QDDB_GetFolderID(strCategory);
  ASSERT_GT(lCategory, 0);
  {
    CItemFolder* pDocs = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDocs, pDocs, TRUE, TRUE));
    ASSERT_EQ(kPictures, pDocs->GetFileCount());
    for (long i = 0; i < kPictures; ++i) ASSERT_TRUE(pDocs->GetItemFile(i)->SetCategoryType(lCategory));
    QDDB_FreeFolder(pDocs);
  }
  CDBManager* pDefault = GetDefaultDBManager();
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
    ASSERT_EQ(kPictures, pFolder->GetFileCount());
    CThumManager* pWorker = pDefault->m_pCategoryThumManager;
    ASSERT_NE(nullptr, pWorker);
    // Later rounds free the folder later into its pass.
    for (int i = 0; i < nRound; ++i) m_pWnd->Pump();
    ASSERT_TRUE(QDDB_FreeFolder(pFolder));
    EXPECT_EQ(nullptr, pWorker->m_pItemFolder);
    EXPECT_EQ(0, pDefault->GetLiveFolderCount());
  }
}

TEST_F(FolderWorkerTest, HostFoldersSwitchedDuringTheirPass) {
  WritePictures(kSharedA, 10);
  ASSERT_TRUE(CopyFile(Template(), CString(kSharedA) + "\\QD70.mdb", FALSE));
  WritePictures(kSharedB, 20);
  ASSERT_TRUE(CopyFile(Template(), CString(kSharedB) + "\\QD70.mdb", FALSE));
  WritePictures(kDocs, 30);
  CString paths[] = {kSharedA, kDocs, kSharedB};
  CItemFolder* pFolder = NULL;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    CString& strPath = paths[nRound % 3];
    ASSERT_TRUE(QDDB_GetFolderInfo(strPath, pFolder, m_pWnd.get(), FALSE));
    ASSERT_NE(nullptr, pFolder);
    ASSERT_EQ(kPictures, pFolder->GetFileCount());
    // The host works on the items while the worker fills them.
    pFolder->GetItemFile((long)(nRound % kPictures))->SetZoomSize((short)(100 + nRound));
    for (int i = 0; i < nRound; ++i) m_pWnd->Pump();
  }
  // Every change reached its catalogue.
  for (int nRound = 0; nRound < 3; ++nRound) {
    ASSERT_TRUE(QDDB_GetFolderInfo(paths[nRound], pFolder, m_pWnd.get(), FALSE));
    for (int r = nRound; r < kRounds; r += 3)
      EXPECT_EQ(100 + r, pFolder->GetItemFile((long)(r % kPictures))->GetZoomSize()) << r;
  }
  // The host lets go of its folder while the worker may still hold it; a
  // later pass reaches no deleted folder.
  ASSERT_TRUE(QDDB_FreeFolder(pFolder));
  EXPECT_EQ(nullptr, g_pThumManager->m_pItemFolder);
  QDDB_StartImageThread();
  QDDB_ExitThumbnailThread();
}

}  // namespace
