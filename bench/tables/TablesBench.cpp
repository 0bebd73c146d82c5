// Measures the table recordsets where catalogue size matters, each beside
// the same work written as plain SQL on SQLite (what one would write without
// the recordsets):
//   1. taking the first file of a 10,000-file folder out of the order
//      (CADORecordsetFileInfo::Delete renumbers the 9,999 others);
//   2. renaming a folder tree of 1,000 folder rows (RenameFolderPaths) in a
//      table that also holds 1,000 rows outside the tree;
//   3. adding 10,000 new files with AddOrUpdateFile in one transaction, as a
//      folder's first catalogue does.
// Each figure is the median of several runs on a fresh copy of the empty
// template catalogue, in a private temporary directory mapped as drive T:.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ADODataBase.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/db/FoldSql.h"
#include "platform/win32/EnvSettings.h"
#include "bench/BenchTiming.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr long kFolder = 1;
constexpr int kFiles = 10000;
constexpr int kTreeRows = 1000;

fs::path g_dir;       // the temporary drive T:
fs::path g_template;  // qd70.mdb beside this program

using qd::bench::Median;
using qd::bench::Seconds;

void FreshCatalogue() {
  fs::copy_file(g_template, g_dir / "QD70.mdb", fs::copy_options::overwrite_existing);
}

// A database open on T:\QD70.mdb.
struct Catalogue {
  Catalogue() {
    if (!db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=T:\\QD70.mdb", "", "")) {
      std::fprintf(stderr, "cannot open the catalogue: %s\n", (LPCTSTR)db.GetLastErrorString());
      exit(1);
    }
  }
  CADODataBase db;
};

void AddFiles(CADORecordsetFileInfo& rs, int nCount) {
  COleDateTime dt(2004, 1, 2, 3, 4, 5);
  rs.BeginTrans();
  for (int i = 0; i < nCount; ++i) {
    std::string strName = "scan" + std::to_string(i) + ".tif";
    rs.AddOrUpdateFile(kFolder, strName.c_str(), 1000 + i, dt, dt, i);
  }
  rs.CommitTrans();
}

// Plain SQL on its own connection to the same kind of file.
struct Sql {
  Sql() {
    if (sqlite3_open((g_dir / "QD70.mdb").c_str(), &db) != SQLITE_OK) exit(1);
    // The catalogue's text columns compare through the folding collation.
    qd::db::RegisterFoldFunctions(db);
  }
  ~Sql() { sqlite3_close(db); }
  void Exec(const char* pszSql) {
    char* pszError = nullptr;
    if (sqlite3_exec(db, pszSql, nullptr, nullptr, &pszError) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", pszError);
      exit(1);
    }
  }
  sqlite3* db = nullptr;
};

void SqlAddFiles(Sql& sql, int nCount) {
  sql.Exec("BEGIN");
  sqlite3_stmt* pFind = nullptr;
  sqlite3_stmt* pInsert = nullptr;
  sqlite3_prepare_v2(sql.db, "SELECT file_id FROM file_info INDEXED BY file_info_file_name"
                     " WHERE file_name = ?2 AND folder_id = ?1", -1,
                     &pFind, nullptr);
  sqlite3_prepare_v2(sql.db,
                     "INSERT INTO file_info (data_type, file_name, folder_id, create_time, modify_time,"
                     " current_index, stack_index, image_size) VALUES (0, ?, ?, 38000.5, 38000.5, ?, -1, ?)",
                     -1, &pInsert, nullptr);
  for (int i = 0; i < nCount; ++i) {
    std::string strName = "scan" + std::to_string(i) + ".tif";
    sqlite3_bind_int(pFind, 1, kFolder);
    sqlite3_bind_text(pFind, 2, strName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(pFind);
    sqlite3_reset(pFind);
    sqlite3_bind_text(pInsert, 1, strName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(pInsert, 2, kFolder);
    sqlite3_bind_int(pInsert, 3, i);
    sqlite3_bind_int(pInsert, 4, 1000 + i);
    sqlite3_step(pInsert);
    sqlite3_reset(pInsert);
  }
  sqlite3_finalize(pFind);
  sqlite3_finalize(pInsert);
  sql.Exec("COMMIT");
}

void BenchAdd() {
  std::vector<double> ours, plain;
  for (int r = 0; r < kRuns; ++r) {
    FreshCatalogue();
    {
      Catalogue cat;
      CADORecordsetFileInfo rs(&cat.db, FALSE, kFolder);
      ours.push_back(Seconds([&] { AddFiles(rs, kFiles); }));
    }
    FreshCatalogue();
    Sql sql;
    plain.push_back(Seconds([&] { SqlAddFiles(sql, kFiles); }));
  }
  std::printf("add %d new files, one transaction: AddOrUpdateFile %.0f rows/s (%.3f s); plain SQL %.0f rows/s (%.3f s)\n",
              kFiles, kFiles / Median(ours), Median(ours), kFiles / Median(plain), Median(plain));
  std::printf("row|AddOrUpdateFile of %d new files|%.3f|plain SQL|%.3f|s|<= 2x|%s\n", kFiles, Median(ours),
              Median(plain), Median(ours) <= 2 * Median(plain) ? "yes" : "no");
}

void BenchDelete() {
  std::vector<double> ours, plain;
  for (int r = 0; r < kRuns; ++r) {
    FreshCatalogue();
    {
      Catalogue cat;
      CADORecordsetFileInfo rs(&cat.db, FALSE, kFolder);
      AddFiles(rs, kFiles);
      CADORecordsetFileInfo folder(&cat.db, FALSE, kFolder);
      folder.MoveFirst();
      ours.push_back(Seconds([&] {
        if (!folder.Delete()) exit(1);
      }));
    }
    Sql sql;
    plain.push_back(Seconds([&] {
      sql.Exec("BEGIN");
      sql.Exec("UPDATE file_info SET current_index = -1, stack_index = -1 WHERE folder_id = 1 AND current_index = 1");
      sql.Exec("UPDATE file_info SET current_index = current_index - 1 WHERE folder_id = 1 AND current_index > 1");
      sql.Exec("COMMIT");
    }));
  }
  std::printf("remove the first file of %d from the order: Delete %.1f ms; plain SQL (two UPDATEs) %.1f ms\n",
              kFiles, 1000 * Median(ours), 1000 * Median(plain));
  std::printf("row|Delete of the first of %d files|%.1f|plain SQL (two UPDATEs)|%.1f|ms|<= 2x|%s\n", kFiles,
              1000 * Median(ours), 1000 * Median(plain), Median(ours) <= 2 * Median(plain) ? "yes" : "no");
}

void BenchRename() {
  std::vector<double> ours, plain;
  for (int r = 0; r < kRuns; ++r) {
    FreshCatalogue();
    Catalogue cat;
    CADORecordsetFolderInfo rs(&cat.db, FALSE);
    rs.BeginTrans();
    short nSort = 0;
    for (int i = 0; i < kTreeRows; ++i) {
      std::string strIn = "C:\\Docs\\y" + std::to_string(i % 20) + "\\m" + std::to_string(i);
      std::string strOut = "C:\\Docs2\\m" + std::to_string(i);
      rs.FindOrAddFolder(i == 0 ? "C:\\Docs" : strIn.c_str(), nSort, TRUE);
      rs.FindOrAddFolder(strOut.c_str(), nSort, TRUE);
    }
    rs.CommitTrans();
    CADORecordsetFolderInfo fresh(&cat.db, FALSE);
    ours.push_back(Seconds([&] {
      if (!fresh.RenameFolderPaths("C:\\Docs", "C:\\Papers")) exit(1);
    }));
    Sql sql;
    plain.push_back(Seconds([&] {
      sql.Exec("BEGIN");
      sql.Exec("UPDATE folder_info SET path_name = 'C:\\Docs' || substr(path_name, 10)"
               " WHERE path_name = 'C:\\Papers' OR substr(path_name, 1, 10) = 'C:\\Papers\\'");
      sql.Exec("COMMIT");
    }));
  }
  std::printf("rename a tree of %d folder rows (%d rows in the table): RenameFolderPaths %.1f ms; plain SQL (one UPDATE) %.1f ms\n",
              kTreeRows, 2 * kTreeRows, 1000 * Median(ours), 1000 * Median(plain));
}

}  // namespace

// Arguments name the parts to run (delete, rename, add); none runs all.
int main(int argc, char** argv) {
  std::error_code ec;
  g_template = fs::read_symlink("/proc/self/exe", ec).parent_path() / "qd70.mdb";
  if (!fs::exists(g_template)) {
    std::fprintf(stderr, "no template %s\n", g_template.c_str());
    return 1;
  }
  std::string strDir = (fs::temp_directory_path() / "qdbench-XXXXXX").string();
  if (mkdtemp(strDir.data()) == nullptr) return 1;
  g_dir = strDir;
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "T=" + strDir);
  std::printf("table recordsets, median of %d runs\n", kRuns);
  auto wanted = [&](const char* pszPart) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == pszPart) return true;
    return false;
  };
  if (wanted("delete")) BenchDelete();
  if (wanted("rename")) BenchRename();
  if (wanted("add")) BenchAdd();
  fs::remove_all(g_dir, ec);
  return 0;
}
