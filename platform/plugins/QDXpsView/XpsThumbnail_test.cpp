// QDXpsView loaded by name as the worker loads it: the thumbnail file of a
// minimal XPS document (built here with libzip), its path in the caller's
// buffer, and no file and an empty buffer for damaged or hostile input; a
// page picture that declares a huge size stays within the memory budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"
#include "testsupport/ChildPeak.h"
#include "testsupport/TempDrive.h"
#include "testsupport/NonRegularFiles.h"

namespace {

namespace kit = qd::plugins::testkit;
using qd::test::TempDrive;
typedef BOOL (*PFN_GetThumbFile)(const char*, char*, int);

class XpsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_hModule = LoadLibrary("QDXpsView.dll");
    ASSERT_NE(nullptr, m_hModule) << "QDXpsView.so beside the platform library";
    m_pfn = reinterpret_cast<PFN_GetThumbFile>(GetProcAddress(m_hModule, "GetThumbFile"));
    ASSERT_NE(nullptr, m_pfn);
  }
  void TearDown() override {
    if (m_hModule) FreeLibrary(m_hModule);
  }
  // Calls the entry as the worker does: a cleared 520-byte buffer.
  std::string Thumb(const std::string& doc) {
    char buffer[520];
    std::memset(buffer, 'x', sizeof(buffer));  // a sentinel the call must replace
    buffer[0] = '#';
    m_pfn(doc.c_str(), buffer, 0);
    EXPECT_NE('#', buffer[0]);
    EXPECT_NE(nullptr, std::memchr(buffer, '\0', sizeof(buffer)));
    return buffer;
  }
  size_t TempFiles() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(drive.TempDir())) n += e.is_regular_file();
    return n;
  }
  TempDrive drive;
  HMODULE m_hModule = nullptr;
  PFN_GetThumbFile m_pfn = nullptr;
};

TEST_F(XpsViewTest, WritesAReadableThumbnailIntoTheTemporaryDirectory) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {{816, 1056, 180, 233}, {1056, 816, 180, 139}, {600, 1200, 125, 250}};
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\doc.xps"), kit::MinimalXpsParts(c.w, c.h)));
    const std::string path = Thumb("C:\\doc.xps");
    ASSERT_FALSE(path.empty());
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPath(sizeof(temp), temp), 0u);
    EXPECT_EQ(0u, path.rfind(temp, 0)) << path << " is in " << temp;
    names.insert(path);
    ImgoImage image;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &image, 15, 0));
    EXPECT_EQ(c.wantW, image.GetImageWidth());
    EXPECT_EQ(c.wantH, image.GetImageHeight());
    // The page's blue rectangle lies across its upper part, on white.
    const BYTE* band = image.GetScanLine(c.wantH * 150 / c.h);
    const BYTE* foot = image.GetScanLine(c.wantH - 3);
    EXPECT_GT(band[3 * (c.wantW / 2)], 150);
    EXPECT_LT(band[3 * (c.wantW / 2) + 2], 100);
    EXPECT_GT(foot[3 * (c.wantW / 2) + 2], 240);
    // The caller deletes it, as the worker does; until then it stays.
    EXPECT_TRUE(DeleteFile(path.c_str()));
  }
  EXPECT_EQ(3u, names.size()) << "a unique name per call";
}

TEST_F(XpsViewTest, TwoCallsBeforeTheCallerDeletesGetTwoFiles) {
  ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\doc.oxps"), kit::MinimalXpsParts()));
  const std::string a = Thumb("C:\\doc.oxps"), b = Thumb("C:\\doc.oxps");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(2u, TempFiles());
}

TEST_F(XpsViewTest, DamagedAndHostileInputGivesAnEmptyBufferAndNoFile) {
  ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\good.xps"), kit::MinimalXpsParts()));
  const std::string good = kit::ReadFile(drive.Host("C:\\good.xps"));
  kit::ZipEntries noPage = kit::MinimalXpsParts();
  noPage.pop_back();
  kit::ZipEntries badXml = kit::MinimalXpsParts();
  badXml.back().second = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"-5\" Height=\"1e400\">"
                         "<Path Data=\"M 1,1 L\"";
  kit::ZipEntries bomb = kit::MinimalXpsParts();
  // A page part that inflates to far more than any page needs.
  bomb.back().second = std::string(300u << 20, ' ');
  std::string noise(3000, '\0');
  uint32_t seed = 99;
  for (char& c : noise) c = (char)((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"garbage", noise},
      {"truncated", good.substr(0, good.size() / 2)},
      {"zip header only", good.substr(0, 30)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kit::WriteFile(drive.Host("C:\\bad.xps"), bytes));
    EXPECT_EQ("", Thumb("C:\\bad.xps"));
  }
  const std::pair<const char*, kit::ZipEntries*> zips[] = {
      {"no page", &noPage}, {"broken page", &badXml}, {"bomb", &bomb}};
  for (const auto& [name, entries] : zips) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\bad.xps"), *entries));
    EXPECT_EQ("", Thumb("C:\\bad.xps"));
  }
  EXPECT_EQ("", Thumb("C:\\missing.xps"));
  EXPECT_EQ("", Thumb(""));
  EXPECT_EQ(0u, TempFiles());
  EXPECT_FALSE(m_pfn("C:\\good.xps", nullptr, 0));
  EXPECT_FALSE(Thumb("C:\\good.xps").empty()) << "still works afterwards";
}

// An XPS name that is a FIFO without a writer, a socket or a device: an
// empty buffer at once and no file.
TEST_F(XpsViewTest, SpecialFilesGiveAnEmptyBufferAtOnce) {
  qd::test::SpecialFiles specials(drive.Root(), "xps");
  qd::test::WithinSeconds(15, "the XPS module on special files", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) EXPECT_EQ("", Thumb("C:\\" + e.strName)) << e.pszKind;
  });
  EXPECT_EQ(0u, TempFiles());
}

TEST_F(XpsViewTest, APagePictureDeclaringAHugeSizeStaysWithinTheMemoryBudget) {
  // A page filled with a 16384 x 16384 PNG (a few hundred kilobytes): the
  // renderer would hold it decoded (a gigabyte), so the document is refused
  // before it is drawn; an ordinary picture on the same page still renders.
  const std::vector<uint8_t> bomb = qd::imgo::testkit::PngBomb(16384, 16384, 3);
  ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\bomb.xps"),
                            kit::XpsPartsWithImage(std::string(bomb.begin(), bomb.end()), 16384, 16384)));
  ASSERT_TRUE(kit::WriteZip(drive.Host("C:\\photo.xps"), kit::XpsPartsWithImage(kit::PngBytes(800, 1000), 800, 1000)));
  struct Case {
    const char* name;
    bool thumbnail;
  } cases[] = {{"C:\\bomb.xps", false}, {"C:\\photo.xps", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    PFN_GetThumbFile pfn = m_pfn;
    const qd::test::ChildMeasure m = qd::test::RunMeasured([name, pfn] {
      char buffer[520] = "";
      const BOOL made = pfn(name.c_str(), buffer, 0);
      qd::plugins::CRenderSandbox::ReapFinished();
      if (!made) return 1;
      // The picture was drawn: the page's top left is the gradient's red.
      ImgoImage page;
      const bool read = IMGO_OpenImage2IMGO(buffer, &page, 15, 0) != FALSE;
      DeleteFile(buffer);
      if (!read) return 2;
      const BYTE* px = page.GetScanLine(3) + 3 * 3;
      return px[2] > 150 && px[0] < 100 ? 0 : 3;
    });
    ASSERT_TRUE(m.bExited);
    EXPECT_EQ(c.thumbnail ? 0 : 1, m.nResult);
    const uint64_t counted = qd::test::SanitizedBuild() ? m.nPeakBytes - m.nStartBytes : m.nPeakBytes;
    EXPECT_LE(counted, 256ull << 20) << "peak " << (m.nPeakBytes >> 20) << " MB";
    std::printf("  %-16s peak %4llu MB (start %3llu MB)\n", c.name, (unsigned long long)(m.nPeakBytes >> 20),
                (unsigned long long)(m.nStartBytes >> 20));
  }
  EXPECT_EQ(0u, TempFiles());
  // The pixel limit applies to the pictures of a page as well: lowered
  // below the ordinary picture's size, the document is refused before it
  // is drawn (the picture would fit the memory budget).
  const std::optional<std::string> before = qd::win32::GetEnvSetting("QDDB_MAX_PIXELS");
  qd::win32::SetEnvSettingOverride("QDDB_MAX_PIXELS", "500000");
  EXPECT_EQ("", Thumb("C:\\photo.xps"));
  qd::win32::SetEnvSettingOverride("QDDB_MAX_PIXELS", "800000");
  const std::string made = Thumb("C:\\photo.xps");
  EXPECT_NE("", made);
  if (!made.empty()) DeleteFile(made.c_str());
  qd::win32::SetEnvSettingOverride("QDDB_MAX_PIXELS", before);
}

}  // namespace
