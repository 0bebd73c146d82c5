// WorkerTestFixture: what the tests share that run the library's thumbnail
// workers against the host's edits. On the catalogue fixture: the library
// started (QDDB_InItDB, so the process-wide worker runs) with a recording
// host window under the class the worker looks for (offering no thumbnail
// hand-over), the wait for a worker's pass to end while the window is
// pumped, and the thumbnail notices as the items logged that they posted
// them and as the window received them.
//
// Header only, like the catalogue fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/QDDB.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "testsupport/HostWindow.h"
#include "thumbnails/ThumManager.h"
#include "thumbnails/ThumThread.h"

namespace qd::test {

class WorkerTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>("TamberqdMainWndClass-", "Quilldesk");
    ASSERT_TRUE(m_pWnd->IsWindow());
    m_pWnd->SetReply(0x25c4, 0);
    ASSERT_TRUE(QDDB_InItDB());
  }
  void TearDown() override {
    QDDB_UnInItDB();
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }
  // Pumps the host window until the worker has ended its pass.
  bool WaitIdle(CThumManager* pWorker, DWORD timeoutMs = 120000) {
    const HANDLE hIdle = pWorker->m_pThumThread->m_hIdleEvent;
    const DWORD dwStart = GetTickCount();
    while (!pWorker->IsIdle()) {
      if (GetTickCount() - dwStart > timeoutMs) return false;
      m_pWnd->Pump();
      MsgWaitForMultipleObjects(1, &hIdle, FALSE, 20, QS_ALLINPUT);
    }
    m_pWnd->Pump();
    return true;
  }
  // The indexes of the thumbnail notices (0x464 with lParam 1) as the
  // worker's items logged them when they posted them, and as the host
  // received them.
  std::multiset<WPARAM> NoticesLogged() {
    FlushQDLogs();
    std::ifstream in(m_root + "/log/QDThumb.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::multiset<WPARAM> indexes;
    const std::string marker = "m_pUpdateWnd && bUpdateUI Index=";
    for (size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos + 1))
      indexes.insert((WPARAM)std::strtol(text.c_str() + pos + marker.size(), nullptr, 10));
    return indexes;
  }
  std::multiset<WPARAM> NoticesReceived() {
    m_pWnd->Pump();
    std::multiset<WPARAM> indexes;
    for (const RecordedMessage& m : m_pWnd->MessagesOf(0x464))
      if (m.lParam == 1) indexes.insert(m.wParam);
    return indexes;
  }

  std::unique_ptr<HostWindow> m_pWnd;
};

}  // namespace qd::test
