// ThumbTest: what the thumbnail tests share. On top of the item fixture
// (drive C: on a temporary directory, the default catalogue's manager, a
// folder C:\Docs with a recording host window), it writes picture files
// into the folder with their rows and items, makes thumbnail managers, waits
// for a pass to end while the host window is pumped, and reads the
// thumbnail log.
//
// Items made here belong to the folder's map (the folder deletes them), as
// the folder's own load would file them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "items/ItemFile.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "testsupport/ItemFixture.h"
#include "thumbnails/ThumManager.h"
#include "thumbnails/ThumThread.h"
#include "thumbnails/ThumThreadWnd.h"

namespace qd::test {

// A test folder filed under its own id in the thumbnail cache, as a disk
// folder is under the id of its path in the default catalogue.
class CachedTestFolder : public TestFolder {
 public:
  CachedTestFolder(CDBManager* pManager, long lFolderID, CWnd* pWnd, BOOL bReadOnly = FALSE)
      : TestFolder(pManager, lFolderID, pWnd, bReadOnly) {
    m_lLocalFolderID = lFolderID;
  }
};

class ThumbTest : public ItemTest {
 protected:
  static constexpr UINT kItemUpdate = 0x464;

  void SetUp() override {
    ItemTest::SetUp();
    if (HasFatalFailure()) return;
    m_pFolder.reset(new CachedTestFolder(m_pManager, m_lFolderID, m_pWnd.get()));
    ASSERT_TRUE(_IsFileExist(GetLibraryModuleDirectory() + "Thumbnail.mdb", 0))
        << "the thumbnail cache template must lie beside the test program";
  }

  void TearDown() override {
    // The workers go first: they read the folder and write its rows.
    m_managers.clear();
    ItemTest::TearDown();
  }

  // A photo-like JPEG of w x h in the folder, its row at lIndex and its item
  // filed in the folder's map under that index.
  CItemFile* AddPicture(const CString& strName, long lIndex, int w, int h, uint32_t seed = 1) {
    WritePicture(strName, w, h, seed);
    return AddItemRow(strName, lIndex);
  }
  void WritePicture(const CString& strName, int w, int h, uint32_t seed = 1) {
    const std::string strHost = Host(CString(kFolder) + "\\" + strName);
    ASSERT_TRUE(imgo::testkit::WriteBytes(strHost, imgo::testkit::JpegBytes(imgo::testkit::PhotoLike(w, h, seed), 85)));
  }
  // The row of an existing file and its item in the map.
  CItemFile* AddItemRow(const CString& strName, long lIndex) {
    CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
    COleDateTime dt(2024, 5, 1, 12, 0, 0);
    EXPECT_TRUE(pRs->AddOrUpdateFile(m_lFolderID, strName, 100, dt, dt, lIndex));
    EXPECT_TRUE(pRs->FindFileName(strName));
    CItemFile* pItem = new CItemFile(m_pFolder.get(), pRs, kFolder, m_pWnd.get());
    CString strKey;
    strKey.Format("%d", (int)lIndex);
    m_pFolder->Map().SetAt(strKey, pItem);
    return pItem;
  }

  CThumManager* MakeManager() {
    m_managers.emplace_back(new CThumManager(CString()));
    CThumManager* pManager = m_managers.back().get();
    EXPECT_NE(nullptr, pManager->GetThumbWnd()) << "the worker window exists once the constructor returns";
    return pManager;
  }
  void DeleteManager(CThumManager* pManager) {
    for (auto it = m_managers.begin(); it != m_managers.end(); ++it)
      if (it->get() == pManager) {
        m_managers.erase(it);
        return;
      }
  }

  // Pumps the host window until the worker is idle again.
  bool WaitIdle(CThumManager* pManager, DWORD timeoutMs = 60000) {
    const HANDLE hIdle = pManager->m_pThumThread != NULL ? pManager->m_pThumThread->m_hIdleEvent : NULL;
    const DWORD dwStart = GetTickCount();
    while (!pManager->IsIdle()) {
      if (GetTickCount() - dwStart > timeoutMs) return false;
      m_pWnd->Pump();
      // Wakes for the idle event or for a message to pump.
      MsgWaitForMultipleObjects(1, &hIdle, FALSE, 20, QS_ALLINPUT);
    }
    m_pWnd->Pump();
    return true;
  }
  // Gives the folder to the manager and waits for the pass to end.
  void RunPass(CThumManager* pManager) {
    pManager->SetFolder(m_pFolder.get());
    ASSERT_TRUE(WaitIdle(pManager)) << "the pass did not end";
  }

  // The indices of the 0x464 notifications with lParam 1, in order.
  std::vector<WPARAM> ThumbnailNotices() {
    m_pWnd->Pump();
    std::vector<WPARAM> indices;
    for (const RecordedMessage& m : m_pWnd->MessagesOf(kItemUpdate))
      if (m.lParam == 1) indices.push_back(m.wParam);
    return indices;
  }

  std::string ReadThumbLog() const {
    FlushQDLogs();
    std::ifstream in(m_root + "/log/QDThumb.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  CString CachePath() const { return DataFile("Thumbnail.mdb"); }

  // Sets a file's last-write time (host side) to a whole second.
  void SetWriteTime(const CString& strName, std::filesystem::file_time_type t) {
    std::filesystem::last_write_time(Host(CString(kFolder) + "\\" + strName), t);
  }
  std::filesystem::file_time_type WriteTime(const CString& strName) {
    return std::filesystem::last_write_time(Host(CString(kFolder) + "\\" + strName));
  }

  std::vector<std::unique_ptr<CThumManager>> m_managers;  // deleted before the folder
};

}  // namespace qd::test
