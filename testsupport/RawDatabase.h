// Direct engine access for tests that look at a catalogue or thumbnail
// cache from outside the wrapper, as another program would: reading rows
// with the engine's own API, writing the duplicates that versions before
// the unique keys left behind, and taking those keys away again to make
// such an older file.
//
// Header only: the test programs link the engine through foundation.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "foundation/db/FoldSql.h"

namespace qd::testsupport {

// A connection of its own to an existing file, with the catalogue's
// collation, closed with the object. Every failure is a test failure.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& strHostPath) {
    if (sqlite3_open_v2(strHostPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        qd::db::RegisterFoldFunctions(m_pDb) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << strHostPath << ": " << (m_pDb ? sqlite3_errmsg(m_pDb) : "");
      sqlite3_close_v2(m_pDb);
      m_pDb = nullptr;
      return;
    }
    sqlite3_busy_timeout(m_pDb, 10000);
  }
  ~RawDatabase() {
    if (m_pDb != nullptr) sqlite3_close_v2(m_pDb);
  }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  bool IsOpen() const { return m_pDb != nullptr; }
  sqlite3* Handle() const { return m_pDb; }

  // Runs statements that return nothing; false (and a test failure) when
  // the engine refuses one.
  bool Exec(const std::string& strSql) {
    if (m_pDb == nullptr) return false;
    char* pszError = nullptr;
    const int rc = sqlite3_exec(m_pDb, strSql.c_str(), nullptr, nullptr, &pszError);
    if (rc != SQLITE_OK) ADD_FAILURE() << strSql << ": " << (pszError ? pszError : sqlite3_errstr(rc));
    sqlite3_free(pszError);
    return rc == SQLITE_OK;
  }
  // The engine's answer to a statement that is meant to fail, or SQLITE_OK.
  int TryExec(const std::string& strSql) {
    return m_pDb == nullptr ? SQLITE_MISUSE : sqlite3_exec(m_pDb, strSql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of the first row as a number; -1 (and a test
  // failure) when there is none.
  long long Int(const std::string& strSql) { return First(strSql, [](sqlite3_stmt* p) { return sqlite3_column_int64(p, 0); }, -1LL); }
  // The first column of the first row as text; empty when NULL or none.
  std::string Text(const std::string& strSql) {
    return First(strSql, [](sqlite3_stmt* p) {
      const unsigned char* psz = sqlite3_column_text(p, 0);
      return psz ? std::string(reinterpret_cast<const char*>(psz)) : std::string();
    }, std::string());
  }
  bool HasIndex(const std::string& strName) {
    return Int("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" + strName + "'") == 1;
  }

  // Takes the unique keys away and puts back the plain indexes that the
  // files had before them: a catalogue or cache as older versions made it.
  bool DropUniqueKeys() {
    return Exec(
        "DROP INDEX IF EXISTS folder_info_path_key;"
        "DROP INDEX IF EXISTS file_info_name_key;"
        "DROP INDEX IF EXISTS ThumbnailInfo_unique_key;") &&
           AddPlainIndexes();
  }

 private:
  bool AddPlainIndexes() {
    const bool bCatalogue = Int("SELECT count(*) FROM sqlite_master WHERE name = 'folder_info'") == 1;
    return bCatalogue ? Exec("CREATE INDEX IF NOT EXISTS folder_info_path_name ON folder_info (path_name)")
                      : Exec("CREATE INDEX IF NOT EXISTS ThumbnailInfo_key ON ThumbnailInfo (folder_id, file_name)");
  }
  template <class Fn, class T>
  T First(const std::string& strSql, Fn fn, T fallback) {
    if (m_pDb == nullptr) return fallback;
    sqlite3_stmt* pStmt = nullptr;
    T value = fallback;
    if (sqlite3_prepare_v2(m_pDb, strSql.c_str(), -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW) {
      value = fn(pStmt);
    } else {
      ADD_FAILURE() << strSql << ": " << sqlite3_errmsg(m_pDb);
    }
    sqlite3_finalize(pStmt);
    return value;
  }

  sqlite3* m_pDb = nullptr;  // owned
};

}  // namespace qd::testsupport
