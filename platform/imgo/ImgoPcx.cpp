// PCX files (the scanner format of older document tools): a 128-byte
// header, run-length coded scan lines of one or more planes, and for 8-bit
// files a 256-colour table at the end. 1-bit (1 to 4 planes), 2-, 4- and
// 8-bit single-plane, and 24-bit (three 8-bit planes) files are read.
// Lines are decoded front to back from the file, one at a time, into the
// whole image or, for a thumbnail, through a one-row image into the
// reduction; the file is never read whole.
#include <algorithm>
#include <cstring>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

unsigned U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

struct PcxFile {
  uint8_t h[128];
  int bpp = 0, planes = 0;
  int w = 0, ht = 0;
  unsigned bytesPerLine = 0;
  int type = IT_UNKNOWN;
  RGBQUAD table[256] = {};
  uint64_t dataEnd = 0;  // where the coded lines end (the table of an 8-bit file follows)
};

bool ReadHeader(ImgoSource& source, PcxFile& f) {
  const uint64_t size = source.Size();
  if (size < 128 || source.ReadAt(0, f.h, 128) != 128) return false;
  const uint8_t* h = f.h;
  if (h[0] != 0x0A || h[2] > 1) return false;
  f.bpp = h[3];
  f.planes = h[65];
  const int64_t w = (int64_t)U16(h + 8) - U16(h + 4) + 1;
  const int64_t ht = (int64_t)U16(h + 10) - U16(h + 6) + 1;
  f.bytesPerLine = U16(h + 66);
  if (!DeclaredSizeAllowed(w, ht) || f.bytesPerLine == 0) return false;
  if ((uint64_t)f.bytesPerLine * 8 < (uint64_t)w * f.bpp) return false;
  f.w = (int)w;
  f.ht = (int)ht;
  const int bpp = f.bpp, planes = f.planes;
  if (bpp == 8 && planes == 3) f.type = IT_TRUECLR;
  else if (bpp == 8 && planes == 1) f.type = IT_256CLR;
  else if ((bpp == 1 && planes >= 1 && planes <= 4) || (bpp == 2 && planes == 1) || (bpp == 4 && planes == 1))
    f.type = (bpp == 1 && planes == 1) ? IT_BW : IT_16CLR;
  else return false;
  f.dataEnd = size;
  // Colour table: the header's 16 entries, or the 769 bytes at the end.
  if (f.type == IT_256CLR) {
    uint8_t tail[769];
    if (size < 128 + 769 || source.ReadAt(size - 769, tail, 769) != 769 || tail[0] != 0x0C) return false;
    for (int i = 0; i < 256; ++i) {
      f.table[i].rgbRed = tail[1 + 3 * i];
      f.table[i].rgbGreen = tail[2 + 3 * i];
      f.table[i].rgbBlue = tail[3 + 3 * i];
    }
    if (IsGreyRamp(f.table, 256)) f.type = IT_256GRAY;
    f.dataEnd = size - 769;
  } else if (f.type == IT_16CLR) {
    bool blank = true;
    for (int i = 0; i < 48; ++i) blank = blank && h[16 + i] == 0;
    for (int i = 0; i < 16; ++i) {
      f.table[i].rgbRed = h[16 + 3 * i];
      f.table[i].rgbGreen = h[16 + 3 * i + 1];
      f.table[i].rgbBlue = h[16 + 3 * i + 2];
    }
    if (blank) StandardPalette(IT_16CLR, f.table);  // early files leave the table empty
  }
  return true;
}

// Decodes the scan lines one by one from the stream.
class PcxLines {
 public:
  PcxLines(ImgoSource& source, const PcxFile& f)
      : m_f(f), m_sub(source, 128, f.dataEnd - 128), m_stream(m_sub),
        m_line((size_t)f.bytesPerLine * (size_t)f.planes) {}

  // The next line, all planes; FALSE when the data ends first. Runs may
  // cross plane boundaries; a run past the end of the line is cut there.
  bool Next() {
    const bool rle = m_f.h[2] == 1;
    size_t k = 0;
    const size_t n = m_line.size();
    while (k < n) {
      uint8_t b;
      if (!m_stream.Read(&b, 1)) return false;
      size_t run = 1;
      if (rle && (b & 0xC0) == 0xC0) {
        run = b & 0x3F;
        if (!m_stream.Read(&b, 1)) return false;
      }
      for (size_t r = 0; r < run && k < n; ++r) m_line[k++] = b;
    }
    return true;
  }

  // The current line as a row of an image of the file's type.
  void Store(uint8_t* dst, size_t stride) const {
    const uint8_t* line = m_line.data();
    const unsigned bpl = m_f.bytesPerLine;
    const int w = m_f.w, bpp = m_f.bpp, planes = m_f.planes;
    if (m_f.type == IT_TRUECLR) {
      for (int x = 0; x < w; ++x) {
        dst[3 * x + 2] = line[x];
        dst[3 * x + 1] = line[bpl + x];
        dst[3 * x] = line[2 * (size_t)bpl + x];
      }
    } else if (bpp == 8 || m_f.type == IT_BW) {
      std::memcpy(dst, line, std::min<size_t>(stride, bpl));
    } else {
      // Planes of 1 bit, or one plane of 2 or 4 bits: gather each pixel's
      // index and store it as 4 bits.
      std::memset(dst, 0, stride);
      for (int x = 0; x < w; ++x) {
        unsigned idx = 0;
        if (bpp == 1) {
          for (int p = 0; p < planes; ++p)
            idx |= ((line[(size_t)p * bpl + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
        } else if (bpp == 2) {
          idx = (line[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
        } else {
          idx = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
        }
        dst[x >> 1] |= (uint8_t)((x & 1) ? idx : idx << 4);
      }
    }
  }

 private:
  const PcxFile& m_f;
  ImgoSubSource m_sub;
  ImgoStream m_stream;
  std::vector<uint8_t> m_line;
};

bool MakeImage(const PcxFile& f, int height, ImgoImage& out) {
  if (!out.CreateImage(nullptr, f.w, height, f.type)) return false;
  if (f.type == IT_256CLR || f.type == IT_16CLR)
    std::memcpy(out.GetColorTable(), f.table, sizeof(RGBQUAD) * out.GetColorCount());
  return true;
}

void SetInfo(const PcxFile& f, ImgoImage& out) {
  // Resolution in dots per inch, when the header gives a plausible one.
  const unsigned dpiX = U16(f.h + 12), dpiY = U16(f.h + 14);
  if (dpiX > 1 && dpiY > 1) out.SetDpm(DpmFrom(dpiX, 1), DpmFrom(dpiY, 1));
  out.SetSourceInfo(f.w, f.ht, f.type);
}

}  // namespace

bool DecodePcx(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  PcxFile f;
  if (!ReadHeader(source, f) || !MakeImage(f, f.ht, out)) return false;
  PcxLines lines(source, f);
  const size_t stride = (size_t)out.GetStride();
  for (int y = 0; y < f.ht; ++y) {
    if (!lines.Next()) {
      out.Destroy();
      return false;
    }
    lines.Store(out.GetScanLine(y), stride);
  }
  SetInfo(f, out);
  return true;
}

bool ThumbPcx(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  PcxFile f;
  ImgoImage row;
  if (!ReadHeader(source, f) || !MakeImage(f, 1, row)) return false;
  const bool grey = IsGreyType(f.type) || (ColorCountOfType(f.type) > 0 && IsGreyPalette(row.GetColorTable(), row.GetColorCount()));
  AreaReducer reducer;
  if (!MakeThumbTarget(f.w, f.ht, boxW, boxH, grey, out) || !reducer.Init(f.w, f.ht, out, grey ? 1 : 3)) {
    out.Destroy();
    return false;
  }
  PcxLines lines(source, f);
  const size_t stride = (size_t)row.GetStride();
  std::vector<uint8_t> expanded((size_t)f.w * 3);
  for (int y = 0; y < f.ht; ++y) {
    if (!lines.Next()) {
      out.Destroy();
      return false;
    }
    lines.Store(row.GetScanLine(0), stride);
    if (grey) ExpandRowGrey(row, 0, expanded.data());
    else ExpandRowBGR(row, 0, expanded.data());
    reducer.PushRow(expanded.data());
  }
  SetInfo(f, out);
  return true;
}

}  // namespace qd::imgo
