// BMP files: reading (a file header in front of a packed bitmap, which
// Attach's work decodes) and writing (this image's own packed bitmap).
#include <cstring>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoImageAccess.h"
#include "platform/imgo/ImgoLimits.h"

namespace qd::imgo {

bool DecodeBmp(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  // The largest bitmap the pixel limit admits is 4 bytes a pixel; a file
  // beyond that plus its headers cannot be one we would accept.
  const uint64_t limit = PixelLimit() * 4 + 64 * 1024;
  std::vector<uint8_t> data;
  if (!ReadAll(source, data, limit) || data.size() < sizeof(BITMAPFILEHEADER) + 12) return false;
  BITMAPFILEHEADER fh;
  std::memcpy(&fh, data.data(), sizeof(fh));
  if (fh.bfType != 0x4D42) return false;
  const size_t dibBytes = data.size() - sizeof(fh);
  size_t bitsOffset = 0;
  if (fh.bfOffBits > sizeof(fh)) bitsOffset = fh.bfOffBits - sizeof(fh);
  if (bitsOffset > dibBytes) return false;
  if (!ImgoImageAccess::AttachDib(out, data.data() + sizeof(fh), dibBytes, bitsOffset)) return false;
  out.SetSourceInfo(out.GetImageWidth(), out.GetImageHeight(), out.GetImageType());
  return true;
}

bool EncodeBmp(const ImgoImage& image, std::vector<uint8_t>& out) {
  out.clear();
  if (image.IsEmpty()) return false;
  const size_t dib = image.GetPackedDIBSize();
  const size_t bitsOffset = (size_t)(image.GetBits() - image.GetPackedDIB());
  if (dib > 0xFFFFFFFFull - sizeof(BITMAPFILEHEADER)) return false;
  BITMAPFILEHEADER fh;
  fh.bfType = 0x4D42;
  fh.bfSize = (DWORD)(sizeof(fh) + dib);
  fh.bfReserved1 = 0;
  fh.bfReserved2 = 0;
  fh.bfOffBits = (DWORD)(sizeof(fh) + bitsOffset);
  out.resize(sizeof(fh) + dib);
  std::memcpy(out.data(), &fh, sizeof(fh));
  std::memcpy(out.data() + sizeof(fh), image.GetPackedDIB(), dib);
  return true;
}

}  // namespace qd::imgo
