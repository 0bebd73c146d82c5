// JSON writing for qdhost: escaping and the streaming writer.
#include "host/Json.h"

#include <cstdio>

namespace qdhost {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF
// count as malformed).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = (unsigned char)text[i];
  size_t n;
  unsigned cp;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 could only begin overlong two-byte forms, so the range starts at C2; that
  // is why the range check after the loop has no case for n == 2.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, and this test keeps the loop
  // below from reading past the view.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char cc = (unsigned char)text[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The shortest-form rule: E0 80 AF decodes to 0x2F, below 0x800, and is refused; F4 90 80 80
  // decodes to 0x110000 and is refused as too large.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four digits: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8) | (unsigned char)bytes[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The one or two bytes left sit at the top of the 24 bits with zeros below. For "f" (0x66) v
    // is 0x660000, whose digits 25 and 32 give "Zg", then "==".
    unsigned v = (unsigned char)bytes[i] << 16;
    if (rest == 2) v |= (unsigned char)bytes[i + 1] << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    if (c >= 0x80) {
      const size_t n = Utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\\ufffd";
        // Only the one bad byte is skipped, so a valid character right after it is still kept; a
        // sequence cut to E2 82 gives two replacements.
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += (char)c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonWriter::BeforeValue() {
  // The key has already placed the comma and the indentation, so its value follows on the same
  // line.
  if (m_bAfterKey) {
    m_bAfterKey = false;
    return;
  }
  if (m_stack.empty()) return;
  if (m_stack.back() == 'f') m_out += ',';
  m_stack.back() = 'f';
  m_out += '\n';
  m_out.append(m_stack.size() * 2, ' ');
}

void JsonWriter::Close(char ch) {
  // Read before the pop, which drops this container's state. An empty container closes on its own
  // line as {} or []; a filled one puts the bracket on a new line at the outer depth.
  const bool filled = !m_stack.empty() && m_stack.back() == 'f';
  if (!m_stack.empty()) m_stack.pop_back();
  if (filled) {
    m_out += '\n';
    m_out.append(m_stack.size() * 2, ' ');
  }
  m_out += ch;
  if (m_stack.empty()) m_out += '\n';
}

void JsonWriter::BeginObject() {
  BeforeValue();
  m_out += '{';
  // Pushed after BeforeValue, which must mark the parent as filled and indent by the parent's
  // depth.
  m_stack += 'e';
}
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() {
  BeforeValue();
  m_out += '[';
  m_stack += 'e';
}
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  m_out += JsonQuote(name);
  m_out += ": ";
  // Set only after BeforeValue has run for the key itself; the next value clears it.
  m_bAfterKey = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  m_out += JsonQuote(value);
}
void JsonWriter::Number(long long value) {
  BeforeValue();
  m_out += std::to_string(value);
}
void JsonWriter::Bool(bool value) {
  BeforeValue();
  m_out += value ? "true" : "false";
}
void JsonWriter::Null() {
  BeforeValue();
  m_out += "null";
}

}  // namespace qdhost
