// ICO files: a directory of pictures of one icon; the largest (then the
// deepest) is read. Each is a PNG file or a bitmap whose header counts the
// colour rows and the 1-bit transparency mask below them together. The
// result is laid over white: through the alpha of 32-bit pictures, else
// through the mask.
#include <cstring>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoImageAccess.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
unsigned U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

bool DecodeIcoBitmap(const uint8_t* p, size_t n, ImgoImage& out) {
  if (n < 40) return false;
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, p, sizeof(bi));
  if (bi.biSize < 40 || bi.biSize > n || bi.biHeight <= 0 || bi.biWidth <= 0) return false;
  const int w = bi.biWidth, h = bi.biHeight / 2;
  if (h < 1 || !SizeAllowed(w, h)) return false;
  // The colour rows alone, as a packed bitmap of half the declared height.
  std::vector<uint8_t> dib(p, p + n);
  LONG half = h;
  std::memcpy(dib.data() + 8, &half, 4);
  ImgoImage colour;
  if (!ImgoImageAccess::AttachDib(colour, dib.data(), dib.size(), 0)) return false;
  // Where the mask starts: after header, table and colour rows.
  size_t tableBytes = 0;
  if (bi.biBitCount <= 8)
    tableBytes = 4u * (bi.biClrUsed && bi.biClrUsed < (1u << bi.biBitCount) ? bi.biClrUsed : (1u << bi.biBitCount));
  const uint64_t maskAt = bi.biSize + tableBytes + StrideOf(w, bi.biBitCount) * (uint64_t)h;
  const uint64_t maskStride = StrideOf(w, 1);
  const bool haveMask = maskAt + maskStride * (uint64_t)h <= n;

  if (!out.CreateImage(nullptr, w, h, IT_TRUECLR)) return false;
  bool useAlpha = false;
  if (colour.GetImageType() == IT_32BITCLR) {
    for (int y = 0; y < h && !useAlpha; ++y) {
      const uint8_t* r = colour.GetScanLine(y);
      for (int x = 0; x < w; ++x) useAlpha = useAlpha || r[4 * x + 3] != 0;
    }
  }
  std::vector<uint8_t> bgr((size_t)w * 3);
  for (int y = 0; y < h; ++y) {
    ExpandRowBGR(colour, y, bgr.data());
    const uint8_t* src32 = colour.GetScanLine(y);
    const uint8_t* mask = haveMask ? p + maskAt + (size_t)(h - 1 - y) * maskStride : nullptr;
    for (int x = 0; x < w; ++x) {
      unsigned a = 255;
      if (useAlpha) a = src32[4 * x + 3];
      else if (mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1u)) a = 0;
      for (int c = 0; c < 3; ++c)
        bgr[3 * x + c] = (uint8_t)((bgr[3 * x + c] * a + 255u * (255u - a) + 127u) / 255u);
    }
    StoreRowBGR(out, y, bgr.data(), nullptr);
  }
  out.SetSourceInfo(w, h, colour.GetImageType());
  return true;
}

}  // namespace

bool DecodeIco(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  std::vector<uint8_t> data;
  if (!ReadAll(source, data, PixelLimit() * 5 + 64 * 1024) || data.size() < 6) return false;
  const uint8_t* d = data.data();
  const unsigned count = U16(d + 4);
  if (U16(d) != 0 || (U16(d + 2) != 1 && U16(d + 2) != 2) || count == 0 ||
      6 + 16ull * count > data.size())
    return false;
  // The largest picture, then the deepest.
  int best = -1;
  uint64_t bestKey = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = d + 6 + 16 * i;
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = U16(e + 6);
    const uint64_t size = U32(e + 8), offset = U32(e + 12);
    if (offset + size > data.size() || size < 8) continue;
    const uint64_t key = (w * h) << 8 | (bits & 0xFF);
    if (best < 0 || key > bestKey) {
      best = (int)i;
      bestKey = key;
    }
  }
  if (best < 0) return false;
  const uint8_t* e = d + 6 + 16 * best;
  const uint8_t* p = d + U32(e + 12);
  const size_t n = U32(e + 8);
  if (std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    ImgoMemorySource png(p, n);
    return DecodePng(png, out);
  }
  if (!DecodeIcoBitmap(p, n, out)) {
    out.Destroy();
    return false;
  }
  return true;
}

}  // namespace qd::imgo
