// Fixture writers for the imaging library: synthetic pictures (a photo-like
// colour scene, a grey scan, a bilevel text page) and encoders that write
// them as JPEG, PNG, TIFF, GIF and BMP with the header fields a test wants
// to read back (resolution, bit depth, compression, pages). Everything is
// made by the codec libraries themselves, never by the code under test;
// PCX and ICO, which have no library here, are laid out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qd::imgo::testkit {

// Pixels top-down; channels 1 (grey or palette indices), 3 (red, green,
// blue) or 4 (red, green, blue, alpha).
struct Raster {
  int w = 0, h = 0, channels = 3;
  std::vector<uint8_t> px;
  uint8_t* Row(int y) { return px.data() + (size_t)y * w * channels; }
  const uint8_t* Row(int y) const { return px.data() + (size_t)y * w * channels; }
};

Raster Flat(int w, int h, int channels, uint8_t value);
// Smooth colour fields, edges and fine noise, like a photograph.
Raster PhotoLike(int w, int h, uint32_t seed);
// A light grey page with dark lines of small marks, like a grey scan.
Raster GreyScan(int w, int h, uint32_t seed);
// A text page: 1-bit rows packed most significant bit first, padded to
// whole bytes, 1 = black; lines of "words" made of thin strokes.
std::vector<uint8_t> TextPageBits(int w, int h, uint32_t seed);

bool WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& hostPath);

// JPEG of a 1- or 3-channel raster. densityUnit 0 none, 1 per inch, 2 per
// centimetre; progressive as asked. exifDpi > 0 writes no JFIF header but
// an Exif block with that resolution in dots per inch.
std::vector<uint8_t> JpegBytes(const Raster& r, int quality = 90, int densityUnit = 0,
                               int xDensity = 1, int yDensity = 1, bool progressive = false,
                               int exifDpi = 0);
// The JPEG file with an Exif APP1 block put right after its SOI marker,
// holding one entry: Orientation (1 to 8), in big- or little-endian order.
std::vector<uint8_t> WithExifOrientation(std::vector<uint8_t> jpeg, int orientation, bool bigEndian = true);

// A text chunk of a PNG fixture, or one read back by PngFactsOf.
struct PngTextChunk {
  enum Kind { kText, kCompressed, kInternational };  // tEXt, zTXt, iTXt
  std::string key;
  std::string text;
  Kind kind = kText;
  bool afterImage = false;    // written after the image data (writing only)
};

struct PngOptions {
  int depth = 8;              // per sample (1, 2, 4, 8, 16)
  bool palette = false;       // channels 1 holds indices into `table` (r, g, b triples)
  std::vector<uint8_t> table;
  std::vector<uint8_t> trnsAlpha;  // alpha per palette entry
  bool interlace = false;
  uint32_t ppmX = 0, ppmY = 0;     // pHYs in pixels per metre, 0 none
  std::vector<PngTextChunk> texts; // in this order, before or after the image data
};
// PNG of a raster: channels 1 grey (or palette), 3 RGB, 4 RGBA, 2 grey+alpha.
std::vector<uint8_t> PngBytes(const Raster& r, const PngOptions& o = {});

// What libpng itself reads of a PNG file (the image read to its end):
// header fields and every text chunk in file order. ok is false when
// libpng refuses the file.
struct PngFacts {
  bool ok = false;
  int w = 0, h = 0, depth = 0, colorType = -1;
  std::vector<PngTextChunk> texts;
};
PngFacts PngFactsOf(const std::vector<uint8_t>& bytes);

struct TiffPage {
  int w = 0, h = 0;
  int bps = 8, spp = 1;
  int photometric = 1;        // 0 MinIsWhite, 1 MinIsBlack, 2 RGB, 3 palette, 5 CMYK, 6 YCbCr (JPEG only)
  int compression = 1;        // 1 none, 3 G3, 4 G4, 5 LZW, 7 JPEG, 8 Deflate, 32773 PackBits
  float xres = 0, yres = 0;   // 0: no resolution tags
  int unit = 2;               // 1 none, 2 inch, 3 centimetre
  int rowsPerStrip = 0;       // 0: about 8 KiB of rows per strip
  bool tiled = false;
  int orientation = 1;        // 1 top-left (not written), 4 bottom-left, ...
  std::vector<uint8_t> rows;  // packed rows top-down, (w*bps*spp+7)/8 bytes each
  std::vector<uint16_t> colormap;  // 3 * 2^bps entries for palette pages
};
// Writes the pages as one TIFF file; false when libtiff refuses.
bool WriteTiff(const std::string& hostPath, const std::vector<TiffPage>& pages);

// GIF of palette indices (channels 1) with a table of r, g, b triples.
std::vector<uint8_t> GifBytes(const Raster& indices, const std::vector<uint8_t>& table,
                              int transparent = -1, bool interlace = false);

// A bottom-up BMP file of a 1- or 3-channel raster (8-bit grey table or
// 24-bit), with the given resolution in dots per metre.
std::vector<uint8_t> BmpBytes(const Raster& r, int32_t dpmX = 0, int32_t dpmY = 0);

// A run-length coded PCX file: channels 1 as 8-bit indices into `table`
// (r, g, b triples, padded to 256 entries; a grey ramp when empty) at the
// end of the file, or
// channels 3 as three 8-bit planes. dpi 0 leaves the resolution fields 0.
std::vector<uint8_t> PcxBytes(const Raster& r, const std::vector<uint8_t>& table = {}, int dpi = 0);

// An icon file of one picture: a 24-bit bitmap of a 3-channel raster with
// the transparency mask setting the `transparentLeft` leftmost columns of
// every row, or (png) the raster as an embedded PNG file.
std::vector<uint8_t> IcoBytes(const Raster& r, int transparentLeft = 0, bool png = false);

// A BMP file of a raster in any of the stored forms: `bits` 1, 4 or 8
// (channels 1, the values are indices into `table`, r g b triples; a grey
// ramp when empty), 16 (5-6-5 through BI_BITFIELDS), 24 or 32 (channels 3);
// run-length coded (BI_RLE8, BI_RLE4: runs of equal indices, literal runs
// otherwise, a delta over each row's first `skip` pixels when `skip`) and
// rows stored top-down when asked.
struct BmpOptions {
  int bits = 24;
  bool rle = false;
  bool topDown = false;
  int skip = 0;
  std::vector<uint8_t> table;
};
std::vector<uint8_t> BmpFileBytes(const Raster& r, const BmpOptions& o);

// An ICO file of one 32-bit bitmap of a 4-channel raster with its 1-bit
// mask (set where alpha is below 128); without `alpha` the alpha bytes are
// stored as 0, so the mask decides.
std::vector<uint8_t> IcoOfBitmap(const Raster& rgba, bool alpha);

// ---- Bombs ---------------------------------------------------------------------
// Files that declare a huge picture in few bytes. They are written a row at
// a time, every row the same (a gradient across the row), so neither the
// writer nor the file holds the picture: a decoder that allocates the whole
// picture shows in the reader's peak memory, nowhere else.

// PNG of w x h, grey (channels 1) or colour (3), interlaced when asked.
// Rows are filtered "up", so all but the first deflate to runs of zeros.
std::vector<uint8_t> PngBomb(int w, int h, int channels, bool interlace = false);
// Baseline JPEG of w x h, grey or colour.
std::vector<uint8_t> JpegBomb(int w, int h, int channels);
// Deflated TIFF of w x h, 8-bit grey or colour, in strips of 64 rows, or
// in 256 x 256 tiles (which a reader takes through its general path).
bool WriteTiffBomb(const std::string& hostPath, int w, int h, int channels, bool tiled);
// An ICO file whose one picture is the given PNG file (as icons of 256
// pixels and more are stored); the directory says 256 x 256.
std::vector<uint8_t> IcoOfPng(const std::vector<uint8_t>& png);
// GIF whose logical screen is w x h: with `wholeFrame` one frame covers it
// (LZW codes of one colour), else the frame is 1 x 1 and the rest is the
// background.
std::vector<uint8_t> GifBomb(int w, int h, bool wholeFrame, bool interlace = false);
// 8-bit RLE BMP of w x h (grey table): every row runs of one index, or,
// without `wholeData`, one row and then the end-of-bitmap code.
std::vector<uint8_t> BmpRleBomb(int w, int h, bool wholeData);
// 8-bit run-length PCX of w x h with a grey table.
std::vector<uint8_t> PcxBomb(int w, int h);

}  // namespace qd::imgo::testkit
