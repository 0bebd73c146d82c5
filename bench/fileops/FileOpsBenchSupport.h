// What the file-operation benchmarks share: dying with a message, a plain
// libsqlite3 connection (with the catalogue's case folding) for the peers
// and the set-up, one line per comparison with its goal, and the temporary
// drive of a run.
#pragma once

#include <errno.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/db/FoldSql.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"

namespace qd::bench::fileops {

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

class Sql {
 public:
  explicit Sql(const std::string& strFile) {
    if (sqlite3_open(strFile.c_str(), &m_pDb) != SQLITE_OK) Die("cannot open " + strFile);
    sqlite3_busy_timeout(m_pDb, 10000);
    qd::db::RegisterFoldFunctions(m_pDb);
  }
  ~Sql() { sqlite3_close(m_pDb); }
  void Exec(const std::string& strSql) {
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, strSql.c_str(), nullptr, nullptr, &pszError) != SQLITE_OK)
      Die(strSql.substr(0, 80) + ": " + (pszError ? pszError : ""));
  }
  sqlite3_stmt* Prepare(const char* pszSql) {
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(m_pDb));
    return pStmt;
  }
  void Step(sqlite3_stmt* pStmt) {
    const int rc = sqlite3_step(pStmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Die(sqlite3_errmsg(m_pDb));
    sqlite3_reset(pStmt);
  }

 private:
  sqlite3* m_pDb = nullptr;
};

// A 1x1 PNG: a small picture the catalogue keeps (no thumbnail is made).
inline constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The corpus's file names: img00000.png, img00001.png, ...
inline std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "img%05d.png", i);
  return name;
}

// One comparison: the figures, the ratio and whether it is within the goal,
// and a row of the benchmark table (row|MEASURE|OURS|PEER|PEER FIGURE|UNIT).
inline void Print(const char* pszWhat, double dOurs, const char* pszPeer, double dPeer, double dGoal) {
  const double dRatio = dPeer > 0 ? dOurs / dPeer : 0;
  std::printf("%-52s %9.1f ms  %s %9.1f ms  %6.2f x  %s\n", pszWhat, dOurs * 1e3, pszPeer, dPeer * 1e3, dRatio,
              dRatio <= dGoal ? "within the goal" : "goal missed");
  std::printf("row|%s (goal <= %g x)|%.1f|%s|%.1f|ms\n", pszWhat, dGoal, dOurs * 1e3, pszPeer, dPeer * 1e3);
}

// The temporary drive C: of one benchmark run (in a new directory of the
// system's temporary directory, logs off), with the default catalogue made
// there; dies when the template catalogue is not beside the program.
struct BenchDrive {
  explicit BenchDrive(const char* pszName) {
    std::error_code ec;
    const std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (!std::filesystem::exists(exeDir / "qd70.mdb")) Die("no template catalogue beside the program");
    std::string strRoot = (std::filesystem::temp_directory_path() / (std::string(pszName) + "_XXXXXX")).string();
    if (mkdtemp(strRoot.data()) == nullptr) Die("no temporary directory");
    root = strRoot;
    drive = root / "c";
    std::filesystem::create_directories(root / "log");
    std::filesystem::create_directories(drive);
    qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
    qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
    qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");
    qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", "0");
    CDBManager* pManager = GetDefaultDBManager();
    if (pManager == nullptr || !pManager->IsUsable()) Die("no default catalogue");
    if (!qd::win32::ToHostPath((const char*)pManager->m_strDBFile, strCatalogue)) Die("no catalogue path");
  }
  std::filesystem::path root;   // the run's directory, removed by the program at its end
  std::filesystem::path drive;  // drive C:
  std::string strCatalogue;     // the default catalogue's host path
};

}  // namespace qd::bench::fileops
