// Measures a disk folder's load where folder size matters, beside the floor
// the file system itself sets for the same directory:
//   floor   listing the 10,000 files and stat-ing each (std::filesystem),
//           which any load must at least do;
//   first   the first UpdateFolder(1, 1, 1, 0) of the folder, with no rows
//           yet: every file gets a row (one transaction) and an item;
//   later   a later UpdateFolder(1, 1, 1, 0) on a new folder item: the rows
//           exist and the files are unchanged, so nothing is written;
// and the memory the loaded folder holds per item (heap in use after the
// later load, less before, over the file count; with and without the file
// recordset's cache of the rows).
// Figures are medians of several runs, each first load on a fresh copy of
// the empty template catalogue, in a private temporary directory mapped as
// drive C:.
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFolderDisk.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/FindFile.h"
#include "bench/BenchTiming.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 5;
constexpr char kFolder[] = "C:\\Bench";

using qd::bench::Median;
using qd::bench::Seconds;

size_t HeapInUse() { return mallinfo2().uordblks; }

// Exposes the folder's recordset for the memory figure.
class BenchFolder : public CItemFolderDisk {
 public:
  using CItemFolderDisk::CItemFolderDisk;
  size_t CacheBytes() { return m_pFileInfo ? m_pFileInfo->GetCacheBytes() : 0; }
};

long FolderID(CDBManager* pManager) {
  short nSort = 0;
  return pManager->m_pFolderInfo->FindOrAddFolder(kFolder, nSort, TRUE);
}

}  // namespace

int main() {
  std::error_code ec;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!fs::exists(exeDir / "qd70.mdb")) {
    std::fprintf(stderr, "no template catalogue beside %s\n", exeDir.c_str());
    return 1;
  }
  char tmpl[] = "/tmp/qddb_bench_items_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root(tmpl);
  const fs::path drive = root / "c";
  const fs::path dir = drive / "Bench";
  fs::create_directories(dir);
  fs::create_directories(root / "log");
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%05d.tif", i);
    std::ofstream(dir / name) << "data";
  }

  std::vector<double> floors, listings, firsts, laters;
  size_t nItemBytes = 0, nCacheBytes = 0;
  long nLoaded = 0;
  for (int run = 0; run < kRuns; ++run) {
    floors.push_back(Seconds([&] {
      size_t n = 0;
      uintmax_t total = 0;
      for (const auto& entry : fs::directory_iterator(dir)) {
        total += entry.is_regular_file() ? fs::file_size(entry.path()) : 0;
        ++n;
      }
      if (n != (size_t)kFiles || total == 0) std::abort();
    }));

    // The platform's own listing of the folder (what the load walks once).
    listings.push_back(Seconds([&] {
      WIN32_FIND_DATA fd;
      HANDLE h = FindFirstFile(CString(kFolder) + "\\*.*", &fd);
      int n = 0;
      if (h != INVALID_HANDLE_VALUE) {
        do ++n;
        while (FindNextFile(h, &fd));
        FindClose(h);
      }
      if (n != kFiles + 2) std::abort();
    }));

    // A fresh catalogue: the data directory's QD70.mdb is made from the
    // template by the manager.
    RemoveAllDBManagers();
    CString strData;
    if (!GetQDFilePath(0, strData)) return 1;
    ::DeleteFile(strData + "\\QD70.mdb");
    CDBManager* pManager = GetDefaultDBManager();
    if (pManager == nullptr || !pManager->IsUsable()) return 1;
    const long lFolderID = FolderID(pManager);
    firsts.push_back(Seconds([&] {
      BenchFolder folder(pManager, kFolder, lFolderID, 0, nullptr);
      folder.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
      if (folder.GetFileCount() != kFiles) std::abort();
    }));
    const size_t nBefore = HeapInUse();
    BenchFolder* pFolder = nullptr;
    laters.push_back(Seconds([&] {
      pFolder = new BenchFolder(pManager, kFolder, lFolderID, 0, nullptr);
      pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    }));
    nLoaded = pFolder->GetFileCount();
    nCacheBytes = pFolder->CacheBytes();
    nItemBytes = HeapInUse() - nBefore;
    delete pFolder;
    // Later opens of the same catalogue.
    for (int i = 0; i < 2; ++i) {
      laters.push_back(Seconds([&] {
        BenchFolder folder(pManager, kFolder, lFolderID, 0, nullptr);
        folder.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
      }));
    }
  }
  RemoveAllDBManagers();

  const double dFloor = Median(floors), dFirst = Median(firsts), dLater = Median(laters);
  std::printf("Disk folder of %d supported files (medians of %d runs)\n", kFiles, kRuns);
  std::printf("  %-52s %9.1f ms\n", "file system floor (list + stat every file)", dFloor * 1e3);
  const double dListing = Median(listings);
  std::printf("  %-52s %9.1f ms  %6.1f x floor\n", "platform listing (FindFirstFile/FindNextFile)",
              dListing * 1e3, dListing / dFloor);
  std::printf("  %-52s %9.1f ms  %6.1f x floor\n", "first UpdateFolder(1,1,1,0) (rows added)", dFirst * 1e3,
              dFirst / dFloor);
  std::printf("  %-52s %9.1f ms  %6.1f x floor\n", "later UpdateFolder(1,1,1,0) (rows exist)", dLater * 1e3,
              dLater / dFloor);
  std::printf("  %-52s %9ld\n", "items loaded", nLoaded);
  std::printf("  %-52s %9.0f bytes\n", "memory per item, folder total (items, map, cache)",
              (double)nItemBytes / kFiles);
  std::printf("  %-52s %9.0f bytes\n", "memory per item, without the recordset cache",
              ((double)nItemBytes - (double)nCacheBytes) / kFiles);
  fs::remove_all(root, ec);
  return 0;
}
