// Measures the two catalogue searches on catalogues of FOLDERS x FILES
// files (default 10 x 5,000), beside what a user would run instead:
//   1. QDDB_BackUpSearch of an author over 2 x 50,000 property rows (every
//      file has an author and a key; one in ten carries a backup mark; one
//      in fifty, 1,000, has the author searched for), beside the sqlite3
//      shell running the same statement on the same file. Goal: at most 3x.
//   2. QDDB_SearchEx of key and memo over the folders on disk (every file
//      has a key and a memo, 100,000 rows; 1,000 hits), beside loading the
//      same folders with QDDB_CreateFolder in the same run (goal: at most
//      1.5x), the sqlite3 shell's join of the same values and find -iname
//      walking the same tree.
// Figures are medians of RUNS runs, taken in turn with their peers. The
// trees and catalogues live in a private temporary directory mapped as
// drive C:. A missed goal is reported, never failed; a wrong hit count is.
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
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/db/FoldSql.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"

// Builds two catalogues, one after the other at the same path, and times a search on each against
// its peers. The first is a copy of the template filled by direct SQL; the second comes from
// loading real folders, and SQL then adds property rows to the files it lists. Direct SQL runs on
// its own connection in a block that closes before any timing, and the database managers are
// dropped before the catalogue is replaced or written to from outside. Hit counts follow from the
// pattern of the inserted rows and decide the exit status.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// As C: is mapped to the scratch drive directory, this is the same place as the host path in tree.
constexpr char kRoot[] = "C:\\Bench";
constexpr char kAuthorHit[] = "Hit Author";
// Lower case on purpose of the test: the stored keys hold "Needle", so hits depend on matching
// that ignores case.
constexpr char kNeedle[] = "needle";
// The statement QDDB_BackUpSearch runs for an author search without the
// label test, with the text as it quotes it.
constexpr char kValueHitsSql[] =
    "SELECT * FROM [file_info] WHERE [file_id] IN (SELECT [file_id] FROM [property_info] WHERE [keyword_data] "
    "LIKE '%%%s%%' ESCAPE '\\' AND [keyword_id] IN (2)) ORDER BY [folder_id], [file_id];"
    "SELECT * FROM [backup_info];SELECT * FROM [folder_info];";
// What a user would write for the key and memo search: the paths of the
// files whose key or memo holds the text.
constexpr char kJoinSql[] =
    "SELECT fo.path_name || '\\' || fi.file_name FROM [property_info] p JOIN [file_info] fi ON fi.file_id = "
    "p.file_id JOIN [folder_info] fo ON fo.folder_id = fi.folder_id WHERE p.keyword_id IN (1, 3) AND "
    "p.keyword_data LIKE '%%%s%%';";

// Sorts its own copy, so callers keep their run order. An even count takes the upper middle, so 1,
// 2, 3, 4 gives 3. An empty list gives -1, which Row and Goal read as no figure.
double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using qd::bench::Seconds;
using qd::bench::TimeProgram;

// The output lines of a program (for checking what a peer found).
long CountOutputLines(const std::string& strCommand) {
  // The command goes through the shell, so the caller must quote it.
  FILE* p = popen(strCommand.c_str(), "r");
  if (p == nullptr) return -1;
  long n = 0;
  // Counts line ends, so a last line without one is not counted; c is an int to keep EOF apart
  // from a byte of 255.
  for (int c; (c = fgetc(p)) != EOF;) n += c == '\n';
  // A failed program gives -1, which can never equal an expected hit count, even if it printed
  // some lines first.
  return pclose(p) == 0 ? n : -1;
}

// "command -v" prints one line when the program is found and fails otherwise, which
// CountOutputLines turns into -1.
bool HaveShell() { return CountOutputLines("command -v sqlite3") == 1; }

// Plain SQL on a connection of its own, with the catalogue's collation and
// LIKE, for writing the data quickly.
class Sql {
 public:
  explicit Sql(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &m_pDb) != SQLITE_OK) Die("open");
    // SQLite keeps functions and collations per connection, so this one needs them registered
    // before it touches the catalogue.
    qd::db::RegisterFoldFunctions(m_pDb);
    // Saves waiting for the disk; a catalogue lost in a power cut does not matter, as it is made
    // anew for each run.
    Exec("PRAGMA synchronous=OFF");
  }
  // sqlite3_close refuses while a statement is open, so each one from Prepare must be finalized
  // before this object goes.
  ~Sql() { sqlite3_close(m_pDb); }
  void Exec(const std::string& sql) {
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &pszError) != SQLITE_OK) Die(pszError ? pszError : sql);
  }
  // The caller owns the statement and must finalize it.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql, -1, &p, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(m_pDb));
    return p;
  }
  // For statements that return no rows; a row would count as failure. The reset makes the
  // statement ready to run again but keeps its bound values, so callers must bind every value that
  // changes.
  static void Step(sqlite3_stmt* p) {
    if (sqlite3_step(p) != SQLITE_DONE) Die("insert");
    sqlite3_reset(p);
  }
  // Read it straight after the insert it belongs to, since the next insert on this connection
  // replaces it.
  sqlite3_int64 LastID() { return sqlite3_last_insert_rowid(m_pDb); }
  [[noreturn]] static void Die(const std::string& what) {
    std::fprintf(stderr, "bench search: SQL failed: %s\n", what.c_str());
    std::exit(1);
  }

 private:
  sqlite3* m_pDb = nullptr;
};

// Both property_info statements take their parameters in this order: file, keyword, text. The
// keywords used are 1 for key, 2 for author and 3 for memo.
void AddValue(Sql&, sqlite3_stmt* p, sqlite3_int64 lFileID, int nKeyword, const std::string& value) {
  sqlite3_bind_int64(p, 1, lFileID);
  sqlite3_bind_int(p, 2, nKeyword);
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's temporary string may go at once.
  sqlite3_bind_text(p, 3, value.c_str(), -1, SQLITE_TRANSIENT);
  Sql::Step(p);
}

std::string FolderName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "Folder%02d", i);
  return name;
}

// Takes seconds and prints milliseconds, so 0.0123 prints 12.3; pszUnit is only a label and does
// not change the scale. A negative dPeer prints as "-".
void Row(const char* pszMeasure, double dOurs, const char* pszPeer, double dPeer, const char* pszUnit) {
  char peer[32] = "-";
  if (dPeer >= 0) std::snprintf(peer, sizeof(peer), "%.1f", dPeer * 1e3);
  std::printf("row|%s|%.1f|%s|%s|%s\n", pszMeasure, dOurs * 1e3, pszPeer, peer, pszUnit);
}

void Goal(const char* pszWhat, double dOurs, double dPeer, double dLimit) {
  // Covers the -1 of a peer that was not run, and keeps the division below from a zero.
  if (dPeer <= 0) {
    std::printf("goal: %s at most %.1fx: no peer figure\n", pszWhat, dLimit);
    return;
  }
  // For example 0.045 s beside 0.020 s is 2.25x, met under a limit of 3.
  const double r = dOurs / dPeer;
  std::printf("goal: %s at most %.1fx: %.2fx, %s\n", pszWhat, dLimit, r, r <= dLimit ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int nFolders = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  // The floor of 50 files keeps at least one hit in even the smallest catalogue.
  const int nFiles = argc > 2 ? std::max(50, atoi(argv[2])) : 5000;
  const int nRuns = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  const long nTotal = (long)nFolders * nFiles;
  // One file in each 50 is marked in both parts: 10 x 5000 files give 1000 hits.
  const long nHits = nTotal / 50;

  std::error_code ec;
  // Finds the template beside the program itself, whatever the current directory is.
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path tmpl = exeDir / "qd70.mdb";
  if (!fs::exists(tmpl)) {
    std::fprintf(stderr, "bench search: no template catalogue beside %s\n", exeDir.c_str());
    return 1;
  }
  const char* pszBase = getenv("QDDB_BENCH_DIR");
  std::string strScratch = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/qddb_bench_search_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable string, and the new
  // directory belongs to this run alone.
  if (mkdtemp(strScratch.data()) == nullptr) return 1;
  const fs::path scratch(strScratch), drive = scratch / "c", tree = drive / "Bench";
  fs::create_directories(scratch / "log");
  // These settings must stand before the first call that resolves a C: path, or the benchmark
  // would work outside its scratch directory.
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (scratch / "log").string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", "0");
  CString strData;
  if (!GetQDFilePath(0, strData)) return 1;
  std::string strDataHost;
  // The host path for direct SQL and the shell. The QDDB calls are never given it, so it must name
  // the place where they keep their catalogue under C:.
  const fs::path catalogue = drive / "Quilldesk" / "Data" / "QD70.mdb";
  const bool bShell = HaveShell();
  int rc = 0;

  // ---- 1. QDDB_BackUpSearch ---------------------------------------------------------
  {
    // Managers go first, so that none is left from before the file is put in place.
    RemoveAllDBManagers();
    fs::create_directories(catalogue.parent_path());
    fs::copy_file(tmpl, catalogue, fs::copy_options::overwrite_existing);
    Sql sql(catalogue);
    // One transaction for all rows; without it each insert would be committed by itself.
    sql.Exec("BEGIN");
    sqlite3_stmt* pFolder = sql.Prepare("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES (?, 0, 0)");
    sqlite3_stmt* pFile = sql.Prepare(
        "INSERT INTO file_info (data_type, file_name, folder_id, create_time, modify_time, backup_label, "
        "current_index, stack_index) VALUES (0, ?, ?, 45000.5, 45000.5, ?, ?, -1)");
    sqlite3_stmt* pValue = sql.Prepare("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) "
                                       "VALUES (?, 0, ?, ?)");
    long n = 0;
    for (int f = 0; f < nFolders; ++f) {
      const std::string path = std::string(kRoot) + "\\" + FolderName(f);
      sqlite3_bind_text(pFolder, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      Sql::Step(pFolder);
      const sqlite3_int64 lFolder = sql.LastID();
      // i starts again in each folder and names the file, while n runs through all folders and
      // decides marks and hits, so these spread over the whole catalogue.
      for (int i = 0; i < nFiles; ++i, ++n) {
        const std::string name = "scan" + std::to_string(i) + ".tif";
        const std::string label = "$$L" + std::to_string(n % 10) + "$$";
        sqlite3_bind_text(pFile, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(pFile, 2, lFolder);
        // Bound values outlive the reset in Step, so the null must be bound too, or the nine files
        // after a marked one would keep its label.
        if (n % 10 == 0)
          sqlite3_bind_text(pFile, 3, label.c_str(), -1, SQLITE_TRANSIENT);
        else
          sqlite3_bind_null(pFile, 3);
        sqlite3_bind_int(pFile, 4, i);
        Sql::Step(pFile);
        const sqlite3_int64 lFileID = sql.LastID();
        // Files 7, 57, 107 and so on get "Dr. Hit Author", which only a search inside the value
        // finds. None of them has a backup mark, as those fall on multiples of 10.
        AddValue(sql, pValue, lFileID, 2, n % 50 == 7 ? std::string("Dr. ") + kAuthorHit : "Author " + std::to_string(n));
        // The key rows double the table with values that an author search has to pass over.
        AddValue(sql, pValue, lFileID, 1, "key " + std::to_string(n));
      }
    }
    for (int l = 0; l < 10; ++l)
      sql.Exec("INSERT INTO backup_info VALUES ('L" + std::to_string(l) + "', 'C:\\Bench', 'Set " + std::to_string(l) + "')");
    sqlite3_finalize(pFolder);
    sqlite3_finalize(pFile);
    sqlite3_finalize(pValue);
    sql.Exec("COMMIT");
  }
  {
    std::vector<double> ours, shell;
    long nFound = 0;
    char statement[1024];
    // snprintf turns each %% into a single %, so the test reads LIKE '%Hit Author%'.
    std::snprintf(statement, sizeof(statement), kValueHitsSql, kAuthorHit);
    for (int run = 0; run < nRuns; ++run) {
      ours.push_back(Seconds([&] {
        // The strings and the list are made inside the timed part, and a fresh list each run keeps
        // nFound to the hits of one run.
        CString strText = kAuthorHit, d;
        CStringList result;
        QDDB_BackUpSearch(&result, 0x2, strText, FALSE, d, d);
        nFound = (long)result.GetCount();
      }));
      if (bShell) shell.push_back(TimeProgram({"sqlite3", catalogue.string(), statement}));
    }
    // Only the text up to the first semicolon is run, as the two further SELECTs would add backup
    // and folder rows to the count. In the shell's double quotes the backslash before a single
    // quote stays as it is, so the ESCAPE clause arrives whole. Without the sqlite3 shell nHits
    // stands in, and the check below rests on nFound alone.
    const long nShellFound =
        bShell ? CountOutputLines("sqlite3 '" + catalogue.string() + "' \"" +
                                  std::string(statement).substr(0, std::string(statement).find(';')) + "\"")
               : nHits;
    std::printf("QDDB_BackUpSearch of an author over %ld property rows (%ld files, one in ten backed up): %ld hits, "
                "the shell's statement %ld rows\n",
                2 * nTotal, nTotal, nFound, nShellFound);
    std::printf("  %-56s %9.1f ms\n", "QDDB_BackUpSearch (author, no label test)", Median(ours) * 1e3);
    if (bShell) std::printf("  %-56s %9.1f ms\n", "sqlite3 shell, the same statements", Median(shell) * 1e3);
    if (nFound != nHits || nShellFound != nHits) {
      std::fprintf(stderr, "bench search: %ld hits expected\n", nHits);
      rc = 1;
    }
    Row("QDDB_BackUpSearch, an author", Median(ours), "sqlite3 shell, same SQL", bShell ? Median(shell) : -1, "ms");
    Goal("QDDB_BackUpSearch beside the shell", Median(ours), bShell ? Median(shell) : -1, 3.0);
  }

  // ---- 2. QDDB_SearchEx ----------------------------------------------------------------
  RemoveAllDBManagers();
  // Part 1's rows must not be found by part 2, whose catalogue is filled by loading the folders.
  fs::remove(catalogue, ec);
  for (int f = 0; f < nFolders; ++f) {
    const fs::path dir = tree / FolderName(f);
    fs::create_directories(dir);
    // The files must really exist, as this part loads folders from disk and find walks them; their
    // content is a single letter.
    for (int i = 0; i < nFiles; ++i) std::ofstream(dir / ("scan" + std::to_string(i) + ".tif")) << "x";
  }
  // The root is loaded as well as its subfolders. It holds no files of its own, so the files
  // loaded still add up to nTotal.
  std::vector<CString> folders = {kRoot};
  for (int f = 0; f < nFolders; ++f) folders.push_back(CString(kRoot) + "\\" + FolderName(f).c_str());
  // The first load catalogues every file.
  for (CString& strFolder : folders) {
    CItemFolder* pFolder = NULL;
    QDDB_CreateFolder(strFolder, pFolder, TRUE, TRUE);
    QDDB_FreeFolder(pFolder);
  }
  // Drops the managers of the first load before the rows are written on another connection, so the
  // timed calls do not go on with managers older than the rows.
  RemoveAllDBManagers();
  {
    Sql sql(catalogue);
    sql.Exec("BEGIN");
    // The ids were given out by the load, so they are read back, not assumed to run from 1 without
    // gaps.
    sqlite3_stmt* pIDs = sql.Prepare("SELECT file_id FROM file_info ORDER BY file_id");
    std::vector<sqlite3_int64> ids;
    while (sqlite3_step(pIDs) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(pIDs, 0));
    sqlite3_finalize(pIDs);
    sqlite3_stmt* pValue = sql.Prepare("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) "
                                       "VALUES (?, 0, ?, ?)");
    for (size_t n = 0; n < ids.size(); ++n) {
      // File 3 gets "key 3 hay Needle", then 53, 103 and so on. No memo holds the word, so a file
      // can match by its key only and counts once.
      AddValue(sql, pValue, ids[n], 1, "key " + std::to_string(n) + (n % 50 == 3 ? " hay Needle" : ""));
      AddValue(sql, pValue, ids[n], 3, "a memo about file " + std::to_string(n));
    }
    sqlite3_finalize(pValue);
    sql.Exec("COMMIT");
    // A short catalogue marks the run as failed, but the searches still run and print their
    // figures.
    if ((long)ids.size() != nTotal) {
      std::fprintf(stderr, "bench search: %zu files catalogued, %ld expected\n", ids.size(), nTotal);
      rc = 1;
    }
  }
  {
    std::vector<double> ours, loads, shell, finds;
    long nFound = 0, nLoaded = 0;
    char statement[1024];
    std::snprintf(statement, sizeof(statement), kJoinSql, kNeedle);
    // The files are named scanN.tif, so find matches none of them; its figure is the cost of
    // walking the tree and testing names.
    const std::string strFindPattern = std::string("*") + kNeedle + "*";
    for (int run = 0; run < nRuns; ++run) {
      loads.push_back(Seconds([&] {
        // Set back in each run, so the check below sees the files of one load and not the sum of
        // all runs.
        nLoaded = 0;
        for (CString& strFolder : folders) {
          CItemFolder* pFolder = NULL;
          QDDB_CreateFolder(strFolder, pFolder, TRUE, TRUE);
          // A folder that did not load adds nothing, and the check on nLoaded then shows it.
          if (pFolder) nLoaded += pFolder->GetFileCount();
          QDDB_FreeFolder(pFolder);
        }
      }));
      ours.push_back(Seconds([&] {
        CString strRoot = kRoot, strText = kNeedle, d;
        CStringList result;
        // 0x8 | 0x20 asks for key and memo, as 0x2 asked for the author in part 1.
        QDDB_SearchEx(strRoot, &result, 0x8 | 0x20, strText, 0, FALSE, d, d, NULL, NULL, NULL, NULL, NULL);
        nFound = (long)result.GetCount();
      }));
      if (bShell) shell.push_back(TimeProgram({"sqlite3", catalogue.string(), statement}));
      finds.push_back(TimeProgram({"find", tree.string(), "-iname", strFindPattern}));
    }
    std::printf("QDDB_SearchEx of key and memo over %d folders of %d catalogued files (%ld property rows): %ld hits, "
                "%ld files loaded\n",
                nFolders, nFiles, 2 * nTotal, nFound, nLoaded);
    std::printf("  %-56s %9.1f ms\n", "QDDB_SearchEx (key and memo)", Median(ours) * 1e3);
    std::printf("  %-56s %9.1f ms\n", "QDDB_CreateFolder of the same folders", Median(loads) * 1e3);
    if (bShell) std::printf("  %-56s %9.1f ms\n", "sqlite3 shell, the join of the values", Median(shell) * 1e3);
    std::printf("  %-56s %9.1f ms\n", "find -iname over the tree", Median(finds) * 1e3);
    // Only the QDDB results are checked here; the shell's join and find are timed without a look
    // at what they found.
    if (nFound != nHits || nLoaded != nTotal) {
      std::fprintf(stderr, "bench search: %ld hits and %ld files expected\n", nHits, nTotal);
      rc = 1;
    }
    Row("QDDB_SearchEx, key and memo", Median(ours), "QDDB_CreateFolder load", Median(loads), "ms");
    Row("QDDB_SearchEx, key and memo", Median(ours), "sqlite3 shell, join", bShell ? Median(shell) : -1, "ms");
    Row("QDDB_SearchEx, key and memo", Median(ours), "find -iname", Median(finds), "ms");
    Goal("QDDB_SearchEx beside loading the folders", Median(ours), Median(loads), 1.5);
  }
  // The managers go before the directory that holds their catalogue is deleted.
  RemoveAllDBManagers();
  // An error in clearing up goes into ec and leaves the exit status to the checks.
  fs::remove_all(scratch, ec);
  return rc;
}
