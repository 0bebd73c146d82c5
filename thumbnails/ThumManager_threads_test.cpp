// The worker and the host at once (run under ThreadSanitizer too): Stop,
// Start, range and size changes from the host racing passes; two workers
// encoding into one cache file with one settings file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win32/Profile.h"
#include "platform/win32/Threads.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

class ThumbThreadsTest : public ThumbTest {};

TEST_F(ThumbThreadsTest, StopAndStartFromTheHostRacingAPass) {
  constexpr int kItems = 12;
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("r%02d.jpg", i);
    AddPicture(strName, i, 900, 700, (uint32_t)i + 3);
  }
  CThumManager* pManager = MakeManager();
  pManager->SetFolder(m_pFolder.get());
  for (int round = 0; round < 40; ++round) {
    // Each host call lands at another point of the pass: before it began,
    // inside a render, between items, after it ended.
    switch (round % 5) {
      case 0: pManager->Stop(); break;
      case 1: pManager->Start(); break;
      case 2: m_pFolder->SetThumbnailRange(round % kItems, round % kItems + 2); break;
      case 3: pManager->SetThumbnailSize(round % 2 ? 100 : 142, round % 2 ? 120 : 182); break;
      case 4: pManager->Start(); pManager->Stop(); break;
    }
    m_pWnd->Pump();
    Sleep((DWORD)(round % 3));
  }
  pManager->Stop();
  EXPECT_TRUE(pManager->IsIdle()) << "Stop returns with the worker idle";

  // A last, undisturbed pass completes the folder at the last size.
  pManager->SetThumbnailSize(142, 182);
  ASSERT_TRUE(WaitIdle(pManager));
  for (long i = 0; i < kItems; ++i) {
    CItemFile* pItem = m_pFolder->GetItemFile(i);
    ASSERT_NE(nullptr, pItem->GetThumbnail()) << i;
    EXPECT_EQ(900, pItem->GetImageWidth()) << i;
  }
}

TEST_F(ThumbThreadsTest, TheHostRenamesItemsWhileThePassReadsTheirNames) {
  // The worker copies each item's name and path while the host's thread
  // renames items (in letter case only, so every name still finds its
  // file): the copies are taken under the lock the renames hold.
  constexpr int kItems = 10;
  std::vector<CItemFile*> items;
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("n%02d.jpg", i);
    items.push_back(AddPicture(strName, i, 640, 480, (uint32_t)i + 5));
  }
  CThumManager* pManager = MakeManager();
  pManager->SetFolder(m_pFolder.get());
  for (int round = 0; round < 60 && !pManager->IsIdle(); ++round) {
    for (CItemFile* pItem : items) {
      CString strName = pItem->GetFileName();
      round % 2 ? strName.MakeUpper() : strName.MakeLower();
      pItem->SetFileName(strName);
      pItem->SetZoomSize((short)(round % 7));
    }
    m_pWnd->Pump();
  }
  ASSERT_TRUE(WaitIdle(pManager));
  for (CItemFile* pItem : items) {
    EXPECT_NE(nullptr, pItem->GetThumbnail()) << pItem->GetFileName().GetString();
    EXPECT_EQ(640, pItem->GetImageWidth());
    EXPECT_EQ(pItem->GetFileName(), RowOf(pItem->GetFileID()).file_name);
  }
}

TEST_F(ThumbThreadsTest, TwoWorkersEncodeAtOnceAndLeaveTheQualityKeyAsItWas) {
  char szIni[QD_MAX_PATH] = {0};
  ASSERT_TRUE(GetQDINIFileNameEx(3, szIni, sizeof(szIni)));
  ASSERT_TRUE(WritePrivateProfileString("Compression", "JPEG Quality", "80", szIni));

  // A second folder with its own items, for the second worker.
  const CString strOther = "C:\\Other";
  MakeDir(strOther);
  const long lOtherID = FolderIdOf(m_pManager, strOther);
  CachedTestFolder other(m_pManager, lOtherID, m_pWnd.get());
  constexpr int kItems = 8;
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("a%02d.jpg", i);
    AddPicture(strName, i, 640, 480, (uint32_t)i + 1);
    // The same names in the other folder, of another size: the rows differ
    // by folder id only.
    ASSERT_TRUE(imgo::testkit::WriteBytes(Host(strOther + "\\" + strName),
                                          imgo::testkit::JpegBytes(imgo::testkit::PhotoLike(480, 640, 9), 85)));
    COleDateTime dt(2024, 5, 1, 12, 0, 0);
    CADORecordsetFileInfo* pRs = other.FileInfo();
    ASSERT_TRUE(pRs->AddOrUpdateFile(lOtherID, strName, 100, dt, dt, i));
    ASSERT_TRUE(pRs->FindFileName(strName));
    CString strKey;
    strKey.Format("%d", i);
    other.Map().SetAt(strKey, new CItemFile(&other, pRs, strOther, m_pWnd.get()));
  }
  CThumManager* pFirst = MakeManager();
  CThumManager* pSecond = MakeManager();
  pFirst->SetFolder(m_pFolder.get());
  pSecond->SetFolder(&other);
  ASSERT_TRUE(WaitIdle(pFirst));
  ASSERT_TRUE(WaitIdle(pSecond));

  char szValue[16] = {0};
  GetPrivateProfileString("Compression", "JPEG Quality", "", szValue, sizeof(szValue), szIni);
  EXPECT_STREQ("80", szValue);
  for (long i = 0; i < kItems; ++i) {
    ASSERT_NE(nullptr, m_pFolder->GetItemFile(i)->GetThumbnail());
    ASSERT_NE(nullptr, other.GetItemFile(i)->GetThumbnail());
    EXPECT_EQ(640, m_pFolder->GetItemFile(i)->GetImageWidth());
    EXPECT_EQ(480, other.GetItemFile(i)->GetImageWidth());
  }
  // Both workers' rows decode, each with its own folder's picture.
  pFirst->SetFolder(NULL);
  pSecond->SetFolder(NULL);
  m_managers.clear();
  CThumManager* pCheck = MakeManager();
  for (long i = 0; i < kItems; ++i) {
    CItemFile* pItem = other.GetItemFile(i);
    ImgoImage* pOld = pItem->GetThumbnail();
    pItem->SetThumbnail(NULL, FALSE);
    delete pOld;
  }
  pCheck->SetFolder(&other);
  ASSERT_TRUE(WaitIdle(pCheck));
  for (long i = 0; i < kItems; ++i) EXPECT_EQ(136, other.GetItemFile(i)->GetThumbnail()->GetImageWidth());
  EXPECT_EQ(0u, CountOf(ReadThumbLog(), "catch (CException * pEx)"));
  pCheck->SetFolder(NULL);
}

}  // namespace
}  // namespace qd::test
