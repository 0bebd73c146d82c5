// Pixel formats of ImgoImage: what each IT_ type is made of (bit count,
// colour table), the standard tables, and the row converters that every
// conversion, resampling and encoder is built on: any type's row to
// blue-green-red or grey bytes, and blue-green-red bytes back into any type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imgo/Imgo.h"

namespace qd::imgo {

// Bits per pixel of an IT_ type this library holds in memory; 0 otherwise.
int BitCountOfType(int type);
// Entries of the colour table of a type (2, 16, 256; 0 for direct colour).
int ColorCountOfType(int type);
bool IsGreyType(int type);  // IT_16GRAY, IT_256GRAY
// Bytes per row of `width` pixels of `bitCount` bits, padded to 4 bytes;
// 0 when the size is out of range.
uint64_t StrideOf(int64_t width, int bitCount);

// The standard table of a palette type (ColorCountOfType entries).
void StandardPalette(int type, RGBQUAD* out);
// TRUE when every entry of the table is a grey (red = green = blue).
bool IsGreyPalette(const RGBQUAD* table, int count);
// TRUE when entry i is the grey i * 255 / (count - 1), the ramp that makes
// a pixel value its own grey level.
bool IsGreyRamp(const RGBQUAD* table, int count);
// The IT_ type of a palette bitmap of `bitCount` bits with this table.
int PaletteTypeOf(int bitCount, const RGBQUAD* table, int count);

// Luminance of a colour (ITU-R BT.601 weights), rounded.
inline uint8_t Luma(unsigned b, unsigned g, unsigned r) {
  return (uint8_t)((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

// Row y (from the top) of `image` as width x 3 bytes blue-green-red.
void ExpandRowBGR(const ImgoImage& image, int y, uint8_t* bgr);
// Row y as width bytes of luminance.
void ExpandRowGrey(const ImgoImage& image, int y, uint8_t* grey);

// Finds the table entry nearest to a colour, remembering answers, for
// writing averaged or converted colours into a palette image.
class PaletteMatcher {
 public:
  PaletteMatcher(const RGBQUAD* table, int count);
  uint8_t Nearest(uint8_t b, uint8_t g, uint8_t r);

 private:
  std::vector<RGBQUAD> m_table;        // the target's table
  std::vector<int16_t> m_cache;        // 5-5-5 colour -> index, -1 unknown
  bool m_bRamp = false;                // the table is a grey ramp
};

// Stores width x 3 bytes blue-green-red as row y (from the top) of
// `image`, in its type (palette types through `matcher`, which must be
// made from the image's table; it may be NULL for direct-colour types).
void StoreRowBGR(ImgoImage& image, int y, const uint8_t* bgr, PaletteMatcher* matcher);

}  // namespace qd::imgo
