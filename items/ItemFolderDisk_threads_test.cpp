// A loaded disk folder while the host's thread and a second thread (as the
// thumbnail worker does) work on it at once: the worker writes image data
// through the items and reads the map and the thumbnail range, while the
// host writes other columns, catalogues new files (LoadFileItem re-reads
// the folder's rows under the recordset's lock) and moves the range.
// Nothing either thread writes is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "platform/com/ComInit.h"
#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

using ItemFolderDiskThreadsTest = ItemTest;

TEST_F(ItemFolderDiskThreadsTest, HostAndWorkerOnOneLoadedFolderLoseNothing) {
  constexpr int kItems = 8;
  constexpr int kRounds = 6;
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("f%02d.tif", i);
    Write(CString(kFolder) + "\\" + strName, "data");
  }
  CItemFolderDisk folder(m_pManager, kFolder, m_lFolderID, 0, m_pWnd.get());
  folder.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  ASSERT_EQ(kItems, folder.GetFileCount());
  std::vector<CItemFile*> items;
  for (int i = 0; i < kItems; ++i) items.push_back(folder.GetItemFile((long)i));
  for (int i = 0; i < kRounds; ++i) {
    CString strName;
    strName.Format("new%02d.tif", i);
    Write(CString(kFolder) + "\\" + strName, "data");
  }

  std::atomic<bool> bWorkerFailed{false};
  std::thread worker([&] {
    CoInitialize(NULL);
    try {
      for (int r = 1; r <= kRounds; ++r) {
        long lStart = 0, lEnd = 0;
        folder.GetThumbnailRange(lStart, lEnd);
        for (int i = 0; i < kItems; ++i) {
          items[i]->SetImageWidth(1000 * r + i);
          items[i]->SetImageDPIX(100 * r + i);
        }
      }
    } catch (CException* e) {
      e->Delete();
      bWorkerFailed = true;
    }
    CoUninitialize();
  });
  for (int r = 1; r <= kRounds; ++r) {
    folder.SetThumbnailRange(r, r + 4);
    for (int i = 0; i < kItems; ++i) items[i]->SetZoomSize((short)(r * 10 + i));
    CString strName;
    strName.Format("new%02d.tif", r - 1);
    ASSERT_NE(nullptr, folder.GetItemFile(strName, TRUE));
    m_pWnd->Pump();
  }
  worker.join();
  ASSERT_FALSE(bWorkerFailed);

  EXPECT_EQ(kItems + kRounds, folder.GetFileCount());
  for (int i = 0; i < kItems; ++i) {
    SCOPED_TRACE(i);
    const Row row = RowOf(items[i]->GetFileID());
    EXPECT_EQ(i, row.current_index);
    EXPECT_EQ(1000 * kRounds + i, row.image_width);
    EXPECT_EQ(100 * kRounds + i, row.image_dpix);
    EXPECT_EQ(kRounds * 10 + i, row.zoom_size);
  }
  for (int r = 0; r < kRounds; ++r) {
    CItemFile* pNew = folder.GetItemFile((long)(kItems + r));
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(kItems + r, RowOf(pNew->GetFileID()).current_index);
  }
  // The reload finds every row once.
  folder.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ(kItems + kRounds, folder.GetFileCount());
}

}  // namespace
}  // namespace qd::test
