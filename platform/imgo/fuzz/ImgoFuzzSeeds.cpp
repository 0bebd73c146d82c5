// Writes the imaging fuzzer's seed corpus into the directory given: small
// valid files of every format and kind the library reads, made by the
// fixture writers (so the fuzzer starts from real structure).
//   imgo_fuzz_seeds DIR            the whole seed corpus
//   imgo_fuzz_seeds --minimal DIR  one tiny file per reader, named seed-*:
//                                  the set kept in fuzz/regressions
#include <cstdio>
#include <string>
#include <vector>

#include "platform/imgo/testkit/ImgoFixtures.h"

using namespace qd::imgo::testkit;

namespace {

// Sixteen RGB triples in one flat run of 48 bytes: red climbs by 16 per entry while green falls
// from 255 and blue stays 0. Entry 0 is (0, 255, 0) and entry 15 is (240, 15, 0), so no two
// indices share a colour.
std::vector<uint8_t> Table16() {
  std::vector<uint8_t> table;
  for (int i = 0; i < 16; ++i) table.insert(table.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 16), 0});
  return table;
}

// The count runs on across row ends instead of restarting: at width 12 the second row begins with
// 12, at width 20 with 4. Values stay within 0 to 15, which fits both a 4-bit sample and Table16.
Raster Indices(int w, int h) {
  Raster idx = Flat(w, h, 1, 0);
  for (size_t i = 0; i < idx.px.size(); ++i) idx.px[i] = (uint8_t)(i % 16);
  return idx;
}

// One small file per reader, each with the structure that reader walks
// most: a palette with transparency, a two-page bilevel TIFF, a masked icon.
int WriteMinimal(const std::string& dir) {
  // A failed write is counted and the rest are still tried, so one bad name does not hide the
  // others.
  int failures = 0;
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!WriteBytes(dir + "/" + name, bytes)) ++failures;
  };
  const Raster photo = PhotoLike(16, 12, 1);
  const Raster idx = Indices(12, 8);
  put("seed-jpeg.jpg", JpegBytes(photo, 75, 1, 300, 300));
  PngOptions pal;
  pal.palette = true;
  pal.depth = 4;
  pal.table = Table16();
  // Fewer alphas than palette entries is legal in PNG: index 0 is fully transparent, index 1 about
  // half, and entries 2 to 15 count as opaque.
  pal.trnsAlpha = {0, 128};
  put("seed-png.png", PngBytes(idx, pal));
  // 3780 pixels per metre is about 96 dpi.
  put("seed-bmp.bmp", BmpBytes(PhotoLike(8, 6, 2), 3780, 3780));
  put("seed-gif.gif", GifBytes(idx, Table16(), 3, false));
  put("seed-pcx.pcx", PcxBytes(PhotoLike(8, 6, 3), {}, 200));
  put("seed-ico.ico", IcoBytes(PhotoLike(8, 8, 4), 3));
  TiffPage page;
  page.w = 32;
  page.h = 16;
  page.bps = 1;
  page.photometric = 0;
  page.compression = 4;
  page.xres = page.yres = 300;
  page.rows = TextPageBits(32, 16, 3);
  // The same page given twice is what makes the file multi-page.
  if (!WriteTiff(dir + "/seed-tiff.tif", {page, page})) ++failures;
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const bool minimal = argc == 3 && std::string(argv[1]) == "--minimal";
  if (argc != 2 && !minimal) {
    std::fprintf(stderr, "usage: imgo_fuzz_seeds [--minimal] DIR\n");
    return 2;
  }
  // The directory is the last argument in both forms. It must exist already, because the writers
  // create files but no directories.
  const std::string dir = argv[argc - 1];
  if (minimal) {
    const int failures = WriteMinimal(dir);
    if (failures) std::fprintf(stderr, "imgo_fuzz_seeds: %d files not written\n", failures);
    return failures ? 1 : 0;
  }
  int failures = 0;
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!WriteBytes(dir + "/" + name, bytes)) ++failures;
  };
  const Raster photo = PhotoLike(40, 30, 1);
  const Raster grey = GreyScan(40, 30, 2);
  put("rgb.jpg", JpegBytes(photo, 80, 1, 300, 300));
  put("grey.jpg", JpegBytes(grey, 70, 2, 118, 118));
  // Density unit 0 gives a 1:1 pixel aspect and no real resolution, unlike the two files above.
  put("progressive.jpg", JpegBytes(photo, 75, 0, 1, 1, true));
  put("exif.jpg", JpegBytes(photo, 60, 0, 1, 1, false, 200));
  PngOptions o;
  // 11811 pixels per metre is 300 dpi. The same options are reused below, so the interlaced file
  // carries the resolution too.
  o.ppmX = o.ppmY = 11811;
  put("rgb.png", PngBytes(photo, o));
  o.interlace = true;
  put("interlaced.png", PngBytes(grey, o));
  PngOptions p16;
  p16.depth = 16;
  put("grey16.png", PngBytes(grey, p16));
  PngOptions pal;
  pal.palette = true;
  pal.depth = 4;
  pal.table = Table16();
  pal.trnsAlpha = {0, 128};
  const Raster idx = Indices(20, 10);
  put("palette.png", PngBytes(idx, pal));
  // The fill value covers the alpha channel as well, so every pixel is partly transparent (120 of
  // 255).
  Raster rgba = Flat(12, 12, 4, 120);
  put("rgba.png", PngBytes(rgba));
  put("pal.gif", GifBytes(idx, pal.table, 3, false));
  put("interlaced.gif", GifBytes(idx, pal.table, -1, true));
  put("rgb.bmp", BmpBytes(photo, 3780, 3780));
  put("grey.bmp", BmpBytes(grey));
  put("pal.pcx", PcxBytes(idx, pal.table, 300));
  put("rgb.pcx", PcxBytes(photo, {}, 150));
  put("masked.ico", IcoBytes(PhotoLike(16, 16, 3), 5));
  put("png.ico", IcoBytes(PhotoLike(16, 16, 4), 0, true));
  // Every stored form of a bitmap, and the other row readers of thumbnails.
  for (int bits : {1, 4, 8, 16, 32}) {
    BmpOptions b;
    b.bits = bits;
    // Up to 8 bits the samples are palette indices from one channel; 16 and 32 bits need the
    // three-channel photo. The raster is copied because the 1-bit case changes it.
    Raster src = bits <= 8 ? idx : photo;
    if (bits == 1)
      for (uint8_t& v : src.px) v &= 1;
    put("b" + std::to_string(bits) + ".bmp", BmpFileBytes(src, b));
  }
  BmpOptions topDown;
  topDown.topDown = true;
  put("topdown.bmp", BmpFileBytes(photo, topDown));
  BmpOptions rle8;
  rle8.bits = 8;
  rle8.rle = true;
  // Each coded row starts with a jump over 3 pixels, so the file has pixels that no code sets.
  rle8.skip = 3;
  put("rle8.bmp", BmpFileBytes(idx, rle8));
  BmpOptions rle4 = rle8;
  rle4.bits = 4;
  put("rle4.bmp", BmpFileBytes(idx, rle4));
  put("grey.pcx", PcxBytes(grey));
  Raster alpha = Flat(16, 16, 4, 200);
  // Index 3 is the alpha of the first pixel and 8 bytes are two pixels, so columns 0, 2, 4 and so
  // on become transparent. The two icons below carry this as alpha bytes plus mask, and as mask
  // alone.
  for (size_t i = 3; i < alpha.px.size(); i += 8) alpha.px[i] = 0;
  put("alpha.ico", IcoOfBitmap(alpha, true));
  put("mask.ico", IcoOfBitmap(alpha, false));
  PngOptions interlacedPalette = pal;
  interlacedPalette.interlace = true;
  put("interlaced-palette.png", PngBytes(idx, interlacedPalette));

  const std::vector<uint8_t> text = TextPageBits(64, 40, 3);
  struct Kind { const char* name; int bps, spp, photometric, compression; bool tiled; } kinds[] = {
      {"g4.tif", 1, 1, 0, 4, false},   {"g3.tif", 1, 1, 0, 3, false},     {"packbits.tif", 1, 1, 1, 32773, false},
      {"lzw-grey.tif", 8, 1, 1, 5, false}, {"deflate-grey.tif", 8, 1, 1, 8, false},
      {"lzw-rgb.tif", 8, 3, 2, 5, false}, {"jpeg-ycbcr.tif", 8, 3, 6, 7, false},
      {"tiled-rgb.tif", 8, 3, 2, 8, true}, {"palette.tif", 8, 1, 3, 5, false}};
  for (const auto& k : kinds) {
    TiffPage page;
    page.w = 64;
    page.h = 40;
    page.bps = k.bps;
    page.spp = k.spp;
    page.photometric = k.photometric;
    page.compression = k.compression;
    page.tiled = k.tiled;
    page.xres = page.yres = 300;
    // One-bit pages take packed rows, 8 bytes for 64 pixels; the other kinds take one byte per
    // sample.
    if (k.bps == 1) page.rows = text;
    else if (k.spp == 3) page.rows = PhotoLike(64, 40, 5).px;
    else page.rows = GreyScan(64, 40, 6).px;
    // WriteTiff wants 256 reds, then 256 greens, then 256 blues. The mask wraps the ramp at 16
    // bits: entry 676 gives 65572, stored as 36.
    if (k.photometric == 3)
      for (int i = 0; i < 3 * 256; ++i) page.colormap.push_back((uint16_t)((i * 97) & 0xFFFF));
    // Multi-page files for the bilevel kinds.
    std::vector<TiffPage> pages = {page};
    if (k.bps == 1) pages.push_back(page);
    if (!WriteTiff(dir + "/" + k.name, pages)) ++failures;
  }
  if (failures) std::fprintf(stderr, "imgo_fuzz_seeds: %d files not written\n", failures);
  return failures ? 1 : 0;
}
