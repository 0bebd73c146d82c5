// DocumentText: plain-text decoding, and HTML and RTF reduced to their text.
#include "platform/plugins/QDINSO/DocumentText.h"

#include <gtest/gtest.h>

namespace {

using namespace qd::plugins::inso;

// Checks the three reductions with tables of input and expected text, one table for each function.
// The rows cover ordinary documents as well as the edges where the scanners change course: input
// cut in the middle of a sequence or tag, references out of range, fallback characters and nesting
// past the limit. SCOPED_TRACE adds the input to a failure message, so a failing row can be told
// from its neighbours. Expected text is given as UTF-8 bytes.
TEST(DecodeText, EncodingsAndBinary) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                                    // UTF-8 as it is
      {"\xEF\xBB\xBFwith bom", "with bom"},                             // the mark is dropped
      {"caf\xE9 cr\xE8me \x80", "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC"},  // Windows-1252
      {"cut \xE2\x82", "cut "},                                         // a sequence cut by the prefix
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},                         // UTF-16LE
      {std::string("\xFE\xFF\0h\0i\0", 7), "hi"},                       // UTF-16BE, odd byte dropped
      {std::string("nul\0inside", 10), std::nullopt},
      {"\x01\x02\x03\x04 mostly control", std::nullopt},
      {"", ""},
  };
  // Comparing optionals keeps refused input apart from empty text: the last row must give "", not
  // nullopt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, DecodeText(c.in));
  }
}

TEST(HtmlToText, MarkupGoesTextStays) {
  // Expected values are the text after TidyLines, so "B &nbsp;x" comes out with a single space.
  // 1114112 is 0x110000, one past the last code point.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},  // a paragraph keeps its gap
      {"a<br>b<BR/>c", "a\nb\nc"},
      {"<head><title>x</title><style>p{}</style></head><body>Body</body>", "Body"},
      {"<script>if (a<b) document.write('<p>no</p>')</script>yes", "yes"},
      {"<!-- <p>hidden</p> -->shown", "shown"},
      {"Fish &amp; chips &lt;3 &#65;&#x42; &nbsp;x &bogus; &", "Fish & chips <3 AB x &bogus; &"},
      {"  lots   of\n\n   space  ", "lots of space"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
      {"unclosed <b", "unclosed"},
      {"&#1114112; &#0;", "\xEF\xBF\xBD \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, HtmlToText(c.in));
  }
}

TEST(RtfToText, ControlWordsGoTextStays) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"{\\rtf1 Hello\\par World}", "Hello\nWorld"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\*\\generator x;}\\f0 Text}", "Text"},
      {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "caf\xC3\xA9"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", "\xD0\x9F\xD1\x80"},  // Cyrillic code page
      {"{\\rtf1 \\u8364?5 and \\uc2\\u8364ab!}", "\xE2\x82\xAC" "5 and \xE2\x82\xAC!"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 {\\pict\\pngblip 89504e47}visible}", "visible"},
      {"{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},  // negative values count from 65536
      {"{\\rtf1 end} trailing", "end"},
      {"not rtf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, RtfToText(c.in));
  }
  // Deep nesting ends the text, never the stack.
  EXPECT_EQ("deep", RtfToText("{\\rtf1 deep" + std::string(100000, '{') + "x"));
}

}  // namespace
