// Measures the catalogue's side of the host's renames and deletions, each
// beside what a user could run instead, in the same run:
//   rename   QDDB_RenamePath of a tree of 1,000 folders in a catalogue of
//            100,000 folder rows (the directories renamed on disk first, as
//            a host does), beside the same UPDATE run by the sqlite3 shell
//            on a copy of the rows (with LIKE and the engine's own NOCASE:
//            the shell knows no QDNOCASE); goal: at most 2 x;
//   delete   1,000 files of a shown folder of 10,000 files deleted one by
//            one as a host does (the file, then QDDB_DeleteFileData and
//            QDDB_ClearFileData), beside a plain libsqlite3 program doing per
//            file, in one transaction, what the catalogue needs (the row out
//            of the order, the rest renumbered by one UPDATE, the property
//            rows deleted) and unlinking the side files; goal: at most 10 x.
// Figures are medians of a few runs; a missed goal is reported, never a
// failure of the benchmark.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/db/FoldSql.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "bench/BenchTiming.h"
#include "bench/fileops/FileOpsBenchSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kTree = 1000;
constexpr int kFiles = 10000;
constexpr int kDeleted = 1000;
constexpr int kRuns = 3;

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::fileops::Die;
using qd::bench::fileops::Print;
using qd::bench::fileops::Sql;

// The folder rows: kRows - kTree elsewhere, and a tree of kTree under strTree.
void InsertFolderRows(Sql& sql, const std::string& strTree) {
  sql.Exec("BEGIN");
  sqlite3_stmt* pStmt = sql.Prepare("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES (?, 1, 0)");
  for (int i = 0; i < kRows; ++i) {
    char path[64];
    if (i < kTree)
      std::snprintf(path, sizeof(path), i == 0 ? "%s" : "%s\\s%03d", strTree.c_str(), i);
    else
      std::snprintf(path, sizeof(path), "C:\\Other\\f%06d", i);
    sqlite3_bind_text(pStmt, 1, path, -1, SQLITE_TRANSIENT);
    sql.Step(pStmt);
  }
  sqlite3_finalize(pStmt);
  sql.Exec("COMMIT");
}

void RenameOnDisk(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) Die("rename " + from.string() + ": " + ec.message());
}

double ShellSeconds(const std::string& strDb, const std::string& strSql) {
  const std::string cmd = "sqlite3 '" + strDb + "' \"" + strSql + "\"";
  double d = 0;
  d = Seconds([&] {
    if (std::system(cmd.c_str()) != 0) Die("the sqlite3 shell failed: " + cmd);
  });
  return d;
}

}  // namespace

// Arguments name the parts to run (rename, delete); none runs both.
int main(int argc, char** argv) {
  auto wanted = [&](const char* pszPart) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == pszPart) return true;
    return false;
  };
  std::error_code ec;
  const qd::bench::fileops::BenchDrive bench("qddb_bench_fileops");
  const fs::path& root = bench.root;
  const fs::path& drive = bench.drive;
  CDBManager* pManager = GetDefaultDBManager();
  const std::string strCatalogue = bench.strCatalogue;

  std::printf("Rename and delete in the catalogue (medians of %d runs)\n", kRuns);
  // ---- rename ----
  if (wanted("rename")) {
    {
      Sql sql(strCatalogue);
      InsertFolderRows(sql, "C:\\Tree");
    }
    fs::create_directories(drive / "Tree");
    for (int i = 1; i < kTree; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "s%03d", i);
      fs::create_directories(drive / "Tree" / name);
    }
    const std::string strPeer = (root / "peer.db").string();
    {
      Sql peer(strPeer);
      peer.Exec("CREATE TABLE folder_info (folder_id INTEGER PRIMARY KEY AUTOINCREMENT, path_name TEXT COLLATE NOCASE, "
                "file_count INTEGER, sort_type SMALLINT, folder_modify_time DATETIME);"
                "CREATE UNIQUE INDEX folder_info_path_key ON folder_info (path_name);");
      InsertFolderRows(peer, "C:\\Tree");
    }
    if (!pManager->IsFolderCatalogued("C:\\Other\\f099999")) Die("the rows are not in the catalogue");
    std::vector<double> ours, peer;
    const char* names[2] = {"Tree", "Moved"};
    for (int run = 0; run < kRuns; ++run) {
      const std::string from = names[run % 2], to = names[(run + 1) % 2];
      RenameOnDisk(drive / from, drive / to);
      CString strOld(("C:\\" + from).c_str()), strNew(("C:\\" + to).c_str());
      ours.push_back(Seconds([&] {
        if (!QDDB_RenamePath(strOld, strNew)) Die("QDDB_RenamePath refused");
      }));
      const std::string oldPath = "C:\\" + from;
      peer.push_back(ShellSeconds(strPeer, "UPDATE folder_info SET path_name = 'C:\\" + to + "' || substr(path_name, " +
                                               std::to_string(oldPath.size() + 1) + ") WHERE path_name = '" + oldPath +
                                               "' OR path_name LIKE '" + oldPath + "\\%';"));
    }
    Print("QDDB_RenamePath, 1,000 of 100,000 folder rows", Median(ours), "sqlite3 shell", Median(peer), 2.0);
    std::fflush(stdout);
  }
  if (!wanted("delete")) {
    RemoveAllDBManagers();
    fs::remove_all(root, ec);
    return 0;
  }

  // ---- delete ----
  const fs::path big = drive / "Big";
  fs::create_directories(big);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%05d.txt", i);
    std::ofstream(big / name) << "data";
  }
  CString strBig("C:\\Big");
  CItemFolder* pFolder = NULL;
  QDDB_GetFolderInfo(strBig, pFolder, NULL, FALSE);
  if (pFolder == NULL || pFolder->GetFileCount() != kFiles) Die("the folder did not load");
  const fs::path work = drive / "Quilldesk" / "Data" / "Work";
  for (const char* psz : {"ANNODB", "WAVEDB", "DATDB"}) fs::create_directories(work / psz);
  // Every tenth file goes, each with its three side files and a property row.
  std::vector<std::pair<std::string, long>> victims;
  {
    Sql sql(strCatalogue);
    sql.Exec("BEGIN");
    sqlite3_stmt* pProp =
        sql.Prepare("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) VALUES (?, 0, 1, 'k')");
    for (int i = 0; i < kFiles; i += kFiles / kDeleted) {
      char name[32];
      std::snprintf(name, sizeof(name), "f%05d.txt", i);
      const long lID = pManager->GetFileIDByPath(CString("C:\\Big\\") + name);
      if (lID <= 0) Die("no row for a file");
      victims.push_back({name, lID});
      sqlite3_bind_int64(pProp, 1, lID);
      sql.Step(pProp);
    }
    sqlite3_finalize(pProp);
    sql.Exec("COMMIT");
  }
  auto sideFiles = [&](long lID) {
    const std::string id = std::to_string(lID);
    return std::vector<fs::path>{work / "ANNODB" / (id + ".ano"), work / "WAVEDB" / (id + ".wav"),
                                 work / "DATDB" / (id + ".ifo")};
  };
  auto writeSideFiles = [&] {
    for (const auto& v : victims)
      for (const fs::path& p : sideFiles(v.second)) std::ofstream(p) << "side";
  };
  // The peer works on a copy of the catalogue as it stands before the deletes.
  const std::string strCopy = (root / "delete-peer.mdb").string();
  {
    Sql sql(strCatalogue);
    sql.Exec("VACUUM INTO '" + strCopy + "'");
  }
  writeSideFiles();
  const double dOurs = Seconds([&] {
    for (const auto& v : victims) {
      fs::remove(big / v.first);
      CString strFile = CString("C:\\Big\\") + v.first.c_str();
      QDDB_DeleteFileData(strFile);
      QDDB_ClearFileData(strFile);
    }
  });
  if (pFolder->GetFileCount() != kFiles - kDeleted) Die("the shown folder did not lose the files");
  for (const fs::path& p : sideFiles(victims.back().second))
    if (fs::exists(p)) Die("a side file was left");
  writeSideFiles();
  double dPeer = 0;
  {
    Sql sql(strCopy);
    sqlite3_stmt* pPlace = sql.Prepare("SELECT folder_id, current_index FROM file_info WHERE file_id = ?");
    sqlite3_stmt* pOut = sql.Prepare("UPDATE file_info SET current_index = -1 WHERE file_id = ?");
    sqlite3_stmt* pRenumber =
        sql.Prepare("UPDATE file_info SET current_index = current_index - 1 WHERE folder_id = ? AND current_index > ?");
    sqlite3_stmt* pProps = sql.Prepare("DELETE FROM property_info WHERE file_id = ?");
    dPeer = Seconds([&] {
      for (const auto& v : victims) {
        sql.Exec("BEGIN");
        sqlite3_bind_int64(pPlace, 1, v.second);
        if (sqlite3_step(pPlace) != SQLITE_ROW) Die("no row in the copy");
        const long long lFolder = sqlite3_column_int64(pPlace, 0), lPlace = sqlite3_column_int64(pPlace, 1);
        sqlite3_reset(pPlace);
        sqlite3_bind_int64(pOut, 1, v.second);
        sql.Step(pOut);
        sqlite3_bind_int64(pRenumber, 1, lFolder);
        sqlite3_bind_int64(pRenumber, 2, lPlace);
        sql.Step(pRenumber);
        sqlite3_bind_int64(pProps, 1, v.second);
        sql.Step(pProps);
        sql.Exec("COMMIT");
        for (const fs::path& p : sideFiles(v.second)) fs::remove(p);
      }
    });
    for (sqlite3_stmt* p : {pPlace, pOut, pRenumber, pProps}) sqlite3_finalize(p);
  }
  Print("1,000 files deleted of a shown 10,000-file folder", dOurs, "libsqlite3", dPeer, 10.0);
  QDDB_FreeFolder(pFolder);
  RemoveAllDBManagers();
  fs::remove_all(root, ec);
  return 0;
}
