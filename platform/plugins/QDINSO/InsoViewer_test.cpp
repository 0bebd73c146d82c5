// QDINSO through its ordinals as the worker calls it: viewer start and its
// window class, embedded previews of OpenDocument and Office Open XML files
// (zipped here), page pictures of text, HTML and RTF, and no picture for
// other, damaged or hostile files; a preview that declares a huge picture
// costs no more memory than the per-file budget.
#include "platform/plugins/QDINSO/INSO.h"
#include "platform/plugins/QDINSO/DocumentText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/Module.h"
#include "platform/win32/Threads.h"
#include "platform/win32/WindowRegistry.h"
#include "testsupport/ChildPeak.h"
#include "testsupport/TempDrive.h"
#include "testsupport/NonRegularFiles.h"

namespace {

namespace kit = qd::plugins::testkit;
using qd::test::TempDrive;

// The image in a block, or an empty one; frees the block.
struct Dib {
  bool bBlock = false;
  ImgoImage image;
  size_t nBytes = 0;
};
Dib Take(HGLOBAL block) {
  Dib d;
  d.bBlock = block != nullptr;
  if (block) {
    d.nBytes = GlobalSize(block);
    EXPECT_TRUE(d.image.Attach(block));
    EXPECT_EQ(nullptr, GlobalFree(block));
  }
  return d;
}
Dib Page(const std::string& winPath) { return Take(QDINSO_Ordinal5(winPath.c_str(), 0, 0)); }

// Share of the page's text area (inside the frame and margins) that is
// darker than a light grey: text drawn on a white page.
double InkShare(const ImgoImage& image) {
  long ink = 0, all = 0;
  for (int y = 20; y < image.GetImageHeight() - 20; ++y) {
    const BYTE* row = image.GetScanLine(y);
    for (int x = 20; x < image.GetImageWidth() - 20; ++x, ++all) ink += row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 600;
  }
  return all > 0 ? (double)ink / (double)all : 0.0;
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = (char)((seed = seed * 1664525u + 1013904223u) >> 24);
  return s;
}

std::string JpegBytes(int w, int h) {
  auto bytes = qd::imgo::testkit::JpegBytes(qd::imgo::testkit::PhotoLike(w, h, 3));
  return std::string(bytes.begin(), bytes.end());
}

class InsoTest : public ::testing::Test {
 protected:
  TempDrive drive;
  std::string Host(const std::string& w) { return drive.Host(w); }
};

TEST_F(InsoTest, OrdinalsResolveToTheExportsAndStartTheViewer) {
  HMODULE linked = GetModuleHandle("QDINSO.dll");
  ASSERT_NE(nullptr, linked);
  EXPECT_EQ(reinterpret_cast<FARPROC>(&QDINSO_Ordinal1), GetProcAddress(linked, MAKEINTRESOURCE(1)));
  EXPECT_EQ(reinterpret_cast<FARPROC>(&QDINSO_Ordinal5), GetProcAddress(linked, MAKEINTRESOURCE(5)));
  EXPECT_NE(nullptr, GetProcAddress(linked, "INSO_SetTempWndHandle"));

  HINSTANCE self = reinterpret_cast<HINSTANCE>(qd::win32::ModuleOfAddress((const void*)&Take));
  HMODULE viewer = QDINSO_Ordinal1(self);
  ASSERT_NE(nullptr, viewer);
  EXPECT_EQ(linked, viewer);
  // The worker creates its viewer window of this class next.
  WNDCLASSA wc;
  EXPECT_TRUE(GetClassInfo(self, QDINSO_VIEWER_CLASS, &wc));
  HWND wnd = CreateWindowEx(0, QDINSO_VIEWER_CLASS, "InsoThumb", 0, 0, 0, 0, 0, nullptr, nullptr, self, nullptr);
  ASSERT_NE(nullptr, wnd);
  EXPECT_TRUE(INSO_SetTempWndHandle(wnd));
  EXPECT_EQ(wnd, INSO_GetTempWndHandle());
  DestroyWindow(wnd);
  EXPECT_FALSE(INSO_SetTempWndHandle(wnd)) << "a dead window is refused";
  EXPECT_TRUE(INSO_SetTempWndHandle(nullptr));
  // Starting twice is harmless; each start is given back.
  HMODULE again = QDINSO_Ordinal1(self);
  EXPECT_EQ(viewer, again);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(viewer));
}

TEST_F(InsoTest, EmbeddedPreviewsComeBackAtTheirOwnSize) {
  const std::string png = kit::PngBytes(120, 160), jpeg = JpegBytes(96, 128);
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
      "thumbnail\" Target=\"docProps/preview.jpeg\"/></Relationships>";
  struct Case {
    const char* name;
    kit::ZipEntries entries;
    int w, h;
  } cases[] = {
      {"C:\\a.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"},
                     {"Thumbnails/thumbnail.png", png}}, 120, 160},
      {"C:\\a.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                     {"Thumbnails/thumbnail.png", png}}, 120, 160},
      {"C:\\a.docx", {{"[Content_Types].xml", "<Types/>"}, {"docProps/thumbnail.jpeg", jpeg}}, 96, 128},
      {"C:\\b.docx", {{"_rels/.rels", rels}, {"docProps/preview.jpeg", jpeg}}, 96, 128},
      {"C:\\a.pptx", {{"docProps/thumbnail.wmf", "\xD7\xCD\xC6\x9A not decodable"},
                      {"docProps/thumbnail.png", png}}, 120, 160},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kit::WriteZip(Host(c.name), c.entries));
    Dib d = Page(c.name);
    ASSERT_TRUE(d.bBlock);
    EXPECT_EQ(c.w, d.image.GetImageWidth());
    EXPECT_EQ(c.h, d.image.GetImageHeight());
    // The block is a whole packed bitmap: header, then rows.
    EXPECT_EQ(d.image.GetPackedDIBSize(), d.nBytes);
  }
}

TEST_F(InsoTest, ContainersWithoutAUsablePreviewGiveNone) {
  const std::string png = kit::PngBytes(40, 40);
  struct Case {
    const char* name;
    kit::ZipEntries entries;
  } cases[] = {
      {"C:\\none.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}},
      {"C:\\wmf.docx", {{"docProps/thumbnail.wmf", "\xD7\xCD\xC6\x9A"}}},
      {"C:\\fake.odt", {{"Thumbnails/thumbnail.png", "\x89PNG\r\n\x1a\n but then nothing"}}},
      {"C:\\bomb.odt", {{"Thumbnails/thumbnail.png", png + std::string(64u << 20, '\0')}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kit::WriteZip(Host(c.name), c.entries));
    EXPECT_FALSE(Page(c.name).bBlock);
  }
  ASSERT_TRUE(kit::WriteZip(Host("C:\\ok.odt"), {{"Thumbnails/thumbnail.png", png}}));
  const std::string whole = kit::ReadFile(Host("C:\\ok.odt"));
  ASSERT_TRUE(kit::WriteFile(Host("C:\\cut.odt"), whole.substr(0, whole.size() - 30)));
  EXPECT_FALSE(Page("C:\\cut.odt").bBlock) << "truncated container";
  std::string flipped = whole;
  // Inside the compressed preview (past the 30-byte header and the name):
  // the stream or its CRC fails.
  flipped[30 + 24 + 20] = (char)(flipped[30 + 24 + 20] ^ 0x5A);
  ASSERT_TRUE(kit::WriteFile(Host("C:\\crc.odt"), flipped));
  EXPECT_FALSE(Page("C:\\crc.odt").bBlock) << "damaged entry";
}

TEST_F(InsoTest, OfficeFilesWithoutAPreviewGiveTheirFirstPage) {
  const kit::ZipEntries docx = {
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml",
       "<?xml version=\"1.0\"?><w:document xmlns:w=\"x\"><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>"
       "<w:r><w:t>Quarterly report</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">Sales &amp; costs </w:t>"
       "</w:r><w:r><w:tab/><w:t>rose.</w:t></w:r></w:p></w:body></w:document>"}};
  const kit::ZipEntries odt = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"content.xml",
       "<office:document-content xmlns:text=\"t\"><office:body><office:text><text:h text:outline-level=\"1\">"
       "Minutes</text:h><text:p>Present: all<text:line-break/>Absent: none</text:p></office:text></office:body>"
       "</office:document-content>"}};
  for (const auto& c : {std::pair{"C:\\plain.docx", docx}, std::pair{"C:\\plain.odt", odt}}) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(kit::WriteZip(Host(c.first), c.second));
    const auto page = Page(c.first);
    EXPECT_TRUE(page.bBlock);
  }
  // The text is what the page is drawn from.
  EXPECT_EQ("Quarterly report\n\nSales & costs rose.", qd::plugins::inso::OfficeXmlToText(docx[1].second));
}

// A PNG of one colour, for drawings that reference pictures.
std::string SolidPng(uint8_t r, uint8_t g, uint8_t b) {
  qd::imgo::testkit::Raster px = qd::imgo::testkit::Flat(8, 8, 3, 0);
  for (size_t i = 0; i < px.px.size(); i += 3) px.px[i] = r, px.px[i + 1] = g, px.px[i + 2] = b;
  const auto bytes = qd::imgo::testkit::PngBytes(px);
  return std::string(bytes.begin(), bytes.end());
}

RGBQUAD At(const ImgoImage& image, int x, int y) {
  const BYTE* row = image.GetScanLine(y);
  return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
}

TEST_F(InsoTest, SvgDrawingsAreDrawnIntoTheBox) {
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";
  std::filesystem::create_directories(Host("C:\\svg"));
  ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\two.svg"),
                             head + "width='200' height='100'><rect width='100' height='100' fill='#d70a53'/>"
                                    "<rect x='100' width='100' height='100' fill='#0000ff'/></svg>"));
  Dib two = Page("C:\\svg\\two.svg");
  ASSERT_TRUE(two.bBlock);
  ASSERT_EQ(180, two.image.GetImageWidth());
  ASSERT_EQ(90, two.image.GetImageHeight());
  const RGBQUAD left = At(two.image, 45, 45), right = At(two.image, 135, 45);
  EXPECT_EQ(215, left.rgbRed);
  EXPECT_EQ(83, left.rgbBlue);
  EXPECT_EQ(255, right.rgbBlue);
  EXPECT_EQ(0, right.rgbRed);

  // A size no page could hold is drawn at the box's, from a view box alone
  // too.
  ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\huge.svg"),
                             head + "width='100000000' height='50000000'><rect width='100%' height='100%'/></svg>"));
  ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\box.svg"), head + "viewBox='0 0 30 60'><rect width='30' height='60'/></svg>"));
  for (const auto& c : {std::tuple{"C:\\svg\\huge.svg", 180, 90}, std::tuple{"C:\\svg\\box.svg", 125, 250}}) {
    SCOPED_TRACE(std::get<0>(c));
    Dib d = Page(std::get<0>(c));
    ASSERT_TRUE(d.bBlock);
    EXPECT_EQ(std::get<1>(c), d.image.GetImageWidth());
    EXPECT_EQ(std::get<2>(c), d.image.GetImageHeight());
    EXPECT_EQ(0, At(d.image, 10, 10).rgbRed);
  }

  // A picture beside the drawing is drawn; one outside its directory, or
  // on the network, is not read.
  ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\inside.png"), SolidPng(0, 200, 0)));
  ASSERT_TRUE(kit::WriteFile(Host("C:\\outside.png"), SolidPng(200, 0, 0)));
  const std::pair<const char*, int> refs[] = {{"inside.png", 200}, {"../outside.png", 255}, {"http://127.0.0.1:9/x.png", 255}};
  for (const auto& [ref, green] : refs) {
    SCOPED_TRACE(ref);
    ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\ref.svg"), head + "width='50' height='50'><image width='50' height='50' xlink:href='" +
                                                             std::string(ref) + "'/></svg>"));
    Dib d = Page("C:\\svg\\ref.svg");
    ASSERT_TRUE(d.bBlock);
    const RGBQUAD q = At(d.image, d.image.GetImageWidth() / 2, d.image.GetImageHeight() / 2);
    EXPECT_EQ(green, q.rgbGreen);
    EXPECT_EQ(green == 255 ? 255 : 0, q.rgbRed);
  }

  // Text that is no drawing gives none.
  ASSERT_TRUE(kit::WriteFile(Host("C:\\svg\\not.svg"), "just some words"));
  EXPECT_FALSE(Page("C:\\svg\\not.svg").bBlock);
}

TEST_F(InsoTest, TextHtmlAndRtfGiveAPagePictureOfTheirText) {
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "Line " + std::to_string(i) + " of a plain text file with some words.\n";
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\a.txt", lines},
      {"C:\\utf16.txt", std::string("\xFF\xFE" "H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0", 24)},
      {"C:\\latin1.txt", "Gr\xFC\xDF" "e aus K\xF6ln, caf\xE9 cr\xE8me.\n"},
      {"C:\\a.csv", "name,amount\nalpha,1\nbeta,2\n"},
      {"C:\\a.html", "<html><head><title>T</title><style>p{color:red}</style><script>var x='<p>';</script>"
                     "</head><body><h1>Report</h1><p>First &amp; second paragraph.</p><p>More text here, "
                     "and more.</p></body></html>"},
      {"C:\\a.rtf", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                    "\\f0\\fs24 Hello \\b world\\b0 .\\par Caf\\'e9 and \\u8364? euro.\\par}"},
      {"C:\\rtf-named.doc", "{\\rtf1 A Word file saved as RTF.\\par}"},
      {"C:\\html-named.doc", "<html><body><p>A Word file saved as HTML.</p></body></html>"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kit::WriteFile(Host(name), bytes));
    Dib d = Page(name);
    ASSERT_TRUE(d.bBlock);
    EXPECT_EQ(IT_TRUECLR, d.image.GetImageType());
    // A portrait page the worker reduces into its box.
    EXPECT_EQ(354, d.image.GetImageWidth());
    EXPECT_EQ(500, d.image.GetImageHeight());
    const double ink = InkShare(d.image);
    EXPECT_GT(ink, 0.0005) << "text was drawn";
    EXPECT_LT(ink, 0.5) << "on a white page";
  }
  // The long text fills the page with more ink than a short one.
  ASSERT_TRUE(kit::WriteFile(Host("C:\\short.txt"), "Hi.\n"));
  EXPECT_GT(InkShare(Page("C:\\a.txt").image), 4 * InkShare(Page("C:\\short.txt").image));
}

TEST_F(InsoTest, OtherGarbageAndMissingFilesGiveNone) {
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\binary.txt", Noise(4096, 1)},
      {"C:\\garbage.doc", Noise(4096, 2)},
      {"C:\\garbage.docx", Noise(4096, 3)},
      {"C:\\garbage.odt", "PK\x03\x04" + Noise(4096, 4)},
      {"C:\\ole.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + Noise(1024, 5)},
      {"C:\\a.xls", "name\tamount\n"},
      {"C:\\broken.rtf", "{\\rtf1" + std::string(100000, '{') + "deep"},
      {"C:\\empty.docx", ""},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kit::WriteFile(Host(name), bytes));
    Dib d = Page(name);
    if (std::string(name) == "C:\\broken.rtf") {
      // Nesting beyond the bound ends the text; the page may be blank but whole.
      if (d.bBlock) {
        EXPECT_EQ(354, d.image.GetImageWidth());
      }
    } else {
      EXPECT_FALSE(d.bBlock);
    }
  }
  EXPECT_EQ(nullptr, QDINSO_Ordinal5("C:\\missing.txt", 0, 0));
  EXPECT_EQ(nullptr, QDINSO_Ordinal5(nullptr, 0, 0));
  EXPECT_EQ(nullptr, QDINSO_Ordinal5("", 0, 0));
  EXPECT_EQ(nullptr, QDINSO_Ordinal5("relative.txt", 0, 0));
}

// Documents of every kind the viewer reads that are FIFOs without a
// writer, sockets or devices: no page and no wait (the render child would
// otherwise block until its wall-clock limit).
TEST_F(InsoTest, SpecialFilesGiveNoPageAndAreNeverOpened) {
  std::vector<qd::test::SpecialFiles> specials;
  for (const char* ext : {"txt", "html", "rtf", "odt", "docx"}) specials.emplace_back(drive.Root(), ext);
  std::vector<std::string> paths;
  qd::test::OpenRecorder opens;
  qd::test::WithinSeconds(15, "the viewer on special files", [&] {
    for (const qd::test::SpecialFiles& set : specials)
      for (const qd::test::SpecialFiles::Entry& e : set.Entries()) {
        paths.push_back(e.strPath);
        EXPECT_FALSE(Page("C:\\" + e.strName).bBlock) << e.strName << ", " << e.pszKind;
      }
  });
  EXPECT_EQ(opens.FirstOpened(paths), "");
}

TEST_F(InsoTest, APreviewDeclaringAHugePictureIsReducedWithinTheMemoryBudget) {
  // An OpenDocument file whose preview is a 16384 x 16384 PNG of a few
  // hundred kilobytes, and an ordinary one with a preview larger than the
  // thumbnail box: both come back fitted into the box, and the bomb's
  // render (this process and its sandbox child) stays within the budget.
  const std::vector<uint8_t> bomb = qd::imgo::testkit::PngBomb(16384, 16384, 3);
  const std::string big = kit::PngBytes(1000, 800);
  const std::string mime = "application/vnd.oasis.opendocument.text";
  ASSERT_TRUE(kit::WriteZip(Host("C:\\bomb.odt"), {{"mimetype", mime},
                                                   {"Thumbnails/thumbnail.png", std::string(bomb.begin(), bomb.end())}}));
  ASSERT_TRUE(kit::WriteZip(Host("C:\\big.odt"), {{"mimetype", mime}, {"Thumbnails/thumbnail.png", big}}));
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"C:\\bomb.odt", 180, 180}, {"C:\\big.odt", 180, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const int w = c.w, h = c.h;
    const qd::test::ChildMeasure m = qd::test::RunMeasured([name, w, h] {
      Dib d = Page(name);
      // The sandbox's child is counted once it has been waited for.
      qd::plugins::CRenderSandbox::ReapFinished();
      if (!d.bBlock) return 1;
      return d.image.GetImageWidth() == w && d.image.GetImageHeight() == h ? 0 : 2;
    });
    ASSERT_TRUE(m.bExited);
    EXPECT_EQ(0, m.nResult);
    const uint64_t counted = qd::test::SanitizedBuild() ? m.nPeakBytes - m.nStartBytes : m.nPeakBytes;
    EXPECT_LE(counted, 256ull << 20) << "peak " << (m.nPeakBytes >> 20) << " MB";
    std::printf("  %-16s peak %4llu MB (start %3llu MB)\n", c.name, (unsigned long long)(m.nPeakBytes >> 20),
                (unsigned long long)(m.nStartBytes >> 20));
  }
}

}  // namespace
