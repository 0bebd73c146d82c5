// Folder edits while the thumbnail workers run: the host moves, stacks,
// unstacks, deletes and restores items of the folder it shows, and adds
// members to a category folder, while passes over those folders are in
// flight. No pass may read the map while it changes or reach an item the
// edit freed (run under ThreadSanitizer and AddressSanitizer in CI), every
// thumbnail notice the worker posts must reach the host, and every item
// must end with its thumbnail.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFileInfo.h"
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

using qd::test::CatalogueTest;
using qd::test::FolderLayout;
using qd::test::HostWindow;
namespace kit = qd::imgo::testkit;

constexpr char kDocs[] = "C:\\Docs";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Work";
constexpr int kPictures = 16;
constexpr UINT kItemUpdate = 0x464;

class FolderEditWorkerTest : public qd::test::WorkerTest {
 protected:
  void TearDown() override {
    QDDB_FreeFolder(m_pCategory);
    WorkerTest::TearDown();
  }
  void WritePictures(const CString& strDir, const char* pszPrefix, int nCount) {
    MakeDir(strDir);
    for (int i = 0; i < nCount; ++i) {
      CString strName;
      strName.Format("%s\\%s%02d.jpg", (LPCTSTR)strDir, pszPrefix, i);
      ASSERT_TRUE(kit::WriteBytes(Host(strName), kit::JpegBytes(kit::PhotoLike(1200 + 8 * i, 900, 7 + i))));
    }
  }
  // Every entry, and every page of a stack, holds a thumbnail.
  static void ExpectEveryThumbnail(CItemFolder* pFolder) {
    const long n = pFolder->GetFileCount();
    for (long i = 0, met = 0; met < n && i < n + 1000; ++i) {
      CItemFile* pItem = pFolder->GetItemFile(i);
      if (pItem == nullptr) continue;
      ++met;
      if (pItem->GetDataType() != 1) {
        EXPECT_NE(nullptr, pItem->GetThumbnail()) << pItem->GetFileName().GetString();
        continue;
      }
      for (int k = 0; k < pItem->GetStackCount(); ++k)
        EXPECT_NE(nullptr, pItem->GetStackFile(k)->GetThumbnail()) << pItem->GetStackFile(k)->GetFileName().GetString();
    }
  }
  CItemFile* Named(CItemFolder* pFolder, const char* pszName) {
    CItemFile* pItem = pFolder->GetItemFile(CString(pszName), FALSE);
    EXPECT_NE(nullptr, pItem) << pszName;
    return pItem;
  }

  CItemFolder* m_pCategory = nullptr;  // caller-owned; freed by TearDown
};

TEST_F(FolderEditWorkerTest, EditsDuringAPassLoseNoNoticeAndLeaveNoItemWithoutItsThumbnail) {
  WritePictures(kDocs, "pic", kPictures);
  CString strDocs = kDocs;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pFolder, m_pWnd.get(), FALSE));
  ASSERT_EQ(kPictures, pFolder->GetFileCount());
  ASSERT_EQ(pFolder, g_pThumManager->m_pItemFolder);
  // Each edit restarts the pass; the host pumps only now and then, so an
  // edit stops the worker while notices of its pass still wait in the
  // host's queue.
  auto letTheWorkerRun = [] { Sleep(60); };
  CPtrList list(10);
  letTheWorkerRun();
  EXPECT_TRUE(pFolder->MoveItemToIndex(pFolder->GetItemFile((long)kPictures - 1), 0, FALSE));
  letTheWorkerRun();
  list.AddTail(Named(pFolder, "pic03.jpg"));
  list.AddTail(Named(pFolder, "pic04.jpg"));
  list.AddTail(Named(pFolder, "pic05.jpg"));
  CItemFile* pStack = pFolder->StackFile(&list);
  ASSERT_NE(nullptr, pStack);
  m_pWnd->Pump();
  letTheWorkerRun();
  pFolder->UnStackCurrentPage(pStack, pStack->GetStackFile(1));
  letTheWorkerRun();
  list.RemoveAll();
  list.AddTail(Named(pFolder, "pic07.jpg"));
  list.AddTail(Named(pFolder, "pic08.jpg"));
  EXPECT_TRUE(pFolder->DeleteItem(&list));
  m_pWnd->Pump();
  letTheWorkerRun();
  CStringList group(10);
  group.AddTail("pic08.jpg");
  group.AddTail("pic07.jpg");
  CPtrList groups(10);
  groups.AddTail(&group);
  EXPECT_TRUE(pFolder->UndoDelete(&groups));
  letTheWorkerRun();
  EXPECT_TRUE(pFolder->UnStack(pStack));
  letTheWorkerRun();
  list.RemoveAll();
  list.AddTail(Named(pFolder, "pic01.jpg"));
  list.AddTail(Named(pFolder, "pic02.jpg"));
  EXPECT_TRUE(pFolder->MoveItemToIndex(&list, pFolder->GetFileCount() - 1, TRUE));
  ASSERT_TRUE(WaitIdle(g_pThumManager)) << "the last pass did not end";
  QDDB_ExitThumbnailThread();

  EXPECT_EQ(kPictures, [&] {
    int n = 0;
    for (long i = 0; i < pFolder->GetFileCount(); ++i) {
      CItemFile* p = pFolder->GetItemFile(i);
      n += p == nullptr ? 0 : (p->GetDataType() == 1 ? p->GetStackCount() : 1);
    }
    return n;
  }());
  ExpectEveryThumbnail(pFolder);
  const std::multiset<WPARAM> logged = NoticesLogged();
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(logged, NoticesReceived()) << "a thumbnail notice was lost";
  // What the host sees is what the catalogue holds.
  CString strPath = kDocs;
  CItemFolder* pAgain = NULL;
  ASSERT_TRUE(QDDB_CreateFolder(strPath, pAgain, FALSE, TRUE));
  EXPECT_EQ(FolderLayout(pFolder), FolderLayout(pAgain));
  QDDB_FreeFolder(pAgain);
}

TEST_F(FolderEditWorkerTest, ANewMembersThumbnailComesFromTheWorkerHoldingTheCategory) {
  WritePictures(kDocs, "pic", 4);
  MakeDir(kCategory);
  CString strDocs = kDocs, strCategory = kCategory;
  {
    CItemFolder* pDocs = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDocs, pDocs, TRUE, TRUE));
    QDDB_FreeFolder(pDocs);
  }
  CDBManager* pDefault = GetDefaultDBManager();
  // The host shows another folder meanwhile: the process-wide worker holds it.
  WritePictures("C:\\Shown", "shown", 2);
  CString strShown = "C:\\Shown";
  CItemFolder* pShown = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strShown, pShown, m_pWnd.get(), FALSE));
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, m_pCategory, m_pWnd.get()));
  CThumManager* pWorker = pDefault->m_pCategoryThumManager;
  ASSERT_NE(nullptr, pWorker);
  ASSERT_EQ(m_pCategory, pWorker->m_pItemFolder);
  for (int i = 0; i < 4; ++i) {
    CString strFile;
    strFile.Format("%s\\pic%02d.jpg", kDocs, i);
    m_pCategory->AddFileToCategory(strFile);
    if (i % 2 == 0) m_pWnd->Pump();
  }
  ASSERT_EQ(4, m_pCategory->GetFileCount());
  ASSERT_TRUE(WaitIdle(pWorker));
  ASSERT_TRUE(WaitIdle(g_pThumManager));
  ExpectEveryThumbnail(m_pCategory);
  EXPECT_EQ(pShown, g_pThumManager->m_pItemFolder);
}

TEST_F(FolderEditWorkerTest, ACategoryFolderFreedRightAfterAMemberWasAdded) {
  WritePictures(kDocs, "pic", 3);
  MakeDir(kCategory);
  CString strDocs = kDocs, strCategory = kCategory;
  {
    CItemFolder* pDocs = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDocs, pDocs, TRUE, TRUE));
    ASSERT_TRUE(pDocs->GetItemFile(0L)->SetCategoryType(QDDB_GetFolderID(strCategory)));
    QDDB_FreeFolder(pDocs);
  }
  CDBManager* pDefault = GetDefaultDBManager();
  for (int nRound = 0; nRound < 6; ++nRound) {
    SCOPED_TRACE(nRound);
    ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, m_pCategory, m_pWnd.get()));
    CString strFile;
    strFile.Format("%s\\pic%02d.jpg", kDocs, 1 + nRound % 2);
    m_pCategory->AddFileToCategory(strFile);
    for (int i = 0; i < nRound; ++i) m_pWnd->Pump();
    CThumManager* pWorker = pDefault->m_pCategoryThumManager;
    ASSERT_TRUE(QDDB_FreeFolder(m_pCategory));
    EXPECT_EQ(nullptr, pWorker->m_pItemFolder);
    // Nothing of the freed folder reaches the worker afterwards.
    m_pWnd->Pump();
    ASSERT_TRUE(WaitIdle(pWorker));
    // The next round adds the other file; remove this one's membership so
    // it can be added again.
    CItemFolder* pAgain = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strCategory, pAgain, FALSE, TRUE));
    CPtrList list(10);
    for (long i = 1; i < pAgain->GetFileCount(); ++i) list.AddTail(pAgain->GetItemFile(i));
    pAgain->DeleteItem(&list);
    EXPECT_EQ(1, pAgain->GetFileCount());
    QDDB_FreeFolder(pAgain);
  }
}

}  // namespace
