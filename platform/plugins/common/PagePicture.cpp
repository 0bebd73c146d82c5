// Render sizes and the conversion of sandbox outputs into images.
#include "platform/plugins/common/PagePicture.h"

#include <cmath>
#include <cstring>

#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPeek.h"
#include "platform/imgo/QDImgo.h"
#include "platform/win32/Files.h"

namespace qd::plugins {

// Sizes page thumbnails, vets pictures before a renderer decodes them, and turns sandbox results
// into images. The limits from DocumentLimits reach PictureFits, which judges a picture by its
// leading bytes. ImageFromRaster and ImageFromEncoded each accept one kind of output, empty the
// image first and leave it empty when they refuse.
bool FitInBox(double pageWidth, double pageHeight, int boxWidth, int boxHeight, int& outWidth,
              int& outHeight) {
  outWidth = outHeight = 0;
  if (!std::isfinite(pageWidth) || !std::isfinite(pageHeight) || pageWidth <= 0 || pageHeight <= 0 ||
      boxWidth <= 0 || boxHeight <= 0)
    return false;
  const double ratio = pageWidth / pageHeight;
  if (ratio > 1e4 || ratio < 1e-4) return false;
  // For 816 x 1056 in 180 x 250, 0.773 * 250 is about 193, over 180, so the result is 180 x 233;
  // 600 x 1200 gives 125 and takes the other branch, 125 x 250.
  if (ratio * boxHeight >= boxWidth) {  // wider than the box: the width decides
    outWidth = boxWidth;
    outHeight = (int)std::lround(boxWidth / ratio);
  } else {
    outHeight = boxHeight;
    outWidth = (int)std::lround(boxHeight * ratio);
  }
  if (outWidth < 1) outWidth = 1;
  if (outHeight < 1) outHeight = 1;
  return true;
}

bool ImageFromRaster(const RenderOutput& output, ImgoImage& image) {
  image.Destroy();
  // The byte count must match exactly, because the row copies below read width * height * 3 bytes
  // unchecked.
  if (output.eKind != RenderOutput::kRaster || output.nWidth <= 0 || output.nHeight <= 0 ||
      output.bytes.size() != (size_t)output.nWidth * (size_t)output.nHeight * 3u)
    return false;
  if (!image.CreateImage(nullptr, output.nWidth, output.nHeight, IT_TRUECLR)) return false;
  const size_t row = (size_t)output.nWidth * 3u;
  for (int y = 0; y < output.nHeight; ++y) {
    std::memcpy(image.GetScanLine(y), output.bytes.data() + row * (size_t)y, row);
  }
  return true;
}

RenderLimits DocumentLimits() {
  RenderLimits limits;
  limits.nMaxPixels = qd::imgo::PixelLimit();
  return limits;
}

bool PictureFits(const uint8_t* head, size_t n, const RenderLimits& limits) {
  uint32_t w = 0, h = 0;
  if (!qd::imgo::PeekPictureSize(head, n, w, h)) return true;
  const uint64_t pixels = (uint64_t)w * (uint64_t)h;
  // A pixel limit of 0 turns this test off; the memory test still applies.
  if (limits.nMaxPixels != 0 && pixels > limits.nMaxPixels) return false;
  // A 16384 x 16384 picture needs 1 GiB decoded, so it passes only with a budget of 2 GiB or more.
  return pixels * 4u <= limits.nMemoryBytes / 2;
}

bool ImageFromEncoded(const RenderOutput& output, ImgoImage& image, int boxWidth, int boxHeight) {
  image.Destroy();
  if (output.eKind != RenderOutput::kEncoded || output.bytes.empty()) return false;
  char dir[MAX_PATH];
  char name[MAX_PATH];
  DWORD n = GetTempPath(sizeof(dir), dir);
  if (n == 0 || n >= sizeof(dir)) return false;
  if (GetTempFileName(dir, "qdp", 0, name) == 0) return false;
  bool ok = false;
  // GetTempFileName has already created the file, so from here every path must reach DeleteFile.
  HANDLE file = CreateFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ok = WriteFile(file, output.bytes.data(), (DWORD)output.bytes.size(), &written, nullptr) &&
         written == output.bytes.size();
    // Closed before the imaging library opens the file by name, as the handle was opened without
    // sharing.
    CloseHandle(file);
  }
  if (ok) ok = IMGO_FioGetThumbnail(&image, name, boxWidth, boxHeight) != FALSE;
  DeleteFile(name);
  if (!ok) image.Destroy();
  return ok;
}

}  // namespace qd::plugins
