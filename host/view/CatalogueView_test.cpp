// qdhost's catalogue window on an X display of the test's own, driven as a
// person drives it (xdotool), with the real worker and a real catalogue:
// the first screen fills, the end of a long folder fills before the middle
// once scrolled to, and dragging, checking and stacking change the
// catalogue. Each step leaves a screenshot in the build tree.
#include "host/view/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "catalogue/QDDB.h"
#include "host/HostSession.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/ui/gtk/GtkUiDriver.h"
#include "testsupport/TempDrive.h"
#include "testsupport/XDisplay.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void WritePictures(const std::string& dir, int count, int w, int h) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, (i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    char name[32];
    std::snprintf(name, sizeof name, "/p%05d.png", i);
    cairo_surface_write_to_png(s, (dir + name).c_str());
    cairo_surface_destroy(s);
  }
}

// What the window and the worker tell, as the person's thread reads it.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  std::vector<long> notices;  // cells filled, in the order they were
  std::set<long> noticed;
  std::vector<std::pair<long, long>> ranges;
  size_t nNoticesAtRange = 0;  // notices before the last range was told
  int x = 0, y = 0, cx = 0, cy = 0, cols = 1;
  bool bLaidOut = false;
  std::vector<std::string> statuses;
  std::map<std::string, std::pair<int, int>> placed;

  // Waits until `done` holds (the lock held while it runs).
  bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
  }
  bool Filled(long first, long last) const {
    for (long i = first; i <= last; ++i)
      if (!noticed.count(i)) return false;
    return true;
  }
};

class CatalogueViewTest : public ::testing::Test {
 protected:
  // One display for the program: GTK opens its display once.
  static void SetUpTestSuite() {
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    s_x = new qd::test::XDisplay();
  }
  static void TearDownTestSuite() {
    delete s_x;
    s_x = nullptr;
  }
  void SetUp() override {
    m_x = s_x;
    ASSERT_TRUE(m_x && m_x->Ok()) << (m_x ? m_x->Error() : "no display");
    m_shots = (fs::current_path() / "view-screenshots").string();
    fs::create_directories(m_shots);
  }
  void TearDown() override {
    if (m_person.joinable()) m_person.join();
  }

  // Runs the window over `dir` on this thread while `steps` play the person.
  int RunView(const std::string& winDir, std::function<void(CGtkUiDriver&, const std::string& wid)> steps) {
    qdhost::SessionOptions options;
    options.strUi = "gtk";
    options.bQuiet = true;
    qdhost::SetSessionOptions(options);
    qdhost::CHostSession session;
    EXPECT_TRUE(session.IsReady()) << session.Error();
    if (!session.IsReady()) return -1;
    auto* gtk = dynamic_cast<CGtkUiDriver*>(&qd::ui::GetDriver());
    EXPECT_NE(nullptr, gtk);
    if (!gtk) return -1;
    QDViewHost host;
    host.pMainWnd = session.MainWnd();
    host.setListener = [&](std::function<void(UINT, WPARAM, LPARAM)> listener) {
      session.MainWnd()->SetListener(std::move(listener));
    };
    host.onFilled = [this](long i) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      m_seen.notices.push_back(i);
      m_seen.noticed.insert(i);
      m_seen.cv.notify_all();
    };
    host.strRoot = host.strFolder = winDir;
    host.onVisibleRange = [this](long first, long last) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      m_seen.ranges.push_back({first, last});
      m_seen.nNoticesAtRange = m_seen.notices.size();
      m_seen.cv.notify_all();
    };
    host.onLayout = [this](int x, int y, int cx, int cy, int cols) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      m_seen.x = x;
      m_seen.y = y;
      m_seen.cx = cx;
      m_seen.cy = cy;
      m_seen.cols = cols;
      m_seen.bLaidOut = true;
      m_seen.cv.notify_all();
    };
    host.onStatus = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      m_seen.statuses.push_back(text);
      m_seen.cv.notify_all();
    };
    host.onPlaced = [this](const std::string& name, int x, int y) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      m_seen.placed[name] = {x, y};
    };
    m_person = std::thread([this, gtk, steps] {
      // A large folder is read (and reconciled) before the window shows.
      std::string wid = m_x->WaitForWindow("^qdhost view", 120000);
      const auto opened = Clock::now();
      if (wid.empty()) {
        ADD_FAILURE() << "no window after two minutes";
        // It may still come: it is closed all the same, so the run ends.
        wid = m_x->WaitForWindow("^qdhost view", 600000);
        if (wid.empty()) return;
      } else {
        m_x->Xdo({"windowfocus", "--sync", wid});
        steps(*gtk, wid);
      }
      (void)opened;
      // Closing: the window ends its run.
      m_x->Xdo({"windowfocus", "--sync", wid});
      m_x->Xdo({"key", "ctrl+w"});
    });
    char error[256] = {0};
    const int rc = QDView_Run(&host, error, sizeof error);
    m_person.join();
    QDDB_ExitThumbnailThread();
    session.Pump();
    return rc;
  }

  // The centre of cell i in window coordinates (the grid not scrolled).
  std::pair<int, int> Cell(long i) {
    std::lock_guard<std::mutex> lock(m_seen.m);
    return {m_seen.x + (int)(i % m_seen.cols) * m_seen.cx + m_seen.cx / 2,
            m_seen.y + (int)(i / m_seen.cols) * m_seen.cy + m_seen.cy / 2};
  }
  void Click(const std::string& wid, long i, const char* pszModifier = nullptr) {
    auto [x, y] = Cell(i);
    if (pszModifier) m_x->Xdo({"keydown", pszModifier});
    m_x->Xdo({"mousemove", "--window", wid, std::to_string(x), std::to_string(y), "click", "1"});
    if (pszModifier) m_x->Xdo({"keyup", pszModifier});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::string Shot(const std::string& name) { return m_shots + "/" + name + ".png"; }

  // The folder's file names in catalogue order, read through the library
  // from the catalogue again.
  static std::vector<std::string> Order(const std::string& winDir, qdhost::CHostSession& session,
                                        std::vector<CItemFile*>* pItems = nullptr) {
    CString path(winDir.c_str());
    CItemFolder* pFolder = nullptr;
    QDDB_GetFolderInfo(path, pFolder, session.MainWnd(), FALSE);
    std::vector<std::string> names;
    if (!pFolder) return names;
    const long n = pFolder->GetFileCount();
    for (long i = 0, met = 0; met < n && i < n + 1000; ++i)
      if (CItemFile* p = pFolder->GetItemFile(i)) {
        ++met;
        names.push_back(p->GetFileName().str());
        if (pItems) pItems->push_back(p);
      }
    return names;
  }

  qd::test::TempDrive m_drive;
  static inline qd::test::XDisplay* s_x = nullptr;
  qd::test::XDisplay* m_x = nullptr;
  std::string m_shots;
  Seen m_seen;
  std::thread m_person;
};

TEST_F(CatalogueViewTest, TheFirstScreenFillsFirstAndTheEndFillsOnceScrolledTo) {
  WritePictures(m_drive.Host("C:\\Many"), 600, 1000, 750);
  long endFirst = -1, endLast = -1;
  size_t nAtEnd = 0;
  bool bEndRangeTold = false;
  std::vector<long> notices;
  const int rc = RunView("C:\\Many", [&](CGtkUiDriver& gtk, const std::string&) {
    ASSERT_TRUE(m_seen.WaitFor([&] { return !m_seen.ranges.empty(); }));
    long first, last;
    {
      std::lock_guard<std::mutex> lock(m_seen.m);
      first = m_seen.ranges.back().first;
      last = m_seen.ranges.back().second;
    }
    ASSERT_EQ(0, first);
    ASSERT_TRUE(m_seen.WaitFor([&] { return m_seen.Filled(first, last); })) << "first screen " << last;
    gtk.CaptureTopWindow(Shot("view-first-screen").c_str());
    m_x->Xdo({"key", "End"});
    ASSERT_TRUE(m_seen.WaitFor([&] { return m_seen.ranges.size() >= 2 && m_seen.ranges.back().second == 599; }));
    {
      std::lock_guard<std::mutex> lock(m_seen.m);
      endFirst = m_seen.ranges.back().first;
      endLast = m_seen.ranges.back().second;
      nAtEnd = m_seen.nNoticesAtRange;
      bEndRangeTold = true;
    }
    ASSERT_TRUE(m_seen.WaitFor([&] { return m_seen.Filled(endFirst, endLast); })) << "last screen";
    gtk.CaptureTopWindow(Shot("view-end").c_str());
    std::lock_guard<std::mutex> lock(m_seen.m);
    notices = m_seen.notices;
  });
  EXPECT_EQ(0, rc);
  ASSERT_TRUE(bEndRangeTold);
  // The pass was still on its way when the end was scrolled to...
  ASSERT_LT(nAtEnd, (size_t)endFirst) << "the worker had finished before the scroll: nothing to show";
  // ...and from then on the end's cells came before any of the middle that
  // was still missing.
  std::set<long> endCells;
  for (long i = endFirst; i <= endLast; ++i) endCells.insert(i);
  size_t middleBefore = 0;
  for (size_t k = nAtEnd; k < notices.size() && !endCells.empty(); ++k) {
    if (endCells.erase(notices[k])) continue;
    if (notices[k] < endFirst) ++middleBefore;
  }
  EXPECT_TRUE(endCells.empty());
  // A worker already rendering ahead may hand over a few it had in hand.
  EXPECT_LE(middleBefore, 8u) << "middle items came before the visible end";
  EXPECT_TRUE(fs::exists(Shot("view-end")));
}

TEST_F(CatalogueViewTest, DraggingCheckingAndStackingChangeTheCatalogue) {
  WritePictures(m_drive.Host("C:\\Few"), 8, 200, 150);
  std::atomic<bool> bDone{false};
  const int rc = RunView("C:\\Few", [&](CGtkUiDriver& gtk, const std::string& wid) {
    ASSERT_TRUE(m_seen.WaitFor([&] { return m_seen.bLaidOut && m_seen.Filled(0, 7); }))
        << m_seen.noticed.size() << " noticed, laid out " << m_seen.bLaidOut;
    gtk.CaptureTopWindow(Shot("view-few").c_str());
    // Drag p00003 in front of the first item (the left half of cell 0).
    auto [x3, y3] = Cell(3);
    auto [x0, y0] = Cell(0);
    m_x->Xdo({"mousemove", "--window", wid, std::to_string(x3), std::to_string(y3)});
    m_x->Xdo({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step) {
      const int x = x3 + (x0 - 40 - x3) * step / 5;
      m_x->Xdo({"mousemove", "--window", wid, std::to_string(x), std::to_string(y0)});
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    m_x->Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    gtk.CaptureTopWindow(Shot("view-dragged").c_str());
    // Uncheck the (new) second item with Space.
    Click(wid, 1);
    m_x->Xdo({"key", "space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gtk.CaptureTopWindow(Shot("view-unchecked").c_str());
    // Stack the last two: the screenshot shows the badge with 2 pages.
    Click(wid, 6);
    Click(wid, 7, "ctrl");
    m_x->Xdo({"key", "ctrl+g"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    gtk.CaptureTopWindow(Shot("view-stacked").c_str());
    // A memo for the first item, typed into its field and saved with Enter,
    // then found with the search field.
    Click(wid, 0);
    auto field = [&](const char* name) {
      std::lock_guard<std::mutex> lock(m_seen.m);
      return m_seen.placed[name];
    };
    const auto memo = field("Memo");
    m_x->Xdo({"mousemove", "--window", wid, std::to_string(memo.first), std::to_string(memo.second), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_x->Xdo({"type", "--delay", "20", "harbour at dusk"});
    m_x->Xdo({"key", "Return"});
    ASSERT_TRUE(m_seen.WaitFor([&] { return !m_seen.statuses.empty() && m_seen.statuses.back() == "values saved"; }));
    const auto search = field("search");
    m_x->Xdo({"mousemove", "--window", wid, std::to_string(search.first), std::to_string(search.second), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_x->Xdo({"type", "--delay", "20", "harbour"});
    m_x->Xdo({"key", "Return"});
    ASSERT_TRUE(m_seen.WaitFor([&] {
      return !m_seen.statuses.empty() && m_seen.statuses.back() == "1 found for \"harbour\"";
    })) << (m_seen.statuses.empty() ? "" : m_seen.statuses.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gtk.CaptureTopWindow(Shot("view-found").c_str());
    bDone = true;
  });
  EXPECT_EQ(0, rc);
  ASSERT_TRUE(bDone);
  // Read back from the catalogue through a session of its own.
  qdhost::SessionOptions options;
  qdhost::SetSessionOptions(options);
  qdhost::CHostSession session;
  ASSERT_TRUE(session.IsReady());
  std::vector<CItemFile*> items;
  const std::vector<std::string> order = Order("C:\\Few", session, &items);
  ASSERT_EQ(7u, order.size()) << "two items make one stack";
  EXPECT_EQ("p00003.png", order[0]);
  EXPECT_EQ("p00000.png", order[1]);
  EXPECT_EQ(1, items[1]->IsFileUnchecked() != 0 ? 1 : 0) << "p00000 unchecked";
  EXPECT_EQ(0, items[0]->IsFileUnchecked());
  EXPECT_EQ(1, items[6]->GetDataType()) << "the last item is a stack";
  EXPECT_EQ(2, items[6]->GetStackCount());
  CString strFile(("C:\\Few\\" + order[0]).c_str()), strKey, strAuthor, strMemo;
  ASSERT_TRUE(QDDB_GetKeyAuthorMemo(strFile, strKey, strAuthor, strMemo));
  EXPECT_EQ(CString("harbour at dusk"), strMemo);
  QDDB_ExitThumbnailThread();
}

}  // namespace
