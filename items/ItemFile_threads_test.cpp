// The host's thread and a second thread (as the thumbnail worker does) call
// setters on the items of one folder at once, through the folder's one file
// recordset: every value written by either thread reaches its row, and the
// notifications the second thread posts reach the host's window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "items/ItemFile.h"
#include "platform/com/ComInit.h"
#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

constexpr UINT kItemUpdate = 0x464;

using ItemFileThreadsTest = ItemTest;

TEST_F(ItemFileThreadsTest, HostAndWorkerSettersOnOneFolderLoseNothing) {
  constexpr int kItems = 8;
  constexpr int kRounds = 6;
  std::vector<long> ids;
  std::vector<CItemFile*> items;
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("f%02d.tif", i);
    ids.push_back(AddRow(strName, i));
  }
  for (int i = 0; i < kItems; ++i) {
    CString strName;
    strName.Format("f%02d.tif", i);
    items.push_back(MakeItem(strName));
  }

  std::atomic<bool> bWorkerFailed{false};
  std::thread worker([&] {
    CoInitialize(NULL);
    try {
      // What the thumbnail worker writes: image data, then a notification.
      for (int r = 1; r <= kRounds; ++r) {
        for (int i = 0; i < kItems; ++i) {
          items[i]->SetImageWidth(1000 * r + i);
          items[i]->SetImageDPIX(100 * r + i);
          items[i]->SetCurrentIndex(i, TRUE);
        }
      }
    } catch (CException* e) {
      e->Delete();
      bWorkerFailed = true;
    }
    CoUninitialize();
  });
  // What the host writes meanwhile, on the same items and rows.
  for (int r = 1; r <= kRounds; ++r) {
    for (int i = 0; i < kItems; ++i) {
      items[i]->SetZoomSize((short)(r * 10 + i));
      items[i]->SetCheckState(r % 2, TRUE);
      CString strLabel;
      strLabel.Format("L%d", r);
      if (i == 0) items[i]->SetBackupLabel(strLabel);
    }
    m_pWnd->Pump();
  }
  worker.join();
  ASSERT_FALSE(bWorkerFailed);

  for (int i = 0; i < kItems; ++i) {
    SCOPED_TRACE(i);
    const Row row = RowOf(ids[i]);
    ASSERT_TRUE(row.bFound);
    EXPECT_EQ(1000 * kRounds + i, row.image_width);
    EXPECT_EQ(100 * kRounds + i, row.image_dpix);
    EXPECT_EQ(kRounds * 10 + i, row.zoom_size);
    EXPECT_EQ(kRounds % 2, row.file_unchecked);
    EXPECT_EQ(i, row.current_index);
    EXPECT_EQ(1000 * kRounds + i, items[i]->GetImageWidth());
    EXPECT_EQ(kRounds * 10 + i, items[i]->GetZoomSize());
  }
  CString strLabels;
  for (int r = 1; r <= kRounds; ++r) strLabels.AppendFormat("$$L%d$$", r);
  EXPECT_EQ(strLabels, RowOf(ids[0]).backup_label);
  ASSERT_TRUE(m_pWnd->WaitForMessage(kItemUpdate, (size_t)(kItems * kRounds)));
  EXPECT_EQ((size_t)(kItems * kRounds), m_pWnd->Count(kItemUpdate));
}

}  // namespace
}  // namespace qd::test
