// Measures the catalogue's side of the host's copies and moves, each beside
// what a user could run instead, in the same run. The corpus: a catalogued
// folder of 10,000 small pictures, each with its key, author and memo, one
// in ten annotated, a 10-page stack per 1,000 files.
//   copy     QDDB_CopyCutFoldersDB after `cp -r` of the folder, beside
//            `cp -r` itself (goal: at most 3 x) and beside a plain
//            libsqlite3 program inserting the same file and property rows in
//            one transaction (goal: at most 10 x); `qdhost cp -r` beside
//            `cp -r` (goal: at most 4 x);
//   move     QDDB_CopyCutDB moving every other file of a copy elsewhere (the
//            disk moved first, as a host does), beside a plain libsqlite3
//            program doing the same rows in one transaction: the copies'
//            file and property rows, the sources out of the order and each
//            remaining source renumbered once (goal: at most 10 x).
// Figures are medians of a few runs; a missed goal is reported, never a
// failure of the benchmark.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "bench/fileops/FileOpsBenchSupport.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kStackEvery = 1000;
constexpr int kStackPages = 10;
constexpr int kAnnotatedEvery = 10;
constexpr int kRuns = 3;

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::fileops::Die;
using qd::bench::fileops::kPng;
using qd::bench::fileops::Name;
using qd::bench::fileops::Print;
using qd::bench::fileops::Sql;

double Shell(const std::string& cmd) {
  return Seconds([&] {
    if (std::system(cmd.c_str()) != 0) Die("failed: " + cmd);
  });
}

long FolderID(CDBManager* pManager, const char* pszPath) {
  short nSort = 0;
  const long lID = pManager->GetFolderID(pszPath, nSort, FALSE);
  if (lID <= 0) Die(std::string("no folder row for ") + pszPath);
  return lID;
}

// The catalogued corpus at C:\Corpus: rows, stacks, values, annotations.
void MakeCorpus(const fs::path& drive, CDBManager* pManager, const std::string& strCatalogue) {
  const fs::path dir = drive / "Corpus";
  fs::create_directories(dir);
  for (int i = 0; i < kFiles; ++i) std::ofstream(dir / Name(i), std::ios::binary).write((const char*)kPng, sizeof(kPng));
  CString strDir("C:\\Corpus");
  CItemFolder* pFolder = NULL;
  QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE);
  if (pFolder == NULL || pFolder->GetFileCount() != kFiles) Die("the corpus did not load");
  for (int s = 0; s < kFiles; s += kStackEvery) {
    CPtrList list(10);
    for (int p = kStackPages - 1; p >= 0; --p) list.AddTail(pFolder->GetItemFile(CString(Name(s + p).c_str()), FALSE));
    if (pFolder->StackFile(&list) == NULL) Die("no stack");
  }
  std::vector<long> annotated;
  for (int i = 0; i < kFiles; i += kAnnotatedEvery)
    annotated.push_back(pFolder->GetItemFile(CString(Name(i).c_str()), FALSE)->GetFileID());
  CString strAnnoDir = _GetPathName(pFolder->GetItemFile(CString(Name(0).c_str()), FALSE)->GetAnnotation());
  QDDB_FreeFolder(pFolder);
  std::string strHostAnno;
  if (!qd::win32::ToHostPath((const char*)strAnnoDir, strHostAnno)) Die("no annotation directory");
  fs::create_directories(strHostAnno);
  for (long lID : annotated) std::ofstream(fs::path(strHostAnno) / (std::to_string(lID) + ".ano")) << "annotation";
  Sql sql(strCatalogue);
  sql.Exec("BEGIN");
  sqlite3_stmt* pProp = sql.Prepare(
      "INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) SELECT file_id, 0, ?, ? || file_name "
      "FROM file_info WHERE folder_id = ?");
  const long lFolder = FolderID(pManager, "C:\\Corpus");
  for (int k = 1; k <= 3; ++k) {
    sqlite3_bind_int(pProp, 1, k);
    sqlite3_bind_text(pProp, 2, k == 1 ? "key " : k == 2 ? "author " : "memo ", -1, SQLITE_STATIC);
    sqlite3_bind_int64(pProp, 3, lFolder);
    sql.Step(pProp);
  }
  sqlite3_finalize(pProp);
  sql.Exec("COMMIT");
}

// The peers' copies: a transaction, the new folder's row and a table of old
// to new file ids; at the end the values of the files copied, and commit.
void BeginPeerCopy(Sql& sql, const char* pszNewPath) {
  sql.Exec("BEGIN");
  sqlite3_stmt* pFolder = sql.Prepare("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES (?, 0, 0)");
  sqlite3_bind_text(pFolder, 1, pszNewPath, -1, SQLITE_STATIC);
  sql.Step(pFolder);
  sqlite3_finalize(pFolder);
  sql.Exec("CREATE TEMP TABLE map (old INTEGER, new INTEGER)");
}

void EndPeerCopy(Sql& sql) {
  sql.Exec("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) SELECT map.new, 0, "
           "p.keyword_id, p.keyword_data FROM property_info p JOIN map ON p.file_id = map.old");
  sql.Exec("DROP TABLE map; COMMIT");
}

// The peer of a copy: the rows of one folder's files and their values
// written again under a new folder, in one transaction.
double PeerCopyRows(const std::string& strDb, long lFromFolder, const char* pszNewPath) {
  Sql sql(strDb);
  return Seconds([&] {
    BeginPeerCopy(sql, pszNewPath);
    sqlite3_stmt* pRows = sql.Prepare(
        "SELECT file_id, file_name, current_index, stack_index, data_type, image_width, image_height, file_unchecked "
        "FROM file_info WHERE folder_id = ?");
    sqlite3_stmt* pAdd = sql.Prepare(
        "INSERT INTO file_info (folder_id, file_name, current_index, stack_index, data_type, image_width, "
        "image_height, file_unchecked) VALUES ((SELECT max(folder_id) FROM folder_info), ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* pMap = sql.Prepare("INSERT INTO map VALUES (?, last_insert_rowid())");
    sqlite3_bind_int64(pRows, 1, lFromFolder);
    while (sqlite3_step(pRows) == SQLITE_ROW) {
      for (int c = 1; c <= 7; ++c) sqlite3_bind_value(pAdd, c, sqlite3_column_value(pRows, c));
      sql.Step(pAdd);
      sqlite3_bind_int64(pMap, 1, sqlite3_column_int64(pRows, 0));
      sql.Step(pMap);
    }
    for (sqlite3_stmt* p : {pRows, pAdd, pMap}) sqlite3_finalize(p);
    EndPeerCopy(sql);
  });
}

// The peer of the move: every other file's rows and values copied under the
// destination folder, the sources out of the order, each remaining source
// renumbered once, in one transaction.
double PeerMoveRows(const std::string& strDb, long lFromFolder, const char* pszNewPath) {
  Sql sql(strDb);
  return Seconds([&] {
    BeginPeerCopy(sql, pszNewPath);
    sqlite3_stmt* pRows = sql.Prepare(
        "SELECT file_id, file_name, current_index, image_width, image_height, file_unchecked FROM file_info WHERE "
        "folder_id = ? AND current_index >= 0 ORDER BY current_index, stack_index");
    sqlite3_stmt* pAdd = sql.Prepare(
        "INSERT INTO file_info (folder_id, file_name, current_index, stack_index, data_type, image_width, "
        "image_height, file_unchecked) VALUES ((SELECT max(folder_id) FROM folder_info), ?, ?, -1, 0, ?, ?, ?)");
    sqlite3_stmt* pMap = sql.Prepare("INSERT INTO map VALUES (?, last_insert_rowid())");
    sqlite3_stmt* pOut = sql.Prepare("UPDATE file_info SET current_index = -1, stack_index = -1 WHERE file_id = ?");
    sqlite3_stmt* pPlace = sql.Prepare("UPDATE file_info SET current_index = ? WHERE file_id = ?");
    sqlite3_bind_int64(pRows, 1, lFromFolder);
    long lMoved = 0, lKept = 0;
    for (long i = 0; sqlite3_step(pRows) == SQLITE_ROW; ++i) {
      const long long lID = sqlite3_column_int64(pRows, 0);
      if (i % 2 == 0) {
        sqlite3_bind_value(pAdd, 1, sqlite3_column_value(pRows, 1));
        sqlite3_bind_int64(pAdd, 2, lMoved++);
        for (int c = 3; c <= 5; ++c) sqlite3_bind_value(pAdd, c, sqlite3_column_value(pRows, c));
        sql.Step(pAdd);
        sqlite3_bind_int64(pMap, 1, lID);
        sql.Step(pMap);
        sqlite3_bind_int64(pOut, 1, lID);
        sql.Step(pOut);
      } else {
        sqlite3_bind_int64(pPlace, 1, lKept++);
        sqlite3_bind_int64(pPlace, 2, lID);
        sql.Step(pPlace);
      }
    }
    for (sqlite3_stmt* p : {pRows, pAdd, pMap, pOut, pPlace}) sqlite3_finalize(p);
    EndPeerCopy(sql);
  });
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::error_code ec;
  const qd::bench::fileops::BenchDrive bench("qddb_bench_copycut");
  const fs::path& root = bench.root;
  const fs::path& drive = bench.drive;
  const std::string strDrives = "C=" + drive.string();
  CDBManager* pManager = GetDefaultDBManager();
  const std::string strCatalogue = bench.strCatalogue;
  std::printf("Copy and move in the catalogue: %d files (medians of %d runs)\n", kFiles, kRuns);
  MakeCorpus(drive, pManager, strCatalogue);
  const long lCorpus = FolderID(pManager, "C:\\Corpus");
  // The peers work on a copy of the catalogue as it stands now.
  const std::string strPeer = (root / "peer.mdb").string();
  {
    Sql sql(strCatalogue);
    sql.Exec("VACUUM INTO '" + strPeer + "'");
  }

  const std::string strPristine = (root / "peer-pristine.mdb").string();
  fs::copy_file(strPeer, strPristine, ec);
  if (ec) Die("cannot copy the peer's catalogue: " + ec.message());

  // ---- copy ----
  std::vector<double> cp, ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    const std::string strParent = "Copy" + std::to_string(run);
    fs::create_directories(drive / strParent);
    cp.push_back(Shell("cp -r '" + (drive / "Corpus").string() + "' '" + (drive / strParent).string() + "/'"));
    CString strWinParent(("C:\\" + strParent).c_str()), strWinRoot("C:\\Corpus");
    CStringList folders;
    folders.AddTail(strWinRoot);
    ours.push_back(Seconds([&] {
      if (!QDDB_CopyCutFoldersDB(strWinParent, strWinRoot, folders, FALSE)) Die("QDDB_CopyCutFoldersDB refused");
    }));
    peer.push_back(PeerCopyRows(strPeer, lCorpus, ("C:\\Peer" + std::to_string(run) + "\\Corpus").c_str()));
  }
  CString strCheck("C:\\Copy0\\Corpus\\" + CString(Name(1).c_str()));
  if (pManager->GetFileIDByPath(strCheck) <= 0) Die("the copy has no rows");
  Print("QDDB_CopyCutFoldersDB, 10,000 files", Median(ours), "cp -r", Median(cp), 3.0);
  Print("QDDB_CopyCutFoldersDB, 10,000 files", Median(ours), "libsqlite3", Median(peer), 10.0);
  std::fflush(stdout);

  // qdhost cp -r, a process of its own on the same drive.
  RemoveAllDBManagers();
  setenv("QDDB_DRIVES", strDrives.c_str(), 1);
  setenv("QDDB_LOG_DIR", (root / "log").string().c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").string().c_str(), 1);
  std::vector<double> host, hostCp;
  for (int run = 0; run < kRuns; ++run) {
    const fs::path target = drive / ("Host" + std::to_string(run));
    host.push_back(Shell(std::string("'") + QDHOST_EXE + "' cp -r -q '" + (drive / "Corpus").string() + "' '" +
                         target.string() + "' > /dev/null"));
    hostCp.push_back(Shell("cp -r '" + (drive / "Corpus").string() + "' '" + target.string() + "-cp'"));
  }
  Print("qdhost cp -r, 10,000 files", Median(host), "cp -r", Median(hostCp), 4.0);
  std::fflush(stdout);

  // ---- move ----
  pManager = GetDefaultDBManager();
  std::vector<double> mv, mvPeer;
  for (int run = 0; run < kRuns; ++run) {
    const std::string strFrom = "C:\\Copy" + std::to_string(run) + "\\Corpus";
    const std::string strTo = "C:\\Elsewhere" + std::to_string(run);
    const fs::path from = drive / ("Copy" + std::to_string(run)) / "Corpus";
    const fs::path to = drive / ("Elsewhere" + std::to_string(run));
    fs::create_directories(to);
    // Every other entry of the order (a stack's pages count one by one).
    CString strFromWin(strFrom.c_str());
    CItemFolder* pFolder = NULL;
    QDDB_CreateFolder(strFromWin, pFolder, FALSE, TRUE);
    if (pFolder == NULL) Die("no folder for " + strFrom);
    std::vector<std::string> names;
    for (long i = 0, met = 0; met < pFolder->GetFileCount(); ++i) {
      CItemFile* pItem = pFolder->GetItemFile(i);
      if (pItem == NULL) continue;
      ++met;
      if (pItem->GetDataType() == 1) {
        for (int k = 0; k < pItem->GetStackCount(); ++k) names.push_back(pItem->GetStackFile(k)->GetFileName().str());
      } else {
        names.push_back(pItem->GetFileName().str());
      }
    }
    QDDB_FreeFolder(pFolder);
    CStringList listDest, listSource;
    for (size_t i = 0; i < names.size(); i += 2) {
      fs::rename(from / names[i], to / names[i], ec);
      if (ec) Die("cannot move " + names[i] + ": " + ec.message());
      listSource.AddTail(CString((strFrom + "\\" + names[i]).c_str()));
      listDest.AddTail(CString((strTo + "\\" + names[i]).c_str()));
    }
    mv.push_back(Seconds([&] {
      if (!QDDB_CopyCutDB(listDest, listSource, TRUE)) Die("QDDB_CopyCutDB refused");
    }));
    // The peer moves from the rows as they were before any move.
    const std::string strPeerRun = (root / ("peer-move-" + std::to_string(run) + ".mdb")).string();
    fs::copy_file(strPristine, strPeerRun, ec);
    if (ec) Die("cannot copy the peer's catalogue: " + ec.message());
    mvPeer.push_back(PeerMoveRows(strPeerRun, lCorpus, ("C:\\PeerElsewhere" + std::to_string(run)).c_str()));
  }
  CString strMoved("C:\\Elsewhere0\\" + CString(Name(0).c_str()));
  if (pManager->GetFileIDByPath(strMoved) <= 0) Die("the moved files have no rows");
  Print("QDDB_CopyCutDB, every other of 10,000 files moved", Median(mv), "libsqlite3", Median(mvPeer), 10.0);
  RemoveAllDBManagers();
  fs::remove_all(root, ec);
  return 0;
}
