// qddb_make_template OUT.mdb SCHEMA.sql: builds an empty database file from
// a schema script at build time, through the SQLite C API (no command-line
// shell needed). The file is written beside OUT under a temporary name and
// renamed over OUT, so a failed build never leaves half a template.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/db/FoldSql.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.mdb SCHEMA.sql\n", argv[0]);
    return 2;
  }
  const std::string strOut = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream sql;
  sql << in.rdbuf();

  const std::string strTemp = strOut + ".building";
  std::remove(strTemp.c_str());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(strTemp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The collation must be the real one: the indexes of text columns are
  // ordered by it.
  if (rc == SQLITE_OK) rc = qd::db::RegisterFoldFunctions(db);
  char* pszError = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &pszError);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, ("BEGIN;\n" + sql.str() + "\nCOMMIT;").c_str(), nullptr, nullptr, &pszError);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[2], pszError ? pszError : sqlite3_errstr(rc));
    sqlite3_free(pszError);
    sqlite3_close(db);
    std::remove(strTemp.c_str());
    return 1;
  }
  sqlite3_close(db);
  if (std::rename(strTemp.c_str(), strOut.c_str()) != 0) {
    std::perror(strOut.c_str());
    return 1;
  }
  return 0;
}
