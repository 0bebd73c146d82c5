// The exports by path on the folder the host shows while the thumbnail
// worker is in a pass over it: the exports borrow that folder, catalogue a
// file copied in meanwhile, stack, move, mark and categorise its files. No
// pass may read the map while it changes (run under ThreadSanitizer and
// AddressSanitizer in CI); every thumbnail notice the worker posts must
// reach the host, and every file must end with its thumbnail.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"
#include "testsupport/WorkerTestFixture.h"
#include "thumbnails/ThumManager.h"
#include "thumbnails/ThumThread.h"

namespace {

using qd::test::FolderLayout;
using qd::test::HostWindow;
namespace kit = qd::imgo::testkit;

constexpr char kDocs[] = "C:\\Docs";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Work";
constexpr int kPictures = 14;

class ItemExportsWorkerTest : public qd::test::WorkerTest {
 protected:
  void WritePicture(const CString& strName, int i) {
    ASSERT_TRUE(kit::WriteBytes(Host(strName), kit::JpegBytes(kit::PhotoLike(1200 + 8 * i, 900, 7 + i))));
  }
  CString PathOf(const char* pszName) { return CString(kDocs) + "\\" + pszName; }
};

TEST_F(ItemExportsWorkerTest, ExportsOnTheShownFolderDuringAPassLoseNoNoticeAndNoThumbnail) {
  MakeDir(kDocs);
  MakeDir(kCategory);
  for (int i = 0; i < kPictures; ++i) {
    CString strName;
    strName.Format("pic%02d.jpg", i);
    WritePicture(PathOf(strName), i);
  }
  CString strDocs = kDocs;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pFolder, m_pWnd.get(), FALSE));
  ASSERT_EQ(kPictures, pFolder->GetFileCount());
  ASSERT_EQ(pFolder, g_pThumManager->m_pItemFolder);
  auto letTheWorkerRun = [] { Sleep(60); };

  letTheWorkerRun();
  CString strLast = PathOf("pic13.jpg");
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strLast));
  letTheWorkerRun();
  // A file the host copied in while the pass runs joins the map as a page.
  WritePicture(PathOf("copied.jpg"), 40);
  CStringList sources(10);
  sources.AddTail(CString("C:\\Elsewhere\\copied.jpg"));
  sources.AddTail(PathOf("pic05.jpg"));
  CString strTarget = PathOf("pic04.jpg");
  QDDB_AddFileToStackFolder(sources, strTarget);
  m_pWnd->Pump();
  letTheWorkerRun();
  CStringList folders(10);
  folders.AddTail(kDocs);
  QDDB_SetFileCheckStateForFolder(folders, 1);
  EXPECT_TRUE(QDDB_GetAllCheckStateForFolder(strDocs));
  letTheWorkerRun();
  CStringList files(10);
  files.AddTail(PathOf("pic01.jpg"));
  files.AddTail(PathOf("copied.jpg"));
  CMapStringToOb map(10);
  map.SetAt(kDocs, &files);
  QDDB_SetFileCheckState(map);
  QDDB_SetFileCheckStateForFolder(folders, 0);
  CString strCategory = kCategory;
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, files));
  m_pWnd->Pump();
  letTheWorkerRun();
  CString strPage = PathOf("pic05.jpg"), strTop;
  long lTop = -1;
  QDDB_GetStackTopFile(strPage, strTop, lTop);
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strPage));
  ASSERT_TRUE(WaitIdle(g_pThumManager)) << "the last pass did not end";
  QDDB_ExitThumbnailThread();

  EXPECT_EQ(g_pCurDBManager->m_pCurFolder, pFolder) << "the shown folder was not borrowed";
  EXPECT_EQ("0:pic05.jpg+copied.jpg+pic04.jpg", FolderLayout(pFolder).substr(0, 32));
  int nFiles = 0;
  for (long i = 0; i < pFolder->GetFileCount(); ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    ASSERT_NE(nullptr, pItem) << i;
    if (pItem->GetDataType() != 1) {
      ++nFiles;
      EXPECT_NE(nullptr, pItem->GetThumbnail()) << pItem->GetFileName().GetString();
      continue;
    }
    for (int k = 0; k < pItem->GetStackCount(); ++k) {
      ++nFiles;
      EXPECT_NE(nullptr, pItem->GetStackFile(k)->GetThumbnail()) << pItem->GetStackFile(k)->GetFileName().GetString();
    }
  }
  EXPECT_EQ(kPictures + 1, nFiles);
  const std::multiset<WPARAM> logged = NoticesLogged();
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(logged, NoticesReceived()) << "a thumbnail notice was lost";
  CItemFolder* pAgain = NULL;
  ASSERT_TRUE(QDDB_CreateFolder(strDocs, pAgain, FALSE, TRUE));
  EXPECT_EQ(FolderLayout(pFolder), FolderLayout(pAgain));
  QDDB_FreeFolder(pAgain);
}

}  // namespace
