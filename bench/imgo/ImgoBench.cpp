// imgo_bench: builds the thumbnail benchmark's corpus and measures the
// imaging library on it.
//   imgo_bench corpus DIR          write the corpus files into DIR
//   imgo_bench thumb REPEAT FILE.. time IMGO_FioGetThumbnail (180 x 250) per
//                                  file, one thread, REPEAT runs each; prints
//                                  "ms FILE" with the fastest run (the peers
//                                  are timed best-of-N too)
//   imgo_bench mem thumb|full FILE peak resident memory that one thumbnail
//                                  (or one whole decode) adds, in KiB
// Files are host paths; they are handed to the library as Windows paths.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/PathMap.h"

using namespace qd::imgo::testkit;

namespace {

std::string WinPath(const std::string& host) {
  std::string win;
  if (!qd::win32::ToWindowsPath(host, win)) {
    std::fprintf(stderr, "imgo_bench: no Windows path for %s\n", host.c_str());
    std::exit(2);
  }
  return win;
}

long MaxRssKiB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int Corpus(const std::string& dir) {
  int failed = 0;
  // Photo-like JPEGs as a camera writes them (quality 90, 300 dpi).
  for (int i = 0; i < 4; ++i) {
    const Raster photo = PhotoLike(3000, 2000, 100 + i);
    failed += !WriteBytes(dir + "/photo" + std::to_string(i) + ".jpg", JpegBytes(photo, 90, 1, 300, 300));
  }
  // A4 at 300 dpi, three pages each: bilevel G4 and 8-bit grey LZW.
  for (int i = 0; i < 3; ++i) {
    std::vector<TiffPage> g4, grey;
    for (int p = 0; p < 3; ++p) {
      TiffPage page;
      page.w = 2480;
      page.h = 3508;
      page.bps = 1;
      page.photometric = 0;
      page.compression = 4;
      page.xres = page.yres = 300;
      page.rowsPerStrip = 3508;
      page.rows = TextPageBits(2480, 3508, 200 + 10 * i + p);
      g4.push_back(page);
      TiffPage gp = page;
      gp.bps = 8;
      gp.photometric = 1;
      gp.compression = 5;
      gp.rowsPerStrip = 16;
      gp.rows = GreyScan(2480, 3508, 300 + 10 * i + p).px;
      grey.push_back(gp);
    }
    failed += !WriteTiff(dir + "/scan-g4-" + std::to_string(i) + ".tif", g4);
    failed += !WriteTiff(dir + "/scan-grey-" + std::to_string(i) + ".tif", grey);
  }
  // 1920 x 1080 PNGs: screen shots with flat areas, and photographs.
  for (int i = 0; i < 4; ++i) {
    Raster r = PhotoLike(1920, 1080, 400 + i);
    if (i % 2 == 0) {
      // Screen-like: posterised, with large flat panels.
      for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w * 3; ++x) {
          uint8_t& v = r.Row(y)[x];
          v = (uint8_t)((v / 32) * 32);
          if ((x / 3) < 300 || y < 80) v = 236;
        }
    }
    PngOptions o;
    o.ppmX = o.ppmY = 3780;
    failed += !WriteBytes(dir + "/screen" + std::to_string(i) + ".png", PngBytes(r, o));
  }
  // A 12-megapixel photo as a PNG, from which the benchmark's script makes
  // the HEIC and WebP files with those formats' own tools, and the camera
  // JPEGs again, stored turned with an EXIF orientation of 6.
  for (int i = 0; i < 2; ++i) {
    const Raster photo = PhotoLike(4000, 3000, 500 + i);
    failed += !WriteBytes(dir + "/photo12-" + std::to_string(i) + ".png", PngBytes(photo));
  }
  for (int i = 0; i < 4; ++i) {
    const Raster photo = PhotoLike(3000, 2000, 100 + i);
    failed += !WriteBytes(dir + "/turned" + std::to_string(i) + ".jpg",
                          WithExifOrientation(JpegBytes(photo, 90, 1, 300, 300), 6));
  }
  return failed ? 1 : 0;
}

int Thumb(int repeat, int argc, char** argv) {
  for (int a = 0; a < argc; ++a) {
    const std::string win = WinPath(argv[a]);
    std::vector<double> ms;
    for (int r = 0; r < repeat; ++r) {
      ImgoImage t;
      const auto t0 = std::chrono::steady_clock::now();
      const BOOL ok = IMGO_FioGetThumbnail(&t, win.c_str(), 180, 250);
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok) {
        std::fprintf(stderr, "imgo_bench: no thumbnail of %s\n", argv[a]);
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %s\n", ms.front(), argv[a]);
  }
  return 0;
}

int Mem(const std::string& what, const std::string& file) {
  const std::string win = WinPath(file);
  // Load and warm the codec libraries on a tiny file of the same format
  // first, so that only the measured call's own memory shows.
  {
    const std::string ext = file.substr(file.find_last_of('.'));
    const std::string warmHost = file + ".warm" + ext;
    const Raster tiny = Flat(8, 8, 3, 128);
    std::vector<uint8_t> bytes;
    if (ext == ".jpg") {
      bytes = JpegBytes(tiny);
    } else if (ext == ".png") {
      bytes = PngBytes(tiny);
    } else {
      TiffPage p;
      p.w = p.h = 8;
      p.bps = 8;
      p.compression = 5;
      p.rows.assign(64, 128);
      WriteTiff(warmHost, {p});
    }
    if (!bytes.empty()) WriteBytes(warmHost, bytes);
    ImgoImage warm;
    IMGO_FioGetThumbnail(&warm, WinPath(warmHost).c_str(), 4, 4);
    std::remove(warmHost.c_str());
  }
  const long before = MaxRssKiB();
  ImgoImage img;
  const BOOL ok = what == "full" ? IMGO_OpenImage2IMGO(win.c_str(), &img, 15, 0)
                                 : IMGO_FioGetThumbnail(&img, win.c_str(), 180, 250);
  if (!ok) return 1;
  std::printf("%ld\n", MaxRssKiB() - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "corpus") == 0) return Corpus(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "thumb") == 0) return Thumb(std::max(1, std::atoi(argv[2])), argc - 3, argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "mem") == 0) return Mem(argv[2], argv[3]);
  std::fprintf(stderr, "usage: imgo_bench corpus DIR | thumb REPEAT FILE... | mem thumb|full FILE\n");
  return 2;
}
