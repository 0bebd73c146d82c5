// CString: the operations the system's code relies on, with the class
// library's clamping rules and the shared case folding.
#include "platform/mfc/String.h"

#include <gtest/gtest.h>

#include "platform/base/CaseFold.h"

// Checks CString against literal results, and runs CompareNoCase and qd::CompareFolded over the
// same pairs so that the two keep giving one answer. Each test builds its own strings and needs no
// other test to run first. Within a test the order matters: in-place changes and the Tokenize
// position carry over from one line to the next.
TEST(CString, ExtractionClampsLikeTheClassLibrary) {
  CString s("C:\\Docs\\a.tif");
  EXPECT_EQ(s.Left(2), "C:");
  EXPECT_EQ(s.Left(-1), "");
  EXPECT_EQ(s.Left(100), s);
  EXPECT_EQ(s.Right(5), "a.tif");
  EXPECT_EQ(s.Right(100), s);
  EXPECT_EQ(s.Mid(3), "Docs\\a.tif");
  EXPECT_EQ(s.Mid(3, 4), "Docs");
  EXPECT_EQ(s.Mid(100), "");
  // The negative start becomes 0 and the count stays 2, so two bytes come back.
  EXPECT_EQ(s.Mid(-3, 2), "C:");
}

TEST(CString, SearchGivesBytePositionsOrMinusOne) {
  CString s("a\\b\\c.pdf");
  EXPECT_EQ(s.Find('\\'), 1);
  // The result counts from the beginning of the string, not from the start argument: 3, not 1.
  EXPECT_EQ(s.Find('\\', 2), 3);
  EXPECT_EQ(s.Find("c.p"), 4);
  EXPECT_EQ(s.Find("zz"), -1);
  EXPECT_EQ(s.Find("a", 100), -1);
  EXPECT_EQ(s.ReverseFind('\\'), 3);
  EXPECT_EQ(s.ReverseFind('#'), -1);
  // The earliest match in the string wins, not the first character of the set: the backslash is at
  // 1, the dot at 5.
  EXPECT_EQ(s.FindOneOf(".\\"), 1);
}

TEST(CString, ChangesInPlace) {
  CString s("  $$Tax$$ $$Tax$$  ");
  s.Trim();
  EXPECT_EQ(s, "$$Tax$$ $$Tax$$");
  EXPECT_EQ(s.Replace("$$Tax$$", "x"), 2);
  EXPECT_EQ(s, "x x");
  // An empty search text matches nowhere and leaves the string unchanged.
  EXPECT_EQ(s.Replace("", "y"), 0);
  CString p("C:\\Docs\\");
  p.TrimRight('\\');
  EXPECT_EQ(p, "C:\\Docs");
  p.MakeUpper();
  EXPECT_EQ(p, "C:\\DOCS");
  EXPECT_EQ(p.Remove('\\'), 1);
  // Remove left "C:DOCS", so position 2 is just after the colon.
  p.Insert(2, "\\");
  EXPECT_EQ(p, "C:\\DOCS");
  p.Delete(0, 3);
  EXPECT_EQ(p, "DOCS");
}

TEST(CString, FormatHandlesLongOutput) {
  CString s;
  s.Format("%s\\QD70.mdb", "C:\\Quilldesk");
  EXPECT_EQ(s, "C:\\Quilldesk\\QD70.mdb");
  std::string big(1000, 'x');
  s.Format("[%s]%d", big.c_str(), 42);
  // 1000 letters, two brackets and two digits.
  EXPECT_EQ(s.GetLength(), 1004);
  EXPECT_EQ(s.Right(3), "]42");
  s.AppendFormat("-%08lx", 0x80040e38ul);
  EXPECT_EQ(s.Right(9), "-80040e38");
}

TEST(CString, BufferAccess) {
  CString s("abc");
  char* p = s.GetBuffer(520);
  EXPECT_STREQ(p, "abc");
  // The 520 bytes asked for plus the terminating zero make 521 writable.
  snprintf(p, 521, "%s", "C:\\long\\path");
  s.ReleaseBuffer();
  EXPECT_EQ(s, "C:\\long\\path");
  EXPECT_EQ(s.GetLength(), 12);
  s.GetBuffer(0);
  s.ReleaseBuffer(2);
  EXPECT_EQ(s, "C:");
}

TEST(CString, TokenizeWalksEveryToken) {
  CString s(";a;;bc;");
  int pos = 0;
  EXPECT_EQ(s.Tokenize(";", pos), "a");
  EXPECT_EQ(s.Tokenize(";", pos), "bc");
  // Leading and doubled delimiters give no empty tokens, so an empty result means the end.
  EXPECT_EQ(s.Tokenize(";", pos), "");
  EXPECT_EQ(pos, -1);
}

TEST(CaseFold, CompareNoCaseFoldsAsciiAndUnicode) {
  struct { const char* a; const char* b; int want; } cases[] = {
      {"QD70.MDB", "qd70.mdb", 0},
      {"C:\\Docs", "c:\\DOCS", 0},
      {"\xC3\x84rger", "\xC3\xA4RGER", 0},           // Ärger / äRGER
      {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\x99", 0},   // Σι / σΙ
      {"a", "b", -1},
      {"b", "A", 1},
      {"abc", "ab", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(qd::CompareFolded(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
  // Invalid UTF-8 stays byte for byte and still compares.
  EXPECT_EQ(qd::FoldCase("\xFF" "A"), "\xFF" "a");
  // Two different invalid bytes must stay different, not fold to one replacement character.
  EXPECT_FALSE(qd::EqualFolded("\xFF", "\xFE"));
}
