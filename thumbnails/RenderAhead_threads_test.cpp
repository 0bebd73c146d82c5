// The render-ahead pool (run under ThreadSanitizer too): on its own with a
// decoder the test holds back, what it decodes, drops, keeps and gives; then
// under the worker, a pass with the pool on against one without, a range
// moved during the pass, and the pool's end with a folder freed or a
// manager deleted during a pass.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/EnvSettings.h"
#include "thumbnails/RenderAhead.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

// A decoder that records each call and, while held, keeps every decode
// waiting until released; a "decode" makes a 1 x 1 image.
class HeldDecoder {
 public:
  CRenderAhead::Decoder Fn() {
    return [this](const CString& strPath, ImgoImage& image) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_calls[std::string((LPCTSTR)strPath)];
      ++m_nRunning;
      m_nPeak = std::max(m_nPeak, m_nRunning);
      m_cv.notify_all();
      m_cv.wait(lock, [&] { return !m_bHeld; });
      --m_nRunning;
      ++m_nReturned;
      m_cv.notify_all();
      lock.unlock();
      return image.CreateImage(NULL, 1, 1, IT_TRUECLR, 15, 0, 0);
    };
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bHeld = false;
    }
    m_cv.notify_all();
  }
  // Waits until n decodes run at once (FALSE after two seconds).
  bool WaitRunning(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(2), [&] { return m_nRunning >= n; });
  }
  // Waits until n decodes in all have returned (FALSE after two seconds).
  bool WaitDone(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(2), [&] { return m_nReturned >= n; });
  }
  int Calls(const std::string& strPath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_calls.find(strPath);
    return it == m_calls.end() ? 0 : it->second;
  }
  int Peak() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPeak;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::string, int> m_calls;
  int m_nRunning = 0, m_nPeak = 0, m_nReturned = 0;
  bool m_bHeld = false;
};

std::vector<CString> Paths(std::initializer_list<const char*> names) {
  std::vector<CString> out;
  for (const char* p : names) out.emplace_back(p);
  return out;
}

// Takes a result; returns whether the pool had one (and frees the image).
bool TakeOne(CRenderAhead& pool, const char* pszPath) {
  ImgoImage* pImage = NULL;
  BOOL bDecoded = FALSE;
  const BOOL bHad = pool.Take(pszPath, &pImage, bDecoded);
  EXPECT_EQ(bHad != FALSE, pImage != NULL) << pszPath;
  if (bHad) {
    EXPECT_TRUE(bDecoded) << pszPath;
  }
  delete pImage;
  return bHad != FALSE;
}

TEST(RenderAheadPool, EachFileFedIsDecodedOnceAndTakenInAnyOrder) {
  HeldDecoder decoder;
  decoder.Hold();
  CRenderAhead pool(3, 8, decoder.Fn());
  const std::vector<CString> files = Paths({"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg", "C:\\d.jpg"});
  pool.Feed(files);
  ASSERT_TRUE(decoder.WaitRunning(3));
  // The same wish again (the worker feeds before every item) adds nothing.
  pool.Feed(files);
  decoder.Release();
  ASSERT_TRUE(decoder.WaitDone(4));
  for (const char* p : {"C:\\c.jpg", "C:\\a.jpg", "C:\\d.jpg", "C:\\b.jpg"}) EXPECT_TRUE(TakeOne(pool, p)) << p;
  for (const char* p : {"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg", "C:\\d.jpg"}) EXPECT_EQ(1, decoder.Calls(p)) << p;
  // Taken once: the second take finds nothing, nor does a file never fed.
  EXPECT_FALSE(TakeOne(pool, "C:\\a.jpg"));
  EXPECT_FALSE(TakeOne(pool, "C:\\other.jpg"));
  EXPECT_EQ(4u, pool.DecodesBegun());
}

TEST(RenderAheadPool, ARefeedDropsPendingFilesAndKeepsTheOneInFlight) {
  HeldDecoder decoder;
  decoder.Hold();
  CRenderAhead pool(1, 8, decoder.Fn());
  pool.Feed(Paths({"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg"}));
  ASSERT_TRUE(decoder.WaitRunning(1));
  // The host moved the range: x and y first; a (in flight) still wanted.
  pool.Feed(Paths({"C:\\x.jpg", "C:\\y.jpg", "C:\\a.jpg"}));
  decoder.Release();
  ASSERT_TRUE(decoder.WaitDone(3));
  EXPECT_TRUE(TakeOne(pool, "C:\\x.jpg"));
  EXPECT_TRUE(TakeOne(pool, "C:\\y.jpg"));
  EXPECT_TRUE(TakeOne(pool, "C:\\a.jpg"));
  EXPECT_EQ(0, decoder.Calls("C:\\b.jpg")) << "dropped before it began";
  EXPECT_EQ(0, decoder.Calls("C:\\c.jpg")) << "dropped before it began";
  EXPECT_FALSE(TakeOne(pool, "C:\\b.jpg"));
}

TEST(RenderAheadPool, APendingFileTakenIsTheTakersAndNeverDecodedAhead) {
  HeldDecoder decoder;
  decoder.Hold();
  CRenderAhead pool(1, 8, decoder.Fn());
  pool.Feed(Paths({"C:\\a.jpg", "C:\\b.jpg"}));
  ASSERT_TRUE(decoder.WaitRunning(1));
  // b has not begun: the taker decodes it itself.
  EXPECT_FALSE(TakeOne(pool, "C:\\b.jpg"));
  decoder.Release();
  EXPECT_TRUE(TakeOne(pool, "C:\\a.jpg"));
  pool.Drain();
  EXPECT_EQ(0, decoder.Calls("C:\\b.jpg"));
}

TEST(RenderAheadPool, TheWindowBoundsWhatIsHeldWhateverIsFed) {
  HeldDecoder decoder;
  CRenderAhead pool(2, 4, decoder.Fn());
  std::vector<CString> files;
  for (int i = 0; i < 100; ++i) {
    CString s;
    s.Format("C:\\f%03d.jpg", i);
    files.push_back(s);
  }
  pool.Feed(files);
  ASSERT_TRUE(decoder.WaitDone(4));
  Sleep(20);
  EXPECT_EQ(4u, pool.DecodesBegun()) << "no more than the window, and the window full";
  // Taking the first makes room for the next one only.
  EXPECT_TRUE(TakeOne(pool, "C:\\f000.jpg"));
  pool.Feed(std::vector<CString>(files.begin() + 1, files.end()));
  ASSERT_TRUE(decoder.WaitDone(5));
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(TakeOne(pool, (LPCTSTR)files[(size_t)i])) << i;
  EXPECT_FALSE(TakeOne(pool, (LPCTSTR)files[5])) << "beyond the window: never fed";
}

TEST(RenderAheadPool, OneAtATimeKeepsASingleReadGoing) {
  HeldDecoder decoder;
  CRenderAhead pool(4, 8, decoder.Fn());
  pool.SetOneAtATime(TRUE);
  pool.Feed(Paths({"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg", "C:\\d.jpg", "C:\\e.jpg"}));
  ASSERT_TRUE(decoder.WaitDone(5));
  for (const char* p : {"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg", "C:\\d.jpg", "C:\\e.jpg"}) EXPECT_TRUE(TakeOne(pool, p));
  EXPECT_EQ(1, decoder.Peak());
  // And all of them again on fast media.
  pool.SetOneAtATime(FALSE);
  decoder.Hold();
  pool.Feed(Paths({"C:\\p.jpg", "C:\\q.jpg", "C:\\r.jpg"}));
  EXPECT_TRUE(decoder.WaitRunning(3));
  decoder.Release();
}

TEST(RenderAheadPool, DrainAndTheEndWaitForDecodesInFlight) {
  HeldDecoder decoder;
  decoder.Hold();
  auto pool = std::make_unique<CRenderAhead>(2, 8, decoder.Fn());
  pool->Feed(Paths({"C:\\a.jpg", "C:\\b.jpg", "C:\\c.jpg"}));
  ASSERT_TRUE(decoder.WaitRunning(2));
  std::atomic<bool> bDrained{false};
  std::thread drainer([&] {
    pool->Drain();
    bDrained = true;
  });
  Sleep(50);
  EXPECT_FALSE(bDrained) << "Drain returned with decodes still running";
  decoder.Release();
  drainer.join();
  EXPECT_FALSE(TakeOne(*pool, "C:\\a.jpg")) << "a drained pool gives nothing";
  EXPECT_EQ(0, decoder.Calls("C:\\c.jpg"));
  // The end while decodes run: the destructor waits, nothing leaks.
  decoder.Hold();
  pool->Feed(Paths({"C:\\d.jpg", "C:\\e.jpg"}));
  ASSERT_TRUE(decoder.WaitRunning(2));
  std::thread releaser([&] {
    Sleep(30);
    decoder.Release();
  });
  pool.reset();
  releaser.join();
}

TEST(RenderAheadPool, ChoresRunOnAFreeHelperOrHereWhenTheyPileUpAndDrainRunsThemAll) {
  HeldDecoder decoder;
  std::mutex mutex;
  std::map<int, std::thread::id> ranOn;  // chore -> the thread that ran it
  auto chore = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> lock(mutex);
      ranOn[n] = std::this_thread::get_id();
    };
  };
  auto ran = [&](int n) -> std::optional<std::thread::id> {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = ranOn.find(n);
    return it == ranOn.end() ? std::nullopt : std::optional<std::thread::id>(it->second);
  };
  const std::thread::id here = std::this_thread::get_id();
  {
    // A free helper takes a chore at once.
    CRenderAhead pool(2, 2, decoder.Fn());
    pool.Post(chore(0));
    for (int i = 0; i < 200 && !ran(0); ++i) Sleep(10);
    pool.FinishChores();
    ASSERT_TRUE(ran(0).has_value());
    EXPECT_NE(here, *ran(0)) << "a free helper runs the chore";
  }
  // Both helpers busy decoding: chores wait, one per helper; one more is
  // run by the caller before Post returns.
  decoder.Hold();
  auto pool = std::make_unique<CRenderAhead>(2, 2, decoder.Fn());
  pool->Feed(Paths({"C:\a.jpg", "C:\b.jpg"}));
  ASSERT_TRUE(decoder.WaitRunning(2));
  pool->Post(chore(1));
  pool->Post(chore(2));
  EXPECT_FALSE(ran(1).has_value());
  pool->Post(chore(3));
  ASSERT_TRUE(ran(3).has_value()) << "the chore beyond the window runs here";
  EXPECT_EQ(here, *ran(3));
  // Drain runs the waiting chores (here: the helpers are still held) and
  // then waits for the decodes.
  std::atomic<bool> bDrained{false};
  std::thread drainer([&] {
    pool->Drain();
    bDrained = true;
  });
  for (int i = 0; i < 200 && !(ran(1) && ran(2)); ++i) Sleep(10);
  EXPECT_TRUE(ran(1).has_value() && ran(2).has_value()) << "Drain left chores waiting behind held decodes";
  EXPECT_FALSE(bDrained) << "Drain returned with decodes still running";
  decoder.Release();
  drainer.join();
  // A chore posted to a pool about to end still runs before the end.
  pool->Post(chore(4));
  pool.reset();
  EXPECT_TRUE(ran(4).has_value());
}

TEST(RenderAheadPool, TheSettingNamesTheThreads) {
  struct Case {
    std::optional<std::string> value;
    int nExpected;  // 0: the machine's default
  };
  const int nDefault = std::max(1, (int)std::thread::hardware_concurrency() - 1);
  for (const Case& c : {Case{std::string("1"), 1}, Case{std::string("3"), 3}, Case{std::string("1000"), 64},
                        Case{std::string("0"), 0}, Case{std::string("-2"), 0}, Case{std::string("4x"), 0},
                        Case{std::string(""), 0}, Case{std::nullopt, 0}}) {
    qd::win32::SetEnvSettingOverride("QDDB_RENDER_THREADS", c.value);
    EXPECT_EQ(c.nExpected != 0 ? c.nExpected : std::min(nDefault, 64), CRenderAhead::ConfiguredThreads())
        << (c.value ? *c.value : std::string("(unset)"));
  }
  qd::win32::SetEnvSettingOverride("QDDB_RENDER_THREADS", std::nullopt);
}

// ---------------------------------------------------------------------------
// Under the worker

class RenderAheadPassTest : public ThumbTest {
 protected:
  void SetUp() override {
    ThumbTest::SetUp();
    SetThreads("4");
  }
  void TearDown() override {
    ThumbTest::TearDown();
    qd::win32::SetEnvSettingOverride("QDDB_RENDER_THREADS", std::nullopt);
  }
  // Read when a manager's worker starts.
  static void SetThreads(const char* pszValue) {
    qd::win32::SetEnvSettingOverride("QDDB_RENDER_THREADS", std::string(pszValue));
  }
  void AddPictures(int n) {
    for (int i = 0; i < n; ++i) {
      CString strName;
      strName.Format("p%02d.jpg", i);
      AddPicture(strName, i, 700 + 10 * i, 500, (uint32_t)i + 1);
    }
  }
  // Each item's thumbnail's bytes, in order; empty for an item without.
  static CRenderAhead* PoolOf(CThumManager* pManager) {
    return pManager->m_pThumThread != NULL && pManager->m_pThumThread->m_pThumThreadWnd != NULL
               ? pManager->m_pThumThread->m_pThumThreadWnd->m_pRenderAhead
               : NULL;
  }
  std::vector<std::vector<BYTE>> Thumbnails(CItemFolder* pFolder, long n) {
    std::vector<std::vector<BYTE>> out;
    for (long i = 0; i < n; ++i) {
      ImgoImage* p = pFolder->GetItemFile(i)->GetThumbnail();
      out.emplace_back();
      if (p != NULL) out.back().assign(p->GetPackedDIB(), p->GetPackedDIB() + p->GetPackedDIBSize());
    }
    return out;
  }
  void ClearThumbnails(long n) {
    for (long i = 0; i < n; ++i) {
      CItemFile* pItem = m_pFolder->GetItemFile(i);
      ImgoImage* pOld = pItem->GetThumbnail();
      pItem->SetThumbnail(NULL, FALSE);
      delete pOld;
    }
  }
};

TEST_F(RenderAheadPassTest, APassWithThePoolGivesWhatOneThreadGives) {
  constexpr long kItems = 12;
  AddPictures((int)kItems);
  m_pFolder->SetThumbnailRange(3, 5);
  CThumManager* pManager = MakeManager();
  ASSERT_NE(nullptr, PoolOf(pManager));
  RunPass(pManager);
  const std::vector<WPARAM> notices = ThumbnailNotices();
  const auto pooled = Thumbnails(m_pFolder.get(), kItems);
  const uint64_t nAhead = PoolOf(pManager)->DecodesBegun();
  EXPECT_GT(nAhead, 0u) << "the pool decoded nothing ahead";
  // Every file rendered once (the visible ones are not rendered again by
  // the full pass), whether the pool or the worker decoded it.
  EXPECT_EQ((size_t)kItems, CountOf(ReadThumbLog(), "pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
  DeleteManager(pManager);

  // The same folder again with one thread and no cache: the same notices,
  // the same pictures.
  ClearThumbnails(kItems);
  m_pWnd->Clear();
  SetThreads("1");
  std::filesystem::remove(Host(CachePath()));
  CThumManager* pOne = MakeManager();
  EXPECT_EQ(nullptr, PoolOf(pOne));
  // The image data is stored now: what the pool decodes ahead is the first
  // render's; clear it so the single thread renders as the pool did.
  for (long i = 0; i < kItems; ++i) m_pFolder->GetItemFile(i)->SetImageWidth(0);
  RunPass(pOne);
  EXPECT_EQ(notices, ThumbnailNotices());
  EXPECT_EQ((std::vector<WPARAM>{3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), notices);
  EXPECT_EQ(pooled, Thumbnails(m_pFolder.get(), kItems));
}

TEST_F(RenderAheadPassTest, ARangeMovedDuringThePassIsServedFirst) {
  constexpr long kItems = 14;
  AddPictures((int)kItems);
  m_pFolder->SetThumbnailRange(0, 1);
  CThumManager* pManager = MakeManager();
  pManager->SetFolder(m_pFolder.get());
  // As soon as the first notice reaches the host, it scrolls to the end.
  const DWORD dwStart = GetTickCount();
  while (ThumbnailNotices().empty() && GetTickCount() - dwStart < 30000) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, 2, QS_ALLINPUT);
  }
  m_pFolder->SetThumbnailRange(11, 13);
  ASSERT_TRUE(WaitIdle(pManager));
  const std::vector<WPARAM> notices = ThumbnailNotices();
  // After the move, 11, 12 and 13 come before any item of the full pass
  // beyond the ones it had reached.
  auto first11 = std::find(notices.begin(), notices.end(), (WPARAM)11);
  ASSERT_NE(notices.end(), first11);
  ASSERT_LE(notices.end() - first11, (std::ptrdiff_t)notices.size());
  ASSERT_GE(notices.end() - first11, 3);
  EXPECT_EQ((WPARAM)12, first11[1]);
  EXPECT_EQ((WPARAM)13, first11[2]);
  for (auto it = notices.begin(); it != first11; ++it) EXPECT_LE(*it, (WPARAM)4) << "served before the move was seen";
  for (long i = 0; i < kItems; ++i) EXPECT_NE(nullptr, m_pFolder->GetItemFile(i)->GetThumbnail()) << i;
  EXPECT_EQ((size_t)kItems, CountOf(ReadThumbLog(), "pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
}

TEST_F(RenderAheadPassTest, AFolderFreedAfterAStopDuringAPassOutlivesNoDecode) {
  constexpr long kItems = 16;
  AddPictures((int)kItems);
  for (int round = 0; round < 3; ++round) {
    CThumManager* pManager = MakeManager();
    pManager->SetFolder(m_pFolder.get());
    const DWORD dwStart = GetTickCount();
    while (ThumbnailNotices().size() < (size_t)round + 1 && GetTickCount() - dwStart < 30000)
      MsgWaitForMultipleObjects(0, NULL, FALSE, 2, QS_ALLINPUT);
    // Stop returns with the worker idle: the pool is drained, so the folder
    // (and its items, whose paths the feed read) may go at once.
    pManager->Stop();
    EXPECT_TRUE(pManager->IsIdle());
    pManager->SetFolder(NULL);
    DeleteManager(pManager);
    ClearThumbnails(kItems);
    for (long i = 0; i < kItems; ++i) m_pFolder->GetItemFile(i)->SetImageWidth(0);
    m_pWnd->Clear();
  }
  // The end of the library during a pass: the manager goes with its worker
  // and pool while they render.
  CThumManager* pManager = MakeManager();
  pManager->SetFolder(m_pFolder.get());
  const DWORD dwStart = GetTickCount();
  while (ThumbnailNotices().empty() && GetTickCount() - dwStart < 30000)
    MsgWaitForMultipleObjects(0, NULL, FALSE, 2, QS_ALLINPUT);
  DeleteManager(pManager);
  m_pFolder.reset();
}

}  // namespace
}  // namespace qd::test
