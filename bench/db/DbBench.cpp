// Measures the database wrapper on a catalogue of 10,000 file_info rows:
// opening the recordset (time and memory per cached row), Find on the key
// for every row, SetFilter on folder_id, and Edit/SetFieldValue/Update
// cycles in autocommit and inside one transaction.
//
//   qddb_db_bench [ROWS] [AUTOCOMMIT_ROWS]
// prints one "name: value unit" line per figure.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/ADORecordset.h"
#include "platform/win32/EnvSettings.h"

namespace fs = std::filesystem;

namespace {

// Rows of file_info in folder order, then stack order. It is used both to fill the table and to
// measure it.
class CFileRows : public CADORecordset {
 public:
  explicit CFileRows(CADODataBase* pDB) : CADORecordset(pDB) {}
  // Only loading is handled: the file name is copied into m_strName as a row is read. Nothing is
  // copied the other way, so whatever main stores must go through explicit SetFieldValue calls.
  BOOL ExchangeFields(BOOL bLoad) override {
    if (bLoad) GetFieldValue("file_name", m_strName);
    return TRUE;
  }
  void ResetFields() override {}
  CString GetDefaultSQL() override { return "[file_info] ORDER BY [current_index] , [stack_index]"; }
  CString m_strName;
};

// The steady clock never jumps when the system time is set, so a difference cannot come out
// negative.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* name, double value, const char* unit) { std::printf("%-44s %12.3f %s\n", name, value, unit); }

// Shared by the fill and the SetFilter loop, which must agree on how rows are spread over folders.
constexpr int kRowsPerFolder = 100;

}  // namespace

int main(int argc, char** argv) {
  const int nRows = argc > 1 ? std::atoi(argv[1]) : 10000;
  // Autocommit cycles can be given a smaller count of their own, since each one commits
  // separately.
  const int nAutocommit = argc > 2 ? std::atoi(argv[2]) : nRows;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char szDir[] = "/tmp/qddb-bench-XXXXXX";
  const char* pszBase = std::getenv("QDDB_BENCH_DIR");
  std::string strDir;
  if (pszBase != nullptr) {
    // The process id keeps runs under the same base directory apart.
    strDir = std::string(pszBase) + "/qddb-bench-" + std::to_string(getpid());
    fs::create_directories(strDir);
  } else {
    if (mkdtemp(szDir) == nullptr) return 1;
    strDir = szDir;
  }
  // Both spellings are tried because file names are case-sensitive here. The copy has one fixed
  // name, which the connection string below uses.
  fs::path templ = exeDir / "qd70.mdb";
  if (!fs::exists(templ)) templ = exeDir / "QD70.mdb";
  fs::copy_file(templ, fs::path(strDir) / "QD70.mdb");
  // Maps drive B: to the work directory, so it must come before Open, whose path starts with B:.
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "B=" + strDir);

  CADODataBase db;
  if (!db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=B:\\QD70.mdb", "", "")) {
    std::fprintf(stderr, "%s\n", (LPCTSTR)db.GetLastErrorString());
    return 1;
  }
  std::printf("rows: %d, folders of %d rows, database %s\n", nRows, kRowsPerFolder, strDir.c_str());
  try {
    // Fill.
    {
      // This recordset lives in its own block, so it is destroyed before the heap baseline for the
      // measured one is taken.
      CFileRows rs(&db);
      rs.Open();
      auto start = std::chrono::steady_clock::now();
      rs.BeginTrans();
      for (int i = 0; i < nRows; ++i) {
        rs.AddNew();
        CString strName;
        // The apostrophe is deliberate: the text search below must quote it.
        strName.Format("Scan %05d of the O'Hara file.tif", i);
        rs.SetFieldValue("file_name", strName);
        // With 100 rows per folder, row 0 goes to folder 1 at place 0, row 99 to folder 1 at place
        // 99, and row 250 to folder 3 at place 50.
        rs.SetFieldValue("folder_id", (long)(i / kRowsPerFolder + 1));
        rs.SetFieldValue("current_index", (long)(i % kRowsPerFolder));
        rs.SetFieldValue("stack_index", -1L);
        rs.SetFieldValue("image_width", 2480L);
        rs.SetFieldValue("image_height", 3508L);
        rs.SetFieldValue("create_time", COleDateTime(2004, 5, 1, 12, 0, 0));
        rs.SetFieldValue("modify_time", COleDateTime(2004, 5, 2, 12, 0, 0));
        rs.SetFieldValue("image_bit_count", 24);
        rs.Update();
      }
      rs.CommitTrans();
      // Taken after CommitTrans, so the cost of the commit is spread over the rows.
      Report("fill (AddNew/Update in one transaction)", Seconds(start) * 1e6 / nRows, "us/row");
    }

    // Open: time and memory.
    CFileRows rs(&db);
    struct mallinfo2 before = mallinfo2();
    auto start = std::chrono::steady_clock::now();
    rs.Open();
    // The time is read before the second mallinfo2 call, which keeps that call out of the figure.
    const double dOpen = Seconds(start);
    struct mallinfo2 after = mallinfo2();
    Report("open recordset", dOpen * 1e3, "ms");
    Report("memory per cached row (heap)", (double)(after.uordblks - before.uordblks) / nRows, "bytes");
    // Baseline taken before the first Find; later growth of the cache is reported as index memory.
    const size_t nCacheOnly = rs.GetCacheBytes();
    Report("memory per cached row (cache accounting)", (double)nCacheOnly / nRows, "bytes");

    // Find on the key column, every row in turn.
    start = std::chrono::steady_clock::now();
    int nFound = 0;
    // Expects the ids to run from 1 to nRows; the count check after the loop reports it if they do
    // not.
    for (int id = 1; id <= nRows; ++id) {
      CString strFind;
      strFind.Format("[file_id] = '%d'", id);
      rs.MoveFirst();
      if (rs.Find(strFind, 1)) ++nFound;
    }
    const double dFind = Seconds(start);
    Report("Find [file_id] (MoveFirst + Find), each row", dFind * 1e6 / nRows, "us/op");
    if (nFound != nRows) std::printf("  (found %d of %d)\n", nFound, nRows);
    // Also the baseline for the file_name index, so the two index figures do not overlap.
    const size_t nWithIndex = rs.GetCacheBytes();
    Report("index memory per row, [file_id]", (double)(nWithIndex - nCacheOnly) / nRows, "bytes");

    // The same for a text key, a file name full of quotes.
    start = std::chrono::steady_clock::now();
    nFound = 0;
    for (int i = 0; i < nRows; ++i) {
      CString strName;
      strName.Format("Scan %05d of the O'Hara file.tif", i);
      rs.MoveFirst();
      if (rs.Find("[file_name] = " + CADORecordset::QuoteFilterText(strName), 1)) ++nFound;
    }
    Report("Find [file_name] = quoted text, each row", Seconds(start) * 1e6 / nRows, "us/op");
    Report("index memory per row, [file_name]", (double)(rs.GetCacheBytes() - nWithIndex) / nRows, "bytes");

    // For contrast: a find that has no index (a date column) walks the rows.
    const int nWalk = nRows < 500 ? nRows : 500;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < nWalk; ++i) {
      rs.MoveFirst();
      rs.Find("[image_size] > 1", 1);
    }
    Report("Find with no index (walks every row)", Seconds(start) * 1e6 / nWalk, "us/op");

    // SetFilter on folder_id, every folder.
    const int nFolders = (nRows + kRowsPerFolder - 1) / kRowsPerFolder;
    start = std::chrono::steady_clock::now();
    long nSeen = 0;
    for (int f = 1; f <= nFolders; ++f) {
      CString strFilter;
      strFilter.Format("[folder_id] = %d", f);
      rs.SetFilter(strFilter);
      // Each row belongs to exactly one folder, so these counts must add up to nRows.
      nSeen += rs.GetRecordCount();
    }
    Report("SetFilter [folder_id] = n, each folder", Seconds(start) * 1e6 / nFolders, "us/op");
    if (nSeen != nRows) std::printf("  (saw %ld of %d)\n", nSeen, nRows);
    rs.SetFilter("");

    // Edit / SetFieldValue / Update cycles.
    auto cycles = [&](int nCount, bool bBatch) {
      rs.MoveFirst();
      auto t0 = std::chrono::steady_clock::now();
      if (bBatch) rs.BeginTrans();
      for (int i = 0; i < nCount && !rs.IsEOF(); ++i) {
        rs.Edit();
        // The two passes write different values, so the second still changes every row it visits:
        // row 0 gets 1 in the batch pass, then 2 in autocommit.
        rs.SetFieldValue("image_size", (long)(i + (bBatch ? 1 : 2)));
        rs.Update();
        rs.MoveNext();
      }
      // Commits before the clock is read, so the batch figure carries its share of the commit.
      if (bBatch) rs.CommitTrans();
      return Seconds(t0) / nCount;
    };
    const double dBatch = cycles(nRows, true);
    Report("Edit/SetFieldValue/Update, one transaction", dBatch * 1e6, "us/cycle");
    const double dAuto = cycles(nAutocommit, false);
    Report("Edit/SetFieldValue/Update, autocommit", dAuto * 1e6, "us/cycle");
    char szLabel[64];
    std::snprintf(szLabel, sizeof szLabel, "  (autocommit measured over %d cycles)", nAutocommit);
    std::printf("%s\n", szLabel);
    // Autocommit time over batch time per cycle: 500 us against 50 us would print 10.
    Report("transaction speed-up", dAuto / dBatch, "x");
  } catch (CException* e) {
    std::fprintf(stderr, "database error\n");
    // MFC exceptions are thrown as pointers and are released through their own Delete, not with
    // the delete operator.
    e->Delete();
    return 1;
  }
  // Closed before its directory is removed. Under QDDB_BENCH_DIR only this run's subdirectory
  // goes; the base stays.
  db.Close();
  fs::remove_all(strDir);
  return 0;
}
