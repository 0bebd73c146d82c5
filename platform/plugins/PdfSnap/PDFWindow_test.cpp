// CPDFWindow: page-1 bitmaps and their sizes, locked, damaged and hostile
// PDFs, the removal of a stale bitmap, and the lock picture beside the
// program. Fixtures are PDFs drawn with cairo's PDF surface and encrypted
// with qpdf.
#include "platform/plugins/PdfSnap/PDFWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imgo/QDImgo.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"
#include "testsupport/TempDrive.h"
#include "testsupport/NonRegularFiles.h"

namespace {

namespace kit = qd::plugins::testkit;
using qd::test::TempDrive;

LONG Render(CPDFWindow& window, const std::string& doc, const std::string& bmp, const std::string& password = "") {
  std::vector<char> d(doc.begin(), doc.end()), s(password.begin(), password.end()), b(bmp.begin(), bmp.end());
  d.push_back('\0');
  s.push_back('\0');
  b.push_back('\0');
  return window.CreateThumnail(d.data(), s.data(), b.data(), 0);
}

bool Exists(const std::string& host) { return !kit::ReadFile(host).empty(); }

bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// An encrypted copy of `plain` that needs the user password "secret".
bool Encrypt(const std::string& plainHost, const std::string& lockedHost) {
  const std::string cmd = "qpdf --encrypt secret owner 256 -- '" + plainHost + "' '" + lockedHost + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

class PDFWindowTest : public ::testing::Test {
 protected:
  TempDrive drive;
  CPDFWindow window{nullptr};
  std::string Host(const std::string& win) { return drive.Host(win); }
};

TEST_F(PDFWindowTest, FirstPageFitsTheThumbnailBoxWithItsAspectKept) {
  struct Case {
    const char* name;
    double w, h;      // page 1 in points
    int wantW, wantH; // the bitmap
  } cases[] = {
      {"a4", 595, 842, 177, 250},          // portrait: the height decides
      {"landscape", 842, 595, 180, 127},   // wide: the width decides
      {"square", 300, 300, 180, 180},
      {"strip", 2000, 100, 180, 9},
      {"small", 50, 70, 179, 250},         // a small page is enlarged to the box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = std::string("C:\\") + c.name + ".pdf", bmp = std::string("C:\\") + c.name + ".bmp";
    // Page 2 differs, so a render of the wrong page would show in the size.
    ASSERT_TRUE(kit::WriteTextPdf(Host(doc), {{c.w, c.h}, {c.h * 2, c.w}}));
    ASSERT_EQ(PDFSNAP_OK, Render(window, doc, bmp));
    ImgoImage image;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(bmp.c_str(), &image, 15, 0));
    EXPECT_EQ(IT_TRUECLR, image.GetImageType());
    EXPECT_EQ(24, image.GetBitCount());
    EXPECT_EQ(c.wantW, image.GetImageWidth());
    EXPECT_EQ(c.wantH, image.GetImageHeight());
    // The page's blue band and text are there: not a blank page.
    const BYTE* top = image.GetScanLine(0);
    EXPECT_GT(top[3 * (c.wantW / 2)], 150) << "blue";
    EXPECT_LT(top[3 * (c.wantW / 2) + 2], 120) << "red";
    // The caller's reduction into the box keeps the size: nothing is lost.
    ImgoImage reduced;
    int bw = 180, bh = 250;
    ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&image, &reduced, &bw, &bh));
    EXPECT_EQ(c.wantW, reduced.GetImageWidth());
    EXPECT_EQ(c.wantH, reduced.GetImageHeight());
  }
}

TEST_F(PDFWindowTest, RotatedPageIsMeasuredAsShown) {
  // A portrait page with /Rotate 90 shows as landscape.
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\plain.pdf"), {{595, 842}}));
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  ASSERT_EQ(0, std::system(("qpdf --rotate=+90:1 '" + Host("C:\\plain.pdf") + "' '" + Host("C:\\rot.pdf") +
                            "' 2>/dev/null")
                               .c_str()));
  ASSERT_EQ(PDFSNAP_OK, Render(window, "C:\\rot.pdf", "C:\\rot.bmp"));
  ImgoImage image;
  ASSERT_TRUE(IMGO_OpenImage2IMGO("C:\\rot.bmp", &image, 15, 0));
  EXPECT_EQ(180, image.GetImageWidth());
  EXPECT_EQ(127, image.GetImageHeight());
}

TEST_F(PDFWindowTest, LockedPdfAnswersMinusTwoAndWritesNothing) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed: no encrypted fixture can be made";
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\plain.pdf"), {{595, 842}}));
  ASSERT_TRUE(Encrypt(Host("C:\\plain.pdf"), Host("C:\\locked.pdf")));
  // A stale bitmap from an earlier render must not pass for this one.
  kit::WriteFile(Host("C:\\locked.bmp"), "stale");
  EXPECT_EQ(PDFSNAP_LOCKED, Render(window, "C:\\locked.pdf", "C:\\locked.bmp"));
  EXPECT_FALSE(Exists(Host("C:\\locked.bmp")));
  EXPECT_EQ(PDFSNAP_LOCKED, Render(window, "C:\\locked.pdf", "C:\\locked.bmp", "wrong"));
  EXPECT_FALSE(Exists(Host("C:\\locked.bmp")));
  // The second text is tried as the password.
  EXPECT_EQ(PDFSNAP_OK, Render(window, "C:\\locked.pdf", "C:\\locked.bmp", "secret"));
  EXPECT_TRUE(Exists(Host("C:\\locked.bmp")));
}

TEST_F(PDFWindowTest, OwnerPasswordOnlyStillRenders) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\plain.pdf"), {{595, 842}}));
  ASSERT_EQ(0, std::system(("qpdf --encrypt '' owner 256 -- '" + Host("C:\\plain.pdf") + "' '" +
                            Host("C:\\owner.pdf") + "' 2>/dev/null")
                               .c_str()));
  EXPECT_EQ(PDFSNAP_OK, Render(window, "C:\\owner.pdf", "C:\\owner.bmp"));
}

TEST_F(PDFWindowTest, DamagedAndHostileFilesFailAndLeaveNoFile) {
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\good.pdf"), {{595, 842}}));
  const std::string good = kit::ReadFile(Host("C:\\good.pdf"));
  std::string noise(4096, '\0');
  uint32_t seed = 7;
  for (char& c : noise) c = (char)((seed = seed * 1664525u + 1013904223u) >> 24);
  std::string bodyGone = good;
  // Every stream and object body wiped, the structure words left.
  for (size_t at = good.find("stream"); at != std::string::npos && at + 400 < bodyGone.size();
       at = good.find("stream", at + 400))
    for (size_t i = at + 7; i < at + 400; ++i) bodyGone[i] = 'x';
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", noise},
      {"header only", "%PDF-1.7\n"},
      {"truncated", good.substr(0, good.size() / 3)},
      {"first bytes", good.substr(0, 200)},
      {"wiped streams", bodyGone},
      {"no pages", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                   "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
      {"self-referencing pages", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                 "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\n"
                                 "trailer << /Root 1 0 R >>\n%%EOF\n"},
      {"huge media box", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 1e30 -1e30] >> endobj\n"
                         "trailer << /Root 1 0 R >>\n%%EOF\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kit::WriteFile(Host("C:\\bad.pdf"), bytes));
    kit::WriteFile(Host("C:\\bad.bmp"), "stale");
    LONG r = Render(window, "C:\\bad.pdf", "C:\\bad.bmp");
    if (r == PDFSNAP_OK) {
      // poppler repairs what it can; a picture it makes must be a whole one.
      ImgoImage image;
      EXPECT_TRUE(IMGO_OpenImage2IMGO("C:\\bad.bmp", &image, 15, 0));
    } else {
      EXPECT_EQ(PDFSNAP_FAILED, r);
      EXPECT_FALSE(Exists(Host("C:\\bad.bmp")));
    }
  }
  // The cases that cannot be repaired must fail.
  ASSERT_TRUE(kit::WriteFile(Host("C:\\bad.pdf"), noise));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\bad.pdf", "C:\\bad.bmp"));
  ASSERT_TRUE(kit::WriteFile(Host("C:\\bad.pdf"), good.substr(0, 200)));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\bad.pdf", "C:\\bad.bmp"));
  // The renderer is still fine afterwards.
  EXPECT_EQ(PDFSNAP_OK, Render(window, "C:\\good.pdf", "C:\\good.bmp"));
}

TEST_F(PDFWindowTest, BadArgumentsAndPathsFail) {
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\good.pdf"), {{595, 842}}));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\missing.pdf", "C:\\m.bmp"));
  EXPECT_FALSE(Exists(Host("C:\\m.bmp")));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "", "C:\\m.bmp"));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\good.pdf", ""));
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "relative.pdf", "C:\\m.bmp"));
  // Into a directory that does not exist: nothing can be written.
  EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\good.pdf", "C:\\nodir\\m.bmp"));
  char bmp[] = "C:\\m.bmp";
  EXPECT_EQ(PDFSNAP_FAILED, window.CreateThumnail(nullptr, nullptr, bmp, 0));
  char doc[] = "C:\\good.pdf";
  EXPECT_EQ(PDFSNAP_FAILED, window.CreateThumnail(doc, nullptr, nullptr, 0));
  // A NULL second text is no password, as an empty one.
  EXPECT_EQ(PDFSNAP_OK, window.CreateThumnail(doc, nullptr, bmp, 0));
  // No scratch file is left beside the bitmap.
  std::vector<std::string> left;
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile("C:\\m.bmp.*", &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do left.push_back(fd.cFileName);
    while (FindNextFile(h, &fd));
    FindClose(h);
  }
  EXPECT_TRUE(left.empty());
}

TEST_F(PDFWindowTest, KeepsTheParentAndRendersManyFilesWithOneObject) {
  CWnd parent;
  CPDFWindow child(&parent);
  EXPECT_EQ(&parent, child.GetParentWnd());
  EXPECT_TRUE(child.IsKindOf(RUNTIME_CLASS(CWnd)));
  ASSERT_TRUE(kit::WriteTextPdf(Host("C:\\a.pdf"), {{595, 842}}));
  ASSERT_TRUE(kit::WriteScannedPdf(Host("C:\\scan.pdf"), 2, 850, 1100));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PDFSNAP_OK, Render(child, "C:\\a.pdf", "C:\\a.bmp"));
    EXPECT_EQ(PDFSNAP_OK, Render(child, "C:\\scan.pdf", "C:\\scan.bmp"));
  }
  ImgoImage scan;
  ASSERT_TRUE(IMGO_OpenImage2IMGO("C:\\scan.bmp", &scan, 15, 0));
  EXPECT_EQ(180, scan.GetImageWidth());  // US letter is wider than the box: width-bound
  EXPECT_EQ(233, scan.GetImageHeight());
}

TEST(LockPicture, LiesBelowTheProgramDirectoryAndFitsTheBox) {
  char exe[MAX_PATH];
  ASSERT_GT(GetModuleFileName(nullptr, exe, sizeof(exe)), 0u);
  std::string lock(exe);
  lock = lock.substr(0, lock.find_last_of('\\') + 1) + "Resource\\Lock.bmp";
  ImgoImage image;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(lock.c_str(), &image, 15, 0)) << lock;
  EXPECT_EQ(IT_TRUECLR, image.GetImageType());
  EXPECT_LE(image.GetImageWidth(), 180);
  EXPECT_LE(image.GetImageHeight(), 250);
  // A drawing, not a blank page: some dark and some coloured pixels.
  int dark = 0, coloured = 0;
  for (int y = 0; y < image.GetImageHeight(); ++y) {
    const BYTE* row = image.GetScanLine(y);
    for (int x = 0; x < image.GetImageWidth(); ++x) {
      const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      dark += r + g + b < 150;
      coloured += r - b > 100;
    }
  }
  EXPECT_GT(dark, 100);
  EXPECT_GT(coloured, 1000);
}

// A PDF name that is a FIFO without a writer, a socket or a device: the
// render fails at once and writes nothing (poppler, opening the FIFO in the
// render child, would wait until the wall-clock limit killed it).
TEST_F(PDFWindowTest, SpecialFilesFailAtOnceAndWriteNothing) {
  qd::test::SpecialFiles specials(drive.Root(), "pdf");
  qd::test::WithinSeconds(15, "rendering special files as PDF", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
      EXPECT_EQ(PDFSNAP_FAILED, Render(window, "C:\\" + e.strName, "C:\\out.bmp")) << e.pszKind;
      EXPECT_FALSE(Exists(Host("C:\\out.bmp"))) << e.pszKind;
    }
  });
}

}  // namespace
