// Measures the backup records and attribute files, each beside what a user
// could run instead, in the same run:
//   attributes  SaveOrLoadAttributes of 10,000 files in 100 folders, storing
//               beside `getfacl -R` and loading beside `setfacl --restore`
//               on the same tree; goal: at most 1.5 x each;
//   tree        BuildBackupTree over 100,000 file rows and 20 labels beside
//               the sqlite3 shell running one query per label on a copy;
//               goal: at most 2 x;
//   dialog      QDDB_ShowBackupInfo until its tree stands (scripted user),
//               2,000 folders, beside the same shell listing; goal: 3 x;
//   verifier    the time of one CheckBackupPassword (Argon2id, interactive
//               limits), printed only;
//   backup, scan and hand-over: QDDB_BackUp beside cp -a, the size scan
//               beside du -sb, the disc hand-over beside xorriso by hand
//               (BackupRunBench.cpp).
// Figures are medians of a few runs; a missed goal is reported, never a
// failure of the benchmark.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/BackupAttributes.h"
#include "backup/BackupPassword.h"
#include "backup/BackupRecords.h"
#include "backup/BackupTreeNode.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/db/FoldSql.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "bench/BenchTiming.h"
#include "bench/backup/BackupBenchSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kTreeFolders = 2000;
constexpr int kTreeFilesPerFolder = 50;
constexpr int kLabels = 20;
constexpr int kRuns = 3;

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::backup::Die;
using qd::bench::backup::Print;
using qd::bench::backup::Run;

void Exec(sqlite3* db, const std::string& sql) {
  char* pszError = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &pszError) != SQLITE_OK)
    Die(sql.substr(0, 60) + ": " + (pszError ? pszError : ""));
}

std::string Label(int i) { return "Label" + std::to_string(i); }

}  // namespace

void MeasureBackupRun(const fs::path& root, const fs::path& drive, int nFolders);
void MeasureScanOnly(const fs::path& drive, int nFolders);

int main(int argc, char** argv) {
  std::error_code ec;
  // "bench_backup run [FOLDERS]": the backup itself only, of FOLDERS
  // folders of 100 files (default 100), for a closer look at it;
  // "bench_backup scan [FOLDERS]": its size scan only.
  const bool bRunOnly = argc > 1 && std::string(argv[1]) == "run";
  const bool bScanOnly = argc > 1 && std::string(argv[1]) == "scan";
  const int nRunFolders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!fs::exists(exeDir / "qd70.mdb")) Die("no template catalogue beside the program");
  std::string strRoot = (fs::temp_directory_path() / "qddb_bench_backup_XXXXXX").string();
  if (mkdtemp(strRoot.data()) == nullptr) Die("no temporary directory");
  const fs::path root(strRoot);
  const fs::path drive = root / "c";
  fs::create_directories(root / "log");
  fs::create_directories(drive);
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");

  if (bRunOnly || bScanOnly) {
    if (bRunOnly) MeasureBackupRun(root, drive, nRunFolders);
    else MeasureScanOnly(drive, nRunFolders);
    RemoveAllDBManagers();
    fs::remove_all(root, ec);
    return 0;
  }
  std::printf("Backup records and attribute files (medians of %d runs)\n", kRuns);
  // ---- attributes ----
  const fs::path src = drive / "Src";
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = src / ("folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const fs::path file = dir / ("scan" + std::to_string(i) + ".tif");
      std::ofstream(file) << "x";
      if (i % 10 == 0) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    }
  }
  const std::string acl = (root / "tree.acl").string();
  std::vector<double> save, load, getf, setf;
  for (int run = 0; run < kRuns; ++run) {
    save.push_back(Seconds([] {
      if (!SaveOrLoadAttributes("C:\\Src", "C:\\Set\\AttributeFiles", TRUE)) Die("storing failed");
    }));
    load.push_back(Seconds([] {
      if (!SaveOrLoadAttributes("C:\\Src", "C:\\Set\\AttributeFiles", FALSE)) Die("loading failed");
    }));
    getf.push_back(Seconds([&] { Run("cd '" + drive.string() + "' && getfacl -R -p Src > '" + acl + "' 2>/dev/null"); }));
    setf.push_back(Seconds([&] { Run("cd '" + drive.string() + "' && setfacl --restore='" + acl + "'"); }));
  }
  Print("SaveOrLoadAttributes store, 10,000 files", Median(save), "getfacl -R", Median(getf), 1.5);
  Print("SaveOrLoadAttributes load, 10,000 files", Median(load), "setfacl --restore", Median(setf), 1.5);

  // ---- tree ----
  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == nullptr || !pManager->IsUsable()) Die("no default catalogue");
  std::string strCatalogue;
  if (!qd::win32::ToHostPath((const char*)pManager->m_strDBFile, strCatalogue)) Die("no catalogue path");
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(strCatalogue.c_str(), &db) != SQLITE_OK) Die("cannot open the catalogue");
    sqlite3_busy_timeout(db, 10000);
    qd::db::RegisterFoldFunctions(db);
    Exec(db, "BEGIN");
    sqlite3_stmt* pFolder = nullptr;
    sqlite3_stmt* pFile = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO folder_info (folder_id, path_name, file_count, sort_type) VALUES (?, ?, 0, 0)",
                       -1, &pFolder, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO file_info (folder_id, file_name, backup_label, current_index, stack_index) "
                       "VALUES (?, ?, ?, ?, -1)",
                       -1, &pFile, nullptr);
    for (int f = 0; f < kTreeFolders; ++f) {
      const std::string path = "C:\\Tree\\f" + std::to_string(f);
      sqlite3_bind_int(pFolder, 1, f + 1000);
      sqlite3_bind_text(pFolder, 2, path.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(pFolder) != SQLITE_DONE) Die(sqlite3_errmsg(db));
      sqlite3_reset(pFolder);
      for (int i = 0; i < kTreeFilesPerFolder; ++i) {
        const int n = f * kTreeFilesPerFolder + i;
        // Two marks a file, spread over the labels.
        const std::string marks = "$$" + Label(n % kLabels) + "$$$$" + Label((n / 7) % kLabels) + "$$";
        const std::string name = "s" + std::to_string(i) + ".tif";
        sqlite3_bind_int(pFile, 1, f + 1000);
        sqlite3_bind_text(pFile, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pFile, 3, marks.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(pFile, 4, i);
        if (sqlite3_step(pFile) != SQLITE_DONE) Die(sqlite3_errmsg(db));
        sqlite3_reset(pFile);
      }
    }
    sqlite3_finalize(pFolder);
    sqlite3_finalize(pFile);
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }
  {
    CBackupRecords records(pManager);
    for (int i = 0; i < kLabels; ++i) records.AddBackupRecord(Label(i).c_str(), "C:\\Tree", ("Set " + Label(i)).c_str());
  }
  const std::string strCopy = (root / "peer.mdb").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open(strCatalogue.c_str(), &db);
    qd::db::RegisterFoldFunctions(db);
    Exec(db, "VACUUM INTO '" + strCopy + "'");
    sqlite3_close(db);
  }
  // The peer runs the same work: each label's rows by folder, and the
  // folder paths once; the shell knows no QDNOCASE, so it folds with lower().
  const std::string sqlFile = (root / "peer.sql").string();
  {
    std::ofstream sql(sqlFile);
    sql << "SELECT folder_id, path_name FROM folder_info;\n";
    for (int i = 0; i < kLabels; ++i)
      sql << "SELECT * FROM file_info WHERE instr(lower(backup_label), lower('$$" << Label(i)
          << "$$')) > 0 ORDER BY folder_id;\n";
  }
  std::vector<double> ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    ours.push_back(Seconds([&] {
      CBackupRecords records(pManager);
      CMapStringToPtr tree;
      records.BuildBackupTree(tree);
      if (tree.GetCount() != kLabels) Die("the tree lacks labels");
      FreeBackupTree(tree);
    }));
    peer.push_back(Seconds([&] { Run("sqlite3 '" + strCopy + "' < '" + sqlFile + "' > /dev/null"); }));
  }
  Print("BuildBackupTree, 100,000 rows, 20 labels", Median(ours), "sqlite3 shell", Median(peer), 2.0);

  // ---- the Backup Information dialog, until its tree stands ----
  CScriptedUiDriver driver;
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  std::vector<double> shown, listed;
  for (int run = 0; run < kRuns; ++run) {
    driver.Clear();
    shown.push_back(Seconds([&] { QDDB_ShowBackupInfo(); }));
    if (driver.Dialogs().size() != 1) Die("the dialog did not run");
    listed.push_back(Seconds([&] { Run("sqlite3 '" + strCopy + "' < '" + sqlFile + "' > /dev/null"); }));
  }
  qd::ui::SetDriver(pPrevious);
  Print("QDDB_ShowBackupInfo, 100,000 carriers, 20 labels, 2,000 folders", Median(shown), "sqlite3 shell",
        Median(listed), 3.0);

  // ---- verifier ----
  const CString strVerifier = MakeBackupPasswordVerifier("correct horse");
  std::vector<double> checks;
  for (int run = 0; run < kRuns; ++run)
    checks.push_back(Seconds([&] {
      if (!CheckBackupPassword(strVerifier, "correct horse")) Die("the verifier did not check");
    }));
  std::printf("CheckBackupPassword (Argon2id, interactive limits)   %9.1f ms\n", Median(checks) * 1e3);

  MeasureBackupRun(root, drive, nRunFolders);

  RemoveAllDBManagers();
  fs::remove_all(root, ec);
  return 0;
}
