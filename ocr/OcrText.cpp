// The side file's records written and read, and the phrase search over the
// words of a page (see OcrText.h).
#include "ocr/OcrText.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/base/CaseFold.h"

namespace qd::ocr {

namespace {

constexpr char kHeader[] = "QDOCR";
constexpr int kVersion = 1;

// A fixed ASCII set instead of isspace, which depends on the locale and is undefined for negative
// char values. Bytes of multi-byte UTF-8 characters do not match.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text split at white space.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, hence below
    // 0x20, and "Zoë" would be split inside its last letter.
    if (IsBlank(c) || (unsigned char)c < 0x20) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has no promised content, so it is cleared before the next word is
      // gathered.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Empty fields are kept, so positions stay fixed: "W\t\t5" gives "W", "" and "5". An empty line
// gives one empty field, so the result has at least one element.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> out;
  size_t nStart = 0;
  for (;;) {
    const size_t nTab = line.find('\t', nStart);
    out.push_back(line.substr(nStart, nTab == std::string::npos ? std::string::npos : nTab - nStart));
    if (nTab == std::string::npos) break;
    nStart = nTab + 1;
  }
  return out;
}

// Where the field after the nth tab begins (the line's end when it has
// fewer tabs).
size_t AfterTab(const std::string& line, int n) {
  // For "W\t1\t2" and n = 2, the tabs are found at 1 and 3, and the result is 4, where "2" stands.
  size_t nAt = 0;
  for (int i = 0; i < n; ++i) {
    nAt = line.find('\t', nAt);
    if (nAt == std::string::npos) return line.size();
    ++nAt;
  }
  return nAt;
}

bool ToInt(const std::string& text, int& out) {
  // Empty text is refused here because strtol would read it as 0 without complaint. The length
  // limit counts a sign too.
  if (text.empty() || text.size() > 10) return false;
  char* pEnd = nullptr;
  const long l = std::strtol(text.c_str(), &pEnd, 10);
  // Text left over after the digits, as in "12x", is refused. Where long has 32 bits, 9999999999
  // comes back as LONG_MAX, which the range test turns away.
  if (*pEnd != '\0' || l < -1000000000L || l > 1000000000L) return false;
  out = (int)l;
  return true;
}

}  // namespace

std::string FormatOcrDocument(const OcrDocument& doc) {
  std::ostringstream out;
  out << kHeader << '\t' << kVersion << '\n';
  std::string source = doc.strSourcePath;
  // A line break in the path would begin a false record, so control characters become blanks here
  // as well.
  std::replace_if(source.begin(), source.end(), [](char c) { return (unsigned char)c < 0x20; }, ' ');
  out << "F\t" << source << '\n';
  for (const OcrPage& page : doc.pages) {
    out << "P\t" << page.nNumber << '\t' << page.nWidth << '\t' << page.nHeight << '\t'
        << (page.eSource == PageSource::kPdfText ? "text" : "ocr") << '\n';
    for (const OcrLine& line : page.lines) {
      // Words cleaned first, so that L and W records say the same.
      std::vector<OcrWord> words;
      for (const OcrWord& w : line.words)
        for (std::string& part : SplitWords(w.strText)) {
          // Each part keeps the whole word's box and confidence: "two\twords" becomes two W
          // records with the same box.
          OcrWord clean = w;
          clean.strText = std::move(part);
          words.push_back(std::move(clean));
        }
      // A line left without words gets neither an L nor a W record, so it is absent when the file
      // is read back.
      if (words.empty()) continue;
      out << "L\t";
      for (size_t i = 0; i < words.size(); ++i) out << (i ? " " : "") << words[i].strText;
      out << '\n';
      for (const OcrWord& w : words)
        out << "W\t" << w.x0 << '\t' << w.y0 << '\t' << w.x1 << '\t' << w.y1 << '\t'
            << std::clamp(w.nConfidence, 0, 100) << '\t' << w.strText << '\n';
    }
  }
  return out.str();
}

bool ParseOcrDocument(const std::string& bytes, OcrDocument& doc, std::string& error) {
  // Cleared before the first check, so a failed read leaves an empty document and not the caller's
  // earlier content.
  doc = OcrDocument();
  std::istringstream in(bytes);
  std::string line;
  if (!std::getline(in, line)) {
    error = "empty, no text-recognition side file";
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> header = SplitFields(line);
  int nVersion = 0;
  if (header.size() < 2 || header[0] != kHeader || !ToInt(header[1], nVersion)) {
    error = "no text-recognition side file (its first line is not \"QDOCR<tab>1\")";
    return false;
  }
  if (nVersion != kVersion) {
    error = "a text-recognition side file of version " + header[1] + ", which this program does not read";
    return false;
  }
  // Both point into vectors that grow. closeLine drops pLine before a page or line is added, and
  // each pointer is taken again after the addition, so neither outlives a reallocation.
  OcrPage* pPage = nullptr;
  OcrLine* pLine = nullptr;
  bool bLineHasWords = false;
  std::string pendingText;  // the L text of the current line, until a W comes
  // Ends the current line. When no W record gave a word, the L text is split instead, and those
  // words have an all-zero box and confidence 0. A line still empty is removed; pLine is the
  // page's last line, so pop_back hits the right one. Without an open line the call changes
  // nothing.
  auto closeLine = [&] {
    if (pLine != nullptr && !bLineHasWords)
      for (std::string& word : SplitWords(pendingText)) {
        OcrWord w;
        w.strText = std::move(word);
        pLine->words.push_back(std::move(w));
      }
    if (pPage != nullptr && pLine != nullptr && pLine->words.empty()) pPage->lines.pop_back();
    pLine = nullptr;
    bLineHasWords = false;
    pendingText.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A record is one tag character and a tab; blank lines and longer tags are skipped.
    if (line.size() < 2 || line[1] != '\t') continue;
    const char tag = line[0];
    if (tag == 'F') {
      doc.strSourcePath = line.substr(2);
    } else if (tag == 'P') {
      closeLine();
      const std::vector<std::string> f = SplitFields(line);
      OcrPage page;
      if (f.size() < 5 || !ToInt(f[1], page.nNumber) || !ToInt(f[2], page.nWidth) || !ToInt(f[3], page.nHeight))
        continue;
      // Any word other than "text" counts as recognised.
      page.eSource = f[4] == "text" ? PageSource::kPdfText : PageSource::kRecognised;
      doc.pages.push_back(std::move(page));
      pPage = &doc.pages.back();
    } else if (tag == 'L' && pPage != nullptr) {
      closeLine();
      pPage->lines.emplace_back();
      pLine = &pPage->lines.back();
      pendingText = line.substr(2);
    } else if (tag == 'W' && pLine != nullptr) {
      const std::vector<std::string> f = SplitFields(line);
      OcrWord w;
      // Seven fields are the tag, five numbers and the word. A W record passed over here does not
      // count as a word, so a line whose W records are all damaged still falls back to its L text.
      if (f.size() < 7 || !ToInt(f[1], w.x0) || !ToInt(f[2], w.y0) || !ToInt(f[3], w.x1) || !ToInt(f[4], w.y1) ||
          !ToInt(f[5], w.nConfidence))
        continue;
      // A word with a tab in it was written by someone else: what follows
      // the sixth tab is the word.
      w.strText = line.substr(AfterTab(line, 6));
      for (std::string& part : SplitWords(w.strText)) {
        OcrWord piece = w;
        piece.strText = std::move(part);
        pLine->words.push_back(std::move(piece));
        // Set per piece, so a W record with a blank word does not keep the L text from being used.
        bLineHasWords = true;
      }
    }
  }
  // The last line has no record after it to close it.
  closeLine();
  return true;
}

std::string PageText(const OcrPage& page) {
  std::string text;
  for (const OcrLine& line : page.lines)
    for (const OcrWord& w : line.words) {
      if (!text.empty()) text += ' ';
      text += w.strText;
    }
  return text;
}

std::vector<OcrHit> FindInOcr(const OcrDocument& doc, const std::string& phrase, bool bMatchCase) {
  std::vector<OcrHit> hits;
  std::string needle;
  for (const std::string& word : SplitWords(phrase)) {
    if (!needle.empty()) needle += ' ';
    // The phrase is put in the same form as the page text below, folded and with one blank between
    // words, so a plain find can compare them.
    needle += bMatchCase ? word : qd::FoldCase(word);
  }
  if (needle.empty()) return hits;
  for (const OcrPage& page : doc.pages) {
    // The page's text as the search sees it, with where each word starts.
    std::string text;
    std::vector<size_t> starts;
    std::vector<const OcrWord*> words;
    for (const OcrLine& line : page.lines)
      for (const OcrWord& w : line.words) {
        if (!text.empty()) text += ' ';
        // Offsets are taken in the text being searched, after folding, since folding may change a
        // word's length in bytes.
        starts.push_back(text.size());
        words.push_back(&w);
        text += bMatchCase ? w.strText : qd::FoldCase(w.strText);
      }
    // Going on one byte after the last hit finds overlapping places too: "a a" in "a a a" is found
    // at 0 and 2.
    for (size_t nAt = text.find(needle); nAt != std::string::npos; nAt = text.find(needle, nAt + 1)) {
      OcrHit hit;
      hit.nPage = page.nNumber;
      const size_t nEnd = nAt + needle.size();
      for (size_t i = 0; i < words.size(); ++i) {
        const size_t nWordEnd = i + 1 < words.size() ? starts[i + 1] - 1 : text.size();
        // Two half-open ranges overlap. In "invoice 2026 for", "6 f" covers 11 to 14; "2026" (8 to
        // 12) and "for" (13 to 16) overlap it, "invoice" (0 to 7) does not.
        if (starts[i] < nEnd && nWordEnd > nAt) hit.words.push_back(*words[i]);
      }
      hits.push_back(std::move(hit));
    }
  }
  return hits;
}

double WordErrorRate(const std::string& expected, const std::string& recognised) {
  const std::vector<std::string> a = SplitWords(expected), b = SplitWords(recognised);
  // Keeps the division below from having 0 under the line.
  if (a.empty()) return b.empty() ? 0.0 : 1.0;
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  // Only two rows of the distance table are kept. The first row is the cost of reaching j
  // recognised words from none: j insertions.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(previous, current);
  }
  // The swap has put the finished row into previous. The rate can pass 1: "a" against "x y z"
  // costs 3 edits for 1 expected word, so 3.0.
  return (double)previous[b.size()] / (double)a.size();
}

}  // namespace qd::ocr
