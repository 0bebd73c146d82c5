// Thumbnail passes through CThumManager and its worker: every item gets a
// thumbnail and the host one 0x464 (index, 1) for it; the visible range
// first and again when it moves; the cache serves unchanged files and
// rescales for a new size; stacks; read-only catalogues; the cache's
// restore and creation; Stop and the exports.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>

#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADODataBase.h"
#include "thumbnails/ADORecordsetThumbnailInfo.h"
#include "platform/win32/Events.h"
#include "platform/win32/Files.h"
#include "platform/win32/Messages.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/RawDatabase.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

// A folder whose index lookups a test can watch: the hook runs before the
// answer (the worker thread calls it).
class WatchedFolder : public CachedTestFolder {
 public:
  using CachedTestFolder::CachedTestFolder;
  CItemFile* GetItemFile(long lIndex) override {
    if (m_hook) m_hook(lIndex);
    return CachedTestFolder::GetItemFile(lIndex);
  }
  using CachedTestFolder::GetItemFile;
  std::function<void(long)> m_hook;  // set before the pass, read by the worker
};

// A stack as the worker sees one: data type 1 and its members, which are
// plain items of other rows (owned here, not in the folder's map).
class FakeStack : public CItemFile {
 public:
  FakeStack(CItemFolder* pFolder, CADORecordsetFileInfo* pRs, const CString& strPath, CWnd* pWnd)
      : CItemFile(pFolder, pRs, strPath, pWnd) {}
  ~FakeStack() override {
    for (CItemFile* p : m_members) delete p;
  }
  short GetDataType() override { return 1; }
  int GetStackCount() override { return (int)m_members.size(); }
  CItemFile* GetStackFile(int n) override { return n >= 0 && n < (int)m_members.size() ? m_members[(size_t)n] : NULL; }
  std::vector<CItemFile*> m_members;
};

class ThumbPassTest : public ThumbTest {
 protected:
  // Replaces the fixture's folder with a watched one on the same rows.
  WatchedFolder* UseWatchedFolder(BOOL bReadOnly = FALSE) {
    auto* pFolder = new WatchedFolder(m_pManager, m_lFolderID, m_pWnd.get(), bReadOnly);
    m_pFolder.reset(pFolder);
    return pFolder;
  }
  std::vector<CItemFile*> AddPictures(int n, int w = 600, int h = 400) {
    std::vector<CItemFile*> items;
    for (int i = 0; i < n; ++i) {
      CString strName;
      strName.Format("p%02d.jpg", i);
      items.push_back(AddPicture(strName, i, w, h, (uint32_t)i + 1));
    }
    return items;
  }
  size_t CountInLog(const std::string& strPart) { return CountOf(ReadThumbLog(), strPart); }
  // Whether the thumbnail log holds strPart within a few seconds.
  bool LogShowsSoon(const std::string& strPart) {
    for (int i = 0; i < 250; ++i) {
      if (ReadThumbLog().find(strPart) != std::string::npos) return true;
      Sleep(20);
    }
    return false;
  }
};

TEST_F(ThumbPassTest, EveryItemGetsAThumbnailAndTheHostOneNoticeForIt) {
  std::vector<CItemFile*> items = AddPictures(4, 1800, 2500);
  CThumManager* pManager = MakeManager();
  RunPass(pManager);

  // Item 0 is the visible range (0, 0): built first, then once more in the
  // full pass, which (the size being new to this worker) fits its cached
  // rendering into 142 x 182. The others keep the rendering, 180 x 250.
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1, 2, 3}), ThumbnailNotices());
  for (CItemFile* pItem : items) {
    SCOPED_TRACE(pItem->GetFileName().GetString());
    ImgoImage* pThumb = pItem->GetThumbnail();
    ASSERT_NE(nullptr, pThumb);
    const bool bRescaled = pItem == items[0];
    EXPECT_EQ(bRescaled ? 131 : 180, pThumb->GetImageWidth());
    EXPECT_EQ(bRescaled ? 181 : 250, pThumb->GetImageHeight());
    // The file's own values reach the item and its row.
    EXPECT_EQ(1800, pItem->GetImageWidth());
    EXPECT_EQ(2500, pItem->GetImageHeight());
    EXPECT_EQ(24, pItem->GetImageBitCount());
    EXPECT_EQ(IT_TRUECLR, pItem->GetImageType());
    long lSize = 0;
    const COleDateTime dtFile = CThumThreadWnd::GetFileModifyTime(pItem->GetFullPathFileName(), lSize);
    EXPECT_EQ(lSize, pItem->GetImageSize());
    EXPECT_EQ(dtFile, pItem->GetModifyTime());
    const Row row = RowOf(pItem->GetFileID());
    EXPECT_EQ(1800, row.image_width);
    EXPECT_EQ(2500, row.image_height);
    EXPECT_EQ(24, row.image_bit_count);
    EXPECT_EQ(lSize, row.image_size);
    EXPECT_EQ(dtFile, row.modify_time);
  }
  // Each was rendered once and stored.
  EXPECT_EQ(4u, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
  // The pass reports idle before it writes its last line.
  EXPECT_TRUE(LogShowsSoon("End: CThumThreadWnd::CreateThumFun()"));
}

TEST_F(ThumbPassTest, EmptyFolderBuildsNothingAndRunsTheStackPass) {
  CThumManager* pManager = MakeManager();
  RunPass(pManager);
  EXPECT_TRUE(ThumbnailNotices().empty());
  const std::string strLog = ReadThumbLog();
  EXPECT_NE(std::string::npos, strLog.find("lCount=0. : CThumThreadWnd::CreateThumFun()"));
  EXPECT_NE(std::string::npos, strLog.find("lCount=0. : CThumThreadWnd::CreateStackThumbnails()"));
  EXPECT_NE(std::string::npos, strLog.find("End: CThumThreadWnd::CreateStackThumbnails()"));
  EXPECT_EQ(std::string::npos, strLog.find("Begin: CThumThreadWnd::CreateThum()"));
}

TEST_F(ThumbPassTest, NoFolderEndsThePassAtOnce) {
  CThumManager* pManager = MakeManager();
  pManager->Start();
  ASSERT_TRUE(WaitIdle(pManager));
  EXPECT_NE(std::string::npos, ReadThumbLog().find("pItemFolder == NULL: CThumThreadWnd::CreateThumFun()"));
}

TEST_F(ThumbPassTest, VisibleRangeComesFirstAndPositionsWithoutItemsAreSkipped) {
  AddPictures(5);
  struct Case {
    long lBegin, lEnd;
    std::vector<WPARAM> order;
  } cases[] = {
      // The full pass visits the range's items again: the size is new to
      // each fresh worker, so they are fitted from the cache once more.
      {3, 4, {3, 4, 0, 1, 2, 3, 4}},
      {2, 2, {2, 0, 1, 2, 3, 4}},
      {4, 40, {4, 0, 1, 2, 3, 4}},  // beyond the last item
      {7, 9, {0, 1, 2, 3, 4}},      // wholly beyond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lBegin);
    // Each case starts with no thumbnails and an empty cache.
    for (int i = 0; i < 5; ++i) {
      CItemFile* pItem = m_pFolder->GetItemFile((long)i);
      ImgoImage* pOld = pItem->GetThumbnail();
      pItem->SetThumbnail(NULL, FALSE);
      delete pOld;
    }
    m_managers.clear();
    DeleteFile(CachePath());
    m_pWnd->Clear();
    m_pFolder->SetThumbnailRange(c.lBegin, c.lEnd);
    RunPass(MakeManager());
    EXPECT_EQ(c.order, ThumbnailNotices());
  }
}

TEST_F(ThumbPassTest, RangeMovedDuringThePassIsServedBeforeTheNextItem) {
  WatchedFolder* pFolder = UseWatchedFolder();
  AddPictures(6);
  pFolder->SetThumbnailRange(0, 0);
  int nAskedForOne = 0;
  // The host scrolls while the full pass builds item 1.
  pFolder->m_hook = [&](long lIndex) {
    if (lIndex == 1 && ++nAskedForOne == 1) pFolder->SetThumbnailRange(4, 5);
  };
  RunPass(MakeManager());
  // 0 (range), 0 and 1 (full pass), then the new range 4, 5 before 2.
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1, 4, 5, 2, 3, 4, 5}), ThumbnailNotices());
  EXPECT_NE(std::string::npos,
            ReadThumbLog().find("(lNewBegin != lBegin) || (lNewEnd != lEnd):lNewBegin=4. lNewEnd=5. : "
                                "CThumThreadWnd::CreateThumFun()"));
}

TEST_F(ThumbPassTest, UnchangedFileComesFromTheCacheEvenWithNewContent) {
  AddPictures(2, 800, 600);
  CThumManager* pFirst = MakeManager();
  RunPass(pFirst);
  ASSERT_EQ((std::vector<WPARAM>{0, 0, 1}), ThumbnailNotices());
  DeleteManager(pFirst);

  // p00 rewritten with other content but the same last-write time: the cache
  // answers; p01 touched one minute later: rendered again.
  const auto tKeep = WriteTime("p00.jpg");
  WritePicture("p00.jpg", 300, 300, 99);
  SetWriteTime("p00.jpg", tKeep);
  SetWriteTime("p01.jpg", WriteTime("p01.jpg") + std::chrono::minutes(1));
  for (long i = 0; i < 2; ++i) {
    CItemFile* pItem = m_pFolder->GetItemFile(i);
    ImgoImage* pOld = pItem->GetThumbnail();
    pItem->SetThumbnail(NULL, FALSE);
    delete pOld;
  }
  m_pWnd->Clear();
  RunPass(MakeManager());
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1}), ThumbnailNotices());
  ASSERT_NE(nullptr, m_pFolder->GetItemFile(0L)->GetThumbnail());
  // The old 800 x 600 rendering (300 x 300 would fit the box unchanged).
  EXPECT_EQ(141, m_pFolder->GetItemFile(0L)->GetThumbnail()->GetImageWidth());
  EXPECT_EQ(106, m_pFolder->GetItemFile(0L)->GetThumbnail()->GetImageHeight());
  // Rendered: both in the first pass, p01 again in the second.
  EXPECT_EQ(3u, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
  // The first pass found no row for either file, the second a stale one.
  EXPECT_EQ(3u, CountInLog("OldModifyTimeInDB != FileModifyTime : CThumThreadWnd::CreateThum()"));
}

TEST_F(ThumbPassTest, ChangedOffsetFromUtcMakesEveryCachedRowStale) {
  // The stored times are local times: after a change of the offset (a
  // daylight-saving switch) no row compares equal and every file is
  // rendered and stored again.
  const char* pszOldTz = getenv("TZ");
  const std::string strOldTz = pszOldTz != nullptr ? pszOldTz : "";
  auto setTz = [](const char* pszTz) {
    if (pszTz != nullptr) setenv("TZ", pszTz, 1); else unsetenv("TZ");
    tzset();
  };
  setTz("UTC0");
  AddPictures(3);
  RunPass(MakeManager());
  m_managers.clear();
  ASSERT_EQ(3u, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));

  setTz("UTC-2");
  for (long i = 0; i < 3; ++i) {
    CItemFile* pItem = m_pFolder->GetItemFile(i);
    ImgoImage* pOld = pItem->GetThumbnail();
    pItem->SetThumbnail(NULL, FALSE);
    delete pOld;
  }
  RunPass(MakeManager());
  m_managers.clear();
  setTz(pszOldTz != nullptr ? strOldTz.c_str() : nullptr);
  EXPECT_EQ(6u, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
}

TEST_F(ThumbPassTest, NewSizeRescalesFromTheCacheAndTheSameSizeTouchesNothing) {
  std::vector<CItemFile*> items = {AddPicture("tall.jpg", 0, 1800, 2500), AddPicture("small.jpg", 1, 100, 80)};
  CThumManager* pManager = MakeManager();
  RunPass(pManager);
  ASSERT_EQ(131, items[0]->GetThumbnail()->GetImageWidth());
  const size_t nRendered = CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()");
  ASSERT_EQ(2u, nRendered);

  // The same size: the pass runs, the items keep their very thumbnails.
  ImgoImage* pKept = items[0]->GetThumbnail();
  m_pWnd->Clear();
  pManager->SetThumbnailSize(142, 182);
  ASSERT_TRUE(WaitIdle(pManager));
  EXPECT_EQ(pKept, items[0]->GetThumbnail());
  EXPECT_TRUE(ThumbnailNotices().empty());

  // A new size: rescaled from the cached 180 x 250 rendering, not rendered.
  struct Case {
    int w, h, tallW, tallH;
  } cases[] = {{100, 100, 72, 100}, {300, 300, 180, 250}, {142, 182, 131, 181}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    m_pWnd->Clear();
    pManager->SetThumbnailSize(c.w, c.h);
    ASSERT_TRUE(WaitIdle(pManager));
    EXPECT_EQ(c.tallW, items[0]->GetThumbnail()->GetImageWidth());
    EXPECT_EQ(c.tallH, items[0]->GetThumbnail()->GetImageHeight());
    // Already smaller than any of the boxes: copied unchanged.
    EXPECT_EQ(100, items[1]->GetThumbnail()->GetImageWidth());
    EXPECT_EQ(80, items[1]->GetThumbnail()->GetImageHeight());
    EXPECT_EQ((std::vector<WPARAM>{0, 0, 1}), ThumbnailNotices());
  }
  EXPECT_EQ(nRendered, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
}

// Thin pictures and a photo stored turned, rendered and then rescaled from
// the cache: a side is never below one pixel, and the turned photo stays
// upright.
TEST_F(ThumbPassTest, ThinAndTurnedPicturesKeepTheirShapeFromTheCache) {
  const std::string strFolder = Host(CString(kFolder));
  ASSERT_TRUE(imgo::testkit::WriteBytes(strFolder + "/rule.png", imgo::testkit::PngBytes(imgo::testkit::Flat(161, 1, 3, 40))));
  ASSERT_TRUE(imgo::testkit::WriteBytes(strFolder + "/column.png", imgo::testkit::PngBytes(imgo::testkit::Flat(1, 5000, 3, 40))));
  ASSERT_TRUE(imgo::testkit::WriteBytes(
      strFolder + "/turned.jpg",
      imgo::testkit::WithExifOrientation(imgo::testkit::JpegBytes(imgo::testkit::PhotoLike(400, 300, 3), 85), 6)));
  std::vector<CItemFile*> items = {AddItemRow("rule.png", 0), AddItemRow("column.png", 1), AddItemRow("turned.jpg", 2)};
  CThumManager* pManager = MakeManager();
  struct Size {
    int w, h;
  };
  auto sizes = [&] {
    std::vector<std::pair<int, int>> out;
    for (CItemFile* pItem : items) {
      ImgoImage* pThumb = pItem->GetThumbnail();
      out.emplace_back(pThumb ? pThumb->GetImageWidth() : 0, pThumb ? pThumb->GetImageHeight() : 0);
    }
    return out;
  };
  RunPass(pManager);
  const auto cold = sizes();
  EXPECT_EQ(1, cold[0].second);
  EXPECT_EQ(1, cold[1].first);
  EXPECT_GT(cold[0].first, 100);
  EXPECT_GT(cold[1].second, 100);
  EXPECT_EQ(3 * cold[2].second, 4 * cold[2].first) << "the turned photo shows upright, 3 x 4";
  // The file's own size is what the item keeps.
  EXPECT_EQ(400, items[2]->GetImageWidth());
  EXPECT_EQ(300, items[2]->GetImageHeight());
  const size_t nRendered = CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()");
  for (const Size& box : {Size{142, 182}, Size{100, 100}, Size{180, 250}}) {
    SCOPED_TRACE(box.w);
    // As on a later showing: the items hold no thumbnail, the cache does.
    for (CItemFile* pItem : items) {
      ImgoImage* pOld = pItem->GetThumbnail();
      pItem->SetThumbnail(NULL, FALSE);
      delete pOld;
    }
    pManager->SetThumbnailSize(box.w, box.h);
    ASSERT_TRUE(WaitIdle(pManager));
    RunPass(pManager);
    const auto warm = sizes();
    EXPECT_EQ(1, warm[0].second);
    EXPECT_EQ(1, warm[1].first);
    EXPECT_GT(warm[0].first, 50);
    EXPECT_GT(warm[1].second, 50);
    EXPECT_LT(sizes()[2].first, sizes()[2].second) << "the turned photo stays upright";
  }
  EXPECT_EQ(nRendered, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
}

TEST_F(ThumbPassTest, StackMembersGetThumbnailsWithoutANoticeToTheHost) {
  AddPicture("top.jpg", 0, 600, 400);
  WritePicture("m1.jpg", 300, 500);
  WritePicture("m2.jpg", 500, 300);
  CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
  COleDateTime dt(2024, 5, 1, 12, 0, 0);
  ASSERT_TRUE(pRs->AddOrUpdateFile(m_lFolderID, "stack.jpg", 100, dt, dt, 1));
  WritePicture("stack.jpg", 200, 200);
  ASSERT_TRUE(pRs->FindFileName("stack.jpg"));
  auto* pStack = new FakeStack(m_pFolder.get(), pRs, kFolder, m_pWnd.get());
  m_pFolder->Map().SetAt("1", pStack);
  for (const char* pszName : {"m1.jpg", "m2.jpg"}) {
    ASSERT_TRUE(pRs->AddOrUpdateFile(m_lFolderID, pszName, 100, dt, dt, 1));
    ASSERT_TRUE(pRs->FindFileName(pszName));
    pStack->m_members.push_back(new CItemFile(m_pFolder.get(), pRs, kFolder, m_pWnd.get()));
  }
  RunPass(MakeManager());
  // The top item (twice: range and full pass) and the stack item itself
  // notify; the members do not.
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1}), ThumbnailNotices());
  for (CItemFile* pMember : pStack->m_members) EXPECT_NE(nullptr, pMember->GetThumbnail());
  EXPECT_EQ(300, pStack->m_members[0]->GetImageWidth());
  EXPECT_EQ(2u, CountInLog("need create thumb. : CThumThreadWnd::CreateStackThumbnails()"));
  EXPECT_NE(std::string::npos,
            ReadThumbLog().find("pItemFile=stack.jpg. Stack cout=2. : CThumThreadWnd::CreateStackThumbnails()"));
}

TEST_F(ThumbPassTest, ReadOnlyCatalogueStillGivesEveryItemItsThumbnail) {
  // The rows exist; the items then write through a recordset that refuses
  // every write, as a read-only catalogue's does: the image data is
  // refused, the thumbnails still come, all of them, in one pass.
  AddPictures(3);
  UseWatchedFolder(TRUE);
  std::vector<CItemFile*> items;
  std::vector<Row> before;
  for (int i = 0; i < 3; ++i) {
    CString strName;
    strName.Format("p%02d.jpg", i);
    CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
    ASSERT_TRUE(pRs->FindFileName(strName));
    items.push_back(new CItemFile(m_pFolder.get(), pRs, kFolder, m_pWnd.get()));
    CString strKey;
    strKey.Format("%d", i);
    m_pFolder->Map().SetAt(strKey, items.back());
    before.push_back(RowOf(items.back()->GetFileID()));
  }
  RunPass(MakeManager());
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1, 2}), ThumbnailNotices());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_NE(nullptr, items[i]->GetThumbnail());
    const Row after = RowOf(items[i]->GetFileID());
    EXPECT_EQ(before[i].image_width, after.image_width) << "the row is left as it was";
    EXPECT_EQ(before[i].image_size, after.image_size);
    EXPECT_EQ(before[i].modify_time, after.modify_time);
    EXPECT_EQ(before[i].image_width, items[i]->GetImageWidth());
  }
  EXPECT_EQ(3u, CountInLog("Read-only catalogue, image data not stored : CThumThreadWnd::CreateThum()"));
  EXPECT_EQ(0u, CountInLog("catch (CException * pEx) : CThumThreadWnd::CreateThumFun()"));
  EXPECT_TRUE(m_driver.Messages().empty()) << "the worker shows no message box";
}

// What another connection sees of a file row: only what was committed.
long CommittedValue(const std::string& strHostPath, const char* pszColumn, long lFileID) {
  sqlite3* db = nullptr;
  long n = -1;
  if (sqlite3_open_v2(strHostPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const std::string sql = std::string("SELECT ") + pszColumn + " FROM file_info WHERE file_id = ?";
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &pStmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(pStmt, 1, (int)lFileID);
      if (sqlite3_step(pStmt) == SQLITE_ROW) n = sqlite3_column_int(pStmt, 0);
    }
    sqlite3_finalize(pStmt);
  }
  sqlite3_close_v2(db);
  return n;
}

TEST_F(ThumbPassTest, AFailedCommitOfTheImageDataIsLoggedAndTheItemsShowTheirRows) {
  // Another process reads the catalogue for longer than the busy time-out:
  // every batch of image data fails at COMMIT. The thumbnails still come,
  // no item claims image data the catalogue lacks, and the connection is
  // not left inside a transaction that would swallow the host's later writes.
  std::vector<CItemFile*> items = AddPictures(3);
  CADOConnection* pConn = m_pFolder->FileInfo()->GetActiveConnection();
  const std::string strHostPath = pConn->GetHostPath();
  pConn->SetBusyTimeout(100);
  {
    qd::testsupport::EngineReader reader(strHostPath);
    RunPass(MakeManager());
  }
  EXPECT_GE(CountInLog("CommitTrans failed, image data not stored"), items.size());
  EXPECT_EQ(0, pConn->GetTransLevel());
  {
    auto lock = pConn->Lock();
    EXPECT_TRUE(sqlite3_get_autocommit(pConn->Handle())) << "the engine is left inside a transaction";
  }
  for (CItemFile* pItem : items) {
    SCOPED_TRACE(pItem->GetFileName().GetString());
    EXPECT_NE(nullptr, pItem->GetThumbnail());
    EXPECT_EQ(0, CommittedValue(strHostPath, "image_width", pItem->GetFileID()));
    EXPECT_EQ(0, pItem->GetImageWidth()) << "the item shows a value the catalogue does not hold";
    EXPECT_EQ(RowOf(pItem->GetFileID()).image_size, pItem->GetImageSize());
  }
  // The host's next write is stored, as another process sees it.
  items[0]->SetZoomSize(7);
  EXPECT_EQ(7, CommittedValue(strHostPath, "zoom_size", items[0]->GetFileID()));
}

TEST_F(ThumbPassTest, AFullDiskEndsThePassAndIsReportedOnceNamingTheCache) {
  AddPictures(3);
  CStringList stale;
  TakeStorageFaults(stale);  // what earlier tests left
  CThumManager* pManager = MakeManager();
  {
    // Every write of the engine fails for space while the pass runs.
    qd::testsupport::EngineWriteFault fault(ENOSPC, 1000);
    RunPass(pManager);
    EXPECT_GE(fault.Fired(), 1) << "the injected fault never happened";
  }
  CStringList faults;
  ASSERT_EQ(1, TakeStorageFaults(faults)) << "one report for the one cause";
  const std::string strFault = faults.GetHead().str();
  EXPECT_NE(std::string::npos, strFault.find("Thumbnail.mdb")) << strFault;
  EXPECT_NE(std::string::npos, strFault.find("the disk is full")) << strFault;
  EXPECT_EQ(1u, CountOf(ReadLog(), "Storage fault: " + strFault)) << "logged once in the product log";

  // With space again the next pass stores every thumbnail, and the same
  // cause met again later is not reported a second time.
  pManager->Start();
  ASSERT_TRUE(WaitIdle(pManager));
  for (long i = 0; i < 3; ++i) EXPECT_NE(nullptr, m_pFolder->GetItemFile(i)->GetThumbnail()) << i;
  EXPECT_EQ(0, TakeStorageFaults(faults));
}

TEST_F(ThumbPassTest, ImageDataAnotherProcessStoredFirstIsKeptAndThePassGoesOn) {
  // Another process's worker renders the same folder and stores each
  // file's image data first: this worker's write of a row changed since it
  // was read fails ("row changed by another user"). The pass must not end
  // there: every item gets its thumbnail and shows what the row holds.
  std::vector<CItemFile*> items = AddPictures(3, 320, 240);
  const std::string strHostPath = m_pFolder->FileInfo()->GetActiveConnection()->GetHostPath();
  {
    qd::testsupport::RawDatabase other(strHostPath);
    for (CItemFile* pItem : items)
      ASSERT_TRUE(other.Exec("UPDATE file_info SET image_width = 320, image_height = 240 WHERE file_id = " +
                             std::to_string(pItem->GetFileID())));
  }
  RunPass(MakeManager());
  // The first conflict reads the folder's rows again, so the later items
  // may write over fresh values.
  EXPECT_GE(CountInLog("Row changed by another writer, its image data kept"), 1u);
  EXPECT_EQ(0u, CountInLog("catch (CException * pEx) : CThumThreadWnd::CreateThumFun()"));
  for (CItemFile* pItem : items) {
    SCOPED_TRACE(pItem->GetFileName().GetString());
    EXPECT_NE(nullptr, pItem->GetThumbnail());
    EXPECT_EQ(320, pItem->GetImageWidth());
    EXPECT_EQ(240, RowOf(pItem->GetFileID()).image_height);
  }
}

TEST_F(ThumbPassTest, BackupTakesThePlaceOfAMissingCacheAndItsThumbnailsAreFound) {
  AddPictures(1, 800, 600);
  RunPass(MakeManager());
  m_managers.clear();
  ASSERT_TRUE(MoveFile(CachePath(), DataFile("Thumbnail.bak")));

  CItemFile* pItem = m_pFolder->GetItemFile(0L);
  ImgoImage* pOld = pItem->GetThumbnail();
  pItem->SetThumbnail(NULL, FALSE);
  delete pOld;
  CThumManager* pManager = MakeManager();
  EXPECT_TRUE(Exists(CachePath()));
  EXPECT_FALSE(Exists(DataFile("Thumbnail.bak")));
  EXPECT_TRUE(static_cast<CThumThreadWnd*>(pManager->GetThumbWnd())->HasCache());
  RunPass(pManager);
  EXPECT_NE(nullptr, pItem->GetThumbnail());
  EXPECT_EQ(141, pItem->GetThumbnail()->GetImageWidth());
  EXPECT_EQ(1u, CountInLog("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()")) << "only the first pass rendered";
}

TEST_F(ThumbPassTest, CacheIsCreatedWhenNeitherItNorItsBackupExists) {
  ASSERT_FALSE(Exists(CachePath()));
  AddPictures(1);
  CThumManager* pManager = MakeManager();
  ASSERT_TRUE(Exists(CachePath()));
  RunPass(pManager);
  DeleteManager(pManager);
  CADODataBase db;
  CString strConnection;
  strConnection.Format("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s", (LPCTSTR)CachePath());
  ASSERT_TRUE(db.Open(strConnection, "", ""));
  CADORecordsetThumbnailInfo rs(&db);
  COleDateTime dtOut;
  std::unique_ptr<ImgoImage> pCached(rs.FindThumbnail("p00.jpg", m_pFolder->GetLocalFolderID(), dtOut));
  EXPECT_NE(nullptr, pCached);
}

TEST_F(ThumbPassTest, StopWhileIdleReturnsAtOnceAndStartWithoutFolderEnds) {
  CThumManager* pManager = MakeManager();
  EXPECT_TRUE(pManager->IsIdle());
  pManager->Stop();
  EXPECT_TRUE(pManager->IsIdle());
  pManager->Start();
  EXPECT_TRUE(WaitIdle(pManager));
}

TEST_F(ThumbPassTest, StopRightAfterStartEndsThePassWithinOneFile) {
  // The Stop may come before the worker has even taken the start message:
  // that start is cancelled, not run to the end.
  WatchedFolder* pFolder = UseWatchedFolder();
  AddPictures(6, 1600, 1200);
  CThumManager* pManager = MakeManager();
  // A pass that did begin is held at its first item until the Stop is
  // signalled: otherwise a host thread descheduled between the start and
  // its Stop (a loaded machine) lets the pass run several files first,
  // which is no fault of the handshake.
  const HANDLE hStop = pManager->m_pThumThread->m_hStopEvent;
  pFolder->m_hook = [&](long) { WaitForSingleObject(hStop, 20000); };
  for (int round = 0; round < 5; ++round) {
    pManager->SetFolder(m_pFolder.get());
    pManager->Stop();
    EXPECT_TRUE(pManager->IsIdle());
  }
  Sleep(100);
  EXPECT_TRUE(pManager->IsIdle()) << "no pass runs after the Stop";
  EXPECT_LE(CountInLog("Begin: CThumThreadWnd::CreateThum()"), 5u) << "at most one file per round";
  EXPECT_LT(ThumbnailNotices().size(), 6u);
}

TEST_F(ThumbPassTest, StartMessagePostedByHandRunsAPass) {
  AddPictures(2);
  CThumManager* pManager = MakeManager();
  pManager->m_pItemFolder = m_pFolder.get();
  ASSERT_TRUE(pManager->GetThumbWnd()->PostMessage(0x464, 0, 0));
  // The worker resets the idle event only through Start; wait for its work.
  ASSERT_TRUE(m_pWnd->PumpUntil([&] { return ThumbnailNotices().size() >= 3; }, 30000));
  ASSERT_TRUE(WaitIdle(pManager));
  EXPECT_EQ((std::vector<WPARAM>{0, 0, 1}), ThumbnailNotices());
  pManager->Stop();
}

TEST_F(ThumbPassTest, StopDropsTheHostsInputAndNoticesAndKeepsTheRest) {
  WatchedFolder* pFolder = UseWatchedFolder();
  AddPictures(3);
  // The worker is held at its first item until the host has dispatched the
  // last message queued below, which only Stop's wait can do: so Stop is
  // known to have gone through the whole queue.
  HANDLE hDispatched = CreateEvent(NULL, TRUE, FALSE, NULL);
  constexpr UINT kLast = WM_USER + 9;
  m_pWnd->SetHandler(kLast, [&](WPARAM, LPARAM) {
    SetEvent(hDispatched);
    return (LRESULT)0;
  });
  std::atomic<bool> bHeld{false};
  pFolder->m_hook = [&](long) {
    if (!bHeld.exchange(true)) WaitForSingleObject(hDispatched, 20000);
  };
  const UINT dropped[] = {0x100, 0x101, 0x111, 0x200, 0x201, 0x202, 0x464, 0xbd8};
  const UINT kept[] = {WM_USER + 5, WM_TIMER, 0x465, kLast};
  for (UINT m : dropped) PostMessage(m_pWnd->m_hWnd, m, 7, 7);
  for (UINT m : kept) PostMessage(m_pWnd->m_hWnd, m, 7, 7);
  CThumManager* pManager = MakeManager();
  pManager->SetFolder(pFolder);
  for (int i = 0; i < 2000 && !bHeld; ++i) Sleep(5);
  ASSERT_TRUE(bHeld) << "the pass never began";
  pManager->Stop();
  EXPECT_TRUE(pManager->IsIdle());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hDispatched, 0));
  m_pWnd->Pump();
  for (UINT m : kept) EXPECT_EQ(1u, m_pWnd->Count(m)) << m;
  for (UINT m : dropped)
    for (const RecordedMessage& r : m_pWnd->MessagesOf(m)) EXPECT_NE(7, (int)r.lParam) << m;
  pFolder->m_hook = nullptr;
  CloseHandle(hDispatched);
}

TEST_F(ThumbPassTest, ExportsActThroughTheCurrentManager) {
  AddPictures(1, 1800, 2500);
  // Without a current catalogue manager they do nothing.
  g_pCurDBManager = NULL;
  QDDB_StartImageThread();
  QDDB_ExitThumbnailThread();
  SIZE size = {50, 50};
  QDDB_SetThumbnailSize(&size);
  QDDB_SetThumbnailSize(NULL);

  ASSERT_TRUE(QDDB_InItDB());
  ASSERT_NE(nullptr, g_pThumManager);
  g_pCurDBManager = m_pManager;
  g_pThumManager->SetFolder(m_pFolder.get());
  ASSERT_TRUE(WaitIdle(g_pThumManager));
  CItemFile* pItem = m_pFolder->GetItemFile(0L);
  ASSERT_NE(nullptr, pItem->GetThumbnail());
  QDDB_SetThumbnailSize(&size);
  ASSERT_TRUE(WaitIdle(g_pThumManager));
  EXPECT_EQ(50, g_pThumManager->m_nWidth);
  EXPECT_EQ(36, pItem->GetThumbnail()->GetImageWidth());
  EXPECT_EQ(50, pItem->GetThumbnail()->GetImageHeight());
  QDDB_ExitThumbnailThread();
  EXPECT_TRUE(g_pThumManager->IsIdle());
  // The library's stop ends the worker while it still points at the folder.
  g_pThumManager->SetFolder(NULL);
  g_pCurDBManager = NULL;
}

}  // namespace
}  // namespace qd::test
