// Pages of known text drawn at test time, read through the page sources
// and recognised by Tesseract: a clean grey page, a 1-bit fax page of half
// the vertical resolution, the second page of a multi-page TIFF, a blank
// page, a PDF page with text and one with a scan, a 20,000 x 20,000 page;
// the scale the recogniser reads at; the language check and damaged files.
#include "ocr/Recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ocr/PageSource.h"
#include "ocr/testkit/OcrPages.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/TempDrive.h"

namespace qd::ocr {
namespace {

namespace kit = qd::imgo::testkit;

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A small page: three sentences on a strip of a page.
testkit::PageLayout Strip(int nDpi) {
  testkit::PageLayout layout;
  layout.dWidthInches = 8.27;
  layout.dHeightInches = 1.4;
  layout.dMarginInches = 0.4;
  layout.nDpi = nDpi;
  return layout;
}

class RecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(m_recognizer.Init("eng", error)) << error;
  }
  std::string Host(const char* name) const { return m_drive.Root('C') + "/" + name; }
  // The text recognised on page nPage of the file, and the page.
  OcrPage Read(const std::string& winPath, FileKind eKind, int nPage) {
    PageContent content;
    std::string error;
    EXPECT_TRUE(LoadPage(winPath, eKind, nPage, content, error)) << winPath << ": " << error;
    OcrPage page;
    if (content.bHasText) return content.text;
    EXPECT_TRUE(m_recognizer.Recognise(content.picture, nullptr, page, error)) << error;
    return page;
  }

  qd::test::TempDrive m_drive;
  CRecognizer m_recognizer;
};

TEST_F(RecognizerTest, ReadsCleanGreyAndFaxPagesWithinTheErrorRate) {
  const std::vector<std::string> text = testkit::Sentences(0, 3);
  const kit::Raster grey = testkit::RenderText(text, Strip(300));
  kit::PngOptions png;
  png.ppmX = png.ppmY = 11811;
  ASSERT_TRUE(kit::WriteBytes(Host("clean.png"), kit::PngBytes(grey, png)));
  // A fax page: 204 x 98 dpi, 1-bit, Group 4.
  const kit::Raster fax = testkit::DropRows(testkit::RenderText(testkit::Sentences(3, 3), Strip(204)));
  ASSERT_TRUE(kit::WriteTiff(Host("fax.tif"), {testkit::BilevelPage(fax, 204, 98, 4)}));

  const OcrPage clean = Read("C:\\clean.png", FileKind::kImage, 0);
  EXPECT_LE(WordErrorRate(Joined(text), PageText(clean)), 0.02) << PageText(clean);
  EXPECT_EQ(grey.w, clean.nWidth);
  EXPECT_EQ(grey.h, clean.nHeight);
  ASSERT_FALSE(clean.lines.empty());
  EXPECT_EQ(3u, clean.lines.size());
  // Boxes lie on the page, in reading order, and are confident.
  const OcrWord& first = clean.lines[0].words.at(0);
  EXPECT_EQ("Please", first.strText);
  EXPECT_GT(first.x1, first.x0);
  EXPECT_GT(first.y1, first.y0);
  EXPECT_LT(first.x0, grey.w / 4);
  EXPECT_LT(first.y1, grey.h / 2);
  EXPECT_GT(first.nConfidence, 80);

  const OcrPage faxPage = Read("C:\\fax.tif", FileKind::kImage, 0);
  EXPECT_LE(WordErrorRate(Joined(testkit::Sentences(3, 3)), PageText(faxPage)), 0.05) << PageText(faxPage);
  // Boxes are in the file's own pixels, half as many rows as columns count.
  EXPECT_EQ(fax.h, faxPage.nHeight);
  for (const OcrLine& line : faxPage.lines)
    for (const OcrWord& w : line.words) EXPECT_LE(w.y1, fax.h + 1) << w.strText;
}

TEST_F(RecognizerTest, MultiPageTiffBlankPageAndCancel) {
  const std::vector<std::string> second = testkit::Sentences(5, 2);
  const kit::Raster blank = kit::Flat(2481, 420, 1, 255);
  const kit::Raster page2 = testkit::RenderText(second, Strip(300));
  ASSERT_TRUE(kit::WriteTiff(Host("two.tif"), {testkit::GreyPage(blank, 300), testkit::GreyPage(page2, 300)}));
  std::string error;
  EXPECT_EQ(2, CountPages("C:\\two.tif", FileKind::kImage, error)) << error;
  EXPECT_TRUE(Read("C:\\two.tif", FileKind::kImage, 0).lines.empty());
  EXPECT_LE(WordErrorRate(Joined(second), PageText(Read("C:\\two.tif", FileKind::kImage, 1))), 0.02);

  // A recognition asked to stop says so and gives nothing.
  PageContent content;
  ASSERT_TRUE(LoadPage("C:\\two.tif", FileKind::kImage, 1, content, error)) << error;
  std::atomic<bool> stop{true};
  OcrPage page;
  EXPECT_FALSE(m_recognizer.Recognise(content.picture, &stop, page, error));
  EXPECT_EQ("interrupted", error);
  EXPECT_TRUE(page.lines.empty());
}

TEST_F(RecognizerTest, APdfPageGivesItsOwnTextAndAScannedOneIsRecognised) {
  const std::vector<std::string> typed = testkit::Sentences(1, 2), scanned = testkit::Sentences(4, 2);
  ASSERT_TRUE(testkit::WriteTextAndScanPdf(Host("mixed.pdf"), typed, scanned));
  std::string error;
  ASSERT_EQ(2, CountPages("C:\\mixed.pdf", FileKind::kPdf, error)) << error;
  PageContent content;
  ASSERT_TRUE(LoadPage("C:\\mixed.pdf", FileKind::kPdf, 0, content, error)) << error;
  ASSERT_TRUE(content.bHasText);
  EXPECT_EQ(PageSource::kPdfText, content.text.eSource);
  EXPECT_EQ(0.0, WordErrorRate(Joined(typed), PageText(content.text))) << PageText(content.text);
  EXPECT_EQ(2u, content.text.lines.size());
  EXPECT_EQ(595, content.text.nWidth);
  const OcrWord& first = content.text.lines.at(0).words.at(0);
  EXPECT_NEAR(36, first.x0, 2);  // in points, where it was drawn
  EXPECT_EQ(100, first.nConfidence);
  const OcrPage scan = Read("C:\\mixed.pdf", FileKind::kPdf, 1);
  EXPECT_EQ(PageSource::kRecognised, scan.eSource);
  EXPECT_EQ(842, scan.nHeight);
  EXPECT_LE(WordErrorRate(Joined(scanned), PageText(scan)), 0.02) << PageText(scan);
}

// A 20,000 x 20,000 fax-like page (1-bit, no resolution) with a line of
// large text in its top left corner: reduced while it is decoded, read
// within the pixel bound, its boxes in the file's own pixels.
TEST_F(RecognizerTest, APosterPageIsReducedToThePixelBound) {
  testkit::PageLayout big = Strip(1200);
  big.dWidthInches = 9;
  big.dHeightInches = 0.7;
  big.dMarginInches = 0.2;
  const std::vector<std::string> line = testkit::Sentences(2, 1);
  const kit::Raster strip = testkit::RenderText(line, big);
  kit::Raster poster;
  poster.w = poster.h = 20000;
  poster.channels = 1;
  poster.px.assign((size_t)poster.w * poster.h, 255);
  for (int y = 0; y < strip.h; ++y) std::copy_n(strip.Row(y), strip.w, poster.Row(y));
  ASSERT_TRUE(kit::WriteTiff(Host("poster.tif"), {testkit::BilevelPage(poster, 0, 0, 4)}));
  poster.px = std::vector<uint8_t>();
  PageContent content;
  std::string error;
  ASSERT_TRUE(LoadPage("C:\\poster.tif", FileKind::kImage, 0, content, error)) << error;
  EXPECT_LE((double)content.picture.nWidth * content.picture.nHeight, kMaxRecognisedPixels * 1.01);
  EXPECT_EQ(20000, content.picture.nPageWidth);
  OcrPage page;
  ASSERT_TRUE(m_recognizer.Recognise(content.picture, nullptr, page, error)) << error;
  EXPECT_LE(WordErrorRate(Joined(line), PageText(page)), 0.05) << PageText(page);
  EXPECT_EQ(20000, page.nWidth);
  ASSERT_FALSE(page.lines.empty());
  const OcrWord& last = page.lines[0].words.back();
  EXPECT_GT(last.x1, strip.w / 2);
  EXPECT_LT(last.x1, strip.w);
  EXPECT_LT(last.y1, strip.h);
}

TEST(RecognizerScale, BringsPagesToTheUsefulResolutionAndSize) {
  struct Case {
    int w, h, dpiX, dpiY;
    double sx, sy;
  } cases[] = {
      {2480, 3508, 300, 300, 1, 1},       {1728, 1145, 204, 98, 300.0 / 204, 300.0 / 98},
      {1728, 2290, 204, 196, 300.0 / 204, 300.0 / 196}, {4960, 7016, 600, 600, 0.5, 0.5},
      {800, 600, 0, 0, 1, 1},            {800, 600, 72, 0, 4, 4},
      {3000, 3000, 360, 360, 1, 1},
  };
  for (const Case& c : cases) {
    const Scale s = UsefulScale(c.w, c.h, c.dpiX, c.dpiY);
    EXPECT_NEAR(c.sx, s.dX, 1e-9) << c.w << "x" << c.h << " " << c.dpiX << "x" << c.dpiY;
    EXPECT_NEAR(c.sy, s.dY, 1e-9) << c.w << "x" << c.h << " " << c.dpiX << "x" << c.dpiY;
  }
  // A 20000 x 20000 poster of unknown resolution keeps its proportions
  // within the pixel bound.
  const Scale poster = UsefulScale(20000, 20000, 0, 0);
  EXPECT_NEAR(poster.dX, poster.dY, 1e-12);
  EXPECT_NEAR(kMaxRecognisedPixels, 20000.0 * poster.dX * 20000.0 * poster.dY, 1.0);
}

TEST(RecognizerLanguages, NameThePackageOfMissingDataAndRefuseOtherText) {
  std::string error;
  EXPECT_TRUE(CheckLanguages("eng", error)) << error;
  struct Case {
    const char* lang;
    const char* said;
  } cases[] = {
      {"eng+qqq", "install the Debian package tesseract-ocr-qqq"},
      {"chi_sim_qq", "tesseract-ocr-chi-sim-qq"},
      {"../../etc/passwd", "is no language code"},
      {"eng+", "'' is no language code"},
      {"", "is no language code"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(CheckLanguages(c.lang, error)) << c.lang;
    EXPECT_NE(std::string::npos, error.find(c.said)) << error;
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;
  }
  CRecognizer r;
  EXPECT_FALSE(r.Init("qqq", error));
  EXPECT_NE(std::string::npos, error.find("tesseract-ocr-qqq")) << error;
}

TEST_F(RecognizerTest, DamagedFilesAreRefusedWithTheirCause) {
  qd::test::TempDrive::WriteHostFile(Host("broken.png"), std::string("\x89PNG\r\n\x1a\n broken", 16));
  qd::test::TempDrive::WriteHostFile(Host("broken.pdf"), "%PDF-1.4 nothing more");
  std::string error;
  // An image other than a TIFF counts as one page; its decoding fails.
  EXPECT_EQ(1, CountPages("C:\\broken.png", FileKind::kImage, error));
  qd::test::TempDrive::WriteHostFile(Host("empty.tif"), "");
  EXPECT_EQ(0, CountPages("C:\\empty.tif", FileKind::kImage, error));
  EXPECT_NE(std::string::npos, error.find("cannot be read as an image")) << error;
  error.clear();
  EXPECT_EQ(0, CountPages("C:\\broken.pdf", FileKind::kPdf, error));
  EXPECT_NE(std::string::npos, error.find("PDF")) << error;
  PageContent content;
  EXPECT_FALSE(LoadPage("C:\\broken.png", FileKind::kImage, 0, content, error));
  EXPECT_NE(std::string::npos, error.find("cannot be read as an image")) << error;
}

}  // namespace
}  // namespace qd::ocr
