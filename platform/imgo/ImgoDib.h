// The stored device-independent bitmap, a row at a time: its layout parsed
// from the header (core and info headers of every version, colour masks, a
// short or long colour table, where the rows start) with the IT_ type it
// becomes; one stored row brought to that type; and the run-length codes
// decoded a row at a time. Attach (a packed bitmap in memory) and the BMP
// and ICO decoders (files read through a source) are all built on it, so a
// bitmap reads the same whether it is decoded whole or reduced row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/ImgoSource.h"

namespace qd::imgo {

struct DibLayout {
  int nWidth = 0, nHeight = 0;   // the height as a positive number of rows
  bool bTopDown = false;         // rows stored from the top (negative height)
  int nBits = 0;                 // 1, 4, 8, 16, 24 or 32
  DWORD dwCompression = BI_RGB;  // BI_RGB, BI_BITFIELDS, BI_RLE8 or BI_RLE4
  DWORD masks[3] = {0, 0, 0};    // red, green, blue of direct colour
  RGBQUAD table[256] = {};       // palette bitmaps: the full table, a short one padded with black
  int nType = IT_UNKNOWN;        // the type of the image it becomes
  uint64_t nRowsAt = 0;          // offset of the rows from the bitmap's start
  uint64_t nStride = 0;          // bytes of one stored row (uncompressed bitmaps)
  LONG nDpmX = 0, nDpmY = 0;

  bool IsRle() const { return dwCompression == BI_RLE8 || dwCompression == BI_RLE4; }
  bool IsPalette() const { return nBits <= 8; }
};

// Reads the layout of a bitmap of nTotal bytes whose first nHave bytes
// (header, masks and table at least: 8 KiB suffice) are at p. bitsOffset
// is where the rows start (a file header says it), 0 when they follow the
// table. The declared size is checked with DeclaredSizeAllowed. FALSE for
// a header this library does not read (unknown size, bit count or
// compression), or a table or rows that would start beyond the bitmap.
bool ParseDib(const uint8_t* p, size_t nHave, uint64_t nTotal, uint64_t bitsOffset, DibLayout& out);

// Bytes of a bitmap's header worth reading before ParseDib: the largest
// header, the masks and a full table.
constexpr size_t kDibHeadBytes = 8192;

// One row of the bitmap held in an image of one row of the layout's type
// and table, so that every conversion (ExpandRowBGR, ExpandRowGrey) is the
// one a whole decode's image would get.
class DibRow {
 public:
  bool Init(const DibLayout& layout);
  // A stored row (nStride bytes as the file holds it) into the row image.
  void StoreStored(const uint8_t* stored);
  // A row of palette indices, one byte a pixel (run-length rows).
  void StoreIndices(const uint8_t* indices);
  ImgoImage& Image() { return m_image; }
  const ImgoImage& Image() const { return m_image; }

 private:
  const DibLayout* m_pLayout = nullptr;  // not owned
  ImgoImage m_image;                     // 1 row of the layout's type
  bool m_bDirect = false;                // stored rows are the image's rows byte for byte
};

// Run-length rows (BI_RLE8, BI_RLE4) decoded from a stream, one row at a
// time from the bottom row up, as the codes run. Runs and deltas past the
// edges are clipped; pixels a delta skips, and every pixel after the
// end-of-bitmap code or the end of the data, are index 0.
class RleRows {
 public:
  RleRows(ImgoStream& stream, int width, int height, bool rle4)
      : m_stream(stream), m_w(width), m_h(height), m_bRle4(rle4) {}
  // The next row from the bottom into `indices` (width bytes, one index a
  // pixel). FALSE when a code breaks off in the middle (a delta or an
  // absolute run missing its bytes).
  bool Next(uint8_t* indices);

 private:
  ImgoStream& m_stream;  // not owned
  int m_w, m_h;
  bool m_bRle4;
  int m_nNext = 0;       // the row Next fills, from the bottom
  int m_nAt = 0;         // the row the codes are at
  int m_x = 0;           // the column the codes are at (at most m_w)
  bool m_bEnd = false;   // end of bitmap or of the data: the rest is 0
};

}  // namespace qd::imgo
