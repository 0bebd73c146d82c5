// A small JSON writer for qdhost's --json output: string escaping that
// always yields valid UTF-8, and a writer that keeps commas and nesting
// right so the output of a listing is one well-formed document.
#pragma once

#include <string>
#include <string_view>

namespace qdhost {

// `text` as a JSON string literal, quotes included. Control characters,
// quotes and backslashes are escaped; bytes that are not well-formed UTF-8
// (a file name on Linux may be any bytes) become U+FFFD, so the document
// stays valid for every parser.
std::string JsonQuote(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF): then JsonQuote keeps it exactly.
bool IsWellFormedUtf8(std::string_view text);

// `bytes` in base64 (RFC 4648, with padding): how the listing carries a
// name's exact bytes when they are no UTF-8.
std::string Base64(std::string_view bytes);

// Streaming writer: Begin/End an object or array, Key before each member of
// an object, then a value. The caller keeps the nesting balanced; the
// writer only places separators and indentation.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view value);
  void Number(long long value);
  void Bool(bool value);
  void Null();
  const std::string& Text() const { return m_out; }

 private:
  void BeforeValue();
  void Close(char ch);
  std::string m_out;
  // One entry per open container: whether it already holds a member.
  std::string m_stack;  // 'e' empty, 'f' filled
  bool m_bAfterKey = false;
};

}  // namespace qdhost
