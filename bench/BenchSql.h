// What the catalogue benchmarks share beside their timing (BenchTiming.h):
// the exit on a broken set-up, and plain SQL on a catalogue file through a
// connection of its own, the floor the library's row changes are measured
// against.
//
// Header only; a benchmark that includes it links SQLite and the database
// layer (for the catalogue's case folding functions).
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/db/FoldSql.h"

namespace qdbench {

// Set by the benchmark: its name, for the messages of Die.
inline const char* g_pszBench = "bench";

[[noreturn]] inline void Die(const char* pszWhat) {
  std::fprintf(stderr, "%s: %s\n", g_pszBench, pszWhat);
  std::exit(1);
}

// Plain SQL on a connection of its own to the catalogue file.
class Sql {
 public:
  explicit Sql(const std::string& strFile) {
    if (sqlite3_open(strFile.c_str(), &m_pDb) != SQLITE_OK) Die("cannot open the catalogue");
    sqlite3_busy_timeout(m_pDb, 10000);
    qd::db::RegisterFoldFunctions(m_pDb);
  }
  ~Sql() { sqlite3_close(m_pDb); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  void Exec(const char* pszSql) {
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", pszSql, pszError);
      std::exit(1);
    }
  }
  // One transaction of one prepared statement run once per row of binds.
  void PerRow(const char* pszSql, const std::vector<std::vector<long>>& rows) {
    Exec("BEGIN");
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(m_pDb));
    for (const std::vector<long>& binds : rows) {
      for (size_t i = 0; i < binds.size(); ++i) sqlite3_bind_int64(pStmt, (int)i + 1, binds[i]);
      if (sqlite3_step(pStmt) != SQLITE_DONE) Die(sqlite3_errmsg(m_pDb));
      sqlite3_reset(pStmt);
    }
    sqlite3_finalize(pStmt);
    Exec("COMMIT");
  }
  // The rows of a query with one bound value, each as its columns.
  std::vector<std::vector<long>> Select(const char* pszSql, long lValue, int nColumns) {
    std::vector<std::vector<long>> rows;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(m_pDb));
    sqlite3_bind_int64(pStmt, 1, lValue);
    while (sqlite3_step(pStmt) == SQLITE_ROW) {
      std::vector<long> row;
      for (int i = 0; i < nColumns; ++i) row.push_back((long)sqlite3_column_int64(pStmt, i));
      rows.push_back(row);
    }
    sqlite3_finalize(pStmt);
    return rows;
  }
  // (file_id, current_index, stack_index) of the folder's rows by file_id.
  std::vector<std::vector<long>> Rows(long lFolderID) {
    return Select("SELECT file_id, current_index, stack_index FROM file_info WHERE folder_id = ?", lFolderID, 3);
  }
  sqlite3* Handle() { return m_pDb; }

 private:
  sqlite3* m_pDb = nullptr;
};

}  // namespace qdbench
