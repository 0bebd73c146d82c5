// The filter and criterion parser (grammar in the header).
#include "foundation/ADOFilter.h"

#include <algorithm>
#include <cctype>

#include "foundation/ADOErrors.h"

namespace qd::db {
namespace {

// Turns a filter text into a list of comparisons in one left-to-right pass over a view of the
// caller's text. One offset, shared by the helpers, marks what has been consumed. Parse loops over
// terms joined by AND; a term is read as column, operator and value, and a LIKE value is then
// reshaped by its stars. The first piece that does not fit throws, so a caller gets a whole
// expression or none.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  FilterExpr Parse(bool bSingleTerm) {
    FilterExpr expr;
    SkipBlanks();
    if (AtEnd()) return expr;
    for (;;) {
      expr.terms.push_back(ParseTerm());
      SkipBlanks();
      if (AtEnd()) break;
      if (!TakeKeyword("AND")) Fail("expected AND or the end of the filter");
      // Reached only once AND has been taken, so a criterion with a second comparison is refused
      // before that comparison is read.
      if (bSingleTerm) Fail("a find criterion holds one comparison");
    }
    return expr;
  }

 private:
  [[noreturn]] void Fail(const char* why) const {
    std::string strText = "Filter or criterion not understood (";
    strText += why;
    // The offset counts from 0 and is where scanning stopped, which may lie after the piece at
    // fault.
    strText += ") at offset " + std::to_string(m_pos);
    ThrowError(kErrBadArgument, strText.c_str());
  }

  bool AtEnd() const { return m_pos >= m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  void SkipBlanks() { while (!AtEnd() && std::isspace((unsigned char)m_text[m_pos])) ++m_pos; }

  // A keyword in any case, followed by a blank, a quote or the end.
  bool TakeKeyword(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (m_pos + n > m_text.size()) return false;
    for (size_t k = 0; k < n; ++k)
      if (std::toupper((unsigned char)m_text[m_pos + k]) != word[k]) return false;
    // Without this test ANDY would pass as AND. The offset moves only on success, so a failed try
    // consumes nothing.
    if (m_pos + n < m_text.size()) {
      char next = m_text[m_pos + n];
      if (!std::isspace((unsigned char)next) && next != '\'' && next != '[') return false;
    }
    m_pos += n;
    return true;
  }

  std::string ParseColumn() {
    SkipBlanks();
    std::string name;
    if (Peek() == '[') {
      // The name ends at the first ], with no way to escape one; blanks inside the brackets are
      // kept.
      size_t close = m_text.find(']', m_pos + 1);
      if (close == std::string_view::npos) Fail("unclosed [");
      name = std::string(m_text.substr(m_pos + 1, close - m_pos - 1));
      m_pos = close + 1;
    } else {
      while (!AtEnd() && (std::isalnum((unsigned char)Peek()) || Peek() == '_')) name += m_text[m_pos++];
    }
    if (name.empty()) Fail("expected a column name");
    return name;
  }

  FilterTerm::Op ParseOp() {
    SkipBlanks();
    char c = Peek();
    if (c == '=') { ++m_pos; return FilterTerm::Eq; }
    if (c == '<') {
      ++m_pos;
      if (Peek() == '>') { ++m_pos; return FilterTerm::Ne; }
      if (Peek() == '=') { ++m_pos; return FilterTerm::Le; }
      return FilterTerm::Lt;
    }
    if (c == '>') {
      ++m_pos;
      if (Peek() == '=') { ++m_pos; return FilterTerm::Ge; }
      return FilterTerm::Gt;
    }
    if (TakeKeyword("LIKE")) return FilterTerm::Like;
    Fail("expected =, <>, <, <=, >, >= or LIKE");
  }

  void ParseValue(FilterTerm& term) {
    SkipBlanks();
    if (Peek() == '\'') {
      ++m_pos;
      std::string value;
      for (;;) {
        if (AtEnd()) Fail("unclosed quote");
        char c = m_text[m_pos++];
        if (c == '\'') {
          // In 'O''Neil' the first inner quote sees a second behind it: one quote is stored, both
          // are consumed and the text goes on. A quote with no twin ends the value.
          if (Peek() == '\'') { value += '\''; ++m_pos; continue; }
          break;
        }
        value += c;
      }
      term.bQuoted = true;
      term.strValue = std::move(value);
      return;
    }
    // The sign stays in the value, so -1 is kept as "-1", while a sign without digits is refused.
    // No numeric range is checked here.
    size_t start = m_pos;
    if (Peek() == '-' || Peek() == '+') ++m_pos;
    size_t digits = m_pos;
    while (!AtEnd() && std::isdigit((unsigned char)Peek())) ++m_pos;
    if (m_pos == digits) Fail("expected a number or a quoted text");
    if (!AtEnd() && !std::isspace((unsigned char)Peek())) Fail("expected a blank after the number");
    term.strValue = std::string(m_text.substr(start, m_pos - start));
  }

  void ShapeLike(FilterTerm& term) {
    if (!term.bQuoted) Fail("LIKE takes a quoted pattern");
    std::string& v = term.strValue;
    const size_t stars = std::count(v.begin(), v.end(), '*');
    // The star count is tested first, so back() and front() are never called on an empty pattern.
    // A lone * counts as a prefix match with empty text.
    if (stars == 0) {
      term.eLike = FilterTerm::LikeExact;
    } else if (stars == 1 && v.back() == '*') {
      term.eLike = FilterTerm::LikePrefix;
      v.pop_back();
    } else if (stars == 2 && v.size() >= 2 && v.front() == '*' && v.back() == '*') {
      term.eLike = FilterTerm::LikeSubstring;
      // For *tax* the size is 5, so 3 characters from index 1 remain: tax.
      v = v.substr(1, v.size() - 2);
    } else {
      Fail("* may stand at the end of a pattern or at both ends only");
    }
  }

  FilterTerm ParseTerm() {
    FilterTerm term;
    term.strColumn = ParseColumn();
    term.op = ParseOp();
    ParseValue(term);
    if (term.op == FilterTerm::Like) ShapeLike(term);
    return term;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

}  // namespace

// The terms own copies of their text, so the result may outlive the text passed in.
FilterExpr ParseFilter(std::string_view text, bool bSingleTerm) { return Parser(text).Parse(bSingleTerm); }

}  // namespace qd::db
