// qdhost ocr as a user runs it on a folder of scanned letters drawn at test
// time: the side files it writes where the catalogue names them, what
// search --content then finds (with pages and word boxes), a second run
// that passes over what is up to date, a side file that travels with a
// copy, follows a rename and goes with its file, a read-only catalogue,
// missing language data and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/QdhostRunFixture.h"
#include "ocr/OcrText.h"
#include "ocr/testkit/OcrPages.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ReadOnlyPath.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;
namespace kit = qd::imgo::testkit;
namespace pages = qd::ocr::testkit;

// A strip of a letter: the sentences at 300 dpi, as a scanner gives them.
kit::Raster Letter(const std::vector<std::string>& lines, int nDpi = 300) {
  pages::PageLayout layout;
  layout.dHeightInches = 0.9 + 0.3 * (double)lines.size();
  layout.dMarginInches = 0.4;
  layout.nDpi = nDpi;
  return pages::RenderText(lines, layout);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OcrCommandTest : public QdhostRunTest {
 protected:
  // The host path `qdhost sidefiles` gives for the file's recognised text.
  std::string SideFileOf(const fs::path& file) {
    const qd::test::ChildResult r = Qdhost({"sidefiles", file.string()});
    EXPECT_EQ(0, r.rc) << r.err;
    const size_t nAt = r.out.find("text");
    if (nAt == std::string::npos) return std::string();
    const size_t nStart = r.out.find('/', nAt);
    const size_t nEnd = r.out.find_first_of(" \n", nStart);
    return r.out.substr(nStart, nEnd - nStart);
  }
  static qd::ocr::OcrDocument Parsed(const std::string& path) {
    qd::ocr::OcrDocument doc;
    std::string error;
    EXPECT_TRUE(qd::ocr::ParseOcrDocument(ReadFile(path), doc, error)) << path << ": " << error;
    return doc;
  }
  // A folder of three scanned letters: a clean PNG, a two-page TIFF whose
  // first page is blank, a fax page; and a damaged JPEG and a text file.
  fs::path ScannedLetters() {
    const fs::path letters = m_dir / "drive_c" / "Letters";
    fs::create_directories(letters);
    kit::PngOptions png;
    png.ppmX = png.ppmY = 11811;
    EXPECT_TRUE(kit::WriteBytes((letters / "invoice.png").string(), kit::PngBytes(Letter(m_invoice), png)));
    const kit::Raster second = Letter(m_contract);
    EXPECT_TRUE(kit::WriteTiff((letters / "contract.tif").string(),
                               {pages::GreyPage(kit::Flat(second.w, second.h, 1, 255), 300), pages::GreyPage(second, 300)}));
    const kit::Raster fax = pages::DropRows(Letter(m_fax, 204));
    EXPECT_TRUE(kit::WriteTiff((letters / "fax.tif").string(), {pages::BilevelPage(fax, 204, 98, 4)}));
    qd::test::TempDrive::WriteHostFile((letters / "broken.jpg").string(), "\xff\xd8\xff\xe0 not a picture");
    qd::test::TempDrive::WriteHostFile((letters / "notes.txt").string(), "shopping list");
    return letters;
  }

  const std::vector<std::string> m_invoice{"Invoice 2026 for the repairs of the garden fence.",
                                           "Please pay the amount within thirty days."};
  const std::vector<std::string> m_contract{"Kindly return the signed contract before June."};
  const std::vector<std::string> m_fax{"The meeting about the cellar is moved to Thursday."};
};

TEST_F(OcrCommandTest, RecognisesAFolderOfLettersThatSearchThenFinds) {
  const fs::path letters = ScannedLetters();
  qd::test::ChildResult r = Qdhost({"ocr", letters.string(), "--jobs", "2"});
  // The damaged file fails the run, with a line of its own; the others
  // are recognised.
  EXPECT_EQ(1, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.err.find((letters / "broken.jpg").string() + ": skipped, cannot be read")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("notes.txt")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("3 files recognised (4 pages), 0 up to date, 1 failed")) << r.err;

  // Each side file lies where the catalogue names it and holds the text.
  const std::string invoiceSide = SideFileOf(letters / "invoice.png");
  ASSERT_FALSE(invoiceSide.empty());
  EXPECT_NE(std::string::npos, r.out.find((letters / "invoice.png").string() + ": recognised, 1 page -> " + invoiceSide))
      << r.out;
  const qd::ocr::OcrDocument invoice = Parsed(invoiceSide);
  ASSERT_EQ(1u, invoice.pages.size());
  EXPECT_LE(qd::ocr::WordErrorRate(Joined(m_invoice), qd::ocr::PageText(invoice.pages[0])), 0.02)
      << qd::ocr::PageText(invoice.pages[0]);
  const qd::ocr::OcrDocument contract = Parsed(SideFileOf(letters / "contract.tif"));
  ASSERT_EQ(2u, contract.pages.size());
  EXPECT_TRUE(contract.pages[0].lines.empty());
  EXPECT_LE(qd::ocr::WordErrorRate(Joined(m_contract), qd::ocr::PageText(contract.pages[1])), 0.02);
  const qd::ocr::OcrDocument fax = Parsed(SideFileOf(letters / "fax.tif"));
  EXPECT_LE(qd::ocr::WordErrorRate(Joined(m_fax), qd::ocr::PageText(fax.pages.at(0))), 0.05);
  // No temporary file is left beside them.
  for (const auto& e : fs::directory_iterator(fs::path(invoiceSide).parent_path()))
    EXPECT_EQ(std::string::npos, e.path().string().find(".tmp")) << e.path();

  // search --content finds a sentence of a letter, and a phrase that runs
  // over a line break; --json names the page and the words' boxes.
  struct Case {
    const char* text;
    std::string out;
  } cases[] = {
      {"invoice 2026", (letters / "invoice.png").string() + "\n"},
      {"GARDEN FENCE. please", (letters / "invoice.png").string() + "\n"},
      {"moved to Thursday", (letters / "fax.tif").string() + "\n"},
      {"shopping", (letters / "notes.txt").string() + "\n"},
      {"nowhere in any letter", ""},
  };
  for (const Case& c : cases) {
    r = Qdhost({"search", (m_dir / "drive_c").string(), c.text, "--content", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(c.out, r.out) << c.text;
  }
  r = Qdhost({"search", letters.string(), "signed contract", "--content", "--json", "-q"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"path\": \"" + (letters / "contract.tif").string() + "\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"page\": 2")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"text\": \"signed\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"text\": \"contract\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"box\": [")) << r.out;

  // Run again: nothing has changed, so nothing is read again, until a
  // letter is scanned anew or --force asks.
  r = Qdhost({"ocr", (letters / "invoice.png").string(), (letters / "fax.tif").string()});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("0 files recognised (0 pages), 2 up to date")) << r.err;
  const auto tSide = fs::last_write_time(invoiceSide);
  fs::last_write_time(letters / "fax.tif", tSide + std::chrono::seconds(5));
  r = Qdhost({"ocr", (letters / "invoice.png").string(), (letters / "fax.tif").string(), "--json"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"result\": \"up to date\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"result\": \"recognised\"")) << r.out;
  r = Qdhost({"ocr", (letters / "invoice.png").string(), "--force", "-q"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("recognised, 1 page")) << r.out;
}

TEST_F(OcrCommandTest, TheSideFileTravelsWithACopyFollowsARenameAndGoesWithItsFile) {
  const fs::path folder = m_dir / "drive_c" / "Post";
  fs::create_directories(folder);
  ASSERT_TRUE(kit::WriteBytes((folder / "scan.png").string(), kit::PngBytes(Letter(m_invoice))));
  qd::test::ChildResult r = Qdhost({"ocr", (folder / "scan.png").string(), "-q"});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string side = SideFileOf(folder / "scan.png");
  ASSERT_TRUE(fs::exists(side));
  // A copy in another folder has a side file of its own with the same text.
  const fs::path copies = m_dir / "drive_c" / "Copies";
  fs::create_directories(copies);
  r = Qdhost({"cp", (folder / "scan.png").string(), copies.string()});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string copySide = SideFileOf(copies / "scan.png");
  EXPECT_NE(side, copySide);
  EXPECT_EQ(ReadFile(side), ReadFile(copySide));
  r = Qdhost({"search", copies.string(), "thirty days", "--content", "-q"});
  EXPECT_EQ((copies / "scan.png").string() + "\n", r.out) << r.err;
  r = Qdhost({"rename", (folder / "scan.png").string(), "paid.png"});
  ASSERT_EQ(0, r.rc) << r.err;
  r = Qdhost({"search", folder.string(), "thirty days", "--content", "-q"});
  EXPECT_EQ((folder / "paid.png").string() + "\n", r.out) << r.err;
  r = Qdhost({"rm", (folder / "paid.png").string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_FALSE(fs::exists(side));
}

TEST_F(OcrCommandTest, AReadOnlyCatalogueGetsItsTextInTheProductDirectory) {
  const fs::path disc = m_dir / "drive_c" / "Disc";
  fs::create_directories(disc);
  ASSERT_TRUE(kit::WriteBytes((disc / "letter.png").string(), kit::PngBytes(Letter(m_invoice))));
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", disc / "QD70.mdb");
  // Catalogued while it could still be written, as a disc is made.
  qd::test::ChildResult r = Qdhost({"props", (disc / "letter.png").string(), "--key", "archive"});
  ASSERT_EQ(0, r.rc) << r.err;
  qd::test::ReadOnlyPath readOnly(disc.string());
  if (!readOnly.Ready()) GTEST_SKIP() << readOnly.Reason();
  r = Qdhost({"ocr", disc.string(), "--json", "-q"});
  ASSERT_EQ(0, r.rc) << r.err;
  const fs::path ocrDir = m_dir / "drive_c" / "Quilldesk" / "Data" / "Ocr";
  EXPECT_NE(std::string::npos, r.out.find("\"side_file\": \"" + ocrDir.string() + "/")) << r.out;
  EXPECT_FALSE(fs::exists(disc / "Work"));
  r = Qdhost({"search", disc.string(), "invoice 2026", "--content", "-q"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_EQ((disc / "letter.png").string() + "\n", r.out);
  r = Qdhost({"ocr", disc.string(), "-q"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("up to date")) << r.out;
}

TEST_F(OcrCommandTest, MissingLanguageDataAndBadInputAreOneLineEach) {
  const fs::path folder = m_dir / "drive_c" / "In";
  fs::create_directories(folder);
  ASSERT_TRUE(kit::WriteBytes((folder / "a.png").string(), kit::PngBytes(Letter(m_fax))));
  qd::test::TempDrive::WriteHostFile((folder / "a.txt").string(), "text");
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;  // the whole of standard error begins so, and is one line
  } cases[] = {
      {{"ocr", folder.string(), "--lang", "eng+qqq"}, 1, "qdhost: --lang eng+qqq: no language data for 'qqq' in "},
      {{"ocr", (folder / "a.txt").string(), "-q"}, 1, "qdhost: " + (folder / "a.txt").string() + ": not an image or PDF file"},
      {{"ocr", (folder / "missing.png").string(), "-q"}, 1,
       "qdhost: " + (folder / "missing.png").string() + ": no such file or folder"},
      {{"ocr", folder.string(), "--jobs", "0"}, 2, "qdhost: --jobs 0: not a number of workers"},
  };
  for (const Case& c : cases) {
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << r.err;
    EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line: " << r.err;
  }
  const qd::test::ChildResult r = Qdhost({"ocr", folder.string(), "--lang", "eng+qqq"});
  EXPECT_NE(std::string::npos, r.err.find("install the Debian package tesseract-ocr-qqq\n")) << r.err;
  EXPECT_FALSE(fs::exists(m_dir / "drive_c" / "Quilldesk" / "Data" / "Work" / "DATDB"));
}

TEST_F(OcrCommandTest, CtrlCStopsWithoutHalfASideFile) {
  const fs::path folder = m_dir / "drive_c" / "Many";
  fs::create_directories(folder);
  // Eight files of six pages: a few seconds of work for one worker.
  for (int i = 0; i < 8; ++i) {
    std::vector<kit::TiffPage> tiff;
    for (int p = 0; p < 6; ++p) tiff.push_back(pages::GreyPage(Letter(pages::Sentences(i + p, 3)), 300));
    ASSERT_TRUE(kit::WriteTiff((folder / ("f" + std::to_string(i) + ".tif")).string(), tiff));
  }
  qd::test::ChildProcess run(m_dir.string());
  Prepare(run);
  ASSERT_TRUE(run.Start({QDHOST_EXE, "ocr", folder.string(), "--jobs", "1"}));
  // Once the first side file is there, the run is recognising.
  const fs::path datdb = m_dir / "drive_c" / "Quilldesk" / "Data" / "Work" / "DATDB";
  auto sideFiles = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(datdb, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Only a finished side file counts: the session's own probes of the
  // directory come and go before recognition starts.
  auto finished = [&] {
    const std::vector<fs::path> all = sideFiles();
    return std::count_if(all.begin(), all.end(), [](const fs::path& p) { return p.extension() == ".ifo"; });
  };
  while (run.Running() && finished() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.Signal(SIGINT);
  const qd::test::ChildResult r = run.Wait();
  ASSERT_FALSE(sideFiles().empty()) << r.err;
  EXPECT_EQ(1, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("interrupted")) << r.err;
  EXPECT_LT(sideFiles().size(), 8u);
  // What is there is whole; nothing temporary is left.
  for (const fs::path& p : sideFiles()) {
    EXPECT_EQ(".ifo", p.extension()) << p;
    const qd::ocr::OcrDocument doc = Parsed(p.string());
    EXPECT_EQ(6u, doc.pages.size()) << p;
  }
}

}  // namespace
}  // namespace qdhost
