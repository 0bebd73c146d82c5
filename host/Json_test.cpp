// JSON escaping and the writer's structure.
#include "host/Json.h"

#include <gtest/gtest.h>

namespace qdhost {
namespace {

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

TEST(JsonWriter, NestsWithCommasInPlace) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.Number(-3);
  w.Key("list");
  w.BeginArray();
  w.Bool(true);
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("s");
  w.String("x");
  w.EndObject();
  EXPECT_EQ(w.Text(),
            "{\n  \"a\": -3,\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n  \"empty\": [],\n  \"s\": \"x\"\n}\n");
}

}  // namespace
}  // namespace qdhost
