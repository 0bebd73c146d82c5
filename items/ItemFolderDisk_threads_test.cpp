// A loaded disk folder while the host's thread and a second thread (as the
// thumbnail worker does) work on it at once: the worker writes image data
// through the items and reads the map and the thumbnail range, while the
// host writes other columns, catalogues new files (LoadFileItem re-reads
// the folder's rows under the recordset's lock) and moves the range.
// Nothing either thread writes is lost. And two library instances (two
// managers on one catalogue file, each on its own thread) loading one new
// folder at once add its folder row and its file rows once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "platform/com/ComInit.h"
#include "testsupport/ItemFixture.h"
#include "testsupport/RawDatabase.h"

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

TEST_F(ItemFolderDiskThreadsTest, TwoManagersLoadingOneNewFolderAtOnceAddItOnce) {
  QD_EMBEDDED_ENGINE_ONLY();
  constexpr int kFiles = 12;
  constexpr int kRounds = 5;
  constexpr int kManagers = 2;
  // Each manager opens the catalogue file on its own connection, as a
  // second library instance (or another process) does.
  std::vector<std::unique_ptr<CDBManager>> managers;
  for (int m = 0; m < kManagers; ++m) {
    managers.push_back(std::make_unique<CDBManager>(m_pManager->m_strDBFile, nullptr));
    ASSERT_TRUE(managers.back()->IsUsable());
  }
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    SCOPED_TRACE(nRound);
    CString strDir;
    strDir.Format("C:\\Shared%d", nRound);
    for (int i = 0; i < kFiles; ++i) {
      CString strName;
      strName.Format("%s\\p%02d.tif", (LPCTSTR)strDir, i);
      Write(strName, "data");
    }
    // Both ask for the folder's id at once: one row.
    std::vector<long> ids(kManagers, -1);
    std::vector<std::thread> threads;
    std::atomic<int> nFailures{0};
    std::atomic<bool> bGo{false};
    for (int m = 0; m < kManagers; ++m) {
      threads.emplace_back([&, m] {
        CoInitialize(NULL);
        while (!bGo) std::this_thread::yield();
        try {
          short nSort = 0;
          ids[m] = managers[m]->GetFolderID(strDir, nSort, TRUE);
        } catch (CException* e) {
          e->Delete();
          ++nFailures;
        }
        CoUninitialize();
      });
    }
    bGo = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
    ASSERT_EQ(0, nFailures);
    ASSERT_GT(ids[0], 0);
    ASSERT_EQ(ids[0], ids[1]);

    // The folders are made on this thread (each asks the default catalogue
    // for its cache id), then both load at once.
    std::vector<std::unique_ptr<CItemFolderDisk>> folders;
    for (int m = 0; m < kManagers; ++m)
      folders.push_back(std::make_unique<CItemFolderDisk>(managers[m].get(), strDir, ids[m], 0, nullptr));
    bGo = false;
    for (int m = 0; m < kManagers; ++m) {
      threads.emplace_back([&, m] {
        CoInitialize(NULL);
        while (!bGo) std::this_thread::yield();
        try {
          folders[m]->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
        } catch (CException* e) {
          e->Delete();
          ++nFailures;
        }
        CoUninitialize();
      });
    }
    bGo = true;
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(0, nFailures);

    for (int m = 0; m < kManagers; ++m) EXPECT_EQ(kFiles, folders[m]->GetFileCount()) << "manager " << m;
    std::set<long> fileIds;
    for (long i = 0; i < kFiles; ++i) {
      const long lID = folders[0]->GetItemFile(i)->GetFileID();
      EXPECT_EQ(lID, folders[1]->GetItemFile(i)->GetFileID()) << "both show the same row at " << i;
      fileIds.insert(lID);
    }
    EXPECT_EQ((size_t)kFiles, fileIds.size());
    folders.clear();
    qd::testsupport::RawDatabase db(Host(m_pManager->m_strDBFile));
    const std::string strPath = std::string(strDir);
    EXPECT_EQ(1, db.Int("SELECT count(*) FROM folder_info WHERE path_name = '" + strPath + "'"));
    EXPECT_EQ(kFiles, db.Int("SELECT count(*) FROM file_info WHERE folder_id = " + std::to_string(ids[0])));
  }
}

}  // namespace
}  // namespace qd::test
