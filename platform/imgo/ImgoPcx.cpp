// PCX files (the scanner format of older document tools): a 128-byte
// header, run-length coded scan lines of one or more planes, and for 8-bit
// files a 256-colour table at the end. 1-bit (1 to 4 planes), 2-, 4- and
// 8-bit single-plane, and 24-bit (three 8-bit planes) files are read.
#include <algorithm>
#include <cstring>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {

static unsigned U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

bool DecodePcx(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  std::vector<uint8_t> data;
  if (!ReadAll(source, data, PixelLimit() * 3 * 2 + 64 * 1024) || data.size() < 128) return false;
  const uint8_t* h = data.data();
  if (h[0] != 0x0A || h[2] > 1) return false;
  const int bpp = h[3], planes = h[65];
  const int64_t w = (int64_t)U16(h + 8) - U16(h + 4) + 1;
  const int64_t ht = (int64_t)U16(h + 10) - U16(h + 6) + 1;
  const unsigned bytesPerLine = U16(h + 66);
  if (!SizeAllowed(w, ht) || bytesPerLine == 0) return false;
  if ((uint64_t)bytesPerLine * 8 < (uint64_t)w * bpp) return false;

  int type;
  if (bpp == 8 && planes == 3) type = IT_TRUECLR;
  else if (bpp == 8 && planes == 1) type = IT_256CLR;
  else if ((bpp == 1 && planes >= 1 && planes <= 4) || (bpp == 2 && planes == 1) || (bpp == 4 && planes == 1))
    type = (bpp == 1 && planes == 1) ? IT_BW : IT_16CLR;
  else return false;
  // Colour table: the header's 16 entries, or the 769 bytes at the end.
  RGBQUAD table[256] = {};
  if (type == IT_256CLR) {
    if (data.size() < 128 + 769 || data[data.size() - 769] != 0x0C) return false;
    const uint8_t* p = data.data() + data.size() - 768;
    for (int i = 0; i < 256; ++i) {
      table[i].rgbRed = p[3 * i];
      table[i].rgbGreen = p[3 * i + 1];
      table[i].rgbBlue = p[3 * i + 2];
    }
    if (IsGreyRamp(table, 256)) type = IT_256GRAY;
  } else if (type == IT_16CLR) {
    bool blank = true;
    for (int i = 0; i < 48; ++i) blank = blank && h[16 + i] == 0;
    for (int i = 0; i < 16; ++i) {
      table[i].rgbRed = h[16 + 3 * i];
      table[i].rgbGreen = h[16 + 3 * i + 1];
      table[i].rgbBlue = h[16 + 3 * i + 2];
    }
    if (blank) StandardPalette(IT_16CLR, table);  // early files leave the table empty
  }
  if (!out.CreateImage(nullptr, (int)w, (int)ht, type)) return false;
  if (type == IT_256CLR || type == IT_16CLR)
    std::memcpy(out.GetColorTable(), table, sizeof(RGBQUAD) * out.GetColorCount());

  const size_t lineBytes = (size_t)bytesPerLine * (size_t)planes;
  std::vector<uint8_t> line(lineBytes);
  size_t pos = 128;
  const size_t end = bpp == 8 && planes == 1 ? data.size() - 769 : data.size();
  const bool rle = h[2] == 1;
  for (int y = 0; y < (int)ht; ++y) {
    // Decode one scan line of all planes; runs may cross plane boundaries.
    size_t k = 0;
    while (k < lineBytes) {
      if (pos >= end) {
        out.Destroy();
        return false;
      }
      uint8_t b = data[pos++];
      size_t run = 1;
      if (rle && (b & 0xC0) == 0xC0) {
        run = b & 0x3F;
        if (pos >= end) {
          out.Destroy();
          return false;
        }
        b = data[pos++];
      }
      for (size_t r = 0; r < run && k < lineBytes; ++r) line[k++] = b;
    }
    uint8_t* dst = out.GetScanLine(y);
    if (type == IT_TRUECLR) {
      for (int x = 0; x < (int)w; ++x) {
        dst[3 * x + 2] = line[x];
        dst[3 * x + 1] = line[bytesPerLine + x];
        dst[3 * x] = line[2 * (size_t)bytesPerLine + x];
      }
    } else if (bpp == 8 || type == IT_BW) {
      std::memcpy(dst, line.data(), std::min<size_t>((size_t)out.GetStride(), bytesPerLine));
    } else {
      // Planes of 1 bit, or one plane of 2 or 4 bits: gather each pixel's
      // index and store it as 4 bits.
      std::memset(dst, 0, (size_t)out.GetStride());
      for (int x = 0; x < (int)w; ++x) {
        unsigned idx = 0;
        if (bpp == 1) {
          for (int p = 0; p < planes; ++p)
            idx |= ((line[(size_t)p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
        } else if (bpp == 2) {
          idx = (line[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
        } else {
          idx = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
        }
        dst[x >> 1] |= (uint8_t)((x & 1) ? idx : idx << 4);
      }
    }
  }
  // Resolution in dots per inch, when the header gives a plausible one.
  const unsigned dpiX = U16(h + 12), dpiY = U16(h + 14);
  if (dpiX > 1 && dpiY > 1) out.SetDpm(DpmFrom(dpiX, 1), DpmFrom(dpiY, 1));
  out.SetSourceInfo((int)w, (int)ht, type);
  return true;
}

}  // namespace qd::imgo
