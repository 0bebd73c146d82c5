// DocumentText: plain text decoding, HTML and RTF reduction; see
// DocumentText.h.
#include "platform/plugins/QDINSO/DocumentText.h"

#include <glib.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace qd::plugins::inso {
namespace {

// Turns the bytes of a document into UTF-8 text for drawing. DecodeText settles the encoding of
// raw bytes, and HtmlToText works on text that has already been decoded. OfficeXmlToText rewrites
// its XML as a few HTML tags and hands the result to HtmlToText, while RtfToText decodes for
// itself, since RTF names its own code page. The HTML and RTF scanners write loosely spaced output
// and leave the final spacing to TidyLines. Input may stop anywhere, so an unclosed tag, comment
// or group ends the text instead of failing. Convert returns an empty string on failure, which
// callers with non-empty input use as the signal to try another encoding.
std::string Convert(const std::string& bytes, const char* from) {
  gsize written = 0;
  GError* error = nullptr;
  gchar* out = g_convert_with_fallback(bytes.data(), (gssize)bytes.size(), "UTF-8", from, "?", nullptr,
                                       &written, &error);
  if (error) g_error_free(error);
  if (out == nullptr) return {};
  std::string s(out, written);
  g_free(out);
  return s;
}

// Windows-1252, with the bytes it leaves undefined taken as Latin-1 so that
// no text is refused for one odd byte.
std::string FromWindows1252(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::string run;
  // Converts the bytes gathered so far. They are never empty here, so an empty result means the
  // conversion failed, and Latin-1, which gives every byte a character, takes over.
  auto flush = [&]() {
    if (run.empty()) return;
    std::string c = Convert(run, "WINDOWS-1252");
    out += c.empty() ? Convert(run, "ISO-8859-1") : c;
    run.clear();
  };
  for (unsigned char ch : bytes) {
    if (ch == 0x81 || ch == 0x8D || ch == 0x8F || ch == 0x90 || ch == 0x9D) {
      // The pending run goes out first to keep the characters in order. The byte's value then
      // serves as the code point: 0x81 becomes U+0081, written as C2 81.
      flush();
      char buf[8];
      out.append(buf, (size_t)g_unichar_to_utf8(ch, buf));
    } else {
      run.push_back((char)ch);
    }
  }
  flush();
  return out;
}

// Writes U+FFFD in place of zero, surrogates and values past U+10FFFF, so that no reference or
// escape in a document can put a NUL or invalid UTF-8 into the output.
void AppendCodePoint(std::string& out, gunichar c) {
  if (c == 0 || !g_unichar_validate(c)) c = 0xFFFD;
  char buf[8];
  out.append(buf, (size_t)g_unichar_to_utf8(c, buf));
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// Collapses runs of white space to one space and keeps at most one empty
// line between paragraphs; trims each line.
std::string TidyLines(const std::string& text) {
  std::string out;
  // A space is remembered, not written, until a visible character follows on the same line; that
  // drops blanks at both ends of a line. newlines counts the breaks since the last visible
  // character, so "a \n\n\n b" becomes "a\n\nb": the third break is counted but not written, and
  // the blank before b is lost because newlines is not 0.
  bool space = false;
  int newlines = 0;
  for (char c : text) {
    if (c == '\n') {
      space = false;
      if (newlines < 2 && !out.empty()) out.push_back('\n');
      ++newlines;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
    } else {
      if (space && newlines == 0 && !out.empty()) out.push_back(' ');
      space = false;
      newlines = 0;
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::optional<std::string> DecodeText(const std::string& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // With this mark the encoding is settled, so invalid sequences are replaced, not taken as a
  // reason to try Windows-1252. The control character test below is not reached.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    gchar* valid = g_utf8_make_valid(bytes.data() + 3, (gssize)(n - 3));
    std::string s(valid);
    g_free(valid);
    return s;
  }
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    // Rounds the length down to whole 16-bit units: 7 bytes less the mark leave 5, of which 4 are
    // converted.
    std::string body = bytes.substr(2, (n - 2) & ~(size_t)1);
    return Convert(body, b[0] == 0xFF ? "UTF-16LE" : "UTF-16BE");
  }
  size_t controls = 0;
  for (size_t i = 0; i < n; ++i) {
    if (b[i] == 0) return std::nullopt;
    if ((b[i] < 0x20 && b[i] != '\t' && b[i] != '\n' && b[i] != '\r' && b[i] != '\f') || b[i] == 0x7F) ++controls;
  }
  // Integer form of the 1 in 100 limit: 2 control characters in 200 bytes pass (200 > 200 is
  // false), while a single one in 99 bytes refuses the text. Empty input passes with 0 > 0 false.
  if (controls * 100 > n) return std::nullopt;
  const gchar* end = nullptr;
  if (g_utf8_validate(bytes.data(), (gssize)n, &end)) return bytes;
  // A sequence cut by the end of the prefix read is no encoding error.
  const size_t good = (size_t)(end - bytes.data());
  // end points at the first byte that failed. The result -2 means a sequence that is correct so
  // far but incomplete, and fewer than 4 bytes can remain since UTF-8 sequences have at most 4.
  // For "cut \xE2\x82", good is 4 and 2 bytes remain, so "cut " is returned.
  if (n - good < 4 && b[good] >= 0xC0 && g_utf8_get_char_validated(end, (gssize)(n - good)) == (gunichar)-2)
    return bytes.substr(0, good);
  // The whole input is read again as Windows-1252, including the part before the first bad byte.
  return FromWindows1252(bytes);
}

std::string OfficeXmlToText(const std::string& xml) {
  // The paragraph-like elements become the page's own block tags; the rest
  // is left to HtmlToText, which drops tags it does not know.
  std::string page;
  page.reserve(xml.size());
  size_t i = 0;
  const size_t n = xml.size();
  while (i < n) {
    const size_t lt = xml.find('<', i);
    if (lt == std::string::npos) {
      page.append(xml, i, std::string::npos);
      break;
    }
    // Text is copied with its character references unresolved. Resolving them here would turn
    // "&lt;p&gt;" into a tag that HtmlToText then removes.
    page.append(xml, i, lt - i);
    const size_t gt = xml.find('>', lt + 1);
    // A tag cut off by the end of the input is dropped with whatever follows it.
    if (gt == std::string::npos) break;
    // Isolates the element name: for <w:br/> it is "w:br", split below into prefix "w" and local
    // name "br". For an end tag the slash is stepped over first.
    size_t p = lt + 1;
    const bool endTag = p < gt && xml[p] == '/';
    if (endTag) ++p;
    size_t q = p;
    while (q < gt && xml[q] != ' ' && xml[q] != '/' && xml[q] != '\t' && xml[q] != '\n' && xml[q] != '\r') ++q;
    std::string name = xml.substr(p, q - p);
    const size_t colon = name.find(':');
    const std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    // Prefixes are compared as written; namespace declarations are not looked up.
    const bool office = prefix == "w" || prefix == "text" || prefix == "a";
    // Start and end tags both become breaks, so neighbouring paragraphs end up with an empty line
    // between them. Elements with other prefixes write nothing, which joins the text runs on
    // either side of them.
    if (office && (local == "p" || local == "h")) page += endTag ? "</p>" : "<p>";
    else if (office && (local == "br" || local == "line-break" || local == "cr")) page += "<br>";
    else if (office && (local == "tab" || local == "s")) page += ' ';
    else if (prefix.empty()) page += "<x>";  // no XML element of these is HTML's
    i = gt + 1;
  }
  return HtmlToText(page);
}

std::string HtmlToText(const std::string& html) {
  static const char* const kBlocks[] = {"p",  "br", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5",
                                        "h6", "table", "ul", "ol", "blockquote", "pre", "hr", "dt",
                                        "dd", "section", "article", "header", "footer", "title", "body"};
  static const char* const kDropped[] = {"head", "script", "style", "noscript", "template"};
  static const struct {
    const char* name;
    gunichar c;
  } kEntities[] = {{"amp", '&'},     {"lt", '<'},       {"gt", '>'},      {"quot", '"'},    {"apos", '\''},
                   {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},    {"hellip", 0x2026}, {"mdash", 0x2014},
                   {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
                   {"euro", 0x20AC}, {"auml", 0xE4},    {"ouml", 0xF6},   {"uuml", 0xFC},   {"szlig", 0xDF},
                   {"eacute", 0xE9}, {"egrave", 0xE8},  {"agrave", 0xE0}};
  std::string out;
  size_t i = 0;
  const size_t n = html.size();
  // Each pass consumes a comment, a tag, a character reference or one byte, so i always moves
  // forward.
  while (i < n) {
    const char c = html[i];
    if (c == '<') {
      // Comments are tested before tags because they may contain '>'. An unclosed one swallows the
      // rest of the page.
      if (html.compare(i, 4, "<!--") == 0) {
        size_t end = html.find("-->", i + 4);
        i = end == std::string::npos ? n : end + 3;
        continue;
      }
      size_t close = html.find('>', i + 1);
      if (close == std::string::npos) break;
      size_t p = i + 1;
      const bool endTag = p < close && html[p] == '/';
      if (endTag) ++p;
      size_t q = p;
      while (q < close && (std::isalnum((unsigned char)html[q]))) ++q;
      // The name stops at the first character that is no letter or digit, so "<BR/>" gives "br"
      // and "<!doctype html>" gives an empty name that matches no list.
      const std::string name = LowerAscii(html.substr(p, q - p));
      i = close + 1;
      if (!endTag) {
        bool dropped = false;
        for (const char* d : kDropped) dropped = dropped || name == d;
        if (dropped && html[close - 1] != '/') {
          // Everything up to the matching end tag is no page text.
          const std::string lowerTail = "</" + name;
          size_t j = i;
          // Tries each "</" in turn, ignoring case. In "<script>…'<p>no</p>')</script>yes" the
          // "</p" fails and j steps past it; "</script" matches and scanning resumes at "yes".
          // Without a match the rest of the input is dropped.
          while (j < n) {
            size_t k = html.find("</", j);
            if (k == std::string::npos) {
              j = n;
              break;
            }
            if (LowerAscii(html.substr(k, lowerTail.size())) == lowerTail) {
              size_t e = html.find('>', k);
              j = e == std::string::npos ? n : e + 1;
              break;
            }
            j = k + 2;
          }
          i = j;
          continue;
        }
      }
      // Reached by start and end tags alike: <br> gives one break, while </p><p> gives two and so
      // an empty line.
      for (const char* blk : kBlocks) {
        if (name == blk) {
          out.push_back('\n');
          break;
        }
      }
      // Keeps neighbouring cells apart; the surplus spaces are collapsed by TidyLines.
      if (name == "td" || name == "th") out.push_back(' ');
      continue;
    }
    if (c == '&') {
      size_t semi = html.find(';', i + 1);
      // Allows up to 9 characters between '&' and ';', so an ampersand in running text is not
      // paired with a distant semicolon.
      if (semi != std::string::npos && semi - i <= 10) {
        const std::string ref = html.substr(i + 1, semi - i - 1);
        bool done = false;
        if (!ref.empty() && ref[0] == '#') {
          const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
          const std::string digits = ref.substr(hex ? 2 : 1);
          // strtoul would also accept signs and leading blanks, so the digits are checked first.
          // The length limit leaves at most 7 hex digits, which cannot overflow.
          if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                     std::string::npos) {
            unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            AppendCodePoint(out, v > 0x10FFFF ? 0xFFFD : (gunichar)v);
            done = true;
          }
        } else {
          for (const auto& e : kEntities) {
            if (ref == e.name) {
              // A plain space, unlike U+00A0, is collapsed by TidyLines.
              AppendCodePoint(out, e.c == 0xA0 ? ' ' : e.c);
              done = true;
              break;
            }
          }
        }
        if (done) {
          i = semi + 1;
          continue;
        }
      }
    }
    // An unresolved '&' is written as it stands, so "&bogus;" survives. Source line breaks count
    // as spaces here, leaving line breaks to block tags.
    out.push_back(c == '\n' ? ' ' : c);
    ++i;
  }
  return TidyLines(out);
}

std::optional<std::string> RtfToText(const std::string& rtf) {
  if (rtf.compare(0, 5, "{\\rtf") != 0) return std::nullopt;
  static const char* const kSkipped[] = {
      "fonttbl",  "colortbl", "stylesheet", "info",      "pict",       "header",      "headerl",
      "headerr",  "headerf",  "footer",     "footerl",   "footerr",    "footerf",     "object",
      "themedata", "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable",
      "rsidtbl",  "generator", "xmlnstbl",  "fldinst",   "filetbl",    "revtbl",      "footnote",
      "bkmkstart", "bkmkend"};
  struct Group {
    bool bSkip;
    int nUc;
  };
  constexpr size_t kMaxDepth = 256;
  std::vector<Group> stack;
  Group cur{false, 1};
  std::string out;
  std::string ansi;  // \'hh bytes waiting for their code page
  std::string codePage = "WINDOWS-1252";
  int skipFallback = 0;  // characters still to skip after \uN
  // Bytes are gathered instead of converted one at a time because a code page may use two bytes
  // for a character. This must run before other text is appended and before codePage changes. If
  // the conversion fails, Windows-1252 is used.
  auto flushAnsi = [&]() {
    if (ansi.empty()) return;
    std::string converted = Convert(ansi, codePage.c_str());
    out += converted.empty() ? FromWindows1252(ansi) : converted;
    ansi.clear();
  };
  auto emit = [&](const std::string& s) {
    if (cur.bSkip) return;
    flushAnsi();
    out += s;
  };
  size_t i = 0;
  const size_t n = rtf.size();
  while (i < n) {
    const char c = rtf[i];
    if (c == '{') {
      // Groups are kept on this vector, not by recursion, so the limit bounds its growth. Text
      // gathered so far is still returned.
      if (stack.size() >= kMaxDepth) break;
      stack.push_back(cur);
      ++i;
      continue;
    }
    if (c == '}') {
      if (stack.empty()) break;
      cur = stack.back();
      stack.pop_back();
      if (stack.empty()) break;  // the document's own group has ended
      // Fallback characters do not extend past the end of the group.
      skipFallback = 0;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (skipFallback > 0) {
        --skipFallback;
      } else if (!cur.bSkip) {
        flushAnsi();
        out.push_back(c);
      }
      ++i;
      continue;
    }
    // A control symbol or word.
    if (i + 1 >= n) break;
    const char s = rtf[i + 1];
    if (!std::isalpha((unsigned char)s)) {
      i += 2;
      switch (s) {
        case '\\': case '{': case '}':
          if (skipFallback > 0) --skipFallback;
          else emit(std::string(1, s));
          break;
        case '\'':
          // i is already past the \' pair, so both digits must lie within the input. The whole
          // escape counts as one fallback character.
          if (i + 2 <= n && std::isxdigit((unsigned char)rtf[i]) && std::isxdigit((unsigned char)rtf[i + 1])) {
            const char hex[3] = {rtf[i], rtf[i + 1], 0};
            i += 2;
            if (skipFallback > 0) --skipFallback;
            else if (!cur.bSkip) ansi.push_back((char)std::strtoul(hex, nullptr, 16));
          }
          break;
        // Skips up to the closing brace, whichever control word follows.
        case '*': cur.bSkip = true; break;
        case '~': emit(" "); break;
        case '_': emit("-"); break;
        case '\r': case '\n': emit("\n"); break;
        default: break;
      }
      continue;
    }
    // A control word is up to 32 letters, then an optional signed number of at most 11 characters,
    // then one space that belongs to the word: "\par World" yields "World" without a leading
    // blank.
    size_t p = i + 1;
    while (p < n && std::isalpha((unsigned char)rtf[p]) && p - i < 33) ++p;
    const std::string word = rtf.substr(i + 1, p - i - 1);
    bool hasParam = false;
    long param = 0;
    size_t q = p;
    if (q < n && (rtf[q] == '-' || std::isdigit((unsigned char)rtf[q]))) {
      size_t start = q;
      if (rtf[q] == '-') ++q;
      while (q < n && std::isdigit((unsigned char)rtf[q]) && q - start < 11) ++q;
      param = std::strtol(rtf.substr(start, q - start).c_str(), nullptr, 10);
      hasParam = true;
    }
    if (q < n && rtf[q] == ' ') ++q;
    i = q;
    bool skipped = false;
    // Words that match nothing here or below, such as \b or \f0, produce no output.
    for (const char* k : kSkipped) skipped = skipped || word == k;
    if (skipped) {
      cur.bSkip = true;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
      emit("\n");
    } else if (word == "tab" || word == "cell") {
      emit("\t");
    } else if (word == "emdash") {
      emit("\u2014");
    } else if (word == "endash") {
      emit("\u2013");
    } else if (word == "bullet") {
      emit("\u2022");
    } else if (word == "lquote") {
      emit("\u2018");
    } else if (word == "rquote") {
      emit("\u2019");
    } else if (word == "ldblquote") {
      emit("\u201C");
    } else if (word == "rdblquote") {
      emit("\u201D");
    } else if (word == "uc" && hasParam) {
      cur.nUc = param < 0 ? 0 : (int)std::min<long>(param, 8);
    } else if (word == "u" && hasParam) {
      // The parameter is a signed 16-bit number: -3913 + 65536 = 61623, which is U+F0B7.
      long v = param < 0 ? param + 65536 : param;
      if (!cur.bSkip) {
        flushAnsi();
        AppendCodePoint(out, (gunichar)v);
      }
      skipFallback = cur.nUc;
    } else if (word == "ansicpg" && hasParam && param > 0 && param < 100000) {
      // Bytes gathered earlier still belong to the previous code page, so they are converted
      // before the name changes.
      flushAnsi();
      codePage = "CP" + std::to_string(param);
    }
  }
  // Writes bytes still pending when the loop ends, such as the final \'e9 in "caf\'e9}".
  flushAnsi();
  return TidyLines(out);
}

}  // namespace qd::plugins::inso
