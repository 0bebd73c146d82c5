// The progress line's contents and its fit into the terminal.
#include "host/Progress.h"

#include <gtest/gtest.h>

namespace qdhost {
namespace {

TEST(Progress, FormatsCountsRateAndBar) {
  struct Case {
    long done, total;
    double seconds;
    int width;
    bool colour;
    std::string expected;
  } cases[] = {
      {0, 40, 0.0, 80, false, "thumbnails [........................................] 0/40  -/s"},
      {10, 40, 2.0, 80, false, "thumbnails [##########..............................] 10/40  5.0/s"},
      {40, 40, 4.0, 40, false, "thumbnails [############] 40/40  10.0/s"},
      {50, 40, 4.0, 40, false, "thumbnails [############] 40/40  10.0/s"},  // never more than the total
      {0, 0, 1.0, 80, false, "thumbnails [........................................] 0/0  0.0/s"},
      {3, 4, 1.0, 20, false, "thumbnails 3/4  3.0/s"},  // no room for a bar
      {1, 2, 1.0, 36, true, "thumbnails [\x1b[32m#####\x1b[0m......] 1/2  1.0/s"},
  };
  for (const Case& c : cases) {
    ProgressStyle style;
    style.nWidth = c.width;
    style.bColour = c.colour;
    const std::string line = FormatProgress(c.done, c.total, c.seconds, style);
    EXPECT_EQ(line, c.expected);
  }
}

TEST(Progress, NotOnAFileOrWhenQuiet) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ProgressStyle style;
  EXPECT_FALSE(ProgressWanted(f, false, style));
  EXPECT_FALSE(ProgressWanted(stderr, true, style));
  CProgressBar bar(f, false, style);
  bar.Update(1, 2, 1.0);
  bar.Finish();
  EXPECT_EQ(std::ftell(f), 0);  // a disabled bar writes nothing
  std::fclose(f);
}

TEST(Progress, StatusTextsFitTheLineAndCannotMoveTheCursor) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  } cases[] = {
      {"C:\\Docs\\Sub", 80, "C:\\Docs\\Sub"},
      {"abcdef", 4, "abc"},                          // the last column stays free
      {"\xC3\xA9t\xC3\xA9 long", 4, "\xC3\xA9t\xC3\xA9"},  // cut between characters, not bytes
      {"a\x1b[2Jb\rc", 80, "a [2Jb c"},            // control characters show as spaces
      {"", 80, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatStatus(c.text, c.width), c.expected) << c.text;
}

}  // namespace
}  // namespace qdhost
