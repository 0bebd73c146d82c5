// The SQL the wrapper and the tables send, as the database server takes it.
// No call on the server here: the server engine (PgEngine.cpp) translates
// each statement text once with these functions and keeps the result.
//
// What changes on the way:
//  - [name] and "name" become "name" in lower case (the schema's names are
//    made unquoted, so the server keeps them in lower case);
//  - ? and ?N become $n;
//  - a text column of the catalogue that compares ignoring letter case
//    (declared COLLATE QDNOCASE) compared with =, <>, <, <=, >, >= or LIKE
//    compares folded texts on both sides: qd_fold(col) = qd_fold(value);
//    every LIKE folds both sides and takes no escape character, as the
//    embedded engine's LIKE does; ORDER BY such a column orders by the
//    folded text, byte by byte;
//  - X IS value and X IS NOT value become IS [NOT] DISTINCT FROM;
//  - COLLATE BINARY and COLLATE QDNOCASE go (the server's plain comparison
//    is the exact one).
// String literals are kept as they stand.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qd::db::pg {

// One column of a catalogue table as the schema file declares it.
struct SchemaColumn {
  std::string strName;      // lower case
  std::string strDeclType;  // as declared ("SMALLINT", "DATETIME", "TEXT")
  bool bNoCase = false;     // COLLATE QDNOCASE
  bool bKey = false;        // INTEGER PRIMARY KEY
};

struct SchemaTable {
  std::string strName;  // lower case
  std::vector<SchemaColumn> columns;
  const SchemaColumn* Find(const std::string& strColumn) const;  // lower case
  std::string KeyColumn() const;                                 // "" when none
};

// The tables of a schema file, and the statements that make them on the
// server inside the schema strSchema.
struct Schema {
  std::map<std::string, SchemaTable> tables;  // by lower-case name
  // Every statement of the file, in order.
  std::vector<std::string> statements;
  const SchemaTable* Find(const std::string& strTable) const;
  // Any table has a case-ignoring text column of that name.
  bool IsNoCaseColumn(const std::string& strColumn) const;
};

// Parses a schema file (CREATE TABLE, CREATE [UNIQUE] INDEX and INSERT
// statements, -- comments). bNeedTables: a text without a table is refused.
// Throws std::runtime_error naming what it could not read.
Schema ParseSchema(const std::string& strText, bool bNeedTables = true);

// A CREATE TABLE or CREATE [UNIQUE] INDEX statement.
bool IsTableStatement(const std::string& strSql);

// The statements of `part` (tables, indexes, rows) for the server schema
// strSchema; indexes and rows may name the tables of `known` too.
std::vector<std::string> TableStatements(const Schema& part, const std::string& strSchema, const Schema& known);

// The statements that make the schema's tables in the server schema
// strSchema (already a checked identifier), the folding function included.
std::vector<std::string> SchemaStatements(const Schema& schema, const std::string& strSchema);

// A schema name a catalogue may have: a letter or "_" first, then letters,
// digits and "_", at most 63 bytes, lower case, not starting with "pg_".
bool IsSchemaName(const std::string& strName);

struct Translated {
  std::string strSql;     // the server's text
  int nParams = 0;        // highest $n
  bool bTrailing = false; // something follows the first statement
  bool bEmpty = true;     // no statement at all
  bool bReadOnly = false; // a SELECT
  std::string strInsertTable;  // an INSERT: its table (lower case)
  bool bInsertsKey = false;    // that INSERT names the table's key column
};

// Translates one statement. Unknown names pass through (the server then
// reports them).
Translated Translate(const std::string& strSql, const Schema& schema);

// Single quotes doubled, the text in single quotes.
std::string QuoteLiteral(const std::string& strText);
// A name in double quotes, in lower case, double quotes doubled.
std::string QuoteName(const std::string& strName);
// ASCII letters in lower case (the server's unquoted names).
std::string Lower(std::string strText);

}  // namespace qd::db::pg
