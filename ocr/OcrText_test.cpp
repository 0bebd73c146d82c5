// The side file written and read back, damaged and foreign side files, the
// phrase search over words and lines, and the word error rate.
#include "ocr/OcrText.h"

#include <gtest/gtest.h>

namespace qd::ocr {
namespace {

// A box 40 wide and 20 high with confidence 91; x = 150 gives a right edge of 190.
OcrWord Word(const char* text, int x) { return OcrWord{x, 10, x + 40, 30, 91, text}; }

OcrDocument Letter() {
  OcrDocument doc;
  doc.strSourcePath = "C:\\Scans\\letter.tif";
  OcrPage p1;
  p1.nNumber = 1;
  p1.nWidth = 2480;
  p1.nHeight = 3508;
  // "2026" ends the first line and "for" begins the second, which gives the search tests a phrase
  // that runs over a line break.
  p1.lines = {OcrLine{{Word("Invoice", 100), Word("2026", 150)}}, OcrLine{{Word("for", 100), Word("Zoë", 150)}}};
  OcrPage blank;
  blank.nNumber = 2;
  blank.nWidth = 2480;
  blank.nHeight = 3508;
  OcrPage p3;
  p3.nNumber = 3;
  p3.nWidth = 595;
  p3.nHeight = 842;
  p3.eSource = PageSource::kPdfText;
  // In lower case and with "2026-04", so this page tells matching by case apart from ignoring it,
  // and shows a phrase ending inside a word.
  p3.lines = {OcrLine{{Word("invoice", 10), Word("2026-04", 60)}}};
  doc.pages = {p1, blank, p3};
  return doc;
}

TEST(OcrSideFile, RoundTripsPagesLinesWordsAndBoxes) {
  const OcrDocument doc = Letter();
  const std::string bytes = FormatOcrDocument(doc);
  // Position 0 means the bytes begin with this text, which pins the order of the records and their
  // fields.
  EXPECT_EQ(0u, bytes.find("QDOCR\t1\nF\tC:\\Scans\\letter.tif\nP\t1\t2480\t3508\tocr\nL\tInvoice 2026\n"
                           "W\t100\t10\t140\t30\t91\tInvoice\n"))
      << bytes;
  OcrDocument back;
  std::string error;
  ASSERT_TRUE(ParseOcrDocument(bytes, back, error)) << error;
  EXPECT_EQ(doc.strSourcePath, back.strSourcePath);
  ASSERT_EQ(3u, back.pages.size());
  EXPECT_EQ("Invoice 2026 for Zoë", PageText(back.pages[0]));
  EXPECT_EQ(2u, back.pages[0].lines.size());
  // The blank page has nothing but its P record, yet must come back as a page between the other
  // two.
  EXPECT_TRUE(back.pages[1].lines.empty());
  EXPECT_EQ(2, back.pages[1].nNumber);
  EXPECT_EQ(PageSource::kPdfText, back.pages[2].eSource);
  EXPECT_EQ(595, back.pages[2].nWidth);
  const OcrWord& w = back.pages[0].lines[1].words[1];
  EXPECT_EQ((OcrWord{150, 10, 190, 30, 91, "Zoë"}.strText), w.strText);
  EXPECT_EQ(150, w.x0);
  EXPECT_EQ(190, w.x1);
  EXPECT_EQ(91, w.nConfidence);
}

TEST(OcrSideFile, WordsWithBreaksOrTabsStayOneRecordALine) {
  OcrDocument doc;
  OcrPage p;
  p.nNumber = 1;
  // One word holding a tab, a line feed and a carriage return, with a confidence above the allowed
  // 100.
  p.lines = {OcrLine{{OcrWord{0, 0, 9, 9, 250, "two\twords\nand\rmore"}}}};
  doc.pages = {p};
  const std::string bytes = FormatOcrDocument(doc);
  EXPECT_NE(std::string::npos, bytes.find("L\ttwo words and more\n")) << bytes;
  OcrDocument back;
  std::string error;
  ASSERT_TRUE(ParseOcrDocument(bytes, back, error)) << error;
  ASSERT_EQ(1u, back.pages.size());
  // The single word was split into four W records, so it comes back as four words on one line.
  ASSERT_EQ(4u, back.pages[0].lines.at(0).words.size());
  EXPECT_EQ(100, back.pages[0].lines[0].words[0].nConfidence);  // clamped
}

TEST(OcrSideFile, ForeignAndDamagedFiles) {
  // The refused inputs are no bytes at all, a foreign first line, and version 2, whose P record
  // would otherwise be readable. In the damaged case the first W has "x" for a number and is
  // dropped; the second is good, so the L text "a b" is not used and "b" alone remains.
  struct Case {
    const char* bytes;
    bool bOk;
    const char* text;  // of page 1
  } cases[] = {
      {"", false, ""},
      {"plain text, no side file\n", false, ""},
      {"QDOCR\t2\nP\t1\t1\t1\tocr\n", false, ""},
      // Damaged records are passed over, the rest is read.
      {"QDOCR\t1\nP\t1\t10\t10\tocr\nL\ta b\nW\tx\t0\t1\t1\t50\ta\nW\t0\t0\t1\t1\t50\tb\n", true, "b"},
      // A line without boxes gives its words from the L record.
      {"QDOCR\t1\r\nP\t1\t10\t10\tocr\r\nL\tonly  text\r\n", true, "only text"},
      // Records before any page, unknown records.
      {"QDOCR\t1\nL\tstray\nX\tlater\nP\t1\t10\t10\tocr\nL\tkept\n", true, "kept"},
  };
  for (const Case& c : cases) {
    OcrDocument doc;
    std::string error;
    EXPECT_EQ(c.bOk, ParseOcrDocument(c.bytes, doc, error)) << c.bytes;
    if (!c.bOk) {
      // A refusal must come with a message; there is no page to look at, so the loop goes on.
      EXPECT_FALSE(error.empty());
      continue;
    }
    // One page also in the last case: the L record before the first P has no page to join and is
    // dropped.
    ASSERT_EQ(1u, doc.pages.size()) << c.bytes;
    EXPECT_EQ(c.text, PageText(doc.pages[0])) << c.bytes;
  }
}

TEST(OcrSearch, FindsPhrasesAcrossLinesWithThePageAndTheWordsCovered) {
  const OcrDocument doc = Letter();
  struct Case {
    const char* phrase;
    bool bMatchCase;
    // The words listed are whole ones, even where the phrase matches a part: "voice" reports
    // "Invoice".
    std::vector<std::pair<int, std::vector<std::string>>> hits;  // page, words
  } cases[] = {
      {"invoice 2026", false, {{1, {"Invoice", "2026"}}, {3, {"invoice", "2026-04"}}}},
      {"invoice 2026", true, {{3, {"invoice", "2026-04"}}}},
      {"  INVOICE   2026 ", false, {{1, {"Invoice", "2026"}}, {3, {"invoice", "2026-04"}}}},
      {"2026 for", false, {{1, {"2026", "for"}}}},  // over a line break
      {"zoË", false, {{1, {"Zoë"}}}},
      {"voice", false, {{1, {"Invoice"}}, {3, {"invoice"}}}},
      {"6 f", false, {{1, {"2026", "for"}}}},
      {"", false, {}},
      {"nowhere", false, {}},
  };
  for (const Case& c : cases) {
    const std::vector<OcrHit> hits = FindInOcr(doc, c.phrase, c.bMatchCase);
    // Hits are reduced to page numbers and word texts, which vectors and pairs can compare;
    // OcrWord has no equality operator.
    std::vector<std::pair<int, std::vector<std::string>>> got;
    for (const OcrHit& h : hits) {
      std::vector<std::string> words;
      for (const OcrWord& w : h.words) words.push_back(w.strText);
      got.push_back({h.nPage, words});
    }
    EXPECT_EQ(c.hits, got) << c.phrase;
  }
}

TEST(OcrSearch, WordErrorRate) {
  // White space of any kind and length only parts words, so the two texts are equal.
  EXPECT_DOUBLE_EQ(0.0, WordErrorRate("a b c", "a  b\nc"));
  EXPECT_DOUBLE_EQ(1.0 / 3, WordErrorRate("a b c", "a x c"));
  // One missing word out of 3 expected; the next case has two extra words, also divided by 3.
  EXPECT_DOUBLE_EQ(1.0 / 3, WordErrorRate("a b c", "a c"));
  EXPECT_DOUBLE_EQ(2.0 / 3, WordErrorRate("a b c", "a b c d e"));
  EXPECT_DOUBLE_EQ(0.0, WordErrorRate("", ""));
  // Nothing was expected, so the rate is set to 1 and not divided by 0.
  EXPECT_DOUBLE_EQ(1.0, WordErrorRate("", "noise"));
}

}  // namespace
}  // namespace qd::ocr
