// Measures the conversions to and from the common form on a catalogue of
// FOLDERS x FILES files (default 20 x 500, 10,000 files), three values each,
// one in ten with an annotation and a voice note, beside what a user would
// run instead:
//   1. QDDB_ConvertToCommon, beside a libsqlite3 program reading the same
//      rows and values plus cp of the side files. Goal: at most 3x.
//   2. QDDB_ConvertFromCommon into an empty catalogue, beside one inserting
//      the same rows and values in one transaction plus cp of the side
//      files. Goal: at most 5x.
//   3. qdhost export (into a new directory) and qdhost import --replace,
//      beside the two bare conversions in this process, each run right
//      after a bare one. Goal: at most 1.3x.
// Figures are medians of RUNS runs. The tree and catalogue live in a
// private temporary directory mapped as drive C:. A missed goal is
// reported, never failed; a wrong count is.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/BenchTiming.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/db/FoldSql.h"
#include "interchange/CommonForm.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::TimeProgram;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench interchange: %s\n", what.c_str());
  std::exit(1);
}

class Sql {
 public:
  explicit Sql(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &m_pDb) != SQLITE_OK) Die("cannot open " + file.string());
    qd::db::RegisterFoldFunctions(m_pDb);
  }
  ~Sql() { sqlite3_close(m_pDb); }
  void Exec(const std::string& sql) {
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &pszError) != SQLITE_OK) Die(pszError ? pszError : sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql, -1, &p, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(m_pDb));
    return p;
  }
  sqlite3_int64 LastID() { return sqlite3_last_insert_rowid(m_pDb); }

 private:
  sqlite3* m_pDb = nullptr;
};

void Step(sqlite3_stmt* p) {
  if (sqlite3_step(p) != SQLITE_DONE) Die("a statement failed");
  sqlite3_reset(p);
}

void Row(const char* pszMeasure, double dOurs, const char* pszPeer, double dPeer) {
  std::printf("row|%s|%.1f|%s|%.1f|ms\n", pszMeasure, dOurs * 1e3, pszPeer, dPeer * 1e3);
}

void Goal(const char* pszWhat, double dOurs, double dPeer, double dLimit) {
  if (dPeer <= 0 || dOurs <= 0) {
    std::printf("goal: %s at most %.1fx: no figure\n", pszWhat, dLimit);
    return;
  }
  const double r = dOurs / dPeer;
  std::printf("goal: %s at most %.1fx: %.2fx, %s\n", pszWhat, dLimit, r, r <= dLimit ? "met" : "MISSED");
}

long CountRecords(CMapStringToOb* pMap) {
  long n = 0;
  if (pMap == NULL) return 0;
  for (POSITION pos = pMap->GetStartPosition(); pos != NULL;) {
    CString strKey;
    CObject* p = NULL;
    pMap->GetNextAssoc(pos, strKey, p);
    if (auto* f = dynamic_cast<CFolderInfo*>(p)) n += CountRecords(f->m_pMapItems);
    else if (auto* s = dynamic_cast<CStackInfo*>(p)) n += CountRecords(s->m_pMapPages);
    else if (dynamic_cast<CFileInfo*>(p)) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int nFolders = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  const int nFiles = argc > 2 ? std::max(10, atoi(argv[2])) : 500;
  const int nRuns = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
  const long nTotal = (long)nFolders * nFiles;

  std::error_code ec;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path tmpl = exeDir / "qd70.mdb", qdhost = exeDir / "qdhost";
  if (!fs::exists(tmpl)) Die("no template catalogue beside " + exeDir.string());
  const char* pszBase = getenv("QDDB_BENCH_DIR");
  std::string strScratch = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/qddb_bench_interchange_XXXXXX";
  if (mkdtemp(strScratch.data()) == nullptr) Die("no scratch directory");
  const fs::path scratch(strScratch), drive = scratch / "c", data = drive / "Quilldesk" / "Data";
  const fs::path catalogue = data / "QD70.mdb";
  fs::create_directories(scratch / "log");
  fs::create_directories(data);
  // The settings are the process's environment, so that qdhost runs on the
  // same drive.
  setenv("QDDB_DRIVES", ("C=" + drive.string()).c_str(), 1);
  setenv("QDDB_LOG_DIR", (scratch / "log").string().c_str(), 1);
  setenv("QDDB_LOG", "0", 1);
  setenv("QDDB_THUMB_LOG", "0", 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").string().c_str(), 1);
  setenv("QDDB_DESKTOP_THUMBNAILS", "0", 1);

  // ---- The corpus: files on disk, catalogued through the library, values
  // and side files written directly.
  for (int f = 0; f < nFolders; ++f) {
    const fs::path dir = drive / "Bench" / ("Folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < nFiles; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".tif")) << "x";
    CString strPath = ("C:\\Bench\\Folder" + std::to_string(f)).c_str();
    CItemFolder* pFolder = NULL;
    QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE);
    QDDB_FreeFolder(pFolder);
  }
  RemoveAllDBManagers();
  std::vector<long long> ids;
  {
    Sql db(catalogue);
    sqlite3_stmt* pIds = db.Prepare("SELECT file_id FROM file_info ORDER BY file_id");
    while (sqlite3_step(pIds) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(pIds, 0));
    sqlite3_finalize(pIds);
    if ((long)ids.size() != nTotal) Die("the corpus has " + std::to_string(ids.size()) + " rows");
    db.Exec("BEGIN");
    sqlite3_stmt* p = db.Prepare("INSERT INTO property_info (file_id, keyword_id, keyword_data) VALUES (?, ?, ?)");
    for (long long id : ids) {
      for (int k = 1; k <= 3; ++k) {
        sqlite3_bind_int64(p, 1, id);
        sqlite3_bind_int(p, 2, k);
        sqlite3_bind_text(p, 3, ("value " + std::to_string(k) + " of " + std::to_string(id)).c_str(), -1,
                          SQLITE_TRANSIENT);
        Step(p);
      }
    }
    sqlite3_finalize(p);
    db.Exec("COMMIT");
  }
  fs::create_directories(data / "Work" / "ANNODB");
  fs::create_directories(data / "Work" / "WAVEDB");
  const std::string kSide(1024, 's');
  long nSide = 0;
  for (size_t i = 0; i < ids.size(); i += 10) {
    std::ofstream(data / "Work" / "ANNODB" / (std::to_string(ids[i]) + ".ano")) << kSide;
    std::ofstream(data / "Work" / "WAVEDB" / (std::to_string(ids[i]) + ".wav")) << kSide;
    nSide += 2;
  }

  // ---- 1. QDDB_ConvertToCommon beside sqlite3 reads and cp; each run
  // followed by a qdhost export of the same catalogue, so that the two
  // figures the goal compares are taken at the same moments of a busy
  // machine.
  std::vector<double> ours1, peer1, hostExport;
  CCommonContext form;
  const fs::path out = scratch / "form";
  const bool bHost = fs::exists(qdhost);
  for (int r = 0; r < nRuns; ++r) {
    RemoveAllDBManagers();
    fs::remove_all(data / "Common");
    CCommonContext context;
    context.m_strDirectory = "C:\\Quilldesk\\Data\\Common";
    long lResult = 0;
    ours1.push_back(Seconds([&] { lResult = QDDB_ConvertToCommon(context); }));
    if (lResult != 1 || CountRecords(&context.m_mapFolder) != nTotal) Die("the export lost files");
    if (r == nRuns - 1) {
      form.m_strDirectory = context.m_strDirectory;
      form.m_lSideFileCounter = 0;
      for (POSITION pos = context.m_mapFolder.GetStartPosition(); pos != NULL;) {
        CString strKey;
        CObject* p = NULL;
        context.m_mapFolder.GetNextAssoc(pos, strKey, p);
        form.m_mapFolder.SetAt(strKey, p);
      }
      context.m_mapFolder.RemoveAll();
    } else {
      context.RemoveAllFolders();
    }
    fs::remove_all(scratch / "cp");
    fs::create_directories(scratch / "cp");
    double dRead = Seconds([&] {
      Sql db(catalogue);
      sqlite3_stmt* p = db.Prepare(
          "SELECT d.path_name, f.file_name, f.current_index, f.stack_index, f.zoom_size, f.create_time, "
          "(SELECT group_concat(keyword_data, '|') FROM property_info p WHERE p.file_id = f.file_id) FROM "
          "file_info f JOIN folder_info d ON d.folder_id = f.folder_id ORDER BY f.folder_id, f.current_index");
      long n = 0;
      while (sqlite3_step(p) == SQLITE_ROW) {
        for (int c = 0; c < 7; ++c) (void)sqlite3_column_text(p, c);
        ++n;
      }
      sqlite3_finalize(p);
      if (n != nTotal) Die("the peer read " + std::to_string(n) + " rows");
    });
    const double dCp = TimeProgram({"cp", "-r", (data / "Work" / "ANNODB").string(),
                                    (data / "Work" / "WAVEDB").string(), (scratch / "cp").string()});
    peer1.push_back(dCp < 0 ? -1 : dRead + dCp);
    if (bHost) {
      RemoveAllDBManagers();
      // Into a new directory, as the bare conversion writes into one: -f
      // over an earlier form would add the removal of its side files.
      fs::remove_all(out);
      hostExport.push_back(TimeProgram({qdhost.string(), "export", out.string(), "--quiet"}));
    }
  }
  RemoveAllDBManagers();

  // ---- 2. QDDB_ConvertFromCommon into an empty catalogue, beside one
  // transaction of inserts and cp; each run followed by a qdhost import of
  // the exported form into an empty catalogue.
  auto emptyCatalogue = [&] {
    RemoveAllDBManagers();
    fs::remove(catalogue);
    fs::remove(data / "QD70.bak");
    fs::remove(data / "QD70_bak.mdb");
    fs::remove_all(data / "Work");
    fs::copy_file(tmpl, catalogue);
  };
  std::vector<double> ours2, peer2, hostImport;
  for (int r = 0; r < nRuns; ++r) {
    emptyCatalogue();
    long lResult = 0;
    ours2.push_back(Seconds([&] { lResult = QDDB_ConvertFromCommon(form); }));
    if (lResult != 1) Die("the import wrote nothing");
    RemoveAllDBManagers();
    {
      Sql db(catalogue);
      sqlite3_stmt* p = db.Prepare("SELECT count(*) FROM file_info WHERE current_index >= 0");
      sqlite3_step(p);
      const long n = (long)sqlite3_column_int64(p, 0);
      sqlite3_finalize(p);
      if (n != nTotal) Die("the import placed " + std::to_string(n) + " files");
    }
    emptyCatalogue();
    fs::remove_all(scratch / "cp");
    fs::create_directories(scratch / "cp");
    const double dInsert = Seconds([&] {
      Sql db(catalogue);
      db.Exec("BEGIN");
      sqlite3_stmt* pFolder = db.Prepare("INSERT INTO folder_info (path_name, file_count) VALUES (?, 0)");
      sqlite3_stmt* pFile = db.Prepare(
          "INSERT INTO file_info (folder_id, file_name, current_index, stack_index, data_type, zoom_size) "
          "VALUES (?, ?, ?, -1, 0, 0)");
      sqlite3_stmt* pValue =
          db.Prepare("INSERT INTO property_info (file_id, keyword_id, keyword_data) VALUES (?, ?, ?)");
      for (int f = 0; f < nFolders; ++f) {
        sqlite3_bind_text(pFolder, 1, ("C:\\Bench\\Folder" + std::to_string(f)).c_str(), -1, SQLITE_TRANSIENT);
        Step(pFolder);
        const sqlite3_int64 lFolder = db.LastID();
        for (int i = 0; i < nFiles; ++i) {
          sqlite3_bind_int64(pFile, 1, lFolder);
          sqlite3_bind_text(pFile, 2, ("file" + std::to_string(i) + ".tif").c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(pFile, 3, i);
          Step(pFile);
          const sqlite3_int64 lFile = db.LastID();
          for (int k = 1; k <= 3; ++k) {
            sqlite3_bind_int64(pValue, 1, lFile);
            sqlite3_bind_int(pValue, 2, k);
            sqlite3_bind_text(pValue, 3, "a value", -1, SQLITE_STATIC);
            Step(pValue);
          }
        }
      }
      sqlite3_finalize(pFolder);
      sqlite3_finalize(pFile);
      sqlite3_finalize(pValue);
      db.Exec("COMMIT");
    });
    const double dCp = TimeProgram({"cp", "-r", (data / "Common" / "ANNODB").string(),
                                    (data / "Common" / "WAVEDB").string(), (scratch / "cp").string()});
    peer2.push_back(dCp < 0 ? -1 : dInsert + dCp);
    if (bHost) {
      emptyCatalogue();
      hostImport.push_back(TimeProgram({qdhost.string(), "import", out.string(), "--replace", "--quiet"}));
    }
  }
  form.RemoveAllFolders();

  const double d1 = Median(ours1), p1 = Median(peer1), d2 = Median(ours2), p2 = Median(peer2);
  const double h1 = Median(hostExport), h2 = Median(hostImport);
  std::printf("%d folders of %d files, %ld side files; medians of %d runs\n", nFolders, nFiles, nSide, nRuns);
  Row("QDDB_ConvertToCommon", d1, "sqlite3 read + cp", p1);
  Row("QDDB_ConvertFromCommon (empty)", d2, "one transaction + cp", p2);
  Row("qdhost export", h1, "QDDB_ConvertToCommon", d1);
  Row("qdhost import --replace (empty)", h2, "QDDB_ConvertFromCommon", d2);
  Goal("QDDB_ConvertToCommon", d1, p1, 3.0);
  Goal("QDDB_ConvertFromCommon", d2, p2, 5.0);
  Goal("qdhost export", h1, d1, 1.3);
  Goal("qdhost import", h2, d2, 1.3);
  // QDDB_BENCH_KEEP=1 leaves the tree, the catalogue and the form for a
  // closer look (a profiler on qdhost, say).
  const char* pszKeep = getenv("QDDB_BENCH_KEEP");
  if (pszKeep && *pszKeep == '1')
    std::printf("kept: %s\n", scratch.c_str());
  else
    fs::remove_all(scratch, ec);
  return 0;
}
