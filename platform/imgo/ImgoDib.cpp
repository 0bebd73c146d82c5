// Bitmap layouts, stored rows and run-length rows (see ImgoDib.h).
#include "platform/imgo/ImgoDib.h"

#include <algorithm>
#include <cstring>

#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {
namespace {

// Bitmap rows of any bit count with one mask per channel, brought to
// blue-green-red: the position and width of each mask decide the scaling.
struct MaskChannel {
  int shift = 0, bits = 0;
  void From(DWORD mask) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1u)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1u) {
      mask >>= 1;
      ++bits;
    }
  }
  uint8_t Get(uint32_t v) const {
    if (bits == 0) return 0;
    uint32_t x = (v >> shift) & ((bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u));
    if (bits >= 8) return (uint8_t)(x >> (bits - 8));
    // Replicate the high bits into the low ones, so full scale is 255.
    uint32_t out = 0;
    for (int have = 0; have < 8; have += bits) out = (out << bits) | x;
    return (uint8_t)(out >> (((8 + bits - 1) / bits) * bits - 8));
  }
};

}  // namespace

bool ParseDib(const uint8_t* p, size_t nHave, uint64_t nTotal, uint64_t bitsOffset, DibLayout& out) {
  out = DibLayout();
  if (!p || nHave < 12 || nTotal < nHave) return false;
  DWORD hdrSize;
  std::memcpy(&hdrSize, p, 4);
  LONG width, height;
  WORD bits;
  DWORD compression = BI_RGB, clrUsed = 0;
  size_t tableEntry = 4;
  DWORD masks[3] = {0, 0, 0};
  if (hdrSize == 12) {  // the old core header: 16-bit sizes, 3-byte table entries
    WORD w16, h16;
    std::memcpy(&w16, p + 4, 2);
    std::memcpy(&h16, p + 6, 2);
    std::memcpy(&bits, p + 10, 2);
    width = w16;
    height = (SHORT)h16;
    tableEntry = 3;
  } else if (hdrSize >= 40 && hdrSize <= 4096 && nHave >= hdrSize) {
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, p, sizeof(bi));
    width = bi.biWidth;
    height = bi.biHeight;
    bits = bi.biBitCount;
    compression = bi.biCompression;
    clrUsed = bi.biClrUsed;
    out.nDpmX = std::max<LONG>(bi.biXPelsPerMeter, 0);
    out.nDpmY = std::max<LONG>(bi.biYPelsPerMeter, 0);
    if (hdrSize >= 52) std::memcpy(masks, p + 40, 12);  // V2 and later carry the masks
  } else {
    return false;
  }
  const int64_t absH = height < 0 ? -(int64_t)height : (int64_t)height;
  if (!DeclaredSizeAllowed(width, absH)) return false;
  size_t pos = hdrSize;
  if (compression == BI_BITFIELDS && hdrSize == 40) {
    // The masks follow a plain header.
    if (nHave < pos + 12) return false;
    std::memcpy(masks, p + pos, 12);
    pos += 12;
  }
  if (bits == 1 || bits == 4 || bits == 8) {
    const DWORD full = 1u << bits;
    const size_t count = clrUsed == 0 || clrUsed > full ? full : clrUsed;
    if (nHave < pos + count * tableEntry) return false;
    for (size_t i = 0; i < count; ++i) {
      out.table[i].rgbBlue = p[pos + i * tableEntry];
      out.table[i].rgbGreen = p[pos + i * tableEntry + 1];
      out.table[i].rgbRed = p[pos + i * tableEntry + 2];
    }
    pos += count * tableEntry;
    const bool rle = (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4);
    if (compression != BI_RGB && !rle) return false;
    out.nType = PaletteTypeOf(bits, out.table, (int)full);
  } else if (bits == 16 || bits == 24 || bits == 32) {
    if (compression != BI_RGB && compression != BI_BITFIELDS) return false;
    if (clrUsed && hdrSize >= 40) {
      // A direct-colour bitmap may carry an optimisation table; skip it.
      const uint64_t skip = (uint64_t)std::min<DWORD>(clrUsed, 256) * 4;
      if (nTotal < pos + skip) return false;
      pos += (size_t)skip;
    }
    if (compression == BI_RGB) {
      if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
      }
      if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
      }
    }
    if (bits == 24) out.nType = IT_TRUECLR;
    else if (bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F) out.nType = IT_32KCLR;
    else if (bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x1F) out.nType = IT_64KCLR;
    else if (bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) out.nType = IT_32BITCLR;
    else out.nType = IT_TRUECLR;  // other masks: brought to 24 bits
  } else {
    return false;
  }
  // A file may leave a gap before its rows (its own offset says where);
  // a packed bitmap has them right after the table.
  if (bitsOffset) {
    if (bitsOffset < hdrSize || bitsOffset > nTotal) return false;
    pos = (size_t)bitsOffset;
  }
  out.nWidth = (int)width;
  out.nHeight = (int)absH;
  out.bTopDown = height < 0;
  out.nBits = bits;
  out.dwCompression = compression;
  std::memcpy(out.masks, masks, sizeof(masks));
  out.nRowsAt = pos;
  out.nStride = StrideOf(width, bits);
  // Uncompressed rows must all be there.
  if (!out.IsRle() && nTotal - pos < out.nStride * (uint64_t)out.nHeight) return false;
  return true;
}

bool DibRow::Init(const DibLayout& layout) {
  m_pLayout = &layout;
  if (!m_image.CreateImage(nullptr, layout.nWidth, 1, layout.nType)) return false;
  if (layout.IsPalette())
    std::memcpy(m_image.GetColorTable(), layout.table, sizeof(RGBQUAD) * m_image.GetColorCount());
  m_bDirect = layout.IsPalette() || layout.nBits == BitCountOfType(layout.nType);
  return true;
}

void DibRow::StoreStored(const uint8_t* stored) {
  const DibLayout& L = *m_pLayout;
  uint8_t* dst = m_image.GetScanLine(0);
  if (m_bDirect) {
    std::memcpy(dst, stored, (size_t)L.nStride);
    return;
  }
  MaskChannel mr, mg, mb;
  mr.From(L.masks[0]);
  mg.From(L.masks[1]);
  mb.From(L.masks[2]);
  const int bytes = L.nBits / 8;
  for (int x = 0; x < L.nWidth; ++x) {
    uint32_t v = 0;
    std::memcpy(&v, stored + (size_t)x * bytes, (size_t)bytes);
    dst[3 * x] = mb.Get(v);
    dst[3 * x + 1] = mg.Get(v);
    dst[3 * x + 2] = mr.Get(v);
  }
}

void DibRow::StoreIndices(const uint8_t* indices) {
  const DibLayout& L = *m_pLayout;
  uint8_t* dst = m_image.GetScanLine(0);
  if (L.nBits == 8) {
    std::memcpy(dst, indices, (size_t)L.nWidth);
    return;
  }
  std::memset(dst, 0, (size_t)L.nStride);
  for (int x = 0; x < L.nWidth; ++x) dst[x >> 1] |= (uint8_t)((x & 1) ? indices[x] & 15 : (indices[x] & 15) << 4);
}

bool RleRows::Next(uint8_t* indices) {
  std::memset(indices, 0, (size_t)m_w);
  const int row = m_nNext++;
  if (m_bEnd || m_nAt > row) return true;
  for (;;) {
    uint8_t code[2];
    if (m_stream.ReadSome(code, 2) < 2) {
      m_bEnd = true;
      return true;
    }
    const unsigned count = code[0], value = code[1];
    if (count) {
      for (unsigned k = 0; k < count && m_x < m_w; ++k)
        indices[m_x++] = (uint8_t)(m_bRle4 ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      m_x = 0;
      ++m_nAt;
      return true;
    }
    if (value == 1) {  // end of bitmap
      m_bEnd = true;
      return true;
    }
    if (value == 2) {  // delta: right and up
      uint8_t d[2];
      if (m_stream.ReadSome(d, 2) < 2) return false;
      m_x = std::min(m_x + (int)d[0], m_w);
      if (d[1]) {
        m_nAt = (int)std::min<int64_t>((int64_t)m_nAt + d[1], m_h);
        return true;
      }
      continue;
    }
    // An absolute run of `value` pixels, padded to 16 bits.
    const size_t bytes = m_bRle4 ? (value + 1) / 2 : value;
    uint8_t run[256];
    if (m_stream.ReadSome(run, bytes) < bytes) return false;
    for (unsigned k = 0; k < value && m_x < m_w; ++k)
      indices[m_x++] = (uint8_t)(m_bRle4 ? ((k & 1) ? (run[k / 2] & 0x0F) : (run[k / 2] >> 4)) : run[k]);
    if (bytes & 1) {
      uint8_t pad;
      (void)m_stream.ReadSome(&pad, 1);  // the last run of the data may lack it
    }
  }
}

}  // namespace qd::imgo
