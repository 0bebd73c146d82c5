// The translation of the wrapper's SQL for the database server, and the
// checks of a server catalogue's connection string and schema name. No
// server is needed here.
#include "foundation/db/PgSql.h"

#include <gtest/gtest.h>

#include "foundation/db/CatalogueSchema.h"
#include "foundation/db/PgEngine.h"

using namespace qd::db;
using namespace qd::db::pg;

namespace {

// Compares what Translate, SchemaStatements and CheckServerCatalogue return with expected text and
// flags. One parsed catalogue schema is shared by the translation and schema tests, and its column
// rules decide what the translation folds, so a change to the schema text can change the SQL
// expected here. Translated statements are compared whole, spaces included, while schema
// statements and refusals are searched for a telling part.
const Schema& Catalogue() {
  // Parsed on the first call and kept until the program ends, so references to it stay valid;
  // being const, no test can change what the next one sees.
  static const Schema schema = ParseSchema(CatalogueSchemaText());
  return schema;
}

}  // namespace

TEST(PgSql, TheCatalogueSchemaFileIsReadWithItsKeysAndFoldedColumns) {
  const Schema& s = Catalogue();
  // An ASSERT, because the lines below dereference this table and a null pointer would end the
  // whole run.
  ASSERT_NE(nullptr, s.Find("file_info"));
  EXPECT_EQ("file_id", s.Find("file_info")->KeyColumn());
  EXPECT_EQ("keyword_id", s.Find("property_keyword")->KeyColumn());
  // A table without a key column answers with an empty name.
  EXPECT_EQ("", s.Find("backup_info")->KeyColumn());
  const SchemaColumn* pName = s.Find("file_info")->Find("file_name");
  ASSERT_NE(nullptr, pName);
  EXPECT_TRUE(pName->bNoCase);
  EXPECT_EQ("TEXT", pName->strDeclType);
  EXPECT_EQ("SMALLINT", s.Find("file_info")->Find("zoom_size")->strDeclType);
  EXPECT_EQ("DATETIME", s.Find("file_info")->Find("modify_time")->strDeclType);
  EXPECT_FALSE(s.Find("file_info")->Find("folder_id")->bNoCase);
  // Mixed-case names of the file are kept in lower case.
  EXPECT_NE(nullptr, s.Find("category_info")->Find("data_type"));
}

TEST(PgSql, StatementsOfTheWrapperAndTheTablesTranslate) {
  // nParams is the number of distinct parameters, not of marks: the path_name UPDATE below uses ?1
  // and ?2 several times and still expects 2.
  struct Case {
    const char* pszIn;
    const char* pszOut;
    int nParams;
  };
  // Bare marks are numbered from left to right, while ?2 keeps its number as $2. Folding wraps the
  // whole operand of a comparison, brackets included, but not a value being stored: SET and substr
  // keep the path's letter case. A folded ORDER BY also takes COLLATE "C", so the order does not
  // depend on the database's locale. IS ? becomes IS NOT DISTINCT FROM, since an ordinary = would
  // never match a NULL. Data_type turns into data_type because the server compares quoted names by
  // exact case.
  const Case cases[] = {
      {"SELECT * FROM [file_info] WHERE [folder_id] = 7 ORDER BY [current_index] , [stack_index]",
       "SELECT * FROM \"file_info\" WHERE \"folder_id\" = 7 ORDER BY \"current_index\" , \"stack_index\"", 0},
      // Folded comparisons on both sides, the parameters numbered.
      {"SELECT * FROM [folder_info] WHERE [path_name] = ? AND [file_count] > ?",
       "SELECT * FROM \"folder_info\" WHERE qd_fold(\"path_name\") = qd_fold($1) AND \"file_count\" > $2", 2},
      {"UPDATE t SET [path_name] = ?2 || substr([path_name], length(?1) + 1) WHERE ([path_name] = ?1 OR "
       "([path_name] >= (?1 || '\\') AND [path_name] < (?1 || ']')))",
       "UPDATE t SET \"path_name\" = $2 || substr(\"path_name\", length($1) + 1) WHERE (qd_fold(\"path_name\") = "
       "qd_fold($1) OR (qd_fold(\"path_name\") >= qd_fold(($1 || '\\')) AND qd_fold(\"path_name\") < qd_fold(($1 || "
       "']'))))",
       2},
      // Every LIKE folds both sides and has no escape character: a path's
      // backslashes are plain characters.
      {"SELECT * FROM [file_info] WHERE [file_name] LIKE 'C:\\a%'",
       "SELECT * FROM \"file_info\" WHERE qd_fold(\"file_name\") LIKE qd_fold('C:\\a%') ESCAPE ''", 0},
      {"SELECT * FROM [property_info] WHERE [keyword_data] NOT LIKE ? ESCAPE '!'",
       "SELECT * FROM \"property_info\" WHERE qd_fold(\"keyword_data\") NOT LIKE qd_fold($1) ESCAPE '!'", 1},
      // A text value stays as it stands, brackets and question marks inside it too.
      {"SELECT * FROM [file_info] WHERE [file_name] = 'it''s [x]?'",
       "SELECT * FROM \"file_info\" WHERE qd_fold(\"file_name\") = qd_fold('it''s [x]?')", 0},
      // The exact comparisons of an optimistic update.
      {"UPDATE [file_info] SET [zoom_size] = ? WHERE \"file_id\" = ? AND [zoom_size] IS NOT DISTINCT FROM ? AND "
       "length([audio_name]) IS ?",
       "UPDATE \"file_info\" SET \"zoom_size\" = $1 WHERE \"file_id\" = $2 AND \"zoom_size\" IS NOT DISTINCT FROM $3 "
       "AND length(\"audio_name\") IS NOT DISTINCT FROM $4",
       4},
      {"SELECT * FROM [file_info] WHERE [backup_label] IS NOT NULL ORDER BY [file_name]",
       "SELECT * FROM \"file_info\" WHERE \"backup_label\" IS NOT NULL ORDER BY qd_fold(\"file_name\") COLLATE \"C\"", 0},
      {"SELECT * FROM [file_info] WHERE [file_id] IN (SELECT [file_id] FROM [category_info] WHERE [category_keyword_id] = 3)",
       "SELECT * FROM \"file_info\" WHERE \"file_id\" IN (SELECT \"file_id\" FROM \"category_info\" WHERE "
       "\"category_keyword_id\" = 3)",
       0},
      {"SELECT [Data_type] FROM [category_info] WHERE [file_name] == 'a' COLLATE BINARY",
       "SELECT \"data_type\" FROM \"category_info\" WHERE qd_fold(\"file_name\") = qd_fold('a') ", 0},
  };
  for (const Case& c : cases) {
    const Translated t = Translate(c.pszIn, Catalogue());
    // Strict on spacing: the last case expects the blank left at the end where COLLATE BINARY
    // stood.
    EXPECT_EQ(c.pszOut, t.strSql) << c.pszIn;
    EXPECT_EQ(c.nParams, t.nParams) << c.pszIn;
    EXPECT_FALSE(t.bTrailing) << c.pszIn;
  }
}

TEST(PgSql, WhatFollowsTheStatementAndWhatItDoesAreTold) {
  // Text after the semicolon sets the flag; blanks alone, as in the next check, do not.
  EXPECT_TRUE(Translate("SELECT 1; DROP TABLE x", Catalogue()).bTrailing);
  EXPECT_FALSE(Translate("SELECT 1 ;  ", Catalogue()).bTrailing);
  EXPECT_TRUE(Translate("  ", Catalogue()).bEmpty);
  // Keywords are recognised in lower case too.
  EXPECT_TRUE(Translate("select * from [file_info]", Catalogue()).bReadOnly);
  EXPECT_FALSE(Translate("DELETE FROM [file_info]", Catalogue()).bReadOnly);
  // keyword_id is the key column of property_keyword, so naming it in the column list sets
  // bInsertsKey. The file_info insert below names only file_name, not file_id, and leaves it
  // unset.
  const Translated insert = Translate("INSERT INTO [property_keyword] ([keyword_id], [keyword_name]) VALUES (?, ?)",
                                      Catalogue());
  EXPECT_EQ("property_keyword", insert.strInsertTable);
  EXPECT_TRUE(insert.bInsertsKey);
  EXPECT_FALSE(Translate("INSERT INTO [file_info] ([file_name]) VALUES (?)", Catalogue()).bInsertsKey);
  // An unclosed bracket or quote throws, so no half-read statement is returned.
  EXPECT_THROW(Translate("SELECT * FROM [file_info", Catalogue()), std::runtime_error);
  EXPECT_THROW(Translate("SELECT 'open", Catalogue()), std::runtime_error);
}

TEST(PgSql, TheSchemaStatementsMakeFoldedKeysAndMoveTheSequencesPastGivenKeys) {
  const std::vector<std::string> sql = SchemaStatements(Catalogue(), "shared_docs");
  // Searches each statement by itself, so a text must lie within one statement; the order of the
  // statements is not checked.
  auto has = [&sql](const std::string& text) {
    for (const std::string& s : sql)
      if (s.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("CREATE SCHEMA \"shared_docs\""));
  // BY DEFAULT lets an INSERT supply its own file_id, which GENERATED ALWAYS would refuse.
  EXPECT_TRUE(has("\"file_id\" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
  // The column declared DATETIME is stored as a floating-point number, not as a server timestamp.
  EXPECT_TRUE(has("\"modify_time\" double precision"));
  EXPECT_TRUE(has("\"zoom_size\" smallint"));
  // One folder row per path ignoring case; one file row per exact name.
  EXPECT_TRUE(has("CREATE UNIQUE INDEX \"folder_info_path_key\" ON \"shared_docs\".\"folder_info\" "
                  "((\"shared_docs\".qd_fold(\"path_name\")))"));
  EXPECT_TRUE(has("CREATE UNIQUE INDEX \"file_info_name_key\" ON \"shared_docs\".\"file_info\" (\"folder_id\", "
                  "\"file_name\")"));
  EXPECT_TRUE(has("VALUES (1, 'Key', 0)"));
  // A key given in an INSERT does not advance the identity sequence. Without setval, a table
  // holding a given key 1 could generate 1 again, and the primary key would refuse that row.
  EXPECT_TRUE(has("setval(pg_get_serial_sequence('\"shared_docs\".\"property_keyword\"', 'keyword_id')"));
}

TEST(PgSql, OnlyPlainSchemaNamesAndAllowedNetworkHostsPass) {
  const std::string allowed = "db.example.org, 127.0.0.1";
  struct Case {
    const char* pszConnection;
    const char* pszSchema;
    const char* pszWhy;  // part of the refusal; nullptr: accepted
  };
  // Host names match in any letter case, and every host of a comma list must be allowed, so one
  // good name does not carry a second. The URL form and hostaddr are held to the same list. The
  // rows about schema names use an allowed host, so only the name can be refused; the longest has
  // 64 characters, one more than a PostgreSQL identifier holds by default.
  const Case cases[] = {
      {"host=db.example.org dbname=office", "docs", nullptr},
      {"host=DB.example.org port=5433 dbname=office user=anna sslmode=verify-full", "docs_2024", nullptr},
      {"postgresql://127.0.0.1:5432/office", "_docs", nullptr},
      {"host=db.example.org dbname=office password=secret", "docs", "may not set password"},
      {"host=db.example.org dbname=office passfile=/etc/shadow", "docs", "may not set passfile"},
      {"service=office", "docs", "may not set service"},
      {"host=/tmp dbname=office", "docs", "local socket"},
      {"host=@abstract dbname=office", "docs", "local socket"},
      {"host=evil.example.net dbname=office", "docs", "not one of the catalogue servers"},
      {"host=db.example.org,evil.example.net dbname=office", "docs", "not one of the catalogue servers"},
      {"hostaddr=10.0.0.9 dbname=office", "docs", "not one of the catalogue servers"},
      {"dbname=office", "docs", "names no host"},
      {"host=db.example.org dbname='unclosed", "docs", "connection string"},
      {"host=db.example.org", "Docs", "schema name"},
      {"host=db.example.org", "docs; DROP SCHEMA public", "schema name"},
      {"host=db.example.org", "pg_catalog", "schema name"},
      {"host=db.example.org", "", "schema name"},
      {"host=db.example.org", "a234567890123456789012345678901234567890123456789012345678901234", "schema name"},
  };
  for (const Case& c : cases) {
    // The answer is the reason for refusal, and empty means accepted. An accepted case must
    // therefore give exactly an empty text, while a refused one need only contain its part.
    const std::string why = CheckServerCatalogue({c.pszConnection, c.pszSchema}, allowed);
    if (c.pszWhy == nullptr)
      EXPECT_EQ("", why) << c.pszConnection;
    else
      EXPECT_NE(std::string::npos, why.find(c.pszWhy)) << c.pszConnection << ": " << why;
  }
  // An empty setting allows no server at all.
  EXPECT_NE(std::string::npos, CheckServerCatalogue({"host=db.example.org", "docs"}, "").find(kAllowedServersSetting));
}
