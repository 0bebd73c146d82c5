// Measures the exports by path where folder size matters, each beside its
// floor in the same run:
//   front     QDDB_SetItemToFirstPos of the last file of the folder the
//             host shows (10,000 items): every row moves one place. Floor:
//             the same 10,000 rows renumbered in plain SQL, one transaction,
//             one prepared statement. Goal: within 5 times (the shown folder
//             is borrowed, never rebuilt).
//   marks     QDDB_SetFileCheckStateForFolder of a folder of 10,000 files
//             the host does not show. Floor: QDDB_CreateFolder plus
//             QDDB_FreeFolder of it, the folder item the export must build.
//             Goal: within 2 times (the marks are one transaction).
//   category  QDDB_SetCategoryType of 1,000 files of one directory while the
//             catalogue holds 10,000 other memberships. Floor: one build of
//             that folder plus 1,000 plain-SQL inserts in one transaction.
//             Goal: within 2 times (no whole-table read per file).
// Each figure is the median of several runs; what a run changed is put back
// in plain SQL between runs (not timed). A missed goal is reported, never a
// failure of the benchmark. Lines "row|..." feed bench/run.sh's table.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSql.h"
#include "bench/BenchTiming.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace {

using qdbench::Die;
using qd::bench::Median;
using qd::bench::Seconds;
using qdbench::Sql;

constexpr int kFiles = 10000;
constexpr int kMembers = 1000;
constexpr int kRuns = 5;
constexpr char kShown[] = "C:\\Shown";
constexpr char kMarks[] = "C:\\Marks";
constexpr char kMembersDir[] = "C:\\Members";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Bench";
constexpr char kOtherCategory[] = "C:\\Quilldesk\\Category\\Other";

void WriteFiles(const fs::path& dir, int nCount) {
  fs::create_directories(dir);
  for (int i = 0; i < nCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%05d.tif", i);
    std::ofstream(dir / name) << "data";
  }
}

CString FileOf(const char* pszDir, int i) {
  CString strPath;
  strPath.Format("%s\\f%05d.tif", pszDir, i);
  return strPath;
}

void Catalogue(const char* pszDir) {
  CString strPath = pszDir;
  CItemFolder* pFolder = NULL;
  if (!QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE) || pFolder == NULL) Die("a folder could not be catalogued");
  QDDB_FreeFolder(pFolder);
}

void Report(const char* pszWhat, const char* pszFloor, double dOurs, double dFloor, double dGoal) {
  const double dRatio = dFloor > 0 ? dOurs / dFloor : 0;
  std::printf("%-52s %9.1f ms  %-36s %9.1f ms  %6.2f x  goal %.0f x: %s\n", pszWhat, dOurs * 1e3, pszFloor,
              dFloor * 1e3, dRatio, dGoal, dRatio <= dGoal ? "within the goal" : "goal missed");
  std::printf("row|%s (goal %.0f x)|%.1f|%s|%.1f|ms\n", pszWhat, dGoal, dOurs * 1e3, pszFloor, dFloor * 1e3);
}

}  // namespace

// Arguments name the parts to run (front, marks, category); none runs all.
int main(int argc, char** argv) {
  qdbench::g_pszBench = "bench_exports";
  auto wanted = [&](const char* pszPart) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == pszPart) return true;
    return false;
  };
  std::error_code ec;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!fs::exists(exeDir / "qd70.mdb")) Die("no template catalogue beside the program");
  std::string strRoot = (fs::temp_directory_path() / "qddb_bench_exports_XXXXXX").string();
  if (mkdtemp(strRoot.data()) == nullptr) Die("no temporary directory");
  const fs::path root(strRoot);
  const fs::path drive = root / "c";
  fs::create_directories(drive / "Quilldesk" / "Category" / "Bench");
  fs::create_directories(drive / "Quilldesk" / "Category" / "Other");
  fs::create_directories(root / "log");
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", "0");
  WriteFiles(drive / "Shown", kFiles);
  WriteFiles(drive / "Marks", kFiles);
  WriteFiles(drive / "Members", kMembers);

  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == nullptr || !pManager->IsUsable()) Die("no default catalogue");
  std::string strCatalogue;
  if (!qd::win32::ToHostPath((const char*)pManager->m_strDBFile, strCatalogue)) Die("no catalogue path");
  for (const char* pszDir : {kShown, kMarks, kMembersDir}) Catalogue(pszDir);
  Sql sql(strCatalogue);
  short nSort = 0;
  auto folderID = [&](const char* pszDir) { return pManager->m_pFolderInfo->FindOrAddFolder(pszDir, nSort, FALSE); };
  std::printf("Exports by path (medians of %d runs)\n", kRuns);

  // The host shows the folder (no thumbnail worker runs: only the export
  // is timed).
  CItemFolder* pShown = NULL;
  auto show = [&] {
    CString strPath = kShown;
    QDDB_GetFolderInfo(strPath, pShown, NULL, FALSE);
    if (pShown == NULL || pShown->GetFileCount() != kFiles) Die("the shown folder did not load");
  };
  std::vector<double> ours, floor;
  if (wanted("front")) {
    const std::vector<std::vector<long>> original = sql.Rows(folderID(kShown));
    std::vector<std::vector<long>> binds;
    for (const auto& r : original) binds.push_back({r[1], r[0]});
    for (int run = 0; run < kRuns; ++run) {
      show();
      CString strLast = FileOf(kShown, kFiles - 1);
      ours.push_back(Seconds([&] {
        if (!QDDB_SetItemToFirstPos(strLast)) Die("the move was refused");
      }));
      if (pShown->GetItemFile(0L) == NULL || pShown->GetItemFile(0L)->GetFileName() != "f09999.tif")
        Die("the shown folder did not change in place");
      floor.push_back(
          Seconds([&] { sql.PerRow("UPDATE file_info SET current_index = ? WHERE file_id = ?", binds); }));
    }
    Report("QDDB_SetItemToFirstPos, last of 10,000 shown", "plain SQL renumbering, one transaction",
           Median(ours), Median(floor), 5);
  }

  ours.clear();
  floor.clear();
  if (wanted("marks")) {
    for (int run = 0; run < kRuns; ++run) {
      CStringList folders(10);
      folders.AddTail(kMarks);
      ours.push_back(Seconds([&] { QDDB_SetFileCheckStateForFolder(folders, 1 - run % 2); }));
      const std::vector<std::vector<long>> marked =
          sql.Select("SELECT COUNT(*) FROM file_info WHERE folder_id = ? AND file_unchecked = 1", folderID(kMarks), 1);
      if (marked.empty() || marked[0][0] != (run % 2 == 0 ? kFiles : 0)) Die("the marks were not stored");
      floor.push_back(Seconds([&] { Catalogue(kMarks); }));
    }
    Report("QDDB_SetFileCheckStateForFolder, 10,000 not shown", "QDDB_CreateFolder + QDDB_FreeFolder",
           Median(ours), Median(floor), 2);
  }

  ours.clear();
  floor.clear();
  if (wanted("category")) {
    CString strCategory = kCategory, strOther = kOtherCategory;
    const long lCategory = QDDB_GetFolderID(strCategory);
    const long lOther = QDDB_GetFolderID(strOther);
    if (lCategory <= 0 || lOther <= 0) Die("no category");
    std::vector<std::vector<long>> others;
    for (const auto& r : sql.Rows(folderID(kMarks))) others.push_back({r[0], lOther, (long)others.size()});
    const char* pszInsert =
        "INSERT INTO category_info (file_id, category_keyword_id, current_index, stack_index, share_file,"
        " folder_id, Data_type) VALUES (?, ?, ?, -1, 0, 0, 0)";
    sql.PerRow(pszInsert, others);
    std::vector<std::vector<long>> members;
    for (const auto& r : sql.Rows(folderID(kMembersDir))) members.push_back({r[0], lCategory, (long)members.size()});
    CStringList files(10);
    for (int i = 0; i < kMembers; ++i) files.AddTail(FileOf(kMembersDir, i));
    auto emptyCategory = [&] {
      sql.PerRow("DELETE FROM category_info WHERE category_keyword_id = ?", {{lCategory}});
    };
    for (int run = 0; run < kRuns; ++run) {
      ours.push_back(Seconds([&] {
        if (!QDDB_SetCategoryType(strCategory, files)) Die("the category was refused");
      }));
      const std::vector<std::vector<long>> count =
          sql.Select("SELECT COUNT(*) FROM category_info WHERE category_keyword_id = ?", lCategory, 1);
      if (count.empty() || count[0][0] != kMembers) Die("the memberships were not stored");
      emptyCategory();
      floor.push_back(Seconds([&] {
        Catalogue(kMembersDir);
        sql.PerRow(pszInsert, members);
      }));
      emptyCategory();
    }
    Report("QDDB_SetCategoryType, 1,000 files, 10,000 others", "one folder build + 1,000 SQL inserts",
           Median(ours), Median(floor), 2);
  }

  QDDB_FreeFolder(pShown);
  RemoveAllDBManagers();
  fs::remove_all(root, ec);
  return 0;
}
