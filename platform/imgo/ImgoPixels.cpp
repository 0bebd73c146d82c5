// Pixel formats of ImgoImage: the type table, the standard colour tables,
// and row conversion in both directions (see ImgoPixels.h).
#include "platform/imgo/ImgoPixels.h"

#include <cstring>

namespace qd::imgo {

// Ties each image type to its bit depth and colour table, and converts single rows between the
// stored format and plain blue-green-red or grey bytes. Reading unpacks pixels or looks their
// indexes up in the image's table; the caller's buffer must hold three bytes a pixel, or one for
// grey. Storing runs the other way and asks a PaletteMatcher for the index where the type has a
// table. The matcher fills a cache as it is asked, so threads must not share one without a lock.
int BitCountOfType(int type) {
  switch (type) {
    case IT_BW: return 1;
    case IT_16CLR: case IT_16GRAY: return 4;
    case IT_256CLR: case IT_256GRAY: return 8;
    case IT_32KCLR: case IT_64KCLR: return 16;
    case IT_TRUECLR: return 24;
    case IT_32BITCLR: return 32;
    default: return 0;
  }
}

// Gives 2, 16 or 256 for depths of 1, 4 and 8 bits, and 0 for deeper or unknown types, which
// callers can take as having no table.
int ColorCountOfType(int type) {
  int bits = BitCountOfType(type);
  return bits >= 1 && bits <= 8 ? 1 << bits : 0;
}

bool IsGreyType(int type) { return type == IT_16GRAY || type == IT_256GRAY; }

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes.
// The bound on width keeps the product within 64 bits for the depths used here; a size that is not
// positive gives 0.
uint64_t StrideOf(int64_t width, int bitCount) {
  if (width <= 0 || bitCount <= 0 || width > (int64_t)1 << 32) return 0;
  return (((uint64_t)width * (uint64_t)bitCount + 31u) / 32u) * 4u;
}

static RGBQUAD Rgb(int r, int g, int b) {
  RGBQUAD q;
  q.rgbRed = (BYTE)r;
  q.rgbGreen = (BYTE)g;
  q.rgbBlue = (BYTE)b;
  q.rgbReserved = 0;
  return q;
}

// The caller's array must have room for ColorCountOfType(type) entries. A type without a table
// leaves it untouched.
void StandardPalette(int type, RGBQUAD* out) {
  switch (type) {
    case IT_BW:
      out[0] = Rgb(0, 0, 0);
      out[1] = Rgb(255, 255, 255);
      break;
    case IT_16GRAY:
      for (int i = 0; i < 16; ++i) out[i] = Rgb(i * 17, i * 17, i * 17);
      break;
    case IT_256GRAY:
      for (int i = 0; i < 256; ++i) out[i] = Rgb(i, i, i);
      break;
    case IT_16CLR: {
      // The 16 colours of the VGA palette, in the Windows order.
      static const int vga[16][3] = {
          {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
          {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
          {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      for (int i = 0; i < 16; ++i) out[i] = Rgb(vga[i][0], vga[i][1], vga[i][2]);
      break;
    }
    case IT_256CLR: {
      // A 6 x 7 x 6 colour cube (252 entries) and four greys: green gets the
      // extra level because the eye resolves it best.
      int n = 0;
      // Blue runs fastest, so a cube colour sits at index r * 42 + g * 6 + b. The divided green
      // steps are 0, 42, 85, 127, 170, 212 and 255.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
          for (int b = 0; b < 6; ++b) out[n++] = Rgb(r * 51, g * 255 / 6, b * 51);
      out[n++] = Rgb(64, 64, 64);
      out[n++] = Rgb(96, 96, 96);
      out[n++] = Rgb(160, 160, 160);
      out[n++] = Rgb(192, 192, 192);
      break;
    }
    default:
      break;
  }
}

// Accepts greys in any order, an inverted table included. An empty table passes too, so a caller
// that may have none must check the count first, as ThumbPcx does.
bool IsGreyPalette(const RGBQUAD* table, int count) {
  for (int i = 0; i < count; ++i)
    if (table[i].rgbRed != table[i].rgbGreen || table[i].rgbGreen != table[i].rgbBlue) return false;
  return true;
}

// Stricter than IsGreyPalette: entry i must be exactly the level i * 255 / (count - 1), which is i
// * 17 for 16 entries. Only then can an 8-bit index be used as the grey itself. Fewer than two
// entries are refused before the division.
bool IsGreyRamp(const RGBQUAD* table, int count) {
  if (count < 2) return false;
  for (int i = 0; i < count; ++i) {
    int v = i * 255 / (count - 1);
    if (table[i].rgbRed != v || table[i].rgbGreen != v || table[i].rgbBlue != v) return false;
  }
  return true;
}

// One bit gives IT_BW whatever the table holds, so black and white may be swapped or coloured and
// readers still have to go through the table.
int PaletteTypeOf(int bitCount, const RGBQUAD* table, int count) {
  switch (bitCount) {
    case 1: return IT_BW;
    case 4: return IsGreyRamp(table, count) ? IT_16GRAY : IT_16CLR;
    case 8: return IsGreyRamp(table, count) ? IT_256GRAY : IT_256CLR;
    default: return IT_UNKNOWN;
  }
}

// Index of pixel x of a packed row of 1, 4 or 8 bits (most significant
// bits first, as bitmaps store them).
static inline unsigned IndexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Repeats each channel's top bits in the freed low bits, so that full intensity stays full: 31
// becomes 248 | 7 = 255, where a plain shift would stop at 248.
static inline void Expand16(uint16_t v, bool is565, uint8_t* bgr) {
  unsigned b = v & 0x1F, g, r;
  if (is565) {
    g = (v >> 5) & 0x3F;
    r = (v >> 11) & 0x1F;
    bgr[1] = (uint8_t)((g << 2) | (g >> 4));
  } else {
    g = (v >> 5) & 0x1F;
    r = (v >> 10) & 0x1F;
    bgr[1] = (uint8_t)((g << 3) | (g >> 2));
  }
  bgr[0] = (uint8_t)((b << 3) | (b >> 2));
  bgr[2] = (uint8_t)((r << 3) | (r >> 2));
}

void ExpandRowBGR(const ImgoImage& image, int y, uint8_t* bgr) {
  const uint8_t* row = image.GetScanLine(y);
  const int w = image.GetImageWidth();
  if (!row) return;
  switch (image.GetImageType()) {
    case IT_TRUECLR:
      std::memcpy(bgr, row, (size_t)w * 3);
      break;
    case IT_32BITCLR:
      for (int x = 0; x < w; ++x, bgr += 3, row += 4) {
        bgr[0] = row[0];
        bgr[1] = row[1];
        bgr[2] = row[2];
      }
      break;
    case IT_32KCLR:
    case IT_64KCLR: {
      const bool is565 = image.GetImageType() == IT_64KCLR;
      for (int x = 0; x < w; ++x, bgr += 3)
        Expand16((uint16_t)(row[2 * x] | (row[2 * x + 1] << 8)), is565, bgr);
      break;
    }
    default: {
      const RGBQUAD* table = image.GetColorTable();
      const int bits = image.GetBitCount();
      for (int x = 0; x < w; ++x, bgr += 3) {
        const RGBQUAD& q = table[IndexAt(row, x, bits)];
        bgr[0] = q.rgbBlue;
        bgr[1] = q.rgbGreen;
        bgr[2] = q.rgbRed;
      }
      break;
    }
  }
}

void ExpandRowGrey(const ImgoImage& image, int y, uint8_t* grey) {
  const uint8_t* row = image.GetScanLine(y);
  const int w = image.GetImageWidth();
  if (!row) return;
  const int type = image.GetImageType();
  // The type alone is not enough: if the table is no plain ramp, the stored indexes are not grey
  // levels and must go through the lookup below.
  if (type == IT_256GRAY && IsGreyRamp(image.GetColorTable(), 256)) {
    std::memcpy(grey, row, (size_t)w);
    return;
  }
  if (BitCountOfType(type) <= 8) {
    // Palette: the luminance of each entry once, then a lookup per pixel.
    const RGBQUAD* table = image.GetColorTable();
    const int n = image.GetColorCount();
    // Room for the largest table, as this branch is entered for depths of at most 8 bits.
    uint8_t lum[256];
    for (int i = 0; i < n; ++i) lum[i] = Luma(table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed);
    const int bits = image.GetBitCount();
    for (int x = 0; x < w; ++x) grey[x] = lum[IndexAt(row, x, bits)];
    return;
  }
  std::vector<uint8_t> bgr((size_t)w * 3);
  ExpandRowBGR(image, y, bgr.data());
  for (int x = 0; x < w; ++x) grey[x] = Luma(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
}

// The cache has 32768 slots, one for each combination of the top five bits of red, green and blue;
// -1 marks a slot not yet filled. The table is copied, so later changes to the caller's do not
// reach the matcher.
PaletteMatcher::PaletteMatcher(const RGBQUAD* table, int count)
    : m_table(table, table + count), m_cache(32768, -1), m_bRamp(IsGreyRamp(table, count)) {}

uint8_t PaletteMatcher::Nearest(uint8_t b, uint8_t g, uint8_t r) {
  const int n = (int)m_table.size();
  // With 16 levels, a grey of 100 gives (100 * 15 + 127) / 255 = 6, which stands for 102. The
  // coarse key would merge eight neighbouring greys into one answer.
  if (m_bRamp && b == g && g == r) {
    // A grey on a ramp: the nearest level directly, without the coarse cache.
    return (uint8_t)((r * (n - 1) + 127) / 255);
  }
  // Colours that differ only in their low three bits share a slot, and the first one asked for
  // decides the answer for all of them. Results can therefore depend slightly on the order of the
  // pixels.
  const int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
  if (m_cache[key] >= 0) return (uint8_t)m_cache[key];
  int best = 0;
  // Above the largest possible distance, 9 * 255 * 255 = 585225, so the first entry is always
  // taken; on a tie the lower index stays.
  long bestDist = 1L << 30;
  for (int i = 0; i < n; ++i) {
    long dr = (long)m_table[i].rgbRed - r, dg = (long)m_table[i].rgbGreen - g,
         db = (long)m_table[i].rgbBlue - b;
    long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  m_cache[key] = (int16_t)best;
  return (uint8_t)best;
}

// Overwrites row y from w * 3 bytes. For a type with a colour table a matcher is required, built
// from the same table as the image's, or the indexes would mean other colours; without one the row
// is left as it was.
void StoreRowBGR(ImgoImage& image, int y, const uint8_t* bgr, PaletteMatcher* matcher) {
  uint8_t* row = image.GetScanLine(y);
  const int w = image.GetImageWidth();
  if (!row) return;
  switch (image.GetImageType()) {
    case IT_TRUECLR:
      std::memcpy(row, bgr, (size_t)w * 3);
      return;
    case IT_32BITCLR:
      for (int x = 0; x < w; ++x, bgr += 3, row += 4) {
        row[0] = bgr[0];
        row[1] = bgr[1];
        row[2] = bgr[2];
        row[3] = 0;
      }
      return;
    case IT_32KCLR:
      for (int x = 0; x < w; ++x, bgr += 3) {
        // Drops the low three bits of each channel, the reverse of Expand16: white becomes 0x7FFF,
        // with the top bit clear. The bytes are then written low first, as ExpandRowBGR reads
        // them.
        uint16_t v = (uint16_t)(((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3));
        row[2 * x] = (uint8_t)v;
        row[2 * x + 1] = (uint8_t)(v >> 8);
      }
      return;
    case IT_64KCLR:
      for (int x = 0; x < w; ++x, bgr += 3) {
        // Green keeps six bits here, which moves red up to bit 11.
        uint16_t v = (uint16_t)(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
        row[2 * x] = (uint8_t)v;
        row[2 * x + 1] = (uint8_t)(v >> 8);
      }
      return;
    default:
      break;
  }
  if (!matcher) return;
  const int bits = image.GetBitCount();
  // The 1- and 4-bit cases below only OR bits in, so old contents would mix with the new indexes.
  // This also zeroes the padding at the row's end.
  std::memset(row, 0, (size_t)image.GetStride());
  for (int x = 0; x < w; ++x, bgr += 3) {
    unsigned idx = matcher->Nearest(bgr[0], bgr[1], bgr[2]);
    switch (bits) {
      case 1: row[x >> 3] |= (uint8_t)((idx & 1u) << (7 - (x & 7))); break;
      case 4: row[x >> 1] |= (uint8_t)((x & 1) ? (idx & 0x0F) : (idx << 4)); break;
      default: row[x] = (uint8_t)idx; break;
    }
  }
}

}  // namespace qd::imgo
