// The translation of the wrapper's SQL for the database server (PgSql.h):
// a small tokenizer, the schema file's reader, and the rewriting rules.
#include "foundation/db/PgSql.h"

#include <cctype>
#include <stdexcept>

namespace qd::db::pg {
namespace {

// Turns a statement text into tokens, walks them from left to right and writes them back in the
// server's spelling, folding letter case where a column's declaration asks for it. Which columns
// those are comes from a Schema, so ParseSchema has to run before Translate can recognise them.
// Translate hands its tokens to a Writer, whose methods call one another recursively and append to
// one shared buffer. SchemaStatements and TableStatements build tables and indexes from the parsed
// columns and pass the remaining statements, such as INSERT rows, through Translate. An unclosed
// quote or bracket throws std::runtime_error.
enum class Tok { Word, Quoted, String, Number, Param, Op, Space, End };

// A String keeps its quotes and may already be in the server's form, as blob values are, so it can
// be copied through unread. A Space stands for a whole run of blanks or for a comment.
struct Token {
  Tok kind;
  std::string text;  // Quoted: the name without its quotes; Param: the digits after ? (may be empty)
};

// The cast matters: toupper is undefined for negative values, which bytes above 0x7F become where
// char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// The order of the branches counts: -- is tested before the operators, and x' before words, or the
// x would become a word of its own. The list is closed by an End token, so a reader may look at
// token i + 1 without a size check as long as token i is not End.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = (unsigned char)s[i];
    if (std::isspace(c)) {
      size_t j = i;
      while (j < n && std::isspace((unsigned char)s[j])) ++j;
      out.push_back({Tok::Space, " "});
      i = j;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      // The comment leaves a blank behind, so that the words on either side of it do not run
      // together.
      out.push_back({Tok::Space, " "});
    } else if (c == '[') {
      size_t j = s.find(']', i + 1);
      if (j == std::string::npos) throw std::runtime_error("an unclosed [ in the statement");
      out.push_back({Tok::Quoted, s.substr(i + 1, j - i - 1)});
      i = j + 1;
    } else if (c == '"' || c == '`') {
      std::string name;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= n) throw std::runtime_error("an unclosed quoted name in the statement");
        if (s[j] == (char)c) {
          // A doubled quote stands for one: "a""b" gives the name a"b, and QuoteName doubles it
          // again on the way out.
          if (j + 1 < n && s[j + 1] == (char)c) { name += (char)c; ++j; continue; }
          break;
        }
        name += s[j];
      }
      out.push_back({Tok::Quoted, name});
      i = j + 1;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && s[i + 1] == '\'') {
      // A blob literal x'0102': the server's form of bytes in hex.
      size_t j = s.find('\'', i + 2);
      if (j == std::string::npos) throw std::runtime_error("an unclosed blob value in the statement");
      // x'0102' becomes '\x0102'::bytea. The cast is part of the token's text, so the Writer
      // handles the whole as a single value.
      out.push_back({Tok::String, "'\\x" + s.substr(i + 2, j - i - 2) + "'::bytea"});
      i = j + 1;
    } else if (c == '\'') {
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= n) throw std::runtime_error("an unclosed text value in the statement");
        if (s[j] == '\'') {
          // A doubled quote does not end the value. Both characters stay in the token, so 'it''s'
          // is copied out exactly as it came in.
          if (j + 1 < n && s[j + 1] == '\'') { ++j; continue; }
          break;
        }
      }
      out.push_back({Tok::String, s.substr(i, j - i + 1)});
      i = j + 1;
    } else if (c == '?') {
      size_t j = i + 1;
      while (j < n && std::isdigit((unsigned char)s[j])) ++j;
      out.push_back({Tok::Param, s.substr(i + 1, j - i - 1)});
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
      size_t j = i;
      while (j < n && (std::isalnum((unsigned char)s[j]) || s[j] == '.')) ++j;
      out.push_back({Tok::Number, s.substr(i, j - i)});
      i = j;
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      // Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token.
      size_t j = i;
      while (j < n && (std::isalnum((unsigned char)s[j]) || s[j] == '_' || (unsigned char)s[j] >= 0x80)) ++j;
      out.push_back({Tok::Word, s.substr(i, j - i)});
      i = j;
    } else {
      // The pairs win over their first character. Read as < and then =, a <= would be taken for
      // the comparison < with = as its right side. A character that starts no pair becomes an
      // operator by itself.
      static const char* const kTwo[] = {"<>", "<=", ">=", "!=", "==", "||"};
      std::string op(1, (char)c);
      for (const char* two : kTwo)
        if (s.compare(i, 2, two) == 0) op = two;
      out.push_back({Tok::Op, op});
      i += op.size();
    }
  }
  out.push_back({Tok::End, ""});
  return out;
}

// A Quoted token never matches, so a column written [order] is not mistaken for the keyword.
// pszUpper must be given in upper case.
bool IsWord(const Token& t, const char* pszUpper) { return t.kind == Tok::Word && Upper(t.text) == pszUpper; }

bool IsComparison(const Token& t) {
  if (t.kind != Tok::Op) return false;
  return t.text == "=" || t.text == "==" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == "<=" ||
         t.text == ">" || t.text == ">=";
}


// Writes the tokens back, rewriting them (see PgSql.h).
class Writer {
 public:
  // Keeps references, so the tokens, the schema and the result must outlive the Writer.
  Writer(const std::vector<Token>& toks, const Schema& schema, Translated& result)
      : m_toks(toks), m_schema(schema), m_result(result) {}

  // Writes tokens [i, end) where end is the first token at depth 0 that
  // is a ";" or End.
  size_t Statement(size_t i) {
    while (m_toks[i].kind != Tok::End && !(m_toks[i].kind == Tok::Op && m_toks[i].text == ";")) i = Item(i, false);
    return i;
  }

  // The buffer the methods append to. Primary and Item swap it for another string while they catch
  // a part of the text, so code in here must not take it for the whole statement so far.
  std::string out;

 private:
  // Token i must not be End, because the step forward is made without a check. End itself stops
  // the skipping of blanks.
  size_t Next(size_t i) const {
    ++i;
    while (m_toks[i].kind == Tok::Space) ++i;
    return i;
  }

  // One primary (a name, a value, a parameter or a bracketed group) from
  // token i, written into s; returns the token after it.
  size_t Primary(size_t i, std::string& s) {
    // The text so far is set aside and out starts empty, so Group and Plain can be used unchanged
    // to write into s. The two swaps at the end hand over the piece and restore the text. This
    // nests, since each call keeps its own saved.
    std::string saved;
    saved.swap(out);
    size_t end;
    const Token& t = m_toks[i];
    if (t.kind == Tok::Op && t.text == "(") {
      end = Group(i);
    } else if (t.kind == Tok::Word && m_toks[i + 1].kind == Tok::Op && m_toks[i + 1].text == "(") {
      out += t.text;
      end = Group(i + 1);
    } else {
      end = Plain(i) + 1;
      // A qualified name: table.column
      while (m_toks[end].kind == Tok::Op && m_toks[end].text == "." &&
             (m_toks[end + 1].kind == Tok::Word || m_toks[end + 1].kind == Tok::Quoted)) {
        out += ".";
        Plain(end + 1);
        end += 2;
      }
    }
    s.swap(out);
    out.swap(saved);
    return end;
  }

  // A bracketed group from the "(" at i; returns the token after ")".
  size_t Group(size_t i) {
    out += "(";
    ++i;
    // An inner group is consumed whole by its own Group call, so the ) seen here is the matching
    // one. For the same reason a ; inside brackets does not end the statement.
    while (!(m_toks[i].kind == Tok::Op && m_toks[i].text == ")")) {
      if (m_toks[i].kind == Tok::End) throw std::runtime_error("an unclosed ( in the statement");
      i = Item(i, true);
    }
    out += ")";
    return i + 1;
  }

  // Writes a single token without looking around it; returns i.
  size_t Plain(size_t i) {
    const Token& t = m_toks[i];
    switch (t.kind) {
      case Tok::Quoted: out += QuoteName(t.text); break;
      case Tok::Param: {
        // A bare ? takes the next number of its own count, and ?N keeps N. "a = ? AND b = ?" gives
        // $1 and $2 with nParams 2, while a lone ?3 gives $3 with nParams 3. The numbers follow
        // the order of the calls, so tokens must be written in the order of the text, and each of
        // them once.
        int n = t.text.empty() ? ++m_nAuto : std::stoi(t.text);
        if (t.text.empty()) m_nAuto = n;
        if (n > m_result.nParams) m_result.nParams = n;
        out += "$" + std::to_string(n);
        break;
      }
      case Tok::Op: out += t.text == "==" ? "=" : (t.text == "!=" ? "<>" : t.text); break;
      default: out += t.text; break;
    }
    return i;
  }

  std::string NameOf(size_t i) const {
    const Token& t = m_toks[i];
    return (t.kind == Tok::Quoted || t.kind == Tok::Word) ? Lower(t.text) : std::string();
  }

  bool IsNoCaseRef(size_t i) const {
    const Token& t = m_toks[i];
    if (t.kind != Tok::Quoted && t.kind != Tok::Word) return false;
    // A word directly before ( is a function or table name, even when some column shares the name.
    if (t.kind == Tok::Word && m_toks[i + 1].kind == Tok::Op && m_toks[i + 1].text == "(") return false;
    return m_schema.IsNoCaseColumn(Lower(t.text));
  }

  // One item from token i: either a comparison that needs folding, or one
  // token. Returns the token after it.
  size_t Item(size_t i, bool bNested) {
    const Token& t = m_toks[i];
    if (t.kind == Tok::Space) {
      out += " ";
      return i + 1;
    }
    if (t.kind == Tok::Op && t.text == "(") return Group(i);
    // Both COLLATE and the collation's name are dropped. In "name COLLATE BINARY = ?" the COLLATE
    // also stands between the column and the =, so the comparison rule below does not apply and
    // the texts are compared exactly.
    if (IsWord(t, "COLLATE")) {
      // The exact comparison is the server's own; the folded one is written
      // by the comparison rules.
      size_t j = Next(i);
      return j + 1;
    }
    if (IsWord(t, "ORDER") && IsWord(m_toks[Next(i)], "BY")) {
      out += "ORDER BY";
      // From here on a case-ignoring column is a sort key and is written folded, until LIMIT or
      // WHERE ends the list.
      m_bOrderBy = true;
      return Next(i) + 1;
    }
    if (IsWord(t, "LIMIT") || IsWord(t, "WHERE")) m_bOrderBy = false;
    // SET col = value assigns; it compares nothing.
    if (IsWord(t, "SET")) m_bAssign = true;
    // These words end the assignment list, so comparisons after them fold again.
    if (IsWord(t, "WHERE") || IsWord(t, "RETURNING") || IsWord(t, "FROM")) m_bAssign = false;
    if (IsWord(t, "IS")) {
      size_t j = Next(i);
      bool bNot = false;
      if (IsWord(m_toks[j], "NOT")) {
        bNot = true;
        j = Next(j);
      }
      // IS NULL, IS NOT NULL and IS DISTINCT FROM are already the server's own forms and fall
      // through, written word by word. For anything else the operator is replaced and the value at
      // j is left to the next call: "a IS ?" becomes "a IS NOT DISTINCT FROM $1".
      if (!IsWord(m_toks[j], "NULL") && !IsWord(m_toks[j], "DISTINCT")) {
        out += bNot ? "IS DISTINCT FROM " : "IS NOT DISTINCT FROM ";
        return j;
      }
    }
    if (IsWord(t, "LIKE") || (IsWord(t, "NOT") && IsWord(m_toks[Next(i)], "LIKE"))) {
      // A LIKE whose left side was not a plain name: fold what follows only.
      return Like(i, std::string());
    }
    // A primary followed by a comparison or LIKE.
    if (t.kind == Tok::Quoted || t.kind == Tok::Word || t.kind == Tok::Param || t.kind == Tok::String) {
      const bool bNoCase = IsNoCaseRef(i);
      if (t.kind == Tok::Word && !bNoCase) {
        // Keywords and functions pass as they are.
        return Plain(i) + 1;
      }
      std::string lhs;
      size_t j = Primary(i, lhs);
      size_t k = j;
      while (m_toks[k].kind == Tok::Space) ++k;
      if (IsWord(m_toks[k], "LIKE") || (IsWord(m_toks[k], "NOT") && IsWord(m_toks[Next(k)], "LIKE")))
        return Like(k, lhs);
      // In "UPDATE t SET [name] = ? WHERE [name] = ?" the first = assigns and stays as it is,
      // giving "name" = $1. The second becomes qd_fold("name") = qd_fold($2). Inside brackets an =
      // is a comparison even after SET, hence the test of bNested.
      if (bNoCase && IsComparison(m_toks[k]) && !(m_bAssign && !bNested)) {
        std::string rhs;
        size_t r = Next(k);
        std::string op;
        // Swapping op with out lets Plain write the operator, with its respelling of == and !=,
        // into op. The second swap puts the text so far back.
        std::swap(op, out);
        Plain(k);
        std::swap(op, out);
        size_t end = Primary(r, rhs);
        out += "qd_fold(" + lhs + ") " + op + " qd_fold(" + rhs + ")";
        return end;
      }
      if (bNoCase && m_bOrderBy) {
        // The "C" collation orders by byte values, so the order does not depend on the database's
        // locale.
        out += "qd_fold(" + lhs + ") COLLATE \"C\"";
        return j;
      }
      out += lhs;
      return j;
    }
    (void)bNested;
    return Plain(i) + 1;
  }

  // [NOT] LIKE at token k, the left side already written as lhs ("" when
  // it is already in out).
  size_t Like(size_t k, const std::string& lhs) {
    // With NOT at k, the right side starts after two words, otherwise after one.
    bool bNot = IsWord(m_toks[k], "NOT");
    size_t r = bNot ? Next(Next(k)) : Next(k);
    std::string rhs;
    size_t end = Primary(r, rhs);
    if (!lhs.empty()) out += "qd_fold(" + lhs + ") ";
    out += bNot ? "NOT LIKE qd_fold(" : "LIKE qd_fold(";
    out += rhs + ")";
    size_t e = end;
    while (m_toks[e].kind == Tok::Space) ++e;
    // The server takes a backslash in a pattern as an escape unless told otherwise; ESCAPE ''
    // switches that off. A statement that brings its own ESCAPE keeps it: end is returned rather
    // than e, so the blanks and the clause are written by later calls.
    if (!IsWord(m_toks[e], "ESCAPE")) out += " ESCAPE ''";
    return end;
  }

  const std::vector<Token>& m_toks;
  const Schema& m_schema;
  Translated& m_result;
  // The number last given to a bare ?.
  int m_nAuto = 0;
  // State carried from item to item across the statement: set by ORDER BY and SET, cleared by the
  // keywords that end those lists.
  bool m_bOrderBy = false;
  bool m_bAssign = false;
};

// Splits a schema file into statements (";" outside text values).
std::vector<std::string> SplitStatements(const std::string& text) {
  // Works on the raw text, before there are tokens, so that each statement is kept as written and
  // can be translated later.
  std::vector<std::string> out;
  std::string cur;
  bool bInString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!bInString && c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The loop above stops on the line's end and the for loop steps over it, so it is put back
      // here to keep the lines apart.
      cur += '\n';
      continue;
    }
    // A doubled quote flips the flag twice and leaves it as it was, so a ; after the '' in 'it''s;
    // here' still belongs to the value.
    if (c == '\'') bInString = !bInString;
    if (c == ';' && !bInString) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  // A last statement without its ; is kept, but blanks left after the final ; do not make one.
  bool bBlank = true;
  for (char c : cur) bBlank = bBlank && std::isspace((unsigned char)c);
  if (!bBlank) out.push_back(cur);
  return out;
}

// Lets the schema reader step through tokens by index without minding blanks and comments. End is
// kept, so the result is never empty.
std::vector<Token> Significant(const std::string& s) {
  std::vector<Token> out;
  for (Token& t : Tokenize(s))
    if (t.kind != Tok::Space) out.push_back(std::move(t));
  return out;
}

// The server's type for a declared type.
std::string ServerType(const std::string& strDecl) {
  // Looks for parts of the name, so the order of the tests decides. SMALLINT, TINYINT and BIGINT
  // all contain INT and must be caught before the plain INT test. VARBINARY(16) becomes bytea,
  // DECIMAL(10,2) double precision, and a type that matches nothing becomes text.
  const std::string up = Upper(strDecl);
  auto has = [&up](const char* w) { return up.find(w) != std::string::npos; };
  if (has("BLOB") || has("BINARY") || has("IMAGE")) return "bytea";
  // Fixed-point values travel as the 8-byte floats the wrapper reads them as.
  if (has("DATE") || has("TIME") || has("REAL") || has("DOUBLE") || has("FLOAT") || has("DECIMAL") || has("NUMERIC") ||
      has("CURRENCY") || has("MONEY"))
    return "double precision";
  // Booleans are the 0 and 1 the embedded engine stores.
  if (has("SMALLINT") || has("BOOL") || has("BIT") || has("TINYINT") || has("BYTE")) return "smallint";
  if (has("BIGINT")) return "bigint";
  if (has("INT")) return "integer";
  return "text";
}

}  // namespace

std::string Lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// Lowering the name makes [Name], "NAME" and an unquoted name all reach the same column, since the
// server folds unquoted names to lower case but takes quoted ones literally.
std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : Lower(name)) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Compares exactly, so the caller lowers the name first. The pointer leads into columns and is
// good until that vector changes.
const SchemaColumn* SchemaTable::Find(const std::string& strColumn) const {
  for (const SchemaColumn& c : columns)
    if (c.strName == strColumn) return &c;
  return nullptr;
}

// The first key column in declared order is the answer.
std::string SchemaTable::KeyColumn() const {
  for (const SchemaColumn& c : columns)
    if (c.bKey) return c.strName;
  return std::string();
}

const SchemaTable* Schema::Find(const std::string& strTable) const {
  auto it = tables.find(strTable);
  return it == tables.end() ? nullptr : &it->second;
}

// Goes by the column's name alone, across all tables, because the Writer does not work out which
// table a name belongs to. One QDNOCASE declaration therefore makes that name fold wherever it is
// compared.
bool Schema::IsNoCaseColumn(const std::string& strColumn) const {
  for (const auto& entry : tables) {
    const SchemaColumn* c = entry.second.Find(strColumn);
    if (c != nullptr && c->bNoCase) return true;
  }
  return false;
}

Schema ParseSchema(const std::string& strText, bool bNeedTables) {
  Schema schema;
  for (const std::string& stmt : SplitStatements(strText)) {
    std::vector<Token> t = Significant(stmt);
    // Nothing but the End token: a stretch of blanks or comments between two semicolons.
    if (t.size() <= 1) continue;
    // Kept before the test for CREATE TABLE, so indexes and INSERT rows are stored too, in the
    // file's order, for TableStatements to work through.
    schema.statements.push_back(stmt);
    if (!(IsWord(t[0], "CREATE") && IsWord(t[1], "TABLE"))) continue;
    SchemaTable table;
    table.strName = Lower(t[2].text);
    size_t i = 3;
    if (!(t[i].kind == Tok::Op && t[i].text == "(")) throw std::runtime_error("no column list for table " + table.strName);
    ++i;
    while (t[i].kind != Tok::End && !(t[i].kind == Tok::Op && t[i].text == ")")) {
      SchemaColumn col;
      col.strName = Lower(t[i].text);
      ++i;
      // The declared type: its word and any (size, scale) after it.
      std::string decl;
      if (t[i].kind == Tok::Word) {
        decl = t[i].text;
        ++i;
        // The size is read together with the type, so the comma in DECIMAL(10, 2) is not taken for
        // the end of the column. The type is kept as DECIMAL(10,2).
        if (t[i].kind == Tok::Op && t[i].text == "(") {
          while (t[i].kind != Tok::End) {
            decl += t[i].text;
            if (t[i].kind == Tok::Op && t[i].text == ")") break;
            ++i;
          }
          ++i;
        }
      }
      // Skips the rest of the column's declaration. depth counts brackets, so a comma or ) inside
      // something like CHECK (a IN (1, 2)) does not end the column.
      int depth = 0;
      bool bPrimary = false;
      while (t[i].kind != Tok::End && !(depth == 0 && t[i].kind == Tok::Op && (t[i].text == "," || t[i].text == ")"))) {
        if (t[i].kind == Tok::Op && t[i].text == "(") ++depth;
        if (t[i].kind == Tok::Op && t[i].text == ")") --depth;
        if (IsWord(t[i], "COLLATE")) {
          if (IsWord(t[i + 1], "QDNOCASE")) col.bNoCase = true;
          i += 2;
          continue;
        }
        if (IsWord(t[i], "PRIMARY")) bPrimary = true;
        ++i;
      }
      col.strDeclType = decl;
      // INTEGER PRIMARY KEY makes a key column, which the server numbers by itself; TEXT PRIMARY
      // KEY does not set bKey.
      col.bKey = bPrimary && Upper(decl).find("INT") != std::string::npos;
      table.columns.push_back(col);
      if (t[i].kind == Tok::Op && t[i].text == ",") ++i;
    }
    schema.tables[table.strName] = table;
  }
  if (bNeedTables && schema.tables.empty()) throw std::runtime_error("the schema file holds no table");
  return schema;
}

// PostgreSQL cuts identifiers at 63 bytes and reserves the prefix pg_ for its own schemas. Upper
// case is refused rather than lowered. The test for an empty name must come first, since s[0] is
// read next.
bool IsSchemaName(const std::string& s) {
  if (s.empty() || s.size() > 63) return false;
  if (!(std::islower((unsigned char)s[0]) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::islower((unsigned char)c) || std::isdigit((unsigned char)c) || c == '_')) return false;
  return s.compare(0, 3, "pg_") != 0;
}

std::string QuoteLiteral(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::vector<std::string> SchemaStatements(const Schema& schema, const std::string& strSchema) {
  std::vector<std::string> out;
  const std::string q = QuoteName(strSchema);
  out.push_back("CREATE SCHEMA " + q);
  // SET LOCAL lasts until the transaction ends, so the whole list has to run inside one. The
  // INSERT rows rely on it, as they name their tables without a schema.
  out.push_back("SET LOCAL search_path TO " + q);
  // The catalogue's one folding: the server's lower() of a UTF-8 database
  // maps letters one to one through the C library's case tables, as the
  // system's folding does.
  out.push_back("CREATE FUNCTION " + q +
                ".qd_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT lower($1)'");
  for (std::string& one : TableStatements(schema, strSchema, schema)) out.push_back(std::move(one));
  // Rows the file inserts with their keys given leave the key's sequence
  // behind them.
  for (const auto& entry : schema.tables) {
    const std::string key = entry.second.KeyColumn();
    if (key.empty()) continue;
    const std::string table = q + "." + QuoteName(entry.first);
    // With false as the third argument the sequence hands out the given value next: a highest key
    // of 7 gives 8, and an empty table gives 0 + 1 = 1. The table is passed as a quoted name
    // inside a text value because pg_get_serial_sequence parses it as an identifier, while it
    // takes the column's name literally.
    out.push_back("SELECT setval(pg_get_serial_sequence(" + QuoteLiteral(table) + ", " + QuoteLiteral(key) +
                  "), coalesce(max(" + QuoteName(key) + "), 0) + 1, false) FROM " + table);
  }
  return out;
}

bool IsTableStatement(const std::string& strSql) {
  std::vector<Token> t = Significant(strSql);
  // The size test guarantees that t[2] exists before it is read for UNIQUE INDEX.
  return t.size() > 2 && IsWord(t[0], "CREATE") &&
         (IsWord(t[1], "TABLE") || IsWord(t[1], "INDEX") || (IsWord(t[1], "UNIQUE") && IsWord(t[2], "INDEX")));
}

// SchemaStatements passes the same schema as part and known. A caller with additional tables
// passes just those as part, and their indexes and rows can still refer to tables in known.
std::vector<std::string> TableStatements(const Schema& part, const std::string& strSchema, const Schema& known) {
  std::vector<std::string> out;
  const std::string q = QuoteName(strSchema);
  for (const std::string& stmt : part.statements) {
    std::vector<Token> t = Significant(stmt);
    if (IsWord(t[0], "CREATE") && IsWord(t[1], "TABLE")) {
      const SchemaTable& table = part.tables.at(Lower(t[2].text));
      std::string sql = "CREATE TABLE " + q + "." + QuoteName(table.strName) + " (";
      for (size_t i = 0; i < table.columns.size(); ++i) {
        const SchemaColumn& c = table.columns[i];
        if (i) sql += ", ";
        sql += QuoteName(c.strName) + " ";
        // BY DEFAULT lets an INSERT give the key itself, which GENERATED ALWAYS would refuse.
        if (c.bKey)
          sql += "integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        else
          sql += ServerType(c.strDeclType);
      }
      out.push_back(sql + ")");
    } else if (IsWord(t[0], "CREATE") && (IsWord(t[1], "INDEX") || (IsWord(t[1], "UNIQUE") && IsWord(t[2], "INDEX")))) {
      const bool bUnique = IsWord(t[1], "UNIQUE");
      size_t i = bUnique ? 3 : 2;
      const std::string name = t[i].text;
      i += 2;  // ON
      const SchemaTable* table = part.Find(Lower(t[i].text));
      // The part's own tables come first, so a table declared in both is taken from the part.
      if (table == nullptr) table = known.Find(Lower(t[i].text));
      if (table == nullptr) throw std::runtime_error("an index on an unknown table: " + t[i].text);
      ++i;
      std::string cols;
      ++i;  // (
      while (t[i].kind != Tok::End && !(t[i].kind == Tok::Op && t[i].text == ")")) {
        const std::string col = Lower(t[i].text);
        bool bBinary = false;
        ++i;
        if (IsWord(t[i], "COLLATE")) {
          bBinary = IsWord(t[i + 1], "BINARY");
          i += 2;
        }
        const SchemaColumn* c = table->Find(col);
        if (!cols.empty()) cols += ", ";
        // A case-ignoring column is indexed by its folded text, the same expression Translate
        // writes for comparisons, so the server can use the index for them. In a unique index this
        // makes "Abc" and "ABC" collide. COLLATE BINARY in the index keeps the plain column.
        cols += (c != nullptr && c->bNoCase && !bBinary) ? "(" + q + ".qd_fold(" + QuoteName(col) + "))" : QuoteName(col);
        if (t[i].kind == Tok::Op && t[i].text == ",") ++i;
      }
      // The index's name carries no schema, because the server puts an index in its table's schema
      // and accepts no qualified name here.
      out.push_back(std::string(bUnique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + QuoteName(name) + " ON " + q + "." +
                    QuoteName(table->strName) + " (" + cols + ")");
    } else {
      // Translated against known, so case-ignoring columns are recognised by the tables declared
      // there.
      Translated tr = Translate(stmt, known);
      out.push_back(tr.strSql);
    }
  }
  return out;
}

Translated Translate(const std::string& strSql, const Schema& schema) {
  Translated result;
  std::vector<Token> toks = Tokenize(strSql);
  size_t first = 0;
  while (toks[first].kind == Tok::Space) ++first;
  // Blanks and comments alone give the default result, with bEmpty still true and no text.
  if (toks[first].kind == Tok::End) return result;
  result.bEmpty = false;
  result.bReadOnly = IsWord(toks[first], "SELECT");
  if (IsWord(toks[first], "INSERT")) {
    size_t i = first + 1;
    while (toks[i].kind == Tok::Space || IsWord(toks[i], "INTO")) ++i;
    result.strInsertTable = Lower(toks[i].text);
    const SchemaTable* table = schema.Find(result.strInsertTable);
    const std::string key = table ? table->KeyColumn() : std::string();
    for (size_t j = i + 1; !key.empty() && toks[j].kind != Tok::End; ++j) {
      // The column list ends here. Without this stop, a name among the values or in a SELECT could
      // be mistaken for the key column. An unknown table has an empty key, so the loop does not
      // run at all.
      if (IsWord(toks[j], "VALUES") || IsWord(toks[j], "DEFAULT") || IsWord(toks[j], "SELECT")) break;
      if ((toks[j].kind == Tok::Quoted || toks[j].kind == Tok::Word) && Lower(toks[j].text) == key) result.bInsertsKey = true;
    }
  }
  Writer w(toks, schema, result);
  size_t end = w.Statement(first);
  result.strSql = w.out;
  // Writing stopped at the first ; outside brackets. "SELECT 1; " has nothing but a semicolon and
  // blanks left and is not trailing, while "SELECT 1; SELECT 2" is. The second statement is
  // reported through bTrailing but not translated.
  for (size_t i = end; toks[i].kind != Tok::End; ++i)
    if (toks[i].kind != Tok::Space && !(toks[i].kind == Tok::Op && toks[i].text == ";")) result.bTrailing = true;
  return result;
}

}  // namespace qd::db::pg
