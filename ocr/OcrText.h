// The recognised text of a file, as its text-recognition side file (the
// "<id>.ifo" of the catalogue's Work\DATDB) keeps it, and the search of
// that text for a phrase.
//
// The side file is UTF-8 text, one record a line, fields parted by tabs:
//
//   QDOCR  1                       the format and its version (first line)
//   F      C:\Scans\letter.tif     the file it was made for (Windows path)
//   P      1  2480  3508  ocr      a page begins: its number (from 1), the
//                                  size its boxes are measured in (pixels of
//                                  the recognised picture, or points of a
//                                  PDF page) and where the text came from:
//                                  "ocr" (recognised) or "text" (the PDF
//                                  page's own text)
//   L      Invoice 2026 for ...    a line of the page: its words, one blank
//                                  between two
//   W      x0 y0 x1 y1 conf word   a word of that line, in reading order:
//                                  its box (left, top, right, bottom) and
//                                  the recogniser's confidence, 0 to 100
//
// Every page has its P record, so a page without text is still counted; a
// P record is the page separator. A line's words are its W records; the L
// record holds the same text for people and plain-text tools, and is only
// read for a line that has no W records. Unknown records are passed over,
// so a later version may add some; a file whose first line is not the
// header is no side file.
#pragma once

#include <string>
#include <vector>

namespace qd::ocr {

struct OcrWord {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box, right and bottom exclusive
  int nConfidence = 0;                 // 0 to 100
  std::string strText;                 // UTF-8, no blank, tab or line break
};

struct OcrLine {
  std::vector<OcrWord> words;
};

enum class PageSource { kRecognised, kPdfText };

struct OcrPage {
  int nNumber = 0;  // from 1
  int nWidth = 0, nHeight = 0;
  PageSource eSource = PageSource::kRecognised;
  std::vector<OcrLine> lines;
};

struct OcrDocument {
  std::string strSourcePath;  // the file it was made for, as the library names it
  std::vector<OcrPage> pages;
};

// The side file's bytes for the document. Tabs, line breaks and other
// control characters in a word become blanks and split it, so every
// record stays one line.
std::string FormatOcrDocument(const OcrDocument& doc);

// Reads a side file's bytes. False, with `error` one line, when the bytes
// are no side file (no header, another major version); damaged records
// (missing fields, numbers that are none) are passed over.
bool ParseOcrDocument(const std::string& bytes, OcrDocument& doc, std::string& error);

// The words of one page (all lines) joined by blanks: its text.
std::string PageText(const OcrPage& page);

// One place where the phrase was found: the page and the words it covers.
struct OcrHit {
  int nPage = 0;
  std::vector<OcrWord> words;
};

// Every place where `phrase` occurs in the document's text, page by page.
// The words of a page are joined by one blank whatever line they stand on,
// so a phrase may run over a line break; blanks in the phrase count as one.
// Letter case counts only when bMatchCase. An empty phrase finds nothing.
std::vector<OcrHit> FindInOcr(const OcrDocument& doc, const std::string& phrase, bool bMatchCase);

// The word error rate of `recognised` against `expected`: the words to
// substitute, insert and delete to turn one into the other (Levenshtein
// distance over words split at white space), divided by the number of
// expected words; 0 when both are empty.
double WordErrorRate(const std::string& expected, const std::string& recognised);

}  // namespace qd::ocr
