// The worker and the desktop's thumbnail cache: a valid entry serves a file
// without decoding it (shown on files whose pixels cannot be read), at the
// size a render would have, with the file's own columns from its header;
// stale and turned entries are ignored and the file rendered; a PDF's entry
// serves it; the host's hand-over still comes first. Entries are made by
// libpng through the imaging test kit.
#include "thumbnails/DesktopThumbnails.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <optional>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Syscalls.h"
#include "testsupport/HostWindow.h"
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
  ScopedSetting(const char* pszName, std::optional<std::string> value)
      : m_pszName(pszName), m_previous(qd::win32::GetEnvSetting(pszName)) {
    qd::win32::SetEnvSettingOverride(pszName, std::move(value));
  }
  ~ScopedSetting() { qd::win32::SetEnvSettingOverride(m_pszName, m_previous); }

 private:
  const char* m_pszName;
  std::optional<std::string> m_previous;
};

// The bytes of a JPEG up to its first scan's header and a few bytes more:
// a good header in front of pixels that cannot be read.
std::vector<uint8_t> WithoutPixels(std::vector<uint8_t> j) {
  for (size_t i = 2; i + 4 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xDA) {
      j.resize(i + 2 + ((size_t)j[i + 2] << 8 | j[i + 3]) + 16);
      return j;
    }
  ADD_FAILURE() << "no scan in the JPEG";
  return j;
}

struct Out {
  long w = 0, h = 0, dx = 0, dy = 0;
  short bits = 0, type = 0;
};

class DesktopWorkerTest : public ThumbTest {
 protected:
  void SetUp() override {
    ThumbTest::SetUp();
    if (HasFatalFailure()) return;
    m_strCache = m_drive->CacheHome() + "/thumbnails";
  }

  static CString Doc(const std::string& name) { return CString(kFolder) + "\\" + name.c_str(); }
  DesktopFile FileOf(const std::string& name) {
    DesktopFile file;
    EXPECT_TRUE(CDesktopThumbnails::DescribeFile(Doc(name), file)) << name;
    return file;
  }
  // A JPEG of w x h at 300 dpi whose pixels cannot be read.
  void WriteWithoutPixels(const std::string& name, int w, int h) {
    ASSERT_TRUE(kit::WriteBytes(Host(Doc(name)), WithoutPixels(kit::JpegBytes(kit::Flat(w, h, 3, 90), 80, 1, 300, 300))));
  }
  // An entry of `raster` for the file in `dir` (large, normal), tagged with
  // the file's URI, time and size; `change` may alter the tags first.
  std::string PutEntry(const std::string& name, const char* pszDir, const kit::Raster& raster,
                       const std::function<void(std::vector<PngTextChunk>&)>& change = {}) {
    const DesktopFile file = FileOf(name);
    kit::PngOptions o;
    o.texts = {{"Thumb::URI", file.strUri.str()},
               {"Thumb::MTime", std::to_string(file.nMTime)},
               {"Thumb::Size", std::to_string(file.nSize)},
               {"Software", "another desktop program"}};
    if (change) change(o.texts);
    const std::string strPath = m_strCache + "/" + pszDir + "/" + file.strEntry.str();
    fs::create_directories(fs::path(strPath).parent_path());
    EXPECT_TRUE(kit::WriteBytes(strPath, kit::PngBytes(raster, o)));
    return strPath;
  }
  // A large entry as a desktop thumbnailer makes it: the file itself fitted
  // into 256 x 256.
  std::string PutRenderedEntry(const std::string& name) {
    ImgoImage fitted;
    EXPECT_TRUE(IMGO_FioGetThumbnail(&fitted, Doc(name), 256, 256));
    kit::Raster r;
    r.w = fitted.GetImageWidth();
    r.h = fitted.GetImageHeight();
    r.channels = 3;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const uint8_t* p = fitted.GetScanLine(y) + 3 * x;
        r.px.insert(r.px.end(), {p[2], p[1], p[0]});
      }
    return PutEntry(name, "large", r);
  }
  CThumThreadWnd* Worker() {
    if (m_pWorker == nullptr) m_pWorker = static_cast<CThumThreadWnd*>(MakeManager()->GetThumbWnd());
    return m_pWorker;
  }
  // The worker's road for one file, on the test's thread.
  std::unique_ptr<ImgoImage> Road(const std::string& name, Out& out, CItemFile* pItem = nullptr) {
    return std::unique_ptr<ImgoImage>(
        RenderWithDesktopCache(*Worker(), pItem, Doc(name), out.w, out.h, out.dx, out.dy, out.bits, out.type));
  }
  std::unique_ptr<ImgoImage> Road(const std::string& name) {
    Out out;
    return Road(name, out);
  }
  std::string LogOf(const std::function<void()>& fn) {
    const size_t nBefore = ReadThumbLog().size();
    fn();
    return ReadThumbLog().substr(nBefore);
  }
  static bool Has(const std::string& strLog, const std::string& strPart) {
    return strLog.find(strPart) != std::string::npos;
  }
  static RGBQUAD Centre(const ImgoImage& image) {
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
  WriteWithoutPixels("none.jpg", 3000, 2000);
  WriteWithoutPixels("entry.jpg", 3000, 2000);
  ImgoImage probe;
  ASSERT_FALSE(IMGO_FioGetThumbnail(&probe, Doc("entry.jpg"), 180, 250)) << "the file must not decode";
  PutEntry("entry.jpg", "large", kit::Flat(256, 171, 3, 0));  // black: no render is black here
  CItemFile* pNone = AddItemRow("none.jpg", 0);
  CItemFile* pEntry = AddItemRow("entry.jpg", 1);

  RunPass(MakeManager());
  EXPECT_EQ(nullptr, pNone->GetThumbnail()) << "without an entry the file gives nothing";
  ImgoImage* pThumb = pEntry->GetThumbnail();
  ASSERT_NE(nullptr, pThumb) << ReadThumbLog();
  // The size a render of 3000 x 2000 would have, from the entry's pixels.
  EXPECT_EQ(180, pThumb->GetImageWidth());
  EXPECT_EQ(120, pThumb->GetImageHeight());
  EXPECT_EQ(0, Centre(*pThumb).rgbRed);
  // The columns come from the file's header, as a render would give them.
  EXPECT_EQ(3000, pEntry->GetImageWidth());
  EXPECT_EQ(2000, pEntry->GetImageHeight());
  EXPECT_EQ(11811, pEntry->GetImageDPIX());
  EXPECT_EQ(11811, pEntry->GetImageDPIY());
  EXPECT_EQ(IT_TRUECLR, pEntry->GetImageType());
  EXPECT_EQ(24, pEntry->GetImageBitCount());
  // The host heard of it, as of a render.
  const std::vector<WPARAM> notices = ThumbnailNotices();
  EXPECT_NE(notices.end(), std::find(notices.begin(), notices.end(), (WPARAM)1));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "desktop thumbnail used for C:\\Docs\\entry.jpg"));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));

  // The cache row was stored: the next pass takes it from there, not from
  // the desktop again.
  m_managers.clear();
  ImgoImage* pOld = pEntry->GetThumbnail();
  pEntry->SetThumbnail(NULL, FALSE);
  delete pOld;
  RunPass(MakeManager());
  ASSERT_NE(nullptr, pEntry->GetThumbnail());
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "desktop thumbnail used for C:\\Docs\\entry.jpg"));
  EXPECT_EQ(1u, CountOf(ReadThumbLog(), "RescalImgo(). : CThumThreadWnd::CreateThum()"));
}

TEST_F(DesktopWorkerTest, EntryGivesTheSizeAndLookOfARender) {
  const struct {
    int w, h;
  } sizes[] = {{3000, 2000}, {2000, 3000}, {1000, 1000}, {2480, 3508}, {900, 899}, {5000, 700}, {250, 190}};
  int n = 0;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const std::string name = "sweep" + std::to_string(n++) + ".jpg";
    WritePicture(name.c_str(), s.w, s.h, (uint32_t)n);
    PutRenderedEntry(name);
    ImgoImage rendered;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&rendered, Doc(name), QD_THUMB_RENDER_WIDTH, QD_THUMB_RENDER_HEIGHT));
    Out out;
    std::unique_ptr<ImgoImage> pServed;
    const std::string strLog = LogOf([&] { pServed = Road(name, out); });
    ASSERT_NE(nullptr, pServed);
    EXPECT_TRUE(Has(strLog, "desktop thumbnail used")) << strLog;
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

TEST_F(DesktopWorkerTest, StaleTurnedAndTooSmallEntriesAreIgnoredAndTheFileRendered) {
  WritePicture("p.jpg", 3000, 2000);
  const struct {
    const char* name;
    std::function<void()> put;
    const char* line;  // the log's reason, or nullptr when none is logged
  } cases[] = {
      {"older time",
       [this] {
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
  const std::string strNormal = PutEntry("p.jpg", "normal", kit::Flat(128, 85, 3, 0),
                                         [](std::vector<PngTextChunk>& t) { t[1].text = "12345"; });
  ASSERT_NE(nullptr, Road("p.jpg"));
  const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(strNormal));
  ASSERT_TRUE(facts.ok);
  std::map<std::string, std::string> tags;
  for (const auto& t : facts.texts) tags[t.key] = t.text;
  EXPECT_EQ(std::to_string(FileOf("p.jpg").nMTime), tags["Thumb::MTime"]);
  EXPECT_EQ(std::string(CDesktopThumbnails::kSoftware), tags["Software"]) << "the entry is ours now";
  EXPECT_EQ(128, facts.w);
  EXPECT_EQ(85, facts.h);
}

TEST_F(DesktopWorkerTest, GreyFileGivesAGreyThumbnailFromItsEntry) {
  ASSERT_TRUE(kit::WriteBytes(Host(Doc("scan.jpg")), WithoutPixels(kit::JpegBytes(kit::GreyScan(2480, 3508, 1), 80))));
  PutEntry("scan.jpg", "large", kit::Flat(181, 256, 3, 200));
  Out out;
  std::unique_ptr<ImgoImage> pThumb = Road("scan.jpg", out);
  ASSERT_NE(nullptr, pThumb);
  EXPECT_EQ(IT_256GRAY, pThumb->GetImageType()) << "as the imaging library's thumbnail of a grey file";
  EXPECT_EQ(IT_256GRAY, out.type);
  EXPECT_EQ(8, out.bits);
  EXPECT_EQ(177, pThumb->GetImageWidth());
  EXPECT_EQ(250, pThumb->GetImageHeight());
}

TEST_F(DesktopWorkerTest, DocumentEntryServesAPdfThatCannotBeRendered) {
  TempDrive::WriteHostFile(Host(Doc("report.pdf")), "%PDF-1.4 and nothing a renderer could read");
  ASSERT_EQ(nullptr, Road("gone.pdf")) << "a file that is not there gives nothing";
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
  HostWindow host(Worker()->m_strHostWndClass);
  ASSERT_TRUE(host.IsWindow());
  ThumbHandOver table;
  ImgoImage* pOffered = new ImgoImage;
  ASSERT_TRUE(pOffered->CreateImage(nullptr, 61, 47, IT_TRUECLR));
  table.nameMap.SetAt(7, Doc("scan.jpg"));
  table.thumbMap.SetAt(7, pOffered);
  table.arithmometer = 1;
  host.SetHandler(WM_QD_THUMB_HANDOVER, [&table](WPARAM, LPARAM) { return (LRESULT)&table; });
  EXPECT_TRUE(HostOffersThumbnail(*Worker(), Doc("scan.jpg")));
  EXPECT_EQ(1, table.arithmometer) << "asking takes nothing";
  EXPECT_FALSE(HostOffersThumbnail(*Worker(), Doc("other.jpg")));

  std::unique_ptr<ImgoImage> pThumb = Road("scan.jpg");
  EXPECT_EQ(pOffered, pThumb.get()) << "the host's very image";
  EXPECT_EQ(0, table.arithmometer);
  EXPECT_FALSE(fs::exists(CDesktopThumbnails::NormalPath(FileOf("scan.jpg")))) << "the host's image is nobody's entry";
}

}  // namespace
}  // namespace qd::test
