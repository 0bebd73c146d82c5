// The upgrade to the unique keys (see UniqueKeys.h). In order: the
// statements, a small statement wrapper, the merges of the catalogue's
// folder and file rows and of the cache's thumbnails, and the upgrade
// itself (the check that needs no lock, then one write transaction).
#include "foundation/db/UniqueKeys.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "foundation/db/CataloguePointer.h"
#include "foundation/db/FoldSql.h"
#include "platform/win32/PathMap.h"

namespace qd::db {
namespace {

struct KeyDef {
  const char* pszName;    // the index
  const char* pszCreate;  // its statement
  const char* pszOldIndex;  // the plain index it replaces (dropped), or NULL
};

constexpr KeyDef kCatalogueKeys[] = {
    {"folder_info_path_key", "CREATE UNIQUE INDEX folder_info_path_key ON folder_info (path_name)",
     "folder_info_path_name"},
    {"file_info_name_key",
     "CREATE UNIQUE INDEX file_info_name_key ON file_info (folder_id, file_name COLLATE BINARY)", nullptr},
};
constexpr KeyDef kCacheKeys[] = {
    {"ThumbnailInfo_unique_key",
     "CREATE UNIQUE INDEX ThumbnailInfo_unique_key ON ThumbnailInfo (folder_id, file_name COLLATE BINARY)",
     "ThumbnailInfo_key"},
};

constexpr char kIndexExistsSql[] = "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1";
constexpr char kTableExistsSql[] = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";

// ---- folder_info -------------------------------------------------------------
// GROUP BY and "=" take the column's collation, QDNOCASE.
constexpr char kFolderGroupsSql[] =
    "SELECT path_name FROM folder_info WHERE path_name IS NOT NULL GROUP BY path_name HAVING count(*) > 1";
// One row per folder of the path, the one to keep first. %s: the count of
// rows of the other tables that point at the folder.
constexpr char kFolderRowsSql[] =
    "SELECT folder_id FROM folder_info AS f WHERE path_name = ?1 "
    "ORDER BY %s DESC, (coalesce(file_count, 0) > -1) DESC, folder_id";
constexpr char kFolderRepointSql[] = "UPDATE %s SET folder_id = ?1 WHERE folder_id = ?2";
constexpr char kFolderDeleteSql[] = "DELETE FROM folder_info WHERE folder_id = ?1";

// ---- file_info -----------------------------------------------------------------
constexpr char kFileGroupsSql[] =
    "SELECT folder_id, file_name FROM file_info WHERE file_name IS NOT NULL "
    "GROUP BY folder_id, file_name COLLATE BINARY HAVING count(*) > 1";
// The rows of one group, the one with the most data first.
constexpr char kFileRowsSql[] =
    "SELECT file_id FROM file_info WHERE folder_id IS ?1 AND file_name = ?2 COLLATE BINARY ORDER BY "
    "(coalesce(create_time, 0) <> 0) + (coalesce(modify_time, 0) <> 0) + (coalesce(backup_label, '') <> '') + "
    "(coalesce(zoom_size, 0) <> 0) + (coalesce(image_width, 0) <> 0) + (coalesce(image_height, 0) <> 0) + "
    "(coalesce(image_dpix, 0) <> 0) + (coalesce(image_dpiy, 0) <> 0) + (coalesce(image_size, 0) <> 0) + "
    "(coalesce(image_bit_count, 0) <> 0) + (coalesce(image_type, 0) <> 0) + (coalesce(audio_name, '') <> '') + "
    "(coalesce(file_unchecked, 0) <> 0) DESC, (coalesce(current_index, -1) >= 0) DESC, file_id";
// Every column but the key: the values of the row with the most data go to
// the row whose id is kept.
constexpr char kFileCopySql[] =
    "UPDATE file_info SET (data_type, file_name, folder_id, create_time, modify_time, backup_label, zoom_size, "
    "current_index, stack_index, image_width, image_height, image_dpix, image_dpiy, image_size, "
    "image_bit_count, image_type, audio_name, file_unchecked) = (SELECT data_type, file_name, folder_id, "
    "create_time, modify_time, backup_label, zoom_size, current_index, stack_index, image_width, image_height, "
    "image_dpix, image_dpiy, image_size, image_bit_count, image_type, audio_name, file_unchecked "
    "FROM file_info WHERE file_id = ?2) WHERE file_id = ?1";
// Rows of a table that point at a file, and their move to the kept id
// unless that already has one for the same keyword or category (%s twice:
// table, column).
constexpr char kFileRefCountSql[] = "SELECT count(*) FROM %s WHERE file_id = ?1";
constexpr char kFileRepointSql[] =
    "UPDATE %s SET file_id = ?1 WHERE file_id = ?2 AND coalesce(%s, -1) NOT IN "
    "(SELECT coalesce(%s, -1) FROM %s WHERE file_id = ?1)";
constexpr char kFileRefDeleteSql[] = "DELETE FROM %s WHERE file_id = ?1";
constexpr char kFileDeleteSql[] = "DELETE FROM file_info WHERE file_id = ?1";

// The tables that point at files, with the column that tells their rows of
// one file apart.
struct FileReference {
  const char* pszTable;
  const char* pszDistinct;
};
constexpr FileReference kFileReferences[] = {
    {"property_info", "keyword_id"},
    {"category_info", "category_keyword_id"},
};
constexpr const char* kFolderReferences[] = {"file_info", "property_info", "category_info"};

// ---- ThumbnailInfo -----------------------------------------------------------------
constexpr char kThumbGroupsSql[] =
    "SELECT folder_id, file_name FROM ThumbnailInfo WHERE file_name IS NOT NULL "
    "GROUP BY folder_id, file_name COLLATE BINARY HAVING count(*) > 1";
constexpr char kThumbRowsSql[] =
    "SELECT thumbnail_id FROM ThumbnailInfo WHERE folder_id IS ?1 AND file_name = ?2 COLLATE BINARY "
    "ORDER BY (length(thumbnail_data) > 1) DESC, coalesce(modify_data, 0) DESC, thumbnail_id";
constexpr char kThumbDeleteSql[] = "DELETE FROM ThumbnailInfo WHERE thumbnail_id = ?1";

constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";

// An engine failure inside the upgrade; the transaction is rolled back.
struct EngineFailure {
  int rc;
  std::string strMessage;
};

[[noreturn]] void Fail(sqlite3* db, int rc) { throw EngineFailure{rc, sqlite3_errmsg(db)}; }

std::string Format(const char* pszFormat, const char* a, const char* b = "", const char* c = "",
                   const char* d = "") {
  std::string out;
  const char* args[] = {a, b, c, d};
  size_t nArg = 0;
  for (const char* p = pszFormat; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && nArg < 4) {
      out += args[nArg++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// One prepared statement; every failure throws EngineFailure. Table and
// column names come from the constants above, never from the file.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : m_db(db) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_pStmt, nullptr);
    if (rc != SQLITE_OK) Fail(db, rc);
  }
  ~Statement() { sqlite3_finalize(m_pStmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int n, sqlite3_int64 v) {
    Check(sqlite3_bind_int64(m_pStmt, n, v));
    return *this;
  }
  // Binds a value as it is stored (a NULL stays NULL).
  Statement& BindValue(int n, sqlite3_value* pValue) {
    Check(sqlite3_bind_value(m_pStmt, n, pValue));
    return *this;
  }
  Statement& BindText(int n, const std::string& s) {
    Check(sqlite3_bind_text(m_pStmt, n, s.data(), (int)s.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // TRUE on a row, FALSE when done.
  bool Step() {
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(m_db, rc);
  }
  void Run() {
    Step();
    Reset();
  }
  void Reset() {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
  }
  sqlite3_int64 Int(int nCol) const { return sqlite3_column_int64(m_pStmt, nCol); }
  sqlite3_value* Value(int nCol) const { return sqlite3_column_value(m_pStmt, nCol); }
  std::string Text(int nCol) const {
    const unsigned char* p = sqlite3_column_text(m_pStmt, nCol);
    return p ? std::string(reinterpret_cast<const char*>(p), (size_t)sqlite3_column_bytes(m_pStmt, nCol))
             : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(m_db, rc);
  }
  sqlite3* m_db;                     // not owned
  sqlite3_stmt* m_pStmt = nullptr;   // owned
};

bool Exists(sqlite3* db, const char* pszSql, const char* pszName) {
  Statement st(db, pszSql);
  st.BindText(1, pszName);
  return st.Step() && st.Int(0) > 0;
}

template <size_t N>
bool AllKeysPresent(sqlite3* db, const KeyDef (&keys)[N]) {
  for (const KeyDef& key : keys)
    if (!Exists(db, kIndexExistsSql, key.pszName)) return false;
  return true;
}

// The (folder_id, file_name) of each group of duplicates, as stored (a
// NULL folder stays NULL), read before any row of them changes.
struct GroupKeys {
  std::vector<std::pair<sqlite3_value*, sqlite3_value*>> keys;  // owned copies
  GroupKeys() = default;
  GroupKeys(const GroupKeys&) = delete;
  GroupKeys& operator=(const GroupKeys&) = delete;
  ~GroupKeys() {
    for (auto& key : keys) {
      sqlite3_value_free(key.first);
      sqlite3_value_free(key.second);
    }
  }
  bool Empty() const { return keys.empty(); }
};

// GroupKeys has no copy: filled in place.
void ReadGroupsInto(sqlite3* db, const char* pszSql, GroupKeys& out) {
  Statement st(db, pszSql);
  while (st.Step()) out.keys.emplace_back(sqlite3_value_dup(st.Value(0)), sqlite3_value_dup(st.Value(1)));
}

// The ids of one group's rows in the order of the statement (the one to keep
// first).
std::vector<sqlite3_int64> GroupRows(Statement& st) {
  std::vector<sqlite3_int64> ids;
  while (st.Step()) ids.push_back(st.Int(0));
  st.Reset();
  return ids;
}

int MergeFolders(sqlite3* db) {
  std::vector<std::string> paths;
  {
    Statement groups(db, kFolderGroupsSql);
    while (groups.Step()) paths.push_back(groups.Text(0));
  }
  if (paths.empty()) return 0;
  std::vector<const char*> refs;
  for (const char* pszTable : kFolderReferences)
    if (Exists(db, kTableExistsSql, pszTable)) refs.push_back(pszTable);
  std::string strPointers = "0";
  for (const char* pszTable : refs)
    strPointers += Format(" + (SELECT count(*) FROM %s WHERE folder_id = f.folder_id)", pszTable);
  Statement rows(db, Format(kFolderRowsSql, strPointers.c_str()));
  Statement remove(db, kFolderDeleteSql);
  int nMerged = 0;
  for (const std::string& strPath : paths) {
    rows.BindText(1, strPath);
    const std::vector<sqlite3_int64> ids = GroupRows(rows);
    for (size_t i = 1; i < ids.size(); ++i) {
      for (const char* pszTable : refs) {
        Statement repoint(db, Format(kFolderRepointSql, pszTable));
        repoint.Bind(1, ids[0]).Bind(2, ids[i]).Run();
      }
      remove.Bind(1, ids[i]).Run();
      ++nMerged;
    }
  }
  return nMerged;
}

int MergeFiles(sqlite3* db, const SideFileCheck& hasSideFiles) {
  GroupKeys groups;
  ReadGroupsInto(db, kFileGroupsSql, groups);
  if (groups.Empty()) return 0;

  std::vector<FileReference> refs;
  for (const FileReference& ref : kFileReferences)
    if (Exists(db, kTableExistsSql, ref.pszTable)) refs.push_back(ref);
  auto countRefs = [&](sqlite3_int64 nFileID) {
    long long n = 0;
    for (const FileReference& ref : refs) {
      Statement count(db, Format(kFileRefCountSql, ref.pszTable));
      count.Bind(1, nFileID);
      if (count.Step()) n += count.Int(0);
    }
    if (hasSideFiles && hasSideFiles(nFileID)) ++n;
    return n;
  };

  Statement rows(db, kFileRowsSql);
  Statement copy(db, kFileCopySql);
  Statement remove(db, kFileDeleteSql);
  int nMerged = 0;
  for (const auto& group : groups.keys) {
    rows.BindValue(1, group.first).BindValue(2, group.second);
    const std::vector<sqlite3_int64> ids = GroupRows(rows);
    if (ids.size() < 2) continue;
    // ids[0] holds the most data. The id kept is the one most pointed at
    // (the row of the most data when it is pointed at as much).
    sqlite3_int64 nKeep = ids[0];
    long long nKeepRefs = countRefs(ids[0]);
    for (size_t i = 1; i < ids.size(); ++i) {
      const long long n = countRefs(ids[i]);
      if (n > nKeepRefs) {
        nKeep = ids[i];
        nKeepRefs = n;
      }
    }
    if (nKeep != ids[0]) copy.Bind(1, nKeep).Bind(2, ids[0]).Run();
    for (sqlite3_int64 nID : ids) {
      if (nID == nKeep) continue;
      for (const FileReference& ref : refs) {
        Statement repoint(db, Format(kFileRepointSql, ref.pszTable, ref.pszDistinct, ref.pszDistinct, ref.pszTable));
        repoint.Bind(1, nKeep).Bind(2, nID).Run();
        Statement drop(db, Format(kFileRefDeleteSql, ref.pszTable));
        drop.Bind(1, nID).Run();
      }
      remove.Bind(1, nID).Run();
      ++nMerged;
    }
  }
  return nMerged;
}

int MergeThumbnails(sqlite3* db) {
  GroupKeys groups;
  ReadGroupsInto(db, kThumbGroupsSql, groups);
  if (groups.Empty()) return 0;
  Statement rows(db, kThumbRowsSql);
  Statement remove(db, kThumbDeleteSql);
  int nMerged = 0;
  for (const auto& group : groups.keys) {
    rows.BindValue(1, group.first).BindValue(2, group.second);
    const std::vector<sqlite3_int64> ids = GroupRows(rows);
    for (size_t i = 1; i < ids.size(); ++i) {
      remove.Bind(1, ids[i]).Run();
      ++nMerged;
    }
  }
  return nMerged;
}

template <size_t N>
void AddKeys(sqlite3* db, const KeyDef (&keys)[N]) {
  for (const KeyDef& key : keys) {
    if (Exists(db, kIndexExistsSql, key.pszName)) continue;
    char* pszError = nullptr;
    int rc = sqlite3_exec(db, key.pszCreate, nullptr, nullptr, &pszError);
    sqlite3_free(pszError);
    if (rc != SQLITE_OK) Fail(db, rc);
    if (key.pszOldIndex != nullptr) {
      // The unique key orders the same column the same way: the plain
      // index would only be kept up to date for nothing.
      rc = sqlite3_exec(db, ("DROP INDEX IF EXISTS " + std::string(key.pszOldIndex)).c_str(), nullptr, nullptr,
                        nullptr);
      if (rc != SQLITE_OK) Fail(db, rc);
    }
  }
}

KeyUpgrade Finish(KeyUpgrade::Result eResult, const std::string& strError = std::string()) {
  KeyUpgrade out;
  out.eResult = eResult;
  out.strError = strError;
  return out;
}

KeyUpgrade::Result ResultOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return KeyUpgrade::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return KeyUpgrade::ReadOnly;
    default:
      return KeyUpgrade::Failed;
  }
}

struct Connection {
  sqlite3* m_pDb = nullptr;
  ~Connection() {
    if (m_pDb != nullptr) sqlite3_close_v2(m_pDb);
  }
};

}  // namespace

KeyUpgrade UpgradeUniqueKeys(const CString& strFile, KeySchema eSchema, const SideFileCheck& hasSideFiles,
                             int nBusyTimeoutMs) {
  std::string strHost;
  if (!qd::win32::ToHostPath(strFile.str(), strHost)) return Finish(KeyUpgrade::Failed, "the path cannot be reached");
  Connection conn;
  int rc = sqlite3_open_v2(strHost.c_str(), &conn.m_pDb, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(conn.m_pDb, 1);
    sqlite3_busy_timeout(conn.m_pDb, nBusyTimeoutMs);
    rc = RegisterFoldFunctions(conn.m_pDb);
  }
  if (rc != SQLITE_OK)
    return Finish(ResultOf(rc), conn.m_pDb ? sqlite3_errmsg(conn.m_pDb) : sqlite3_errstr(rc));
  sqlite3* db = conn.m_pDb;
  const bool bCatalogue = eSchema == KeySchema::Catalogue;
  // A catalogue pointer: the server's schema has its keys from the start.
  if (bCatalogue && IsCataloguePointer(db)) return Finish(KeyUpgrade::Present);
  try {
    // The usual case, a file that has its keys, costs one read and no lock.
    if (bCatalogue ? AllKeysPresent(db, kCatalogueKeys) : AllKeysPresent(db, kCacheKeys))
      return Finish(KeyUpgrade::Present);
  } catch (const EngineFailure& f) {
    return Finish(ResultOf(f.rc), f.strMessage);
  }

  rc = sqlite3_exec(db, kBeginSql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Finish(ResultOf(rc), sqlite3_errmsg(db));
  try {
    KeyUpgrade out;
    // Another process may have upgraded the file while this one waited.
    if (bCatalogue ? AllKeysPresent(db, kCatalogueKeys) : AllKeysPresent(db, kCacheKeys)) {
      out.eResult = KeyUpgrade::Present;
    } else if (bCatalogue) {
      // Folders first: moving the files of a merged folder can make file
      // duplicates, which the file merge then takes.
      out.nMergedRows = MergeFolders(db);
      out.nMergedRows += MergeFiles(db, hasSideFiles);
      AddKeys(db, kCatalogueKeys);
      out.eResult = KeyUpgrade::Added;
    } else {
      out.nMergedRows = MergeThumbnails(db);
      AddKeys(db, kCacheKeys);
      out.eResult = KeyUpgrade::Added;
    }
    rc = sqlite3_exec(db, kCommitSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(db, rc);
    return out;
  } catch (const EngineFailure& f) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, kRollbackSql, nullptr, nullptr, nullptr);
    return Finish(ResultOf(f.rc), f.strMessage);
  }
}

}  // namespace qd::db
