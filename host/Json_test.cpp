// JSON escaping, the UTF-8 check, base64 and the writer's structure.
#include "host/Json.h"

#include <gtest/gtest.h>

namespace qdhost {
namespace {

// The NUL case gives its length, since a string built from the bare literal would end at the NUL.
// The surrogate case expects three replacements because JsonQuote moves on one byte after each
// failure, and the continuation bytes left over are malformed on their own.
TEST(JsonQuote, EscapesAndKeepsValidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain.jpg", "\"plain.jpg\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nline", "\"tab\\there\\nline\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f\x7f", "\"\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84\""},
      {"latin1 \xe9t\xe9", "\"latin1 \\ufffdt\\ufffd\""},        // not UTF-8
      {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},      // overlong '/'
      {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
      {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},                // truncated sequence
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// The inputs cover remainders of zero, one and two bytes, and bytes of 0x80 and above, which must
// not be sign-extended before the shifts.
TEST(Base64, EncodesTheTestVectorsAndAnyBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
      {"/docs/bad\xff.png", "L2RvY3MvYmFk/y5wbmc="},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
}

TEST(IsWellFormedUtf8, AgreesWithWhatJsonQuoteKeeps) {
  for (const char* text : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x93\x84"})
    EXPECT_TRUE(IsWellFormedUtf8(text)) << text;
  for (const char* text : {"latin1 \xe9", "\xc0\xaf", "\xed\xa0\x80", "cut \xe2\x82", "\xf5\x80\x80\x80", "\xff"}) {
    EXPECT_FALSE(IsWellFormedUtf8(text)) << text;
    // The search is for the six ASCII characters of the escape, as JsonQuote does not write U+FFFD
    // as raw UTF-8.
    EXPECT_NE(JsonQuote(text).find("\\ufffd"), std::string::npos) << text;
  }
}

TEST(JsonWriter, NestsWithCommasInPlace) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.Number(-3);
  w.Key("list");
  w.BeginArray();
  w.Bool(true);
  w.Null();
  // An empty object as the last array element must stay {} and still leave the array marked as
  // filled.
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("s");
  w.String("x");
  w.EndObject();
  // The expected text ends in a newline, which closing the outermost container adds.
  EXPECT_EQ(w.Text(),
            "{\n  \"a\": -3,\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n  \"empty\": [],\n  \"s\": \"x\"\n}\n");
}

}  // namespace
}  // namespace qdhost
