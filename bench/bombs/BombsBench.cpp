// The bombs benchmark's two tools:
//   bombs_bench corpus BOMBS_DIR ORDINARY_DIR
//       writes the bombs (every format's reading path: rows in order,
//       interlaced passes, bottom-up rows, tiles, an icon holding a PNG, an
//       OpenDocument preview) and, beside them, ordinary files of the same
//       kinds at a camera's or a scanner's size;
//   bombs_bench peak RESULT_FILE PROGRAM ARGS...
//       runs the program (its output is its own) and writes
//       "peak_kb=N status=S" into RESULT_FILE, N its peak resident size as
//       the kernel counted it (wait4), its children included once it
//       waited for them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/plugins/testkit/PluginFixtures.h"

namespace {

using namespace qd::imgo::testkit;
namespace kit = qd::plugins::testkit;

constexpr int kSide = 16384;

bool Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (WriteBytes(path, bytes)) return true;
  std::fprintf(stderr, "bombs_bench: cannot write %s\n", path.c_str());
  return false;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

bool Odt(const std::string& path, const std::vector<uint8_t>& png) {
  return kit::WriteZip(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                              {"content.xml", "<office:document-content/>"},
                              {"Thumbnails/thumbnail.png", Text(png)}});
}

int Corpus(const std::string& bombs, const std::string& ordinary) {
  bool ok = true;
  const std::vector<uint8_t> png = PngBomb(kSide, kSide, 3);
  ok &= Put(bombs + "/rgb.png", png);
  ok &= Put(bombs + "/interlaced.png", PngBomb(kSide, kSide, 1, true));
  ok &= Put(bombs + "/icon.ico", IcoOfPng(png));
  ok &= Odt(bombs + "/preview.odt", png);
  ok &= Put(bombs + "/rgb.jpg", JpegBomb(kSide, kSide, 3));
  ok &= WriteTiffBomb(bombs + "/strips.tif", kSide, kSide, 3, false);
  ok &= WriteTiffBomb(bombs + "/tiles.tif", kSide, kSide, 3, true);
  ok &= Put(bombs + "/screen.gif", GifBomb(kSide, kSide, false));
  ok &= Put(bombs + "/frame.gif", GifBomb(kSide, kSide, true, true));
  ok &= Put(bombs + "/rle.bmp", BmpRleBomb(kSide, kSide, true));
  ok &= Put(bombs + "/grey.pcx", PcxBomb(kSide, kSide));

  const Raster photo = PhotoLike(3000, 2000, 1);
  ok &= Put(ordinary + "/photo.jpg", JpegBytes(photo, 85));
  ok &= Put(ordinary + "/photo.png", PngBytes(photo));
  ok &= Put(ordinary + "/photo.bmp", BmpBytes(photo));
  TiffPage scan;
  scan.w = 2480;
  scan.h = 3508;
  scan.bps = 1;
  scan.photometric = 0;
  scan.compression = 4;
  scan.rows = TextPageBits(2480, 3508, 3);
  ok &= WriteTiff(ordinary + "/scan.tif", {scan});
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i / 2)});
  ok &= Put(ordinary + "/picture.gif", GifBytes(Flat(800, 600, 1, 77), table));
  ok &= Put(ordinary + "/icon.ico", IcoOfPng(PngBytes(PhotoLike(256, 256, 5))));
  ok &= Odt(ordinary + "/letter.odt", PngBytes(PhotoLike(256, 362, 6)));
  return ok ? 0 : 1;
}

int Peak(const char* resultFile, char** argv) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execv(argv[0], argv);
    std::fprintf(stderr, "bombs_bench: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  pid_t r;
  do {
    r = wait4(pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return 1;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = std::fopen(resultFile, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "peak_kb=%ld status=%d\n", usage.ru_maxrss, code);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "corpus") == 0) return Corpus(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "peak") == 0) return Peak(argv[2], argv + 3);
  std::fprintf(stderr, "usage: bombs_bench corpus BOMBS_DIR ORDINARY_DIR | bombs_bench peak RESULT PROGRAM ARGS...\n");
  return 2;
}
