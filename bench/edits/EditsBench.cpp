// Measures the folder edits where folder size matters, on a folder of
// 10,000 files as the host shows it, each beside the same row changes
// written as plain SQL on SQLite in one transaction, one prepared statement
// per row (what the change needs at the least), in the same run:
//   delete    DeleteItem of the first item: its row leaves the order and the
//             9,999 after it move up one place;
//   move      MoveItemToIndex of the last item to place 0: every row moves;
//   unstack   UnStack of a stack of 100 pages at place 0: the pages become
//             plain files at 0 to 99, the 9,900 entries after them move on;
//   remove    RemoveAllItem of a category folder of 10,000 members: every
//             membership row goes.
// Each figure is the median of several runs; the plain SQL of a run puts
// the rows back as they were (the same number of row changes), so each run
// starts from the same catalogue. The goal is each edit within 5 times its
// floor; a missed goal is reported, never a failure of the benchmark.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSql.h"
#include "bench/BenchTiming.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolderCategory.h"
#include "items/ItemFolderDisk.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kPages = 100;
constexpr int kRuns = 5;
constexpr double kGoal = 5.0;
constexpr char kFolder[] = "C:\\Bench";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Bench";

using qdbench::Die;
using qd::bench::Median;
using qd::bench::Seconds;
using qdbench::Sql;

struct Figure {
  const char* pszWhat;
  double dOurs;
  double dFloor;
};

void Print(const Figure& f) {
  const double dRatio = f.dFloor > 0 ? f.dOurs / f.dFloor : 0;
  std::printf("%-44s %9.1f ms  plain SQL %9.1f ms  %6.2f x  %s\n", f.pszWhat, f.dOurs * 1e3, f.dFloor * 1e3, dRatio,
              dRatio <= kGoal ? "within the goal" : "goal missed");
}

}  // namespace

// Arguments name the parts to run (delete, move, unstack, remove); none runs
// all.
int main(int argc, char** argv) {
  auto wanted = [&](const char* pszPart) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == pszPart) return true;
    return false;
  };
  qdbench::g_pszBench = "bench_edits";
  std::error_code ec;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!fs::exists(exeDir / "qd70.mdb")) Die("no template catalogue beside the program");
  std::string strRoot = (fs::temp_directory_path() / "qddb_bench_edits_XXXXXX").string();
  if (mkdtemp(strRoot.data()) == nullptr) Die("no temporary directory");
  const fs::path root(strRoot);
  const fs::path drive = root / "c";
  const fs::path dir = drive / "Bench";
  fs::create_directories(dir);
  fs::create_directories(drive / "Quilldesk" / "Category" / "Bench");
  fs::create_directories(root / "log");
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", "0");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%05d.tif", i);
    std::ofstream(dir / name) << "data";
  }

  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == nullptr || !pManager->IsUsable()) Die("no default catalogue");
  std::string strCatalogue;
  if (!qd::win32::ToHostPath((const char*)pManager->m_strDBFile, strCatalogue)) Die("no catalogue path");
  short nSort = 0;
  const long lFolderID = pManager->m_pFolderInfo->FindOrAddFolder(kFolder, nSort, TRUE);
  auto load = [&](long lEntries = kFiles) {
    auto pFolder = std::make_unique<CItemFolderDisk>(pManager, kFolder, lFolderID, (short)0, nullptr);
    pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    if (pFolder->GetFileCount() != lEntries) Die("the folder did not load");
    return pFolder;
  };
  load();  // the first load catalogues every file
  Sql sql(strCatalogue);
  // Every row back where the first load put it: place i, no stack.
  auto putBack = [&](const std::vector<std::vector<long>>& rows) {
    std::vector<std::vector<long>> binds;
    for (const auto& r : rows) binds.push_back({r[1], r[2], r[2] >= 0 ? 2 : 0, r[0]});
    sql.PerRow("UPDATE file_info SET current_index = ?, stack_index = ?, data_type = ? WHERE file_id = ?", binds);
  };
  const std::vector<std::vector<long>> original = sql.Rows(lFolderID);
  std::printf("Folder edits on %d files (medians of %d runs; goal: within %.0f x the plain SQL)\n", kFiles, kRuns,
              kGoal);

  std::vector<double> ours, floor;
  // The floors write what the edit changed back, one statement per row.
  for (int run = 0; run < kRuns && wanted("delete"); ++run) {
    auto pFolder = load();
    CPtrList list(10);
    list.AddTail(pFolder->GetItemFile(0L));
    ours.push_back(Seconds([&] { pFolder->DeleteItem(&list); }));
    pFolder.reset();
    floor.push_back(Seconds([&] { putBack(original); }));
  }
  if (wanted("delete")) Print({"DeleteItem, the first of 10,000", Median(ours), Median(floor)});

  ours.clear();
  floor.clear();
  for (int run = 0; run < kRuns && wanted("move"); ++run) {
    auto pFolder = load();
    CItemFile* pLast = pFolder->GetItemFile((long)kFiles - 1);
    ours.push_back(Seconds([&] {
      if (!pFolder->MoveItemToIndex(pLast, 0, FALSE)) Die("the move was refused");
    }));
    pFolder.reset();
    floor.push_back(Seconds([&] { putBack(original); }));
  }
  if (wanted("move")) Print({"MoveItemToIndex, the last of 10,000 to 0", Median(ours), Median(floor)});

  ours.clear();
  floor.clear();
  for (int run = 0; run < kRuns && wanted("unstack"); ++run) {
    auto pFolder = load();
    CPtrList list(10);
    for (long i = kPages - 1; i >= 0; --i) list.AddTail(pFolder->GetItemFile(i));
    CItemFile* pStack = pFolder->StackFile(&list);
    if (pStack == nullptr || pStack->GetStackCount() != kPages) Die("no stack");
    pFolder.reset();
    const std::vector<std::vector<long>> stacked = sql.Rows(lFolderID);
    pFolder = load(kFiles - kPages + 1);
    pStack = pFolder->GetItemFile(0L);
    ours.push_back(Seconds([&] {
      if (!pFolder->UnStack(pStack)) Die("the unstack was refused");
    }));
    pFolder.reset();
    floor.push_back(Seconds([&] { putBack(stacked); }));
    putBack(original);
  }
  if (wanted("unstack")) Print({"UnStack, 100 pages at 0 of 10,000 files", Median(ours), Median(floor)});

  ours.clear();
  floor.clear();
  short nCategorySort = 0;
  const long lCategory = pManager->GetFolderID(kCategory, nCategorySort, TRUE);
  if (lCategory <= 0) Die("no category");
  std::vector<std::vector<long>> members;
  for (int i = 0; i < kFiles; ++i) members.push_back({original[i][0], lCategory, i});
  for (int run = 0; run < kRuns && wanted("remove"); ++run) {
    sql.PerRow("INSERT INTO category_info (file_id, category_keyword_id, current_index, stack_index, share_file,"
               " folder_id, Data_type) VALUES (?, ?, ?, -1, 0, 0, 0)",
               members);
    auto pCategory = std::make_unique<CItemFolderCategory>(pManager, kCategory, lCategory, (short)0, nullptr);
    pCategory->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    if (pCategory->GetFileCount() != kFiles) Die("the category did not load");
    ours.push_back(Seconds([&] { pCategory->RemoveAllItem(); }));
    if (pCategory->GetFileCount() != 0) Die("the category was not emptied");
    pCategory.reset();
    sql.PerRow("INSERT INTO category_info (file_id, category_keyword_id, current_index, stack_index, share_file,"
               " folder_id, Data_type) VALUES (?, ?, ?, -1, 0, 0, 0)",
               members);
    const std::vector<std::vector<long>> ids =
        sql.Select("SELECT category_info_id FROM category_info WHERE category_keyword_id = ?", lCategory, 1);
    floor.push_back(Seconds([&] { sql.PerRow("DELETE FROM category_info WHERE category_info_id = ?", ids); }));
  }
  if (wanted("remove")) Print({"RemoveAllItem, a category of 10,000", Median(ours), Median(floor)});

  RemoveAllDBManagers();
  fs::remove_all(root, ec);
  return 0;
}
