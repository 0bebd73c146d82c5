// The text-recognition benchmark's two tools (run.sh times the runs):
//   bench_ocr pages DIR N           N A4 pages of known sentences at 300 dpi,
//                                   DIR/page-NNN.png and its text page-NNN.txt
//   bench_ocr wer DIR OURS.json TESSDIR
//                                   the word error rate of qdhost ocr's side
//                                   files (from its --json) and of the
//                                   tesseract command's page-NNN.txt, over
//                                   all pages: "wer ours=P tesseract=P" (%)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/OcrText.h"
#include "ocr/testkit/OcrPages.h"
#include "platform/imgo/testkit/ImgoFixtures.h"

namespace fs = std::filesystem;
namespace kit = qd::imgo::testkit;

namespace {

// Makes test pages in one run and scores recognised text against them in another; the two runs
// share only the directory and the page numbering, so both take their names from PageName. Scoring
// looks up each page's side file in the JSON, turns it into plain text and adds up word errors
// weighted by page length. A file that cannot be read comes back as an empty string, so it is
// scored as empty text and does not stop the run.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at white space, so line ends and double spaces add nothing: "a  b\n" counts 2.
size_t Words(const std::string& text) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// Three digits are a minimum, not a limit: 7 gives page-007 and 1000 gives page-1000.
std::string PageName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "page-%03d", i);
  return name;
}

int Pages(const fs::path& dir, int n) {
  fs::create_directories(dir);
  qd::ocr::testkit::PageLayout a4;
  kit::PngOptions png;
  // PNG stores pixels per metre: 300 dpi / 0.0254 m = 11811.
  png.ppmX = png.ppmY = 11811;
  for (int i = 0; i < n; ++i) {
    const std::vector<std::string> lines = qd::ocr::testkit::Sentences(i * 7, 30);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (!kit::WriteBytes((dir / (PageName(i) + ".png")).string(), kit::PngBytes(qd::ocr::testkit::RenderText(lines, a4), png))) {
      std::fprintf(stderr, "bench_ocr: cannot write %s\n", (dir / PageName(i)).c_str());
      return 1;
    }
    std::ofstream(dir / (PageName(i) + ".txt")) << text;
  }
  return 0;
}

// The "path" and "side_file" values of qdhost ocr --json, in order.
std::map<std::string, std::string> SideFiles(const std::string& json) {
  std::map<std::string, std::string> out;
  // Takes the text between the first two quotes after the key's colon, so "path": "a.png" gives
  // a.png.
  auto value = [&](size_t at) {
    const size_t q = json.find('"', json.find(':', at) + 1);
    return json.substr(q + 1, json.find('"', q + 1) - q - 1);
  };
  for (size_t at = json.find("\"path\""); at != std::string::npos; at = json.find("\"path\"", at + 1)) {
    const size_t side = json.find("\"side_file\"", at);
    const size_t next = json.find("\"path\"", at + 1);
    // A side_file found only beyond the next path belongs to that later entry, so this path gets
    // none.
    if (side != std::string::npos && (next == std::string::npos || side < next)) out[value(at)] = value(side);
  }
  return out;
}

int Wer(const fs::path& dir, const fs::path& oursJson, const fs::path& tessDir) {
  const std::map<std::string, std::string> sides = SideFiles(ReadFile(oursJson));
  double dOurs = 0, dTess = 0;
  size_t nWords = 0;
  for (int i = 0;; ++i) {
    const fs::path expectedPath = dir / (PageName(i) + ".txt");
    if (!fs::exists(expectedPath)) break;
    const std::string expected = ReadFile(expectedPath);
    const size_t n = Words(expected);
    nWords += n;
    std::string ours;
    // The match is by exact string, so DIR must be spelled as in the JSON's paths.
    auto it = sides.find((dir / (PageName(i) + ".png")).string());
    qd::ocr::OcrDocument doc;
    std::string error;
    // A page with no side file, or one that does not parse, keeps its place in the sum with empty
    // text.
    if (it != sides.end() && qd::ocr::ParseOcrDocument(ReadFile(it->second), doc, error))
      for (const qd::ocr::OcrPage& p : doc.pages) ours += qd::ocr::PageText(p) + "\n";
    // Weighting by words keeps short pages from counting too much: 100 words at 0.10 and 300 at
    // 0.02 give 16 / 400, or 4 %.
    dOurs += qd::ocr::WordErrorRate(expected, ours) * n;
    dTess += qd::ocr::WordErrorRate(expected, ReadFile(tessDir / (PageName(i) + ".txt"))) * n;
  }
  if (nWords == 0) {
    std::fprintf(stderr, "bench_ocr: no pages in %s\n", dir.c_str());
    return 1;
  }
  std::printf("wer ours=%.2f tesseract=%.2f\n", 100 * dOurs / nWords, 100 * dTess / nWords);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pages" && argc == 4) return Pages(argv[2], std::atoi(argv[3]));
  if (mode == "wer" && argc == 5) return Wer(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: bench_ocr pages DIR N | bench_ocr wer DIR OURS.json TESSDIR\n");
  return 2;
}
