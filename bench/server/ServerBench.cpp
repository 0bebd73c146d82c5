// A catalogue on the database server beside the same catalogue in an SQLite
// file on the local disk, in one run, with a folder of 10,000 file rows:
//   1. the first and a later open of the folder's rows (a recordset over
//      "[folder_id] = n ORDER BY [current_index]");
//   2. a thumbnail pass's image-data writes: width, height, resolution,
//      size, colour depth and type of every row, in one transaction;
//   3. renumbering the 10,000 entries (current_index), in one transaction;
//   4. 8 users editing one folder at once, each through its own connection,
//      against one user doing the same edits alone: rows edited per second.
// The server is this program's own (testsupport/PgServer.h): initdb and
// postgres in a temporary directory on 127.0.0.1, commits synced to disk as
// the SQLite file's are, stopped at the end; when
// the server's programs are missing the group says so and exits 0.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADORecordset.h"
#include "foundation/db/CataloguePointer.h"
#include "foundation/db/PgEngine.h"
#include "platform/com/ComError.h"
#include "platform/win32/EnvSettings.h"
#include "testsupport/PgServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kUsers = 8;
constexpr int kEditsPerUser = 400;
constexpr long kFolder = 1;

using qd::bench::Median;
using qd::bench::Seconds;

class CFiles : public CADORecordset {
 public:
  explicit CFiles(CADODataBase* pDB) : CADORecordset(pDB) {}
  BOOL ExchangeFields(BOOL) override { return TRUE; }
  void ResetFields() override {}
  CString GetDefaultSQL() override { return "[file_info] WHERE [folder_id] = 1 ORDER BY [current_index]"; }
};

std::string Connection(const char* pszFile) {
  return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=T:\\") + pszFile;
}

void Open(CADODataBase& db, const char* pszFile) {
  if (!db.Open(Connection(pszFile).c_str(), "", "")) {
    std::fprintf(stderr, "bench: cannot open %s: %s\n", pszFile, (LPCTSTR)db.GetLastErrorString());
    exit(1);
  }
}

void Fill(const char* pszFile) {
  CADODataBase db;
  Open(db, pszFile);
  CFiles rs(&db);
  rs.Open();
  db.GetActiveConnection()->BeginTrans();
  for (int i = 0; i < kFiles; ++i) {
    rs.AddNew();
    rs.SetFieldValue("file_name", CString(("scan" + std::to_string(i) + ".tif").c_str()));
    rs.SetFieldValue("folder_id", kFolder);
    rs.SetFieldValue("current_index", (long)i);
    rs.SetFieldValue("stack_index", -1L);
    rs.Update();
  }
  db.GetActiveConnection()->CommitTrans();
}

// Rewrites every row in one transaction through `write`.
double EveryRow(const char* pszFile, const std::function<void(CFiles&, int)>& write) {
  CADODataBase db;
  Open(db, pszFile);
  CFiles rs(&db);
  rs.Open();
  return Seconds([&] {
    db.GetActiveConnection()->BeginTrans();
    int i = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++i) {
      rs.Edit();
      write(rs, i);
      rs.Update();
    }
    db.GetActiveConnection()->CommitTrans();
  });
}

void ImageData(CFiles& rs, int i) {
  rs.SetFieldValue("image_width", 2480L + i % 7);
  rs.SetFieldValue("image_height", 3508L);
  rs.SetFieldValue("image_dpix", 300L);
  rs.SetFieldValue("image_dpiy", 300L);
  rs.SetFieldValue("image_size", 120000L + i);
  rs.SetFieldValue("image_bit_count", 24);
  rs.SetFieldValue("image_type", 2);
}

// Users each edit their own rows (autocommit, as a user's edits are), all
// at once; rows edited per second over the whole group.
double Throughput(const char* pszFile, int nUsers) {
  std::vector<std::thread> users;
  const double s = Seconds([&] {
    for (int u = 0; u < nUsers; ++u) {
      users.emplace_back([=] {
        CADODataBase db;
        Open(db, pszFile);
        CFiles rs(&db);
        rs.Open();
        rs.MoveFirst();
        for (int k = 0; k < u; ++k) rs.MoveNext();
        for (int n = 0; n < kEditsPerUser && !rs.IsEOF(); ++n) {
          rs.Edit();
          rs.SetFieldValue("zoom_size", (n + u) % 100);
          try {
            rs.Update();
          } catch (CException* e) {
            e->Delete();
          }
          for (int k = 0; k < nUsers && !rs.IsEOF(); ++k) rs.MoveNext();
        }
      });
    }
    for (auto& t : users) t.join();
  });
  return nUsers * kEditsPerUser / s;
}

void Row(const char* pszMeasure, double ours, const char* pszPeer, double peer, const char* pszUnit,
         const char* pszGoal, bool bMet) {
  std::printf("row|%s|%.3f|%s|%.3f|%s|%s|%s\n", pszMeasure, ours, pszPeer, peer, pszUnit, pszGoal, bMet ? "yes" : "no");
}

}  // namespace

int main() {
  qd::test::PgServer server;
  // As durable as the SQLite file's FULL synchronous commits.
  server.SetDurable(true);
  if (!server.Start()) {
    std::printf("bench server: %s\n", server.Why().c_str());
    return server.Missing() ? 0 : 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("qddb-server-bench-" + std::to_string((long)getpid()));
  fs::create_directories(dir);
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "T=" + dir.string());
  setenv(qd::db::kAllowedServersSetting, "127.0.0.1", 1);
  const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  fs::copy_file(exeDir / "qd70.mdb", dir / "local.mdb");
  const qd::db::ServerCatalogue target{server.Connection(), "bench"};
  try {
    qd::db::CreateServerCatalogue(target);
    qd::db::WriteCataloguePointer((dir / "server.mdb").string(), target);
  } catch (const _com_error& e) {
    std::fprintf(stderr, "bench: %s\n", e.Description().GetString());
    return 1;
  }
  const char* const kFilesOf[] = {"local.mdb", "server.mdb"};
  double first[2], later[2], image[2], renumber[2];
  for (int e = 0; e < 2; ++e) {
    Fill(kFilesOf[e]);
    std::vector<double> opens;
    for (int r = 0; r < 6; ++r) {
      CADODataBase db;
      CFiles rs(&db);
      opens.push_back(Seconds([&] {
        Open(db, kFilesOf[e]);
        rs.Open();
      }));
    }
    first[e] = opens[0];
    later[e] = Median(std::vector<double>(opens.begin() + 1, opens.end()));
    image[e] = EveryRow(kFilesOf[e], ImageData);
    renumber[e] = EveryRow(kFilesOf[e], [](CFiles& rs, int i) { rs.SetFieldValue("current_index", (long)(kFiles - i)); });
  }
  std::printf("folder of %d file rows; server on 127.0.0.1, SQLite file on the local disk\n", kFiles);
  std::printf("first open: server %.1f ms, SQLite %.1f ms\n", first[1] * 1e3, first[0] * 1e3);
  std::printf("later open: server %.1f ms, SQLite %.1f ms\n", later[1] * 1e3, later[0] * 1e3);
  std::printf("image-data writes of every row: server %.3f s, SQLite %.3f s\n", image[1], image[0]);
  std::printf("renumbering every entry: server %.3f s, SQLite %.3f s\n", renumber[1], renumber[0]);
  Row("first open of 10,000 rows, server", first[1] * 1e3, "SQLite local", first[0] * 1e3, "ms", "<= 3x",
      first[1] <= 3 * first[0]);
  Row("later open of 10,000 rows, server", later[1] * 1e3, "SQLite local", later[0] * 1e3, "ms", "<= 3x",
      later[1] <= 3 * later[0]);
  Row("image-data writes of 10,000 rows, server", image[1], "SQLite local", image[0], "s", "<= 3x",
      image[1] <= 3 * image[0]);
  Row("renumbering 10,000 entries, server", renumber[1], "SQLite local", renumber[0], "s", "<= 3x",
      renumber[1] <= 3 * renumber[0]);
  const double one = Throughput("server.mdb", 1);
  const double many = Throughput("server.mdb", kUsers);
  std::printf("edits per second on the server: 1 user %.0f, %d users %.0f (%.2fx)\n", one, kUsers, many, many / one);
  std::printf("row|%d users editing one folder, server|%.0f|1 user|%.0f|edits/s|>= 4x|%s\n", kUsers, many, one,
              many >= 4 * one ? "yes" : "no");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
