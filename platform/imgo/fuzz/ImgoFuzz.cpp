// libFuzzer target of the imaging library: each input is written to one
// work file and read through the library's entry points as a caller does
// (by Windows path): whole decoding, the thumbnail (every format's row
// reader) into the render box and into a box larger than most inputs (so
// that thumbnails which keep their size are reduced too), the page
// answers, the conversions a thumbnail goes through afterwards, and the
// header peek the renderers' sandboxes use, on the bytes themselves. The pixel limit is
// lowered so that inputs declaring large pages stay quick; the fuzzer's
// own malloc limit then catches any allocation the limit should have
// prevented.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPeek.h"
#include "platform/win32/PathMap.h"

namespace {

std::string g_hostPath;  // the work file, in the fuzzer's working directory
std::string g_winPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qd::imgo::SetPixelLimit(4u << 20);
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) std::abort();
  g_hostPath = std::string(cwd) + "/imgo-fuzz-input-" + std::to_string(getpid()) + ".bin";
  if (!qd::win32::ToWindowsPath(g_hostPath, g_winPath)) std::abort();
  std::atexit([] { std::remove(g_hostPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_hostPath.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const char* path = g_winPath.c_str();

  ImgoImage image;
  if (IMGO_OpenImage2IMGO(path, &image, 15, 0)) {
    // What the thumbnail worker does with an image of another format.
    if (image.GetImageType() != IT_TRUECLR) IMGO_ConvertImage(&image, IT_TRUECLR);
    ImgoImage reduced;
    int w = 180, h = 250;
    IMGO_RescaleFromIMGO2IMGO(&image, &reduced, &w, &h);
  } else if (!image.IsEmpty()) {
    std::abort();  // a failure must leave the image empty
  }
  ImgoImage thumb;
  if (IMGO_FioGetThumbnail(&thumb, path, 180, 250)) {
    if (thumb.GetImageWidth() > 180 || thumb.GetImageHeight() > 250) std::abort();
  } else if (!thumb.IsEmpty()) {
    std::abort();
  }
  ImgoImage large;
  if (IMGO_FioGetThumbnail(&large, path, 400, 400)) {
    if (large.GetImageWidth() > 400 || large.GetImageHeight() > 400) std::abort();
  } else if (!large.IsEmpty()) {
    std::abort();
  }
  uint32_t w = 0, h = 0;
  qd::imgo::PeekPictureSize(data, size, w, h);
  const int pages = IMGO_GetImagePageCount(path);
  if (pages > 1) {
    ImgoImage second;
    IMGO_OpenImage2IMGO(path, &second, 15, 1);
  }
  IMGO_IsValidMultiTiffFile(path);
  return 0;
}
