// RenderByFormat on a real worker window: the path tests, the host's
// hand-over table, each format class with its renderer (PDF with the lock
// picture, the named events and its own bitmap names; XPS with its module
// missing; the document viewer; the forms class without its library),
// damaged and hostile documents, and the viewer's start and release.
// Fixtures are drawn at test time with cairo and libzip (the plugin test
// kit) and the imaging test kit; the locked PDF is encrypted with qpdf.
#include "thumbnails/RenderByFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugins/PdfSnap/PDFWindow.h"
#include "platform/plugins/QDINSO/INSO.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Events.h"
#include "platform/win32/Files.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/Module.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/WindowRegistry.h"
#include "testsupport/HostWindow.h"
#include "testsupport/NonRegularFiles.h"
#include "thumbnails/ThumbHandOver.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

namespace kit = qd::plugins::testkit;
namespace fs = std::filesystem;

bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

struct Out {
  long w = 0, h = 0, dx = 0, dy = 0;
  short bits = 0, type = 0;
  bool AllZero() const { return w == 0 && h == 0 && dx == 0 && dy == 0 && bits == 0 && type == 0; }
};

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

class RenderByFormatTest : public ThumbTest {
 protected:
  void SetUp() override {
    ThumbTest::SetUp();
    if (HasFatalFailure()) return;
    m_pThumWnd = static_cast<CThumThreadWnd*>(MakeManager()->GetThumbWnd());
    ASSERT_NE(nullptr, m_pThumWnd);
    char szTemp[QD_MAX_PATH] = {0};
    ASSERT_NE(0u, GetTempPath(QD_MAX_PATH, szTemp));
    m_strTemp = szTemp;
    ASSERT_TRUE(qd::win32::ToHostPath(szTemp, m_strTempHost));
  }
  void TearDown() override {
    // The tests render on their own thread, so what the rendering made on
    // the window (the viewer's window among it) goes on this thread too.
    if (m_pThumWnd != nullptr) ReleaseRenderers(*m_pThumWnd);
    ThumbTest::TearDown();
  }

  static CString Doc(const std::string& name) { return CString(kFolder) + "\\" + name.c_str(); }
  std::string HostDoc(const std::string& name) const { return Host(Doc(name)); }

  std::unique_ptr<ImgoImage> Render(const CString& strPath, Out& out) {
    return std::unique_ptr<ImgoImage>(
        RenderByFormat(*m_pThumWnd, strPath, out.w, out.h, out.dx, out.dy, out.bits, out.type));
  }
  std::unique_ptr<ImgoImage> Render(const CString& strPath) {
    Out out;
    return Render(strPath, out);
  }
  // The thumbnail log lines that `fn` wrote.
  std::string LogOf(const std::function<void()>& fn) {
    const size_t nBefore = ReadThumbLog().size();
    fn();
    return ReadThumbLog().substr(nBefore);
  }
  static bool Has(const std::string& strLog, const char* pszLine) { return strLog.find(pszLine) != std::string::npos; }

  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_strTempHost)) names.push_back(entry.path().filename().string());
    return names;
  }

  void WriteTextPdf(const std::string& name, double w = 595, double h = 842) {
    fs::create_directories(fs::path(HostDoc(name)).parent_path());
    ASSERT_TRUE(kit::WriteTextPdf(HostDoc(name), {{w, h}, {h * 2, w}}));
  }
  // An encrypted copy of a text PDF that needs the user password "secret".
  void WriteLockedPdf(const std::string& name) {
    WriteTextPdf("plain-for-lock.pdf");
    const std::string cmd = "qpdf --encrypt secret owner 256 -- '" + HostDoc("plain-for-lock.pdf") + "' '" +
                            HostDoc(name) + "' 2>/dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  // The lock picture beside the program, reduced into the render box.
  static std::unique_ptr<ImgoImage> ReducedLockPicture() {
    auto pLock = std::make_unique<ImgoImage>();
    const CString strLock = GetCurrentPath() + "Resource\\Lock.bmp";
    EXPECT_TRUE(IMGO_OpenImage2IMGO(strLock, pLock.get(), 15, 0)) << strLock.GetString();
    auto pReduced = std::make_unique<ImgoImage>();
    int w = QD_THUMB_RENDER_WIDTH, h = QD_THUMB_RENDER_HEIGHT;
    if (pLock->GetImageType() != IT_TRUECLR) {
      EXPECT_TRUE(IMGO_ConvertImage(pLock.get(), IT_TRUECLR));
    }
    EXPECT_TRUE(IMGO_RescaleFromIMGO2IMGO(pLock.get(), pReduced.get(), &w, &h));
    return pReduced;
  }

  static void ExpectTrueColourInBox(const ImgoImage& image) {
    EXPECT_EQ(IT_TRUECLR, image.GetImageType());
    EXPECT_GT(image.GetImageWidth(), 0);
    EXPECT_GT(image.GetImageHeight(), 0);
    EXPECT_LE(image.GetImageWidth(), QD_THUMB_RENDER_WIDTH);
    EXPECT_LE(image.GetImageHeight(), QD_THUMB_RENDER_HEIGHT);
  }

  CThumThreadWnd* m_pThumWnd = nullptr;  // the manager's; owned by it
  CString m_strTemp;                     // GetTempPath, with its trailing backslash
  std::string m_strTempHost;
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(RenderByFormatTest, PathsTooLongOrWithoutAShortFormGiveNoneAtOnce) {
  // A 520-byte path passes the length test but fills the 520-byte short
  // path buffer without room for its end: no short path either.
  CString strDir = kFolder;
  while (strDir.GetLength() < 520 - 12) {
    const int nPart = std::min(200, 520 - 12 - strDir.GetLength() - 1);
    if (nPart <= 0) break;
    strDir += "\\";
    strDir += std::string((size_t)nPart, 'd').c_str();
  }
  CString strExact = strDir + "\\";
  strExact += std::string((size_t)(520 - strExact.GetLength() - 4), 'f').c_str();
  strExact += ".jpg";
  ASSERT_EQ(520, strExact.GetLength());
  WritePicture("probe.jpg", 40, 30);
  fs::create_directories(Host(strDir));
  fs::copy_file(HostDoc("probe.jpg"), Host(strExact));

  const CString str521 = Doc(std::string(521 - 8 - 4, 'a') + ".jpg");
  ASSERT_EQ(521, str521.GetLength());
  struct Case {
    CString strPath;
    const char* pszLine;
  } cases[] = {
      {str521, "strlen(lpszPath) >QD_MAX_PATH : CThumThreadWnd::OpenImage()"},
      {str521 + "xyz", "strlen(lpszPath) >QD_MAX_PATH : CThumThreadWnd::OpenImage()"},
      {strExact, "::GetShortPathName(strPath, szShortPath, QD_MAX_PATH) == 0 : CThumThreadWnd::OpenImage()"},
      {Doc("gone.pdf"), "::GetShortPathName(strPath, szShortPath, QD_MAX_PATH) == 0 : CThumThreadWnd::OpenImage()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strPath.GetLength());
    Out out;
    std::unique_ptr<ImgoImage> pImage;
    const std::string strLog = LogOf([&] { pImage = Render(c.strPath, out); });
    EXPECT_EQ(nullptr, pImage);
    EXPECT_TRUE(out.AllZero());
    EXPECT_TRUE(Has(strLog, "Begin: CThumThreadWnd::OpenImage()"));
    EXPECT_TRUE(Has(strLog, c.pszLine)) << strLog;
    EXPECT_FALSE(Has(strLog, "Format is")) << "no branch runs";
  }
  // The probe itself renders: the exact-length file is refused for its path.
  EXPECT_NE(nullptr, Render(Doc("probe.jpg")));
}

// ---------------------------------------------------------------------------
// The host's hand-over table

class HandOverTest : public RenderByFormatTest {
 protected:
  void SetUp() override {
    RenderByFormatTest::SetUp();
    if (HasFatalFailure()) return;
    m_pHost = std::make_unique<HostWindow>(m_pThumWnd->m_strHostWndClass);
    ASSERT_TRUE(m_pHost->IsWindow());
    m_pHost->SetHandler(WM_QD_THUMB_HANDOVER, [this](WPARAM, LPARAM) { return (LRESULT)m_pAnswer; });
    // Other files first, over many buckets, so the walk crosses chains.
    for (DWORD i = 0; i < 40; ++i) {
      CString strName;
      strName.Format("C:\\Elsewhere\\file%u.jpg", (unsigned)i);
      m_table.nameMap.SetAt(i * 7 + 3, strName);
    }
  }
  void TearDown() override {
    m_pHost.reset();
    RenderByFormatTest::TearDown();
  }
  std::unique_ptr<ImgoImage> Offered(int w, int h) {
    auto pImage = std::make_unique<ImgoImage>();
    EXPECT_TRUE(pImage->CreateImage(nullptr, w, h, IT_256GRAY));
    return pImage;
  }

  ThumbHandOver m_table;
  ThumbHandOver* m_pAnswer = &m_table;  // what the host answers 0x25c4 with
  std::unique_ptr<HostWindow> m_pHost;
};

TEST_F(HandOverTest, PathEqualIgnoringCaseTakesTheHostsVeryImage) {
  std::unique_ptr<ImgoImage> pOffered = Offered(61, 47);
  m_table.nameMap.SetAt(0x1234, "C:\\DOCS\\Scan Of Today.TIF");
  m_table.thumbMap.SetAt(0x1234, pOffered.get());
  m_table.thumbMap.SetAt(3, nullptr);
  m_table.arithmometer = 2;

  // The file is not even on disk: nothing is rendered.
  Out out;
  ImgoImage* pImage = nullptr;
  const std::string strLog = LogOf([&] {
    pImage = RenderByFormat(*m_pThumWnd, Doc("scan of today.tif"), out.w, out.h, out.dx, out.dy, out.bits, out.type);
  });
  EXPECT_EQ(pOffered.get(), pImage) << "the very image, not a copy";
  EXPECT_EQ(1, m_table.arithmometer);
  EXPECT_TRUE(out.AllZero());
  EXPECT_EQ(61, pOffered->GetImageWidth()) << "left as the host made it";
  EXPECT_EQ(1u, m_pHost->Count(WM_QD_THUMB_HANDOVER));
  for (const RecordedMessage& m : m_pHost->MessagesOf(WM_QD_THUMB_HANDOVER)) {
    EXPECT_EQ(0u, m.wParam);
    EXPECT_EQ(0, m.lParam);
  }
  for (const char* pszLine : {"st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()",
                              "itemName==lpszPath : CThumThreadWnd::OpenImage()",
                              "bMatched && st->thumbMap.Lookup(Key, destIsm) : CThumThreadWnd::OpenImage()",
                              "End: CThumThreadWnd::OpenImage()"})
    EXPECT_TRUE(Has(strLog, pszLine)) << pszLine;
  EXPECT_FALSE(Has(strLog, "Not ")) << strLog;
  // The table keeps its entries; the next file of it is handed over too.
  EXPECT_EQ(41, m_table.nameMap.GetCount());
  std::unique_ptr<ImgoImage> pSecond = Offered(10, 10);
  m_table.nameMap.SetAt(0x99, "c:\\docs\\next.jpg");
  m_table.thumbMap.SetAt(0x99, pSecond.get());
  EXPECT_EQ(pSecond.get(), RenderByFormat(*m_pThumWnd, Doc("NEXT.JPG"), out.w, out.h, out.dx, out.dy, out.bits,
                                          out.type));
  EXPECT_EQ(0, m_table.arithmometer);
}

TEST_F(HandOverTest, WithoutAnOfferTheFileIsRendered) {
  WritePicture("a.jpg", 300, 200);
  std::unique_ptr<ImgoImage> pOffered = Offered(20, 20);
  struct Case {
    const char* pszName;
    LONG nCounter;      // arithmometer before
    bool bTable;        // the host answers with the table (else 0)
    bool bNamed;        // the name map holds the path
    bool bImage;        // thumbMap holds an image under its key
    const char* pszLine;
  } cases[] = {
      {"counter 0", 0, true, true, true, "Not st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()"},
      {"no table", 3, false, true, true, "Not st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()"},
      {"no image for the key", 3, true, true, false,
       "Not bMatched && st->thumbMap.Lookup(Key, destIsm) : CThumThreadWnd::OpenImage()"},
      {"path not offered", 3, true, false, true,
       "Not bMatched && st->thumbMap.Lookup(Key, destIsm) : CThumThreadWnd::OpenImage()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    m_table.nameMap.RemoveKey(0x500);
    m_table.thumbMap.RemoveAll();
    if (c.bNamed) m_table.nameMap.SetAt(0x500, "C:\\Docs\\A.JPG");
    if (c.bImage) m_table.thumbMap.SetAt(0x500, pOffered.get());
    m_table.arithmometer = c.nCounter;
    m_pAnswer = c.bTable ? &m_table : nullptr;
    std::unique_ptr<ImgoImage> pImage;
    const std::string strLog = LogOf([&] { pImage = Render(Doc("a.jpg")); });
    ASSERT_NE(nullptr, pImage) << "rendered from the file";
    EXPECT_NE(pOffered.get(), pImage.get());
    EXPECT_EQ(180, pImage->GetImageWidth());
    EXPECT_EQ(c.nCounter, m_table.arithmometer);
    EXPECT_TRUE(Has(strLog, c.pszLine)) << strLog;
    EXPECT_TRUE(Has(strLog, "Format is IMGO_CREATE"));
    // With the counter at 0 the names are not even looked at.
    EXPECT_EQ(c.bNamed && c.nCounter != 0 && c.bTable, Has(strLog, "itemName==lpszPath"));
  }
  // No host window at all.
  m_pHost.reset();
  const std::string strLog = LogOf([&] { EXPECT_NE(nullptr, Render(Doc("a.jpg"))); });
  EXPECT_TRUE(Has(strLog, "Not st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()"));
}

// ---------------------------------------------------------------------------
// Format classes

TEST_F(RenderByFormatTest, ImagesComeBackAsTheImagingLibraryMadeThemEverythingElseAs24BitInTheBox) {
  ASSERT_TRUE(imgo::testkit::WriteBytes(HostDoc("grey.jpg"),
                                        imgo::testkit::JpegBytes(imgo::testkit::GreyScan(900, 1200, 3), 85)));
  ASSERT_TRUE(imgo::testkit::WriteBytes(
      HostDoc("p.gif"), imgo::testkit::GifBytes(imgo::testkit::Flat(400, 300, 1, 1), {0, 0, 0, 255, 0, 0})));
  // An icon whose picture is larger than the box: read reduced, the file's
  // own size still reported.
  ASSERT_TRUE(imgo::testkit::WriteBytes(
      HostDoc("big.ico"), imgo::testkit::IcoOfPng(imgo::testkit::PngBytes(imgo::testkit::PhotoLike(1000, 800, 4)))));
  WriteTextPdf("doc.pdf");
  WriteTextPdf("wide.pdf", 842, 595);
  ASSERT_TRUE(kit::WriteZip(HostDoc("a.xps"), kit::MinimalXpsParts(816, 1056)));
  ASSERT_TRUE(kit::WriteFile(HostDoc("a.html"), "<html><body><h1>Report</h1><p>Some text.</p></body></html>"));
  ASSERT_TRUE(kit::WriteFile(HostDoc("a.txt"), "Plain text\nof two lines.\n"));
  ASSERT_TRUE(kit::WriteZip(HostDoc("a.odt"), {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                               {"content.xml", "<x/>"},
                                               {"Thumbnails/thumbnail.png", kit::PngBytes(120, 160)}}));
  ASSERT_TRUE(kit::WriteZip(HostDoc("a.docx"), {{"[Content_Types].xml", "<Types/>"},
                                                {"docProps/thumbnail.png", kit::PngBytes(400, 300)}}));
  struct Case {
    const char* pszName;
    const char* pszBranch;
    int nType, w, h;      // the thumbnail; w 0: any size in the box
    long lFileW, lFileH;  // what the out values say of the file
  } cases[] = {
      // Class 2: the imaging library's size and type, no conversion.
      {"grey.jpg", "Format is IMGO_CREATE", IT_256GRAY, 180, 240, 900, 1200},
      {"p.gif", "Format is GDIPLUS_CREATE", IT_TRUECLR, 180, 135, 400, 300},
      {"big.ico", "Format is GDIPLUS_CREATE", IT_TRUECLR, 180, 144, 1000, 800},
      {"doc.pdf", "Format is PDF_CREATE", IT_TRUECLR, 177, 250, 0, 0},
      {"wide.pdf", "Format is PDF_CREATE", IT_TRUECLR, 180, 127, 0, 0},
      {"a.xps", "Format is XPS_CREATE", IT_TRUECLR, 0, 0, 0, 0},
      {"a.html", "Format is HTML_CREATE or INSO_CREATE", IT_TRUECLR, 177, 250, 0, 0},
      {"a.txt", "Format is HTML_CREATE or INSO_CREATE", IT_TRUECLR, 177, 250, 0, 0},
      {"a.odt", "Format is HTML_CREATE or INSO_CREATE", IT_TRUECLR, 120, 160, 0, 0},
      {"a.docx", "Format is HTML_CREATE or INSO_CREATE", IT_TRUECLR, 180, 135, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    Out out;
    std::unique_ptr<ImgoImage> pImage;
    const std::string strLog = LogOf([&] { pImage = Render(Doc(c.pszName), out); });
    ASSERT_NE(nullptr, pImage) << strLog;
    EXPECT_TRUE(Has(strLog, c.pszBranch));
    EXPECT_TRUE(Has(strLog, "End: CThumThreadWnd::OpenImage()"));
    EXPECT_EQ(c.nType, pImage->GetImageType());
    if (c.nType == IT_TRUECLR) ExpectTrueColourInBox(*pImage);
    if (c.w != 0) {
      EXPECT_EQ(c.w, pImage->GetImageWidth());
      EXPECT_EQ(c.h, pImage->GetImageHeight());
    }
    EXPECT_EQ(c.lFileW, out.w);
    EXPECT_EQ(c.lFileH, out.h);
    if (c.lFileW == 0) {
      EXPECT_TRUE(out.AllZero()) << "only the image branches fill the file's values";
    }
  }
  // Nothing of the renders stays in the temporary directory.
  EXPECT_TRUE(TempEntries().empty()) << TempEntries().front();
}

TEST_F(RenderByFormatTest, FormatsWithoutARendererGiveNone) {
  const std::string kNoise(2048, '\x5a');
  struct Case {
    const char* pszName;
    std::string strBytes;
    const char* pszLine;  // NULL: no branch line at all
  } cases[] = {
      {"song.wav", "RIFF....WAVE", "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()"},
      {"clip.avi", "RIFF....AVI ", "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()"},
      {"pack.zip", "PK\x05\x06", "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()"},
      {"mail.eml", "From: a@b\r\n\r\nhi", "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()"},
      {"layers.psd", "8BPS", "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()"},
      // A drawing whose XML breaks off: the viewer gives no page.
      {"draw.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect", "hDib == NULL and return NULL. : CThumThreadWnd::OpenImage()"},
      // No forms library is built: the branch goes to the common step empty.
      {"form.tbf", kNoise, "NULL == poSrcImage : CThumThreadWnd::OpenImage()"},
      // A binary Office file: the viewer gives no page.
      {"ole.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + kNoise,
       "hDib == NULL and return NULL. : CThumThreadWnd::OpenImage()"},
      {"unknown.xyz", kNoise, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(kit::WriteFile(HostDoc(c.pszName), c.strBytes));
    Out out;
    std::unique_ptr<ImgoImage> pImage;
    const std::string strLog = LogOf([&] { pImage = Render(Doc(c.pszName), out); });
    EXPECT_EQ(nullptr, pImage);
    EXPECT_TRUE(out.AllZero());
    if (c.pszLine != nullptr) {
      EXPECT_TRUE(Has(strLog, c.pszLine)) << strLog;
    } else {
      EXPECT_FALSE(Has(strLog, "Format is")) << strLog;
    }
    EXPECT_FALSE(Has(strLog, "End: CThumThreadWnd::OpenImage()"));
  }
  const std::string strTabulo = LogOf([&] { Render(Doc("form.tbf")); });
  EXPECT_TRUE(Has(strTabulo, "Format is TABULO_CREATE : CThumThreadWnd::OpenImage()"));
  EXPECT_FALSE(Has(strTabulo, "LoadLibrary(Tabulo.dll) OK."));
}

// A FIFO without a writer, a socket, a device node and links to them,
// under the names of every format class: none is rendered and none is
// opened, by the imaging library, the renderers' children or a module
// loaded by name. (An image opened from a FIFO would block the worker for
// ever; the PDF child would wait for its wall-clock limit.)
TEST_F(RenderByFormatTest, SpecialFilesOfEveryClassAreNeverOpened) {
  const std::string dir = fs::path(HostDoc("x")).parent_path().string();
  fs::create_directories(dir);
  std::vector<SpecialFiles> specials;
  for (const char* ext : {"jpg", "tif", "png", "pdf", "xps", "txt", "docx", "tbf"}) specials.emplace_back(dir, ext);
  std::vector<std::string> paths;
  OpenRecorder opens;
  WithinSeconds(60, "rendering special files", [&] {
    for (const SpecialFiles& set : specials) {
      for (const SpecialFiles::Entry& e : set.Entries()) {
        SCOPED_TRACE(e.strName + ", " + e.pszKind);
        paths.push_back(e.strPath);
        Out out;
        std::unique_ptr<ImgoImage> pImage;
        const std::string strLog = LogOf([&] { pImage = Render(Doc(e.strName), out); });
        EXPECT_EQ(nullptr, pImage);
        EXPECT_TRUE(out.AllZero());
        EXPECT_TRUE(Has(strLog, "is no regular file, not rendered")) << strLog;
        EXPECT_FALSE(Has(strLog, "Format is")) << strLog;
      }
    }
  });
  EXPECT_EQ(opens.FirstOpened(paths), "") << "a special file was opened";
}

TEST_F(RenderByFormatTest, MissingXpsModuleGivesNone) {
  ASSERT_TRUE(kit::WriteZip(HostDoc("a.xps"), kit::MinimalXpsParts()));
  ASSERT_TRUE(kit::WriteZip(HostDoc("b.oxps"), kit::MinimalXpsParts()));
  const std::string strEmpty = m_root + "/no-modules";
  fs::create_directories(strEmpty);
  {
    qd::win32::SetModuleDirectory(strEmpty);
    ScopedSetting noPath("QDDB_PLUGIN_PATH", std::string());
    for (const char* pszName : {"a.xps", "b.oxps"}) {
      SCOPED_TRACE(pszName);
      std::unique_ptr<ImgoImage> pImage;
      const std::string strLog = LogOf([&] { pImage = Render(Doc(pszName)); });
      EXPECT_EQ(nullptr, pImage);
      EXPECT_TRUE(Has(strLog, "Format is XPS_CREATE : CThumThreadWnd::OpenImage()"));
      EXPECT_FALSE(Has(strLog, "szThumbFileName=")) << "nothing was called";
    }
    qd::win32::SetModuleDirectory(std::string());
  }
  // The same files with the module in place: the fixture is sound.
  EXPECT_NE(nullptr, Render(Doc("a.xps")));
}

// ---------------------------------------------------------------------------
// PDF: the lock picture, the named events, the bitmap's own name

TEST_F(RenderByFormatTest, LockedPdfGetsTheLockPictureReducedIntoTheBox) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed: no encrypted fixture can be made";
  WriteLockedPdf("locked.pdf");
  Out out;
  std::unique_ptr<ImgoImage> pImage;
  const std::string strLog = LogOf([&] { pImage = Render(Doc("locked.pdf"), out); });
  ASSERT_NE(nullptr, pImage) << strLog;
  ExpectTrueColourInBox(*pImage);
  EXPECT_TRUE(out.AllZero());
  std::unique_ptr<ImgoImage> pLock = ReducedLockPicture();
  ASSERT_EQ(pLock->GetImageWidth(), pImage->GetImageWidth());
  ASSERT_EQ(pLock->GetImageHeight(), pImage->GetImageHeight());
  EXPECT_EQ(0, memcmp(pLock->GetBits(), pImage->GetBits(), (size_t)pLock->GetStride() * pLock->GetImageHeight()))
      << "the lock picture itself";
  for (const char* pszLine : {"CreateThumnail() lResult=-2.", "lResult == -2. : CThumThreadWnd::OpenImage()",
                              "strLockBmp=", "Resource\\Lock.bmp. : CThumThreadWnd::OpenImage()",
                              "_IsFileExist(strLockBmp). : CThumThreadWnd::OpenImage()"})
    EXPECT_TRUE(Has(strLog, pszLine)) << pszLine;
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(RenderByFormatTest, LockedPdfWithoutTheLockPictureGivesNone) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed: no encrypted fixture can be made";
  WriteLockedPdf("locked.pdf");
  // The program directory cannot be replaced under a running test, so it
  // is made unnameable instead: without Z: no drive maps it, and no lock
  // picture is found below it. The test's tree (temporary directory, logs)
  // keeps a drive.
  const std::optional<std::string> drives = qd::win32::GetEnvSetting("QDDB_DRIVES");
  ScopedSetting noProgram("QDDB_DRIVES", drives.value_or("") + ";Z=;Y=" + m_root);
  ASSERT_TRUE(GetCurrentPath().IsEmpty()) << "the program directory must lie outside the drives";
  std::unique_ptr<ImgoImage> pImage;
  const std::string strLog = LogOf([&] { pImage = Render(Doc("locked.pdf")); });
  EXPECT_EQ(nullptr, pImage);
  EXPECT_TRUE(Has(strLog, "lResult == -2. : CThumThreadWnd::OpenImage()")) << strLog;
  EXPECT_FALSE(Has(strLog, "_IsFileExist(strLockBmp)."));
  EXPECT_TRUE(Has(strLog, "NULL == poSrcImage : CThumThreadWnd::OpenImage()"));
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(RenderByFormatTest, PdfMachineryBusyElsewhereGivesNoneAndRenderingLeavesItsEventReset) {
  WriteTextPdf("doc.pdf");
  HANDLE hBusy = CreateEvent(NULL, TRUE, FALSE, "FIOMULITTHREAD");
  HANDLE hCreating = CreateEvent(NULL, TRUE, TRUE, "CREATEPDFTHUM");
  ASSERT_NE(nullptr, hBusy);
  ASSERT_NE(nullptr, hCreating);
  ASSERT_TRUE(SetEvent(hBusy));
  ASSERT_TRUE(SetEvent(hCreating));
  std::unique_ptr<ImgoImage> pImage;
  std::string strLog = LogOf([&] { pImage = Render(Doc("doc.pdf")); });
  EXPECT_EQ(nullptr, pImage);
  EXPECT_TRUE(Has(strLog, "::WaitForSingleObject (hHand,0)==WAIT_OBJECT_0 : CThumThreadWnd::OpenImage()"));
  EXPECT_FALSE(Has(strLog, "CreateThumnail()")) << "the renderer is not called";
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hCreating, 0)) << "left as it was";

  ASSERT_TRUE(ResetEvent(hBusy));
  strLog = LogOf([&] { pImage = Render(Doc("doc.pdf")); });
  EXPECT_NE(nullptr, pImage);
  EXPECT_TRUE(Has(strLog, "m_pdfWnd ok. : CThumThreadWnd::OpenImage()"));
  EXPECT_TRUE(Has(strLog, "_IsFileExist(szThumbFile). : CThumThreadWnd::OpenImage()"));
  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(hCreating, 0)) << "reset while this worker renders PDFs";
  CloseHandle(hBusy);
  CloseHandle(hCreating);
}

TEST_F(RenderByFormatTest, EachPdfRenderHasABitmapOfItsOwn) {
  // A bitmap at the name a render of "doc.pdf" would once have used, left
  // by a crash or by the other worker: a damaged doc.pdf must not take it.
  ASSERT_TRUE(imgo::testkit::WriteBytes(m_strTempHost + "/doc.bmp",
                                        imgo::testkit::BmpBytes(imgo::testkit::Flat(100, 100, 3, 200))));
  ASSERT_TRUE(kit::WriteFile(HostDoc("doc.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n"));
  // Two documents of one name in two folders, of different shapes.
  WriteTextPdf("A\\same.pdf", 595, 842);
  WriteTextPdf("B\\same.pdf", 842, 595);

  std::unique_ptr<ImgoImage> pImage;
  const std::string strLog = LogOf([&] { pImage = Render(Doc("doc.pdf")); });
  EXPECT_EQ(nullptr, pImage);
  EXPECT_TRUE(Has(strLog, "lResult!=-2 and return FALSE. : CThumThreadWnd::OpenImage()")) << strLog;

  std::unique_ptr<ImgoImage> pA = Render(Doc("A\\same.pdf")), pB = Render(Doc("B\\same.pdf"));
  ASSERT_NE(nullptr, pA);
  ASSERT_NE(nullptr, pB);
  EXPECT_EQ(177, pA->GetImageWidth());
  EXPECT_EQ(250, pA->GetImageHeight());
  EXPECT_EQ(180, pB->GetImageWidth());
  EXPECT_EQ(127, pB->GetImageHeight());
  // Only the stranger's file is left; the renders' own names are gone.
  EXPECT_EQ(std::vector<std::string>{"doc.bmp"}, TempEntries());
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(RenderByFormatTest, DamagedTruncatedAndHostileDocumentsGiveNone) {
  WriteTextPdf("good.pdf");
  const std::string strPdf = kit::ReadFile(HostDoc("good.pdf"));
  ASSERT_TRUE(kit::WriteZip(HostDoc("good.xps"), kit::MinimalXpsParts()));
  const std::string strXps = kit::ReadFile(HostDoc("good.xps"));
  ASSERT_TRUE(kit::WriteZip(HostDoc("good.odt"), {{"Thumbnails/thumbnail.png", kit::PngBytes(60, 80)}}));
  const std::string strOdt = kit::ReadFile(HostDoc("good.odt"));
  // A page tree that points at itself.
  const std::string strLoop =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  std::string strFlipped = strXps;
  for (size_t i = 40; i < strFlipped.size() && i < 400; i += 7) strFlipped[i] = (char)(strFlipped[i] ^ 0x5A);
  const std::pair<const char*, std::string> cases[] = {
      {"half.pdf", strPdf.substr(0, strPdf.size() / 2)},
      {"header.pdf", "%PDF-1.7\n"},
      {"empty.pdf", ""},
      {"loop.pdf", strLoop},
      {"half.xps", strXps.substr(0, strXps.size() / 2)},
      {"flipped.xps", strFlipped},
      {"text.xps", "not a zip at all"},
      {"half.odt", strOdt.substr(0, strOdt.size() - 30)},
      {"noise.docx", std::string(4096, '\x13')},
  };
  for (const auto& [pszName, strBytes] : cases) {
    SCOPED_TRACE(pszName);
    ASSERT_TRUE(kit::WriteFile(HostDoc(pszName), strBytes));
    Out out;
    EXPECT_EQ(nullptr, Render(Doc(pszName), out));
    EXPECT_TRUE(out.AllZero());
  }
  EXPECT_TRUE(TempEntries().empty());
  // The worker's renderers still serve.
  EXPECT_NE(nullptr, Render(Doc("good.pdf")));
  EXPECT_NE(nullptr, Render(Doc("good.xps")));
  EXPECT_NE(nullptr, Render(Doc("good.odt")));
}

// ---------------------------------------------------------------------------
// The renderers' objects on the window

TEST_F(RenderByFormatTest, InitINSOStartsTheViewerOnceAndReleaseRenderersUndoesIt) {
  const size_t nLogBefore = ReadLog().size();
  ASSERT_TRUE(InitINSO(*m_pThumWnd));
  ASSERT_NE(nullptr, m_pThumWnd->m_hInsoLib);
  ASSERT_NE(nullptr, m_pThumWnd->m_pInsoWnd);
  const HWND hViewer = m_pThumWnd->m_pInsoWnd->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(hViewer));
  char szClass[64] = {0};
  GetClassName(hViewer, szClass, sizeof(szClass));
  EXPECT_STREQ(QDINSO_VIEWER_CLASS, szClass);
  CString strTitle;
  m_pThumWnd->m_pInsoWnd->GetWindowText(strTitle);
  EXPECT_EQ(CString("InsoThumb"), strTitle);
  EXPECT_EQ(1234, GetDlgCtrlID(hViewer));
  EXPECT_EQ(m_pThumWnd->GetSafeHwnd(), GetParent(hViewer));
  EXPECT_EQ(hViewer, INSO_GetTempWndHandle());

  // Once started it stays: no second library reference, no second window.
  const HMODULE hLib = m_pThumWnd->m_hInsoLib;
  EXPECT_TRUE(InitINSO(*m_pThumWnd));
  EXPECT_EQ(hLib, m_pThumWnd->m_hInsoLib);
  EXPECT_EQ(hViewer, m_pThumWnd->m_pInsoWnd->GetSafeHwnd());
  const std::string strLog = ReadLog().substr(nLogBefore);
  EXPECT_EQ(1u, CountOf(strLog, "Begin: CThumThreadWnd::InitINSO()-LoadLibrary"));
  size_t nPos = 0;
  for (const char* pszLine :
       {"Begin: CThumThreadWnd::InitINSO()-LoadLibrary", "End: CThumThreadWnd::InitINSO()-LoadLibrary",
        "Begin: CThumThreadWnd::InitINSO()-Create INSO Wnd", "End: CThumThreadWnd::InitINSO()-Create INSO Wnd"}) {
    const size_t nAt = strLog.find(pszLine, nPos);
    ASSERT_NE(std::string::npos, nAt) << pszLine << " in order";
    nPos = nAt + 1;
  }

  // A PDF makes the PDF window, parented to the worker window.
  WriteTextPdf("doc.pdf");
  ASSERT_NE(nullptr, Render(Doc("doc.pdf")));
  ASSERT_NE(nullptr, m_pThumWnd->m_pPdfWnd);
  EXPECT_EQ(m_pThumWnd, static_cast<CPDFWindow*>(m_pThumWnd->m_pPdfWnd)->GetParentWnd());
  CWnd* pPdfWnd = m_pThumWnd->m_pPdfWnd;
  ASSERT_NE(nullptr, Render(Doc("doc.pdf")));
  EXPECT_EQ(pPdfWnd, m_pThumWnd->m_pPdfWnd) << "kept for later files";

  ReleaseRenderers(*m_pThumWnd);
  EXPECT_EQ(nullptr, m_pThumWnd->m_pPdfWnd);
  EXPECT_EQ(nullptr, m_pThumWnd->m_pInsoWnd);
  EXPECT_EQ(nullptr, m_pThumWnd->m_hInsoLib);
  EXPECT_FALSE(IsWindow(hViewer));
  EXPECT_EQ(nullptr, INSO_GetTempWndHandle());
  ReleaseRenderers(*m_pThumWnd);  // twice is harmless
  // And the viewer starts again for the next document.
  ASSERT_TRUE(kit::WriteFile(HostDoc("a.txt"), "again\n"));
  EXPECT_NE(nullptr, Render(Doc("a.txt")));
  EXPECT_NE(nullptr, m_pThumWnd->m_pInsoWnd);
}

}  // namespace
}  // namespace qd::test
