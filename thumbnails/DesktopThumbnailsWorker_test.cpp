// The worker and the desktop's thumbnail cache. Reading: a valid entry
// serves a file without decoding it (shown on files whose pixels cannot be
// read), at the size a render would have, with the file's own columns from
// its header; stale and turned entries are ignored and the file rendered; a
// PDF's entry serves it; the host's hand-over still comes first. Writing:
// the entries of a render with their tags (read back by libpng), private
// modes, our failure records and not other programs', nothing for files in
// directories the user cannot list, a failed write named with its cause.
// Settings and exclusions: each direction turned off; read-only catalogues
// and media, shared folders and the cache itself keep the desktop out.
// Entries are made by libpng through the imaging test kit.
#include "thumbnails/DesktopThumbnails.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <map>
#include <functional>
#include <memory>
#include <optional>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Syscalls.h"
#include "platform/win32/PathMap.h"
#include "testsupport/HostWindow.h"
#include "testsupport/ReadOnlyPath.h"
#include "thumbnails/RenderByFormat.h"
#include "thumbnails/ThumbHandOver.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
namespace kit = qd::imgo::testkit;
using kit::PngTextChunk;

// Puts a setting back as it was when the scope ends.
class ScopedSetting {
 public:
  // The old value is read in the initializer list, so it is saved before the body overrides the
  // setting. Scopes may nest: the settings test makes one in each loop pass inside the fixture's
  // own, and because C++ destroys inner objects first, the value goes back to the fixture's and
  // then to the one from before the test.
  ScopedSetting(const char* pszName, std::optional<std::string> value)
      : m_pszName(pszName), m_previous(qd::win32::GetEnvSetting(pszName)) {
    qd::win32::SetEnvSettingOverride(pszName, std::move(value));
  }
  ~ScopedSetting() { qd::win32::SetEnvSettingOverride(m_pszName, m_previous); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* m_pszName;
  std::optional<std::string> m_previous;
};

// The bytes of a JPEG up to its first scan's header and a few bytes more:
// a good header in front of pixels that cannot be read.
std::vector<uint8_t> WithoutPixels(std::vector<uint8_t> j) {
  // The search starts behind the two-byte start marker and looks for FF DA, the start of a scan.
  // The bound i + 4 < size keeps the two length bytes read below inside the vector.
  for (size_t i = 2; i + 4 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xDA) {
      // The length is stored high byte first and counts its own two bytes, so i + 2 + length is
      // the first byte of coded pixels. For a scan of three components the length is 12, and the
      // file ends at i + 2 + 12 + 16 = i + 30.
      j.resize(i + 2 + ((size_t)j[i + 2] << 8 | j[i + 3]) + 16);
      return j;
    }
  // This failure is not fatal: the bytes go back unshortened and the test runs on, already marked
  // as failed.
  ADD_FAILURE() << "no scan in the JPEG";
  return j;
}

// Receives what RenderWithDesktopCache returns through its reference parameters. All fields start
// at zero, so a test can tell a value that was never filled in, as the PDF test does with w and
// type.
struct Out {
  long w = 0, h = 0, dx = 0, dy = 0;
  short bits = 0, type = 0;
};

// Base of the tests here. A test writes files into the test drive, plants entries for them with
// PutEntry, sends a file down the worker's road with Road or RunPass, and then judges by the
// image, the log and the files left under m_strCache.
class DesktopWorkerTest : public ThumbTest {
 protected:
  void SetUp() override {
    ThumbTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the check is
    // repeated here before m_drive is used.
    if (HasFatalFailure()) return;
    m_strCache = m_drive->CacheHome() + "/thumbnails";
  }

  // Gives the Windows path. Code that touches the disk directly has to pass it through Host()
  // first.
  static CString Doc(const std::string& name) { return CString(kFolder) + "\\" + name.c_str(); }
  // Describes the file as it is at the moment of the call, so it must exist by then. A DesktopFile
  // taken before a file is rewritten keeps the old time and size; the paths derived from it are
  // still used afterwards to look for entries and records.
  DesktopFile FileOf(const std::string& name) {
    DesktopFile file;
    EXPECT_TRUE(CDesktopThumbnails::DescribeFile(Doc(name), file)) << name;
    return file;
  }
  // A JPEG of w x h at 300 dpi whose pixels cannot be read.
  void WriteWithoutPixels(const std::string& name, int w, int h) {
    // The fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(kit::WriteBytes(Host(Doc(name)), WithoutPixels(kit::JpegBytes(kit::Flat(w, h, 3, 90), 80, 1, 300, 300))));
  }
  // An entry of `raster` for the file in `dir` (large, normal), tagged with
  // the file's URI, time and size; `change` may alter the tags first.
  std::string PutEntry(const std::string& name, const char* pszDir, const kit::Raster& raster,
                       const std::function<void(std::vector<PngTextChunk>&)>& change = {}) {
    // The tags are taken from the file as it is now, so write the file first and plant the entry
    // after it; a later change to the file makes the entry stale.
    const DesktopFile file = FileOf(name);
    kit::PngOptions o;
    // The order of the tags is relied on: the callbacks passed as `change` reach the time as t[1]
    // and the size as t[2]. Add new tags at the end.
    o.texts = {{"Thumb::URI", file.strUri.str()},
               {"Thumb::MTime", std::to_string(file.nMTime)},
               {"Thumb::Size", std::to_string(file.nSize)},
               {"Software", "another desktop program"}};
    if (change) change(o.texts);
    // pszDir may have more than one level, as in the test that plants a record in another
    // program's fail directory; create_directories makes all of them.
    const std::string strPath = m_strCache + "/" + pszDir + "/" + file.strEntry.str();
    fs::create_directories(fs::path(strPath).parent_path());
    EXPECT_TRUE(kit::WriteBytes(strPath, kit::PngBytes(raster, o)));
    return strPath;
  }
  // A large entry as a desktop thumbnailer makes it: the file itself fitted
  // into 256 x 256.
  std::string PutRenderedEntry(const std::string& name) {
    // The entry is made from the readable file by the same library call that the size test uses
    // for its reference render, only with a 256 x 256 box. A picture of 3000 x 2000 becomes 256 x
    // 171, since 2000 * 256 / 3000 is 170.7.
    ImgoImage fitted;
    EXPECT_TRUE(IMGO_FioGetThumbnail(&fitted, Doc(name), 256, 256));
    kit::Raster r;
    r.w = fitted.GetImageWidth();
    r.h = fitted.GetImageHeight();
    r.channels = 3;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        // Scan lines hold three bytes per pixel in the order blue, green, red, while the raster
        // wants red first, hence the reversed indices. This holds for 24-bit images only, so the
        // helper is not for grey files.
        const uint8_t* p = fitted.GetScanLine(y) + 3 * x;
        r.px.insert(r.px.end(), {p[2], p[1], p[0]});
      }
    return PutEntry(name, "large", r);
  }
  // Made on first use and then kept for the whole test, so all calls of Road in a test share one
  // worker. The pointer is not refreshed: a test that destroys the managers must not call this
  // afterwards.
  CThumThreadWnd* Worker() {
    if (m_pWorker == nullptr) m_pWorker = static_cast<CThumThreadWnd*>(MakeManager()->GetThumbWnd());
    return m_pWorker;
  }
  // The worker's road for one file, on the test's thread.
  std::unique_ptr<ImgoImage> Road(const std::string& name, Out& out, CItemFile* pItem = nullptr) {
    // The raw pointer that comes back belongs to the caller, and the unique_ptr takes it over at
    // once. pItem stays null except in the test of read-only catalogues, which needs files that
    // belong to one.
    return std::unique_ptr<ImgoImage>(
        RenderWithDesktopCache(*Worker(), pItem, Doc(name), out.w, out.h, out.dx, out.dy, out.bits, out.type));
  }
  std::unique_ptr<ImgoImage> Road(const std::string& name) {
    Out out;
    return Road(name, out);
  }
  std::string LogOf(const std::function<void()>& fn) {
    // Works by length: whatever the log holds beyond its former size was written during fn. This
    // needs a log that only grows; if it became shorter, substr would throw.
    const size_t nBefore = ReadThumbLog().size();
    fn();
    return ReadThumbLog().substr(nBefore);
  }
  static bool Has(const std::string& strLog, const std::string& strPart) {
    return strLog.find(strPart) != std::string::npos;
  }
  static RGBQUAD Centre(const ImgoImage& image) {
    // Counts three bytes per pixel, so it is meant for 24-bit images. For 180 x 120 it reads row
    // 60 at byte 270. RGBQUAD lists blue, green and red in that order, the same as the bytes, so
    // nothing is swapped.
    const BYTE* p = image.GetScanLine(image.GetImageHeight() / 2) + 3 * (image.GetImageWidth() / 2);
    return RGBQUAD{p[0], p[1], p[2], 0};
  }

  // Both directions, whatever the environment of the test's run says.
  ScopedSetting m_setting{"QDDB_DESKTOP_THUMBNAILS", std::string("1")};
  std::string m_strCache;                  // the test's desktop cache
  CThumThreadWnd* m_pWorker = nullptr;     // owned by its manager
};

// ---------------------------------------------------------------------------
// Reading

TEST_F(DesktopWorkerTest, ValidEntryServesAFileWhosePixelsCannotBeRead) {
  // Two files with the same damage differ only in that one has an entry, so a thumbnail on the
  // second row can have come only from the desktop's cache.
  WriteWithoutPixels("none.jpg", 3000, 2000);
  WriteWithoutPixels("entry.jpg", 3000, 2000);
  ImgoImage probe;
  // The premise of the test: if the library could decode the shortened file, the checks below
  // would say nothing about the entry.
  ASSERT_FALSE(IMGO_FioGetThumbnail(&probe, Doc("entry.jpg"), 180, 250)) << "the file must not decode";
  // 256 x 171 keeps the file's 3:2 shape; an entry of another shape would be refused, as a later
  // test shows.
  PutEntry("entry.jpg", "large", kit::Flat(256, 171, 3, 0));  // black: no render is black here
  CItemFile* pNone = AddItemRow("none.jpg", 0);
  CItemFile* pEntry = AddItemRow("entry.jpg", 1);

  RunPass(MakeManager());
  EXPECT_EQ(nullptr, pNone->GetThumbnail()) << "without an entry the file gives nothing";
  ImgoImage* pThumb = pEntry->GetThumbnail();
  ASSERT_NE(nullptr, pThumb) << ReadThumbLog();
  // The size a render of 3000 x 2000 would have, from the entry's pixels.
  EXPECT_EQ(180, pThumb->GetImageWidth());
  // The render's box is 180 x 250. The width binds, with a factor of 180 / 3000 = 0.06, and 2000 *
  // 0.06 is 120. The 256 x 171 entry therefore has to be reduced once more.
  EXPECT_EQ(120, pThumb->GetImageHeight());
  EXPECT_EQ(0, Centre(*pThumb).rgbRed);
  // The columns come from the file's header, as a render would give them.
  EXPECT_EQ(3000, pEntry->GetImageWidth());
  EXPECT_EQ(2000, pEntry->GetImageHeight());
  // Resolution is kept in dots per metre: 300 dpi / 0.0254 is 11811.
  EXPECT_EQ(11811, pEntry->GetImageDPIX());
  EXPECT_EQ(11811, pEntry->GetImageDPIY());
  EXPECT_EQ(IT_TRUECLR, pEntry->GetImageType());
  EXPECT_EQ(24, pEntry->GetImageBitCount());
  // The host heard of it, as of a render.
  const std::vector<WPARAM> notices = ThumbnailNotices();
  // The 1 is the number that entry.jpg was given in AddItemRow.
  EXPECT_NE(notices.end(), std::find(notices.begin(), notices.end(), (WPARAM)1));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "desktop thumbnail used for C:\\Docs\\entry.jpg"));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));

  // The cache row was stored: the next pass takes it from there, not from
  // the desktop again.
  m_managers.clear();
  // The image is detached from the item before it is deleted, so the item never points at freed
  // memory. With no thumbnail left on the item, the second pass has to fetch one again.
  ImgoImage* pOld = pEntry->GetThumbnail();
  pEntry->SetThumbnail(NULL, FALSE);
  delete pOld;
  RunPass(MakeManager());
  ASSERT_NE(nullptr, pEntry->GetThumbnail());
  // The count covers the log of both passes, so a total still at 1 means that the second pass did
  // not turn to the desktop's entry.
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "desktop thumbnail used for C:\\Docs\\entry.jpg"));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "RescalImgo(). : CThumThreadWnd::CreateThum()"));
}

// Compares each served thumbnail with a direct render of the same file. The sizes cover wide,
// tall, square and nearly square pictures, a narrow strip, and one smaller than the 256 box of the
// entry.
TEST_F(DesktopWorkerTest, EntryGivesTheSizeAndLookOfARender) {
  const struct {
    int w, h;
  } sizes[] = {{3000, 2000}, {2000, 3000}, {1000, 1000}, {2480, 3508}, {900, 899}, {5000, 700}, {250, 190}};
  int n = 0;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const std::string name = "sweep" + std::to_string(n++) + ".jpg";
    // n was already raised in the line above, so sweep0.jpg is written with 1, sweep1.jpg with 2
    // and so on; each picture gets a different last argument.
    WritePicture(name.c_str(), s.w, s.h, (uint32_t)n);
    PutRenderedEntry(name);
    ImgoImage rendered;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&rendered, Doc(name), QD_THUMB_RENDER_WIDTH, QD_THUMB_RENDER_HEIGHT));
    Out out;
    std::unique_ptr<ImgoImage> pServed;
    const std::string strLog = LogOf([&] { pServed = Road(name, out); });
    ASSERT_NE(nullptr, pServed);
    EXPECT_TRUE(Has(strLog, "desktop thumbnail used")) << strLog;
    // Rounding happens twice on this road, which is why the size is compared exactly. For 5000 x
    // 700 the entry's height is 35.84 before rounding and the render's is 25.2; the served image
    // must still agree with the render to the pixel.
    EXPECT_EQ(rendered.GetImageWidth(), pServed->GetImageWidth());
    EXPECT_EQ(rendered.GetImageHeight(), pServed->GetImageHeight());
    EXPECT_EQ(s.w, out.w);
    EXPECT_EQ(s.h, out.h);
    EXPECT_EQ(IT_TRUECLR, out.type);
    EXPECT_EQ(24, out.bits);
    EXPECT_EQ(s.w, pServed->GetSourceWidth());
    // Reduced twice or once, the picture is the same within a few levels.
    EXPECT_NEAR(imgo::test::MeanGrey(rendered), imgo::test::MeanGrey(*pServed), 3.0);
  }
}

// Every planted entry is black and the file is not, so the colour of the result tells which of the
// two was used. The first three cases must log a reason; the last is passed over without one.
TEST_F(DesktopWorkerTest, StaleTurnedAndTooSmallEntriesAreIgnoredAndTheFileRendered) {
  WritePicture("p.jpg", 3000, 2000);
  const struct {
    const char* name;
    std::function<void()> put;
    const char* line;  // the log's reason, or nullptr when none is logged
  } cases[] = {
      {"older time",
       [this] {
         // One second of difference is enough: the time must match exactly, not merely be close.
         PutEntry("p.jpg", "large", kit::Flat(256, 171, 3, 0), [this](std::vector<PngTextChunk>& t) {
           t[1].text = std::to_string(FileOf("p.jpg").nMTime - 1);
         });
       },
       "ignored: stale (Thumb::MTime)"},
      {"other size",
       [this] {
         PutEntry("p.jpg", "large", kit::Flat(256, 171, 3, 0),
                  [](std::vector<PngTextChunk>& t) { t[2].text = "1"; });
       },
       "ignored: stale (Thumb::Size)"},
      {"turned by a quarter", [this] { PutEntry("p.jpg", "large", kit::Flat(171, 256, 3, 0)); },
       "not in the proportions of"},
      {"normal only, too small", [this] { PutEntry("p.jpg", "normal", kit::Flat(128, 85, 3, 0)); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The render of the previous case leaves an entry of its own that is valid for p.jpg. Without
    // emptying the cache it could serve the next case in place of the planted one.
    fs::remove_all(m_strCache);
    c.put();
    std::unique_ptr<ImgoImage> pThumb;
    const std::string strLog = LogOf([&] { pThumb = Road("p.jpg"); });
    ASSERT_NE(nullptr, pThumb);
    EXPECT_FALSE(Has(strLog, "desktop thumbnail used")) << strLog;
    if (c.line != nullptr) {
      EXPECT_TRUE(Has(strLog, c.line)) << strLog;
    }
    EXPECT_NE(0, Centre(*pThumb).rgbRed + Centre(*pThumb).rgbGreen) << "rendered from the file, not the black entry";
    EXPECT_EQ(180, pThumb->GetImageWidth());
  }
}

TEST_F(DesktopWorkerTest, StaleEntryIsReplacedByTheRendersEntry) {
  WritePicture("p.jpg", 900, 600);
  // The planted entry carries a wrong time and names another program in its Software tag, so both
  // tags must have changed if the entry was really replaced.
  const std::string strNormal = PutEntry("p.jpg", "normal", kit::Flat(128, 85, 3, 0),
                                         [](std::vector<PngTextChunk>& t) { t[1].text = "12345"; });
  ASSERT_NE(nullptr, Road("p.jpg"));
  const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(strNormal));
  ASSERT_TRUE(facts.ok);
  std::map<std::string, std::string> tags;
  // Reading a missing key with [] gives an empty string, so an absent tag shows up as a failed
  // comparison below and not as a crash.
  for (const auto& t : facts.texts) tags[t.key] = t.text;
  EXPECT_EQ(std::to_string(FileOf("p.jpg").nMTime), tags["Thumb::MTime"]);
  EXPECT_EQ(std::string(CDesktopThumbnails::kSoftware), tags["Software"]) << "the entry is ours now";
  EXPECT_EQ(128, facts.w);
  // The render of 900 x 600 is 180 x 120, and its normal entry fits into 128 x 128: 120 * 128 /
  // 180 is 85.3, so 85.
  EXPECT_EQ(85, facts.h);
}

TEST_F(DesktopWorkerTest, GreyFileGivesAGreyThumbnailFromItsEntry) {
  ASSERT_TRUE(kit::WriteBytes(Host(Doc("scan.jpg")), WithoutPixels(kit::JpegBytes(kit::GreyScan(2480, 3508, 1), 80))));
  // The entry has three channels although the file is grey. The 8-bit grey result asked for below
  // must therefore follow the file's header and not the entry's format.
  PutEntry("scan.jpg", "large", kit::Flat(181, 256, 3, 200));
  Out out;
  std::unique_ptr<ImgoImage> pThumb = Road("scan.jpg", out);
  ASSERT_NE(nullptr, pThumb);
  EXPECT_EQ(IT_256GRAY, pThumb->GetImageType()) << "as the imaging library's thumbnail of a grey file";
  EXPECT_EQ(IT_256GRAY, out.type);
  EXPECT_EQ(8, out.bits);
  // Here the height binds: 2480 * 250 / 3508 is 176.7, so 177 x 250.
  EXPECT_EQ(177, pThumb->GetImageWidth());
  EXPECT_EQ(250, pThumb->GetImageHeight());
}

TEST_F(DesktopWorkerTest, DocumentEntryServesAPdfThatCannotBeRendered) {
  TempDrive::WriteHostFile(Host(Doc("report.pdf")), "%PDF-1.4 and nothing a renderer could read");
  ASSERT_EQ(nullptr, Road("gone.pdf")) << "a file that is not there gives nothing";
  // The document's text holds no page that could be rendered, so any image returned below comes
  // from this entry. Fitting 181 x 256 to a height of 250 gives a width of 176.8, so 177.
  PutEntry("report.pdf", "large", kit::Flat(181, 256, 3, 0));
  Out out;
  std::unique_ptr<ImgoImage> pThumb = Road("report.pdf", out);
  ASSERT_NE(nullptr, pThumb);
  EXPECT_EQ(177, pThumb->GetImageWidth());
  EXPECT_EQ(250, pThumb->GetImageHeight());
  EXPECT_EQ(0, out.w) << "a document's columns stay as a render leaves them";
  EXPECT_EQ(0, out.type);
}

TEST_F(DesktopWorkerTest, TheHostsHandOverComesBeforeAnEntry) {
  WriteWithoutPixels("scan.jpg", 3000, 2000);
  PutEntry("scan.jpg", "large", kit::Flat(256, 171, 3, 0));
  // The window is created with the class name the worker holds for its host, which is how the
  // worker can find it and ask for the table.
  HostWindow host(Worker()->m_strHostWndClass);
  ASSERT_TRUE(host.IsWindow());
  ThumbHandOver table;
  ImgoImage* pOffered = new ImgoImage;
  ASSERT_TRUE(pOffered->CreateImage(nullptr, 61, 47, IT_TRUECLR));
  // The key 7 joins the two maps: the path is found in one, and its image under the same key in
  // the other.
  table.nameMap.SetAt(7, Doc("scan.jpg"));
  table.thumbMap.SetAt(7, pOffered);
  // The count of images on offer. Asking leaves it at 1, and taking the image brings it down to 0,
  // as the checks below show.
  table.arithmometer = 1;
  host.SetHandler(WM_QD_THUMB_HANDOVER, [&table](WPARAM, LPARAM) { return (LRESULT)&table; });
  EXPECT_TRUE(HostOffersThumbnail(*Worker(), Doc("scan.jpg")));
  EXPECT_EQ(1, table.arithmometer) << "asking takes nothing";
  EXPECT_FALSE(HostOffersThumbnail(*Worker(), Doc("other.jpg")));

  std::unique_ptr<ImgoImage> pThumb = Road("scan.jpg");
  // The pointers are compared, so a copy would not pass. From here the image belongs to pThumb,
  // which deletes it at the end of the test.
  EXPECT_EQ(pOffered, pThumb.get()) << "the host's very image";
  EXPECT_EQ(0, table.arithmometer);
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::NormalPath(FileOf("scan.jpg")))) << "the host's image is nobody's entry";
}

// ---------------------------------------------------------------------------
// Writing

std::map<std::string, std::string> TagsOf(const kit::PngFacts& facts) {
  // If a key occurs twice, the last one wins, so a duplicated tag is not noticed by the tests that
  // use this map.
  std::map<std::string, std::string> tags;
  for (const auto& t : facts.texts) tags[t.key] = t.text;
  return tags;
}

fs::perms Mode(const std::string& strPath) { return fs::status(strPath).permissions() & fs::perms::mask; }

std::atomic<int> g_faults{0};
// Stands in for access() and refuses every path and mode. The parameters must match the real call,
// because the function is installed through a cast pointer that the compiler cannot check.
int ListingDenied(const char*, int) {
  ++g_faults;
  errno = EACCES;
  return -1;
}
// Stands in for rename(), with the same need for matching parameters. It moves nothing, so the
// source file is still there when the caller sees the error.
int RenameDiskFull(const char*, const char*) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}

TEST_F(DesktopWorkerTest, ARenderLeavesANormalEntryTaggedAsTheStandardSays) {
  AddPicture("photo.jpg", 0, 900, 600);
  RunPass(MakeManager());
  const DesktopFile file = FileOf("photo.jpg");
  const std::string strEntry = CDesktopThumbnails::NormalPath(file);
  ASSERT_TRUE(fs::exists(strEntry)) << ReadThumbLog();
  const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(strEntry));
  ASSERT_TRUE(facts.ok) << "libpng reads the entry";
  EXPECT_EQ(128, facts.w);
  EXPECT_EQ(85, facts.h);
  EXPECT_EQ(8, facts.depth);
  EXPECT_EQ(2, facts.colorType) << "8-bit RGB";
  const std::map<std::string, std::string> expected = {
      {"Thumb::URI", file.strUri.str()},         {"Thumb::MTime", std::to_string(file.nMTime)},
      {"Thumb::Size", std::to_string(file.nSize)}, {"Thumb::Image::Width", "900"},
      {"Thumb::Image::Height", "600"},           {"Software", "QDDB 7.0"}};
  // The whole maps are compared, so a tag too many fails the test just as a missing one does.
  EXPECT_EQ(expected, TagsOf(facts));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, Mode(strEntry));
  for (const std::string& strDir : {m_strCache, m_strCache + "/normal"}) EXPECT_EQ(fs::perms::owner_all, Mode(strDir)) << strDir;
  EXPECT_FALSE(fs::exists(m_strCache + "/large")) << "a render of 180 x 120 is no large entry";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_strCache + "/normal")) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{file.strEntry.str()}, names) << "no temporary file is left";
}

TEST_F(DesktopWorkerTest, RendersOf256PixelsOrMoreLeaveALargeEntryToo) {
  // The text is 8 bytes long, which is the "8" expected in Thumb::Size below. Its content does not
  // matter, since StoreEntries is given the image directly.
  TempDrive::WriteHostFile(Host(Doc("f.jpg")), "any file");
  const DesktopFile file = FileOf("f.jpg");
  // The normal entry fits into 128 x 128 and the large one into 256 x 256, and neither is
  // enlarged. 300 x 200 gives heights of 85.3 and 170.7, so 85 and 171. A longer side of 256 just
  // earns a large entry and 255 does not; 90 x 60 is stored at its own size.
  const struct {
    int w, h;
    int normalW, normalH;
    int largeW, largeH;  // 0: no large entry
  } cases[] = {{300, 200, 128, 85, 256, 171}, {256, 100, 128, 50, 256, 100}, {255, 200, 128, 100, 0, 0},
               {90, 60, 90, 60, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    fs::remove_all(m_strCache);
    ImgoImage render;
    ASSERT_TRUE(render.CreateImage(nullptr, c.w, c.h, IT_TRUECLR));
    EXPECT_TRUE(CDesktopThumbnails::StoreEntries(file, &render, 3000, 2000, FALSE, FALSE, nullptr));
    for (const auto& [strPath, w, h] : {std::tuple{CDesktopThumbnails::NormalPath(file), c.normalW, c.normalH},
                                        std::tuple{CDesktopThumbnails::LargePath(file), c.largeW, c.largeH}}) {
      SCOPED_TRACE(strPath);
      if (w == 0) {
        EXPECT_FALSE(fs::exists(strPath));
        continue;
      }
      const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(strPath));
      ASSERT_TRUE(facts.ok);
      EXPECT_EQ(w, facts.w);
      EXPECT_EQ(h, facts.h);
      std::map<std::string, std::string> tags = TagsOf(facts);
      EXPECT_EQ(file.strUri.str(), tags["Thumb::URI"]);
      EXPECT_EQ(std::to_string(file.nMTime), tags["Thumb::MTime"]);
      EXPECT_EQ("8", tags["Thumb::Size"]);
      EXPECT_EQ("3000", tags["Thumb::Image::Width"]);
      EXPECT_EQ("QDDB 7.0", tags["Software"]);
      EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, Mode(strPath));
    }
  }
  // Entries that are current already are left alone.
  fs::remove_all(m_strCache);
  ImgoImage render;
  ASSERT_TRUE(render.CreateImage(nullptr, 300, 200, IT_TRUECLR));
  // The first flag says that the normal entry is current and the second that the large one is not,
  // so only the large one is written. The two zeros stand for a source size that is not known.
  EXPECT_TRUE(CDesktopThumbnails::StoreEntries(file, &render, 0, 0, TRUE, FALSE, nullptr));
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::NormalPath(file)));
  EXPECT_TRUE(fs::exists(CDesktopThumbnails::LargePath(file)));
  EXPECT_EQ(0u, TagsOf(kit::PngFactsOf(kit::ReadBytes(CDesktopThumbnails::LargePath(file)))).count("Thumb::Image::Width"))
      << "an unknown size is not written";
}

TEST_F(DesktopWorkerTest, AFailureIsRecordedAndNotTriedAgainUntilTheFileChanges) {
  WriteWithoutPixels("broken.jpg", 640, 480);
  // Taken before the repair, so it describes the broken file; the entry written after the repair
  // is looked up through a fresh FileOf.
  const DesktopFile broken = FileOf("broken.jpg");
  EXPECT_EQ(nullptr, Road("broken.jpg"));
  const std::string strRecord = CDesktopThumbnails::FailPath(broken);
  ASSERT_TRUE(fs::exists(strRecord)) << ReadThumbLog();
  const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(strRecord));
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(1, facts.w);
  EXPECT_EQ(broken.strUri.str(), TagsOf(facts)["Thumb::URI"]);
  EXPECT_EQ(std::to_string(broken.nMTime), TagsOf(facts)["Thumb::MTime"]);
  EXPECT_EQ(fs::perms::owner_all, Mode(m_strCache + "/fail/qddb-7.0"));
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::NormalPath(broken)));

  // Unchanged: not rendered again.
  std::string strLog = LogOf([&] { EXPECT_EQ(nullptr, Road("broken.jpg")); });
  EXPECT_TRUE(Has(strLog, "failed before and unchanged since")) << strLog;
  // The worker logs this line when it starts to open a file, so its absence shows that no decoding
  // was tried. A null result alone would not, since a second failed attempt gives null too.
  EXPECT_FALSE(Has(strLog, "Begin: CThumThreadWnd::OpenImage()")) << strLog;

  // Repaired, a minute later: rendered, its entry written, the record gone.
  WritePicture("broken.jpg", 640, 480);
  // The time is moved by hand because the rewrite can fall into the same second as the first
  // write, and the time in the failure record might then still match.
  SetWriteTime("broken.jpg", WriteTime("broken.jpg") + std::chrono::minutes(1));
  strLog = LogOf([&] { EXPECT_NE(nullptr, Road("broken.jpg")); });
  EXPECT_TRUE(Has(strLog, "Begin: CThumThreadWnd::OpenImage()"));
  EXPECT_FALSE(fs::exists(strRecord));
  EXPECT_TRUE(fs::exists(CDesktopThumbnails::NormalPath(FileOf("broken.jpg"))));
}

TEST_F(DesktopWorkerTest, PicturesWithoutAHeaderReaderAreRenderedAndTheirFailuresKept) {
  // A BMP's columns come only from its render: its entry is not taken.
  ASSERT_TRUE(kit::WriteBytes(Host(Doc("scan.bmp")), kit::BmpBytes(kit::PhotoLike(400, 300, 2))));
  // 256 x 192 has the same 4:3 shape as the 400 x 300 picture and the tags are current, so neither
  // shape nor age can be the reason for passing over this entry.
  PutEntry("scan.bmp", "large", kit::Flat(256, 192, 3, 0));
  Out out;
  std::unique_ptr<ImgoImage> pThumb = Road("scan.bmp", out);
  ASSERT_NE(nullptr, pThumb);
  EXPECT_NE(0, Centre(*pThumb).rgbRed + Centre(*pThumb).rgbGreen) << "rendered, not the black entry";
  EXPECT_EQ(400, out.w);
  // A drawing the imaging library cannot read: recorded once, then left.
  TempDrive::WriteHostFile(Host(Doc("drawing.wmf")), std::string("\xD7\xCD\xC6\x9A", 4) + std::string(60, 'w'));
  EXPECT_EQ(nullptr, Road("drawing.wmf"));
  const std::string strRecord = CDesktopThumbnails::FailPath(FileOf("drawing.wmf"));
  ASSERT_TRUE(fs::exists(strRecord));
  const auto tWritten = fs::last_write_time(strRecord);
  const std::string strLog = LogOf([&] { EXPECT_EQ(nullptr, Road("drawing.wmf")); });
  EXPECT_TRUE(Has(strLog, "failed before and unchanged since")) << strLog;
  EXPECT_FALSE(Has(strLog, "Begin: CThumThreadWnd::OpenImage()")) << strLog;
  EXPECT_EQ(tWritten, fs::last_write_time(strRecord)) << "the record is not written again";
}

TEST_F(DesktopWorkerTest, OtherProgramsFailuresAreTheirsAndDocumentsFailNoRecord) {
  WritePicture("fine.jpg", 640, 480);
  // Another program's failure record of the very file, valid in every tag.
  const DesktopFile fine = FileOf("fine.jpg");
  // Planted with the file's own URI, time and size, so the only thing that sets it apart from a
  // record to be obeyed is the directory of the other program.
  PutEntry("fine.jpg", "fail/gnome-thumbnail-factory", kit::Flat(1, 1, 4, 0));
  const std::string strLog = LogOf([&] { EXPECT_NE(nullptr, Road("fine.jpg")); });
  EXPECT_TRUE(Has(strLog, "Begin: CThumThreadWnd::OpenImage()"));
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::FailPath(fine)));

  TempDrive::WriteHostFile(Host(Doc("bad.pdf")), "%PDF-1.4 damaged");
  EXPECT_EQ(nullptr, Road("bad.pdf"));
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::FailPath(FileOf("bad.pdf"))))
      << "a PDF also fails while another component holds the renderer: no record";
}

TEST_F(DesktopWorkerTest, NothingIsWrittenForAFileInADirectoryTheUserCannotList) {
  fs::create_directories(Host(Doc("hidden")));
  WritePicture("hidden\\p.jpg", 640, 480);
  g_faults = 0;
  {
    // The replacement lasts for this block only. The thumbnail must come all the same, because the
    // right to list the directory decides only whether an entry is written.
    qd::win32::ScopedSyscall denied("access", reinterpret_cast<qd::win32::SyscallPtr>(&ListingDenied));
    EXPECT_NE(nullptr, Road("hidden\\p.jpg")) << "the thumbnail still comes";
  }
  EXPECT_GT(g_faults.load(), 0) << "the listing right was never asked for";
  EXPECT_FALSE(fs::exists(m_strCache + "/normal"));
  // Root passes over permission bits, so under root the directory could still be listed and the
  // check would fail for no good reason.
  if (geteuid() != 0) {
    // A real directory with search but no read permission.
    const std::string strDir = Host(Doc("hidden"));
    // With search but no read permission a file can be opened by its name, while the directory's
    // contents cannot be listed.
    fs::permissions(strDir, fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
    EXPECT_NE(nullptr, Road("hidden\\p.jpg"));
    // Read permission is given back before the check, because without it the directory's contents
    // could not be listed for removal either.
    fs::permissions(strDir, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_FALSE(fs::exists(m_strCache + "/normal"));
  }
}

TEST_F(DesktopWorkerTest, AFailedWriteNamesItsCauseAndFileAndTheThumbnailStillComes) {
  WritePicture("p.jpg", 640, 480);
  g_faults = 0;
  std::string strLog;
  {
    qd::win32::ScopedSyscall full("rename", reinterpret_cast<qd::win32::SyscallPtr>(&RenameDiskFull));
    strLog = LogOf([&] { EXPECT_NE(nullptr, Road("p.jpg")); });
  }
  // Exactly one rename is expected: the render of a 640 x 480 picture is only 180 pixels wide, so
  // there is a normal entry to move into place and no large one.
  EXPECT_EQ(1, g_faults.load()) << "the full disk never happened";
  const std::string strEntry = CDesktopThumbnails::NormalPath(FileOf("p.jpg"));
  EXPECT_TRUE(Has(strLog, "desktop thumbnail not written: Disk full while accessing " + strEntry)) << strLog;
  EXPECT_FALSE(fs::exists(strEntry));
  EXPECT_TRUE(fs::is_empty(m_strCache + "/normal")) << "no temporary file is left";

  // A file where the cache's directory should be.
  fs::remove_all(m_strCache);
  // With a plain file at this path no directory can be made below it, so the write fails at an
  // earlier step than the rename above.
  TempDrive::WriteHostFile(m_strCache, "not a directory");
  strLog = LogOf([&] { EXPECT_NE(nullptr, Road("p.jpg")); });
  EXPECT_TRUE(Has(strLog, "desktop thumbnail not written: ")) << strLog;
  EXPECT_TRUE(Has(strLog, m_strCache + "/normal")) << strLog;
}

// ---------------------------------------------------------------------------
// Settings and exclusions

class DesktopSettingsTest : public DesktopWorkerTest {
 protected:
  // Prepares one file for each direction: p.jpg can be rendered and so may leave an entry, while
  // cut.jpg can be served only from an entry.
  void SetUp() override {
    DesktopWorkerTest::SetUp();
    if (HasFatalFailure()) return;
    WritePicture("p.jpg", 900, 600);
    WriteWithoutPixels("cut.jpg", 3000, 2000);
  }
  // What the road did with the desktop for both files: whether the entry
  // of cut.jpg served it, and whether p.jpg's render left an entry.
  std::pair<bool, bool> ReadAndWrite(const std::function<std::unique_ptr<ImgoImage>(const std::string&)>& road) {
    // Each call starts from an empty cache. Otherwise an entry of p.jpg from the previous call
    // would count as written now, and a failure record of cut.jpg could still be lying there from
    // a call with reading off.
    fs::remove_all(m_strCache);
    PutEntry("cut.jpg", "large", kit::Flat(256, 171, 3, 0));
    // An image for cut.jpg proves that its entry was read, since the file itself cannot be
    // decoded.
    const bool bRead = road("cut.jpg") != nullptr;
    EXPECT_NE(nullptr, road("p.jpg")) << "p.jpg renders in every case";
    return {bRead, fs::exists(CDesktopThumbnails::NormalPath(FileOf("p.jpg")))};
  }
  std::pair<bool, bool> ReadAndWrite() {
    return ReadAndWrite([this](const std::string& name) { return Road(name); });
  }
};

TEST_F(DesktopSettingsTest, TheSettingTurnsEachDirectionOff) {
  // Only the listed words switch something off; "yes" leaves both directions on. The words in
  // capitals show that case does not matter.
  const struct {
    std::optional<std::string> value;
    bool bRead, bWrite;
  } cases[] = {{"1", true, true},      {"", true, true},        {"yes", true, true},    {"0", false, false},
               {"off", false, false},  {"FALSE", false, false}, {"no", false, false},   {"read", true, false},
               {"READ", true, false},  {"write", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedSetting setting("QDDB_DESKTOP_THUMBNAILS", c.value);
    // Asked for anew in each pass, so the settings must follow the current value and may not be
    // kept from the first call.
    const DesktopThumbnailSettings settings = CDesktopThumbnails::GetSettings();
    EXPECT_EQ(c.bRead, settings.bRead != FALSE);
    EXPECT_EQ(c.bWrite, settings.bWrite != FALSE);
    EXPECT_EQ(std::make_pair(c.bRead, c.bWrite), ReadAndWrite());
  }
}

TEST_F(DesktopSettingsTest, AReadOnlyCatalogueKeepsTheDesktopOut) {
  CItemFile* pCut = AddItemRow("cut.jpg", 0);
  CItemFile* pPicture = AddItemRow("p.jpg", 1);
  ASSERT_FALSE(m_pManager->m_bReadOnly);
  // The control run: with the same items and a writable catalogue both directions work, so the
  // different result further down is due to the flag alone.
  EXPECT_EQ(std::make_pair(true, true), ReadAndWrite([&](const std::string& name) {
              Out out;
              return Road(name, out, name == "cut.jpg" ? pCut : pPicture);
            }));
  m_pManager->m_bReadOnly = TRUE;
  std::string strLog;
  std::pair<bool, bool> result;
  strLog = LogOf([&] {
    result = ReadAndWrite([&](const std::string& name) {
      Out out;
      return Road(name, out, name == "cut.jpg" ? pCut : pPicture);
    });
  });
  // Put back before the checks, so that whatever runs later in the test, its teardown included,
  // finds the manager writable again.
  m_pManager->m_bReadOnly = FALSE;
  EXPECT_EQ(std::make_pair(false, false), result);
  EXPECT_TRUE(Has(strLog, "the catalogue is read-only")) << strLog;
}

TEST_F(DesktopSettingsTest, SharedFoldersAndNetworkPathsKeepTheDesktopOut) {
  m_drive->AddShare("Pictures", "C:\\DOCS");  // the folder itself, named in another case
  std::string strLog = LogOf([&] { EXPECT_EQ(std::make_pair(false, false), ReadAndWrite()); });
  EXPECT_TRUE(Has(strLog, "the file lies in the shared folder Pictures")) << strLog;

  // The same file reached through the share's network path.
  auto unc = [this](const std::string& name) {
    // Only the road takes the network path. ReadAndWrite still plants the entry and looks for the
    // written one under the local path, so a valid entry is there and must be left unused.
    Out out;
    const CString strPath = CString("\\\\localhost\\Pictures\\") + name.c_str();
    return std::unique_ptr<ImgoImage>(RenderWithDesktopCache(*Worker(), nullptr, strPath, out.w, out.h, out.dx,
                                                             out.dy, out.bits, out.type));
  };
  strLog = LogOf([&] { EXPECT_EQ(std::make_pair(false, false), ReadAndWrite(unc)); });
  EXPECT_TRUE(Has(strLog, "the file lies on a network share")) << strLog;

  // A share of another folder changes nothing.
  TempDrive::WriteHostFile(m_drive->SharesFile(), "[Shares]\r\nOther=C:\\Docs2\r\n");
  // The shares file was overwritten, so the Pictures share is gone and only Other remains. Its
  // folder differs from the pictures' folder in the last character alone, so a loose comparison of
  // names would show up here.
  EXPECT_EQ(std::make_pair(true, true), ReadAndWrite());
}

TEST_F(DesktopSettingsTest, ReadOnlyMediaKeepTheDesktopOut) {
  // Both pictures were written in SetUp, before the folder becomes read-only. The cache lies
  // outside this folder, so ReadAndWrite can still empty and fill it.
  ReadOnlyPath ro(Host(CString(kFolder)));
  if (!ro.Ready()) GTEST_SKIP() << ro.Reason();
  if (!ro.ByMount()) GTEST_SKIP() << "only the permission bits make the folder read-only here, not its file system";
  std::string strLog;
  // The mount is this thread's: the road runs here.
  strLog = LogOf([&] { EXPECT_EQ(std::make_pair(false, false), ReadAndWrite()); });
  EXPECT_TRUE(Has(strLog, "the file lies on read-only media")) << strLog;
}

TEST_F(DesktopSettingsTest, FilesInsideTheCacheAreLeftAlone) {
  const std::string strInside = m_strCache + "/large/photo.jpg";
  fs::create_directories(fs::path(strInside).parent_path());
  ASSERT_TRUE(kit::WriteBytes(strInside, kit::JpegBytes(kit::PhotoLike(640, 480, 1), 85)));
  std::string strWin;
  // The file lies in the cache and not in the documents folder, so Road, which builds its path
  // with Doc, cannot be used; the worker is called directly with the translated path.
  ASSERT_TRUE(qd::win32::ToWindowsPath(strInside, strWin));
  Out out;
  std::unique_ptr<ImgoImage> pThumb;
  const std::string strLog = LogOf([&] {
    pThumb.reset(RenderWithDesktopCache(*Worker(), nullptr, strWin.c_str(), out.w, out.h, out.dx, out.dy, out.bits,
                                        out.type));
  });
  EXPECT_NE(nullptr, pThumb);
  EXPECT_TRUE(Has(strLog, "the file lies inside the desktop's thumbnail cache")) << strLog;
  // Only the normal directory can be checked, because the test itself made the large one for its
  // picture.
  EXPECT_FALSE(fs::exists(m_strCache + "/normal"));
}

}  // namespace
}  // namespace qd::test
