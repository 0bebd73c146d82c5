// BMP files: reading whole (a file header in front of a packed bitmap,
// which Attach's work decodes), thumbnails reduced a row at a time from the
// file (uncompressed rows by positioned reads, run-length rows as their
// codes run, bottom-up), and writing (this image's own packed bitmap).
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

// Rows read at once from an uncompressed bitmap: fewer reads for narrow
// rows, a bounded buffer for wide ones.
constexpr uint64_t kRowBlockBytes = 1u << 20;

bool ReadFileHeader(ImgoSource& source, BITMAPFILEHEADER& fh) {
  return source.Size() >= sizeof(BITMAPFILEHEADER) + 12 && source.ReadAt(0, &fh, sizeof(fh)) == sizeof(fh) &&
         fh.bfType == 0x4D42;
}

}  // namespace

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

bool ThumbDib(ImgoSource& source, uint64_t dibAt, const DibLayout& L, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  const int w = L.nWidth, h = L.nHeight;
  const bool grey = IsGreyType(L.nType) || (L.IsPalette() && IsGreyPalette(L.table, 1 << L.nBits));
  DibRow row;
  AreaReducer reducer;
  if (!row.Init(L) || !MakeThumbTarget(w, h, boxW, boxH, grey, out) || !reducer.Init(w, h, out, grey ? 1 : 3))
    return false;
  std::vector<uint8_t> expanded((size_t)w * 3);
  auto push = [&] {
    if (grey) ExpandRowGrey(row.Image(), 0, expanded.data());
    else ExpandRowBGR(row.Image(), 0, expanded.data());
    reducer.PushRow(expanded.data());
  };
  ImgoSubSource rows(source, dibAt + L.nRowsAt, UINT64_MAX);
  if (L.IsRle()) {
    ImgoStream stream(rows);
    RleRows rle(stream, w, h, L.dwCompression == BI_RLE4);
    std::vector<uint8_t> indices((size_t)w);
    reducer.SetBottomUp();
    for (int yb = 0; yb < h; ++yb) {
      if (!rle.Next(indices.data())) return false;
      row.StoreIndices(indices.data());
      push();
    }
  } else {
    // Top row first: blocks of rows from the end of the rows backwards for
    // the usual bottom-up file, from the start for a top-down one.
    const uint64_t stride = L.nStride;
    const int block = (int)std::clamp<uint64_t>(kRowBlockBytes / stride, 1, (uint64_t)h);
    std::vector<uint8_t> buf((size_t)(stride * (uint64_t)block));
    for (int y0 = 0; y0 < h; y0 += block) {
      const int n = std::min(block, h - y0);
      const uint64_t first = L.bTopDown ? (uint64_t)y0 : (uint64_t)(h - y0 - n);
      const size_t bytes = (size_t)(stride * (uint64_t)n);
      if (rows.ReadAt(first * stride, buf.data(), bytes) != bytes) return false;
      for (int k = 0; k < n; ++k) {
        const int at = L.bTopDown ? k : n - 1 - k;
        row.StoreStored(buf.data() + (size_t)at * (size_t)stride);
        push();
      }
    }
  }
  if (!reducer.Complete()) return false;
  out.SetDpm((UINT)L.nDpmX, (UINT)L.nDpmY);
  out.SetSourceInfo(w, h, L.nType);
  return true;
}

bool ThumbBmp(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  BITMAPFILEHEADER fh;
  if (!ReadFileHeader(source, fh)) return false;
  const uint64_t dibBytes = source.Size() - sizeof(fh);
  uint64_t bitsOffset = 0;
  if (fh.bfOffBits > sizeof(fh)) bitsOffset = fh.bfOffBits - sizeof(fh);
  if (bitsOffset > dibBytes) return false;
  std::vector<uint8_t> head((size_t)std::min<uint64_t>(dibBytes, kDibHeadBytes));
  if (source.ReadAt(sizeof(fh), head.data(), head.size()) != head.size()) return false;
  DibLayout layout;
  if (!ParseDib(head.data(), head.size(), dibBytes, bitsOffset, layout)) return false;
  if (!ThumbDib(source, sizeof(fh), layout, boxW, boxH, out)) {
    out.Destroy();
    return false;
  }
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
