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
// recordset's cache of the rows); then the memory per item once every item
// holds its thumbnail read from the thumbnail cache, before and after the
// host reads the thumbnails' pixels (a read decodes the kept JPEG; before
// they were kept compressed every item held its decoded bitmap, which is
// the "pixels read" figure), for thumbnails of 3:2 photos (180x120) and of
// A4 grey pages (177x250) as the worker stores them.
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
#include "foundation/ADODataBase.h"
#include "foundation/ADOTransaction.h"
#include "thumbnails/ADORecordsetThumbnailInfo.h"
#include "thumbnails/ThumThreadWnd.h"
#include "items/ItemFile.h"
#include "platform/imgo/Imgo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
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

// A thumbnail of a test raster: its JPEG decoded (the pixels the worker
// would have made are not what is measured; the stored JPEG's size is).
// The worker's thumbnail of an A4 text page at 300 dpi: a G4 TIFF of the
// page reduced into 180 x 250 by the imaging library, as a render makes it.
ImgoImage* TextPageThumbnail(const std::filesystem::path& drive) {
  using namespace qd::imgo::testkit;
  TiffPage g4;
  g4.w = 2480; g4.h = 3508; g4.bps = 1; g4.photometric = 0; g4.compression = 4; g4.xres = g4.yres = 300;
  g4.rows = TextPageBits(g4.w, g4.h, 7);
  if (!WriteTiff((drive / "text-page.tif").string(), {g4})) std::abort();
  auto* pImage = new ImgoImage;
  if (!IMGO_FioGetThumbnail(pImage, "C:\\text-page.tif", 180, 250)) std::abort();
  return pImage;
}

ImgoImage* ImageOf(const qd::imgo::testkit::Raster& r) {
  const std::vector<uint8_t> jpeg = qd::imgo::testkit::JpegBytes(r, 95);
  auto* pImage = new ImgoImage;
  if (!IMGO_AttachJpeg(pImage, jpeg.data(), jpeg.size()) || pImage->GetBI() == nullptr) std::abort();
  return pImage;
}

struct ThumbFigures {
  size_t nJpegBytes = 0;   // one stored thumbnail
  size_t nUnread = 0;      // heap the folder's thumbnails hold, pixels not read
  size_t nRead = 0;        // the same once every thumbnail's pixels were read
  double dLoad = 0;        // seconds to find every item's thumbnail in the cache
};

// Stores `thumb` as every file's row of a fresh thumbnail cache (one
// transaction), gives each item of the folder its thumbnail as the worker's
// cached pass does (FindThumbnail, then RescalImgo into the thumbnail size), and measures the heap the thumbnails hold.
ThumbFigures ThumbnailsFromCache(const fs::path& exeDir, const fs::path& drive, CItemFolder& folder, long lFolderID,
                                 ImgoImage* pThumb) {
  ThumbFigures f;
  std::error_code ec;
  fs::copy_file(exeDir / "Thumbnail.mdb", drive / "Thumbs.mdb", fs::copy_options::overwrite_existing, ec);
  if (ec) std::abort();
  const COleDateTime dt(2026, 1, 2, 3, 4, 5);
  const size_t nBase = HeapInUse();
  {
    CADODataBase db;
    if (!db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Thumbs.mdb", "", "")) std::abort();
    CADORecordsetThumbnailInfo rs(&db);
    if (!rs.Open()) std::abort();
    std::vector<BYTE> jpeg = CADORecordsetThumbnailInfo::EncodeJpeg(pThumb);
    f.nJpegBytes = jpeg.size();
    {
      CADOTransaction trans(rs);
      trans.Begin();
      for (long i = 0; i < folder.GetFileCount(); ++i) {
        rs.AddNew();
        rs.SetFieldValue("file_name", folder.GetItemFile(i)->GetFileName());
        rs.SetFieldValue("folder_id", lFolderID);
        rs.SetFieldValue("modify_data", dt);
        rs.AppendChunk("thumbnail_data", jpeg.data(), (UINT)jpeg.size());
        rs.Update();
      }
      trans.Commit();
    }
    CADORecordsetThumbnailInfo find(&db);
    if (!find.Open()) std::abort();
    f.dLoad = Seconds([&] {
      for (long i = 0; i < folder.GetFileCount(); ++i) {
        CItemFile* pItem = folder.GetItemFile(i);
        COleDateTime dtRow;
        ImgoImage* pImage = find.FindThumbnail(pItem->GetFileName(), lFolderID, dtRow);
        if (pImage == nullptr) std::abort();
        // As the worker's cached pass does: fitted into the thumbnail size
        // (a copy, since it fits), the found image then deleted.
        auto* pFitted = new ImgoImage;
        if (!CThumThreadWnd::RescalImgo(pImage, pFitted, 180, 250)) std::abort();
        delete pImage;
        pItem->SetThumbnail(pFitted, FALSE);
      }
    });
  }
  malloc_trim(0);
  f.nUnread = HeapInUse() - nBase;
  for (long i = 0; i < folder.GetFileCount(); ++i)
    if (folder.GetItemFile(i)->GetThumbnail()->GetBI() == nullptr) std::abort();
  f.nRead = HeapInUse() - nBase;
  return f;
}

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
  ThumbFigures photo, page, text;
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
    if (run == 0) {
      using namespace qd::imgo::testkit;
      std::unique_ptr<ImgoImage> pPhoto(ImageOf(PhotoLike(180, 120, 7)));
      photo = ThumbnailsFromCache(exeDir, drive, *pFolder, lFolderID, pPhoto.get());
      delete pFolder;
      pFolder = new BenchFolder(pManager, kFolder, lFolderID, 0, nullptr);
      pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
      std::unique_ptr<ImgoImage> pPage(ImageOf(GreyScan(177, 250, 8)));
      page = ThumbnailsFromCache(exeDir, drive, *pFolder, lFolderID, pPage.get());
      delete pFolder;
      pFolder = new BenchFolder(pManager, kFolder, lFolderID, 0, nullptr);
      pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
      std::unique_ptr<ImgoImage> pText(TextPageThumbnail(drive));
      text = ThumbnailsFromCache(exeDir, drive, *pFolder, lFolderID, pText.get());
    }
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
  // row|MEASURE|OURS|PEER|PEER FIGURE|UNIT|GOAL|MET, for the report.
  // The grey scan page is noise all over (fine marks, no white): its JPEG
  // alone is about twice the goal, at the quality the cache stores; a text
  // page on white is what most scanned pages are.
  for (const auto& [pszKind, f] : {std::pair<const char*, const ThumbFigures&>{"photo 180x120", photo},
                                   std::pair<const char*, const ThumbFigures&>{"A4 grey scan page 177x250", page},
                                   std::pair<const char*, const ThumbFigures&>{"A4 text page (G4) 177x250", text}}) {
    const double dUnread = ((double)nItemBytes + (double)f.nUnread) / kFiles;
    const double dRead = ((double)nItemBytes + (double)f.nRead) / kFiles;
    std::printf("  thumbnails from the cache, %s: JPEG %zu bytes, found in %.0f ms\n", pszKind, f.nJpegBytes,
                f.dLoad * 1e3);
    std::printf("  %-52s %9.0f bytes\n", (std::string("memory per item, thumbnail unread, ") + pszKind).c_str(),
                dUnread);
    std::printf("  %-52s %9.0f bytes\n", (std::string("memory per item, pixels read, ") + pszKind).c_str(), dRead);
    std::printf("row|memory per item at 10,000 items, thumbnails from the cache, pixels not read, %s|%.1f|"
                "pixels read (every thumbnail decoded, as before)|%.1f|KB|<= 10 KB|%s\n",
                pszKind, dUnread / 1024, dRead / 1024, dUnread <= 10 * 1024 ? "yes" : "no");
  }
  fs::remove_all(root, ec);
  return 0;
}
