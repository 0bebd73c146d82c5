// ICO files: a directory of pictures of one icon; the largest (then the
// deepest) is read. Each is a PNG file or a bitmap whose header counts the
// colour rows and the 1-bit transparency mask below them together. The
// result is laid over white: through the alpha of 32-bit pictures, else
// through the mask. The chosen picture is read through a window of the
// file, never the file whole; a thumbnail is reduced from its rows (the
// PNG decoder's, or the bitmap's read with their mask rows).
#include <algorithm>
#include <cstring>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoDib.h"
#include "platform/imgo/ImgoImageAccess.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
unsigned U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Where the chosen picture lies in the file.
struct IcoEntry {
  uint64_t nAt = 0, nSize = 0;
};

bool ChooseEntry(ImgoSource& source, IcoEntry& entry) {
  uint8_t head[6];
  if (source.ReadAt(0, head, 6) != 6) return false;
  const unsigned count = U16(head + 4);
  if (U16(head) != 0 || (U16(head + 2) != 1 && U16(head + 2) != 2) || count == 0 ||
      6 + 16ull * count > source.Size())
    return false;
  std::vector<uint8_t> dir(16u * count);
  if (source.ReadAt(6, dir.data(), dir.size()) != dir.size()) return false;
  // The largest picture, then the deepest.
  int best = -1;
  uint64_t bestKey = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = dir.data() + 16 * i;
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = U16(e + 6);
    const uint64_t size = U32(e + 8), offset = U32(e + 12);
    if (offset + size > source.Size() || size < 8) continue;
    const uint64_t key = (w * h) << 8 | (bits & 0xFF);
    if (best < 0 || key > bestKey) {
      best = (int)i;
      bestKey = key;
    }
  }
  if (best < 0) return false;
  entry.nAt = U32(dir.data() + 16 * best + 12);
  entry.nSize = U32(dir.data() + 16 * best + 8);
  return true;
}

bool IsPngEntry(ImgoSource& picture) {
  uint8_t sig[8];
  return picture.ReadAt(0, sig, 8) == 8 && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// The layout of an icon bitmap: its header describes the colour rows and
// the mask together, so the height is halved first. Also where the mask
// starts and whether it is all there.
struct IcoBitmap {
  DibLayout layout;
  uint64_t nMaskAt = 0, nMaskStride = 0;
  bool bHaveMask = false;
};

bool ReadIcoBitmap(const uint8_t* p, size_t nHave, uint64_t n, IcoBitmap& out) {
  if (nHave < 40) return false;
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, p, sizeof(bi));
  if (bi.biSize < 40 || bi.biSize > n || bi.biHeight <= 0 || bi.biWidth <= 0) return false;
  const int w = bi.biWidth, h = bi.biHeight / 2;
  if (h < 1 || !DeclaredSizeAllowed(w, h)) return false;
  std::vector<uint8_t> head(p, p + nHave);
  const LONG half = h;
  std::memcpy(head.data() + 8, &half, 4);
  if (!ParseDib(head.data(), head.size(), n, 0, out.layout)) return false;
  // Where the mask starts: after header, table and colour rows.
  size_t tableBytes = 0;
  if (bi.biBitCount <= 8)
    tableBytes = 4u * (bi.biClrUsed && bi.biClrUsed < (1u << bi.biBitCount) ? bi.biClrUsed : (1u << bi.biBitCount));
  out.nMaskAt = bi.biSize + tableBytes + StrideOf(w, bi.biBitCount) * (uint64_t)h;
  out.nMaskStride = StrideOf(w, 1);
  out.bHaveMask = out.nMaskAt + out.nMaskStride * (uint64_t)h <= n;
  return true;
}

// One colour row laid over white: through its alpha, else its mask row.
void OverWhite(uint8_t* bgr, const uint8_t* src32, const uint8_t* mask, int w, bool useAlpha) {
  for (int x = 0; x < w; ++x) {
    unsigned a = 255;
    if (useAlpha) a = src32[4 * x + 3];
    else if (mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1u)) a = 0;
    for (int c = 0; c < 3; ++c) bgr[3 * x + c] = (uint8_t)((bgr[3 * x + c] * a + 255u * (255u - a) + 127u) / 255u);
  }
}

bool DecodeIcoBitmap(const uint8_t* p, size_t n, ImgoImage& out) {
  IcoBitmap ico;
  if (!ReadIcoBitmap(p, n, n, ico)) return false;
  const int w = ico.layout.nWidth, h = ico.layout.nHeight;
  // The colour rows alone, as a packed bitmap of half the declared height.
  std::vector<uint8_t> dib(p, p + n);
  const LONG half = h;
  std::memcpy(dib.data() + 8, &half, 4);
  ImgoImage colour;
  if (!ImgoImageAccess::AttachDib(colour, dib.data(), dib.size(), 0)) return false;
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
    const uint8_t* mask = ico.bHaveMask ? p + ico.nMaskAt + (size_t)(h - 1 - y) * ico.nMaskStride : nullptr;
    OverWhite(bgr.data(), colour.GetScanLine(y), mask, w, useAlpha);
    StoreRowBGR(out, y, bgr.data(), nullptr);
  }
  out.SetSourceInfo(w, h, colour.GetImageType());
  return true;
}

// The thumbnail of an icon bitmap from its rows, read bottom-up as stored
// beside their mask rows; a 32-bit picture is read twice, first to learn
// whether its alpha says anything.
bool ThumbIcoBitmap(ImgoSource& picture, int boxW, int boxH, ImgoImage& out) {
  const uint64_t n = picture.Size();
  std::vector<uint8_t> head((size_t)std::min<uint64_t>(n, kDibHeadBytes));
  if (picture.ReadAt(0, head.data(), head.size()) != head.size()) return false;
  IcoBitmap ico;
  if (!ReadIcoBitmap(head.data(), head.size(), n, ico)) return false;
  const DibLayout& L = ico.layout;
  const int w = L.nWidth, h = L.nHeight;
  if (L.IsRle()) {
    // No icon stores its colours compressed; one that does is read whole,
    // when it is small enough.
    if (!FitsWholeForThumbnail(w, h)) return false;
    std::vector<uint8_t> all;
    ImgoImage full;
    return ReadAll(picture, all, kThumbDecodeBytes) && DecodeIcoBitmap(all.data(), all.size(), full) &&
           ThumbnailFromImage(full, boxW, boxH, out);
  }
  DibRow row;
  AreaReducer reducer;
  if (!row.Init(L) || !MakeThumbTarget(w, h, boxW, boxH, false, out) || !reducer.Init(w, h, out, 3)) return false;
  std::vector<uint8_t> stored((size_t)L.nStride), mask((size_t)ico.nMaskStride), bgr((size_t)w * 3);
  auto storedRow = [&](int y) {
    return picture.ReadAt(L.nRowsAt + (uint64_t)(h - 1 - y) * L.nStride, stored.data(), stored.size()) ==
           stored.size();
  };
  bool useAlpha = false;
  if (L.nType == IT_32BITCLR) {
    for (int y = 0; y < h && !useAlpha; ++y) {
      if (!storedRow(y)) return false;
      for (int x = 0; x < w; ++x) useAlpha = useAlpha || stored[4 * (size_t)x + 3] != 0;
    }
  }
  for (int y = 0; y < h; ++y) {
    if (!storedRow(y)) return false;
    row.StoreStored(stored.data());
    ExpandRowBGR(row.Image(), 0, bgr.data());
    const bool haveMask =
        ico.bHaveMask && picture.ReadAt(ico.nMaskAt + (uint64_t)(h - 1 - y) * ico.nMaskStride, mask.data(),
                                        mask.size()) == mask.size();
    OverWhite(bgr.data(), row.Image().GetScanLine(0), haveMask ? mask.data() : nullptr, w, useAlpha);
    reducer.PushRow(bgr.data());
  }
  if (!reducer.Complete()) return false;
  out.SetSourceInfo(w, h, L.nType);
  return true;
}

}  // namespace

bool DecodeIco(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  IcoEntry entry;
  if (!ChooseEntry(source, entry)) return false;
  ImgoSubSource picture(source, entry.nAt, entry.nSize);
  if (IsPngEntry(picture)) return DecodePng(picture, out);
  std::vector<uint8_t> data;
  if (!ReadAll(picture, data, PixelLimit() * 5 + 64 * 1024) || !DecodeIcoBitmap(data.data(), data.size(), out)) {
    out.Destroy();
    return false;
  }
  return true;
}

bool ThumbIco(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  IcoEntry entry;
  if (!ChooseEntry(source, entry)) return false;
  ImgoSubSource picture(source, entry.nAt, entry.nSize);
  if (IsPngEntry(picture)) return ThumbPng(picture, boxW, boxH, out);
  if (!ThumbIcoBitmap(picture, boxW, boxH, out)) {
    out.Destroy();
    return false;
  }
  return true;
}

}  // namespace qd::imgo
