// Measures the shared-folder switch beside what a user could run instead, in
// the same run. The corpus: a tree of 10 folders of kFiles catalogued small
// pictures, three values each, one file in ten with an annotation.
//   share    QDDB_ShareFolder(tree, TRUE), then unshare, each beside a plain
//            libsqlite3 program inserting the same folder, file and value
//            rows into a new catalogue in one transaction (prepared
//            statements) plus `cp -r` of the side files (goal: at most 10 x);
//   depth    QDDB_GetFolderInfo (warm) of a folder eight levels below the
//            shared folder beside the same folder in the default catalogue
//            (goal: at most 1.1 x).
// Figures are medians of a few runs; a missed goal is reported, never a
// failure of the benchmark.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "bench/fileops/FileOpsBenchSupport.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kFiles = 1000;
constexpr int kAnnotatedEvery = 10;
constexpr int kRuns = 3;
constexpr int kDepthFiles = 200;
constexpr int kWarmCalls = 30;

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::fileops::BenchDrive;
using qd::bench::fileops::Die;
using qd::bench::fileops::kPng;
using qd::bench::fileops::Name;
using qd::bench::fileops::Print;
using qd::bench::fileops::Sql;

std::string Folder(int f) { return f == 0 ? std::string("C:\\Tree") : "C:\\Tree\\Sub" + std::to_string(f); }

// Files on disk and their rows, made as a host's look at the folder makes
// them; returns the annotation directory's host path.
std::string Catalogue(const fs::path& dir, const std::string& strWin, int nFiles) {
  fs::create_directories(dir);
  for (int i = 0; i < nFiles; ++i) std::ofstream(dir / Name(i), std::ios::binary).write((const char*)kPng, sizeof(kPng));
  CString strDir(strWin.c_str());
  CItemFolder* pFolder = NULL;
  QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE);
  if (pFolder == NULL || pFolder->GetFileCount() != nFiles) Die("the corpus did not load: " + strWin);
  std::string strHostAnno;
  const CString strAnno = pFolder->GetItemFile(CString(Name(0).c_str()), FALSE)->GetAnnotation();
  if (!qd::win32::ToHostPath((const char*)_GetPathName(strAnno), strHostAnno)) Die("no annotation directory");
  fs::create_directories(strHostAnno);
  for (int i = 0; i < nFiles; i += kAnnotatedEvery) {
    const CString strFile = pFolder->GetItemFile(CString(Name(i).c_str()), FALSE)->GetAnnotation();
    std::ofstream(fs::path(strHostAnno) / (const char*)_GetNoPathName(strFile)) << "annotation";
  }
  QDDB_FreeFolder(pFolder);
  return strHostAnno;
}

void AddValues(const std::string& strCatalogue) {
  Sql sql(strCatalogue);
  sql.Exec("BEGIN");
  for (int k = 1; k <= 3; ++k)
    sql.Exec("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) SELECT file_id, 0, " +
             std::to_string(k) + ", 'value " + std::to_string(k) + " ' || file_name FROM file_info");
  sql.Exec("COMMIT");
}

// The peer: the tree's folder, file and value rows read from one catalogue
// and inserted into a fresh copy of the template, one prepared statement a
// table, in one transaction; then cp -r of the side files.
double Peer(const std::string& strFrom, const std::string& strTemplate, const fs::path& work,
            const std::string& strAnno) {
  const fs::path target = work / "peer.mdb";
  fs::remove(target);
  fs::copy_file(strTemplate, target);
  fs::remove_all(work / "peer-anno");
  Sql sql(target.string());
  sql.Exec("ATTACH DATABASE '" + strFrom + "' AS src");
  return Seconds([&] {
    sql.Exec("BEGIN");
    sqlite3_stmt* pFolders = sql.Prepare("SELECT folder_id, path_name, sort_type FROM src.folder_info");
    sqlite3_stmt* pAddFolder =
        sql.Prepare("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES (?, 0, ?)");
    sqlite3_stmt* pFiles = sql.Prepare(
        "SELECT file_id, file_name, current_index, stack_index, data_type, image_width, image_height, "
        "file_unchecked FROM src.file_info WHERE folder_id = ?");
    sqlite3_stmt* pAddFile = sql.Prepare(
        "INSERT INTO file_info (folder_id, file_name, current_index, stack_index, data_type, image_width, "
        "image_height, file_unchecked) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* pValues =
        sql.Prepare("SELECT keyword_id, keyword_data FROM src.property_info WHERE file_id = ?");
    sqlite3_stmt* pAddValue =
        sql.Prepare("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) VALUES (?, 0, ?, ?)");
    while (sqlite3_step(pFolders) == SQLITE_ROW) {
      sqlite3_bind_value(pAddFolder, 1, sqlite3_column_value(pFolders, 1));
      sqlite3_bind_value(pAddFolder, 2, sqlite3_column_value(pFolders, 2));
      sql.Step(pAddFolder);
      const sqlite3_int64 lFolder = sqlite3_last_insert_rowid(sqlite3_db_handle(pAddFolder));
      sqlite3_bind_int64(pFiles, 1, sqlite3_column_int64(pFolders, 0));
      while (sqlite3_step(pFiles) == SQLITE_ROW) {
        sqlite3_bind_int64(pAddFile, 1, lFolder);
        for (int c = 1; c <= 7; ++c) sqlite3_bind_value(pAddFile, c + 1, sqlite3_column_value(pFiles, c));
        sql.Step(pAddFile);
        const sqlite3_int64 lFile = sqlite3_last_insert_rowid(sqlite3_db_handle(pAddFile));
        sqlite3_bind_int64(pValues, 1, sqlite3_column_int64(pFiles, 0));
        while (sqlite3_step(pValues) == SQLITE_ROW) {
          sqlite3_bind_int64(pAddValue, 1, lFile);
          sqlite3_bind_value(pAddValue, 2, sqlite3_column_value(pValues, 0));
          sqlite3_bind_value(pAddValue, 3, sqlite3_column_value(pValues, 1));
          sql.Step(pAddValue);
        }
        sqlite3_reset(pValues);
      }
      sqlite3_reset(pFiles);
    }
    for (sqlite3_stmt* p : {pFolders, pAddFolder, pFiles, pAddFile, pValues, pAddValue}) sqlite3_finalize(p);
    sql.Exec("COMMIT");
    if (std::system(("cp -r '" + strAnno + "' '" + (work / "peer-anno").string() + "'").c_str()) != 0)
      Die("cp -r failed");
  });
}

double WarmOpen(const std::string& strWin) {
  CString strPath(strWin.c_str());
  CItemFolder* pFolder = NULL;
  QDDB_GetFolderInfo(strPath, pFolder, NULL, FALSE);
  if (pFolder == NULL || pFolder->GetFileCount() != kDepthFiles) Die("no folder at " + strWin);
  std::vector<double> times;
  for (int i = 0; i < kWarmCalls; ++i)
    times.push_back(Seconds([&] { QDDB_GetFolderInfo(strPath, pFolder, NULL, FALSE); }));
  return Median(times);
}

}  // namespace

int main() {
  BenchDrive drive("bench_share");
  std::string strAnno;
  for (int f = 0; f < kFolders; ++f) {
    const std::string win = Folder(f);
    std::string host;
    if (!qd::win32::ToHostPath(win, host)) Die("no host path of " + win);
    strAnno = Catalogue(host, win, kFiles);
  }
  AddValues(drive.strCatalogue);
  const std::string strTemplate = (const char*)(GetLibraryModuleDirectory() + "qd70.mdb");
  std::string strTemplateHost;
  if (!qd::win32::ToHostPath(strTemplate, strTemplateHost)) Die("no template");
  RemoveAllDBManagers();

  std::vector<double> share, unshare, peer;
  CString strTree("C:\\Tree");
  for (int r = 0; r < kRuns; ++r) {
    peer.push_back(Peer(drive.strCatalogue, strTemplateHost, drive.root, strAnno));
    share.push_back(Seconds([&] {
      if (!QDDB_ShareFolder(strTree, TRUE)) Die("the share failed");
    }));
    unshare.push_back(Seconds([&] {
      if (!QDDB_ShareFolder(strTree, FALSE)) Die("the unshare failed");
    }));
  }
  const std::string strShare = "share: QDDB_ShareFolder of " + std::to_string(kFolders) + " x " +
                               std::to_string(kFiles) + " files";
  Print(strShare.c_str(), Median(share), "sqlite3+cp", Median(peer), 10);
  Print("unshare: QDDB_ShareFolder back", Median(unshare), "sqlite3+cp", Median(peer), 10);

  // Eight levels below the shared folder, and the same below a plain one.
  std::string strDeep = "C:\\Tree", strPlain = "C:\\Plain";
  for (int d = 1; d <= 8; ++d) {
    strDeep += "\\L" + std::to_string(d);
    strPlain += "\\L" + std::to_string(d);
  }
  for (const std::string& win : {strDeep, strPlain}) {
    std::string host;
    if (!qd::win32::ToHostPath(win, host)) Die("no host path of " + win);
    Catalogue(host, win, kDepthFiles);
  }
  if (!QDDB_ShareFolder(strTree, TRUE)) Die("the share failed");
  const double dDeep = WarmOpen(strDeep);
  const double dPlain = WarmOpen(strPlain);
  Print("depth: GetFolderInfo 8 below a shared folder", dDeep, "default catalogue", dPlain, 1.1);
  RemoveAllDBManagers();
  std::error_code ec;
  fs::remove_all(drive.root, ec);
  return 0;
}
