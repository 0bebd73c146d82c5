// IMGO_OpenImage2IMGO per format: size, colour type, the file's type and
// resolution, and the pixels (exactly for lossless formats, by mean for
// JPEG); the TIFF page answers (IMGO_GetImagePageCount,
// IMGO_IsValidMultiTiffFile, opening a later page); special files refused.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/imgo/ImgoTestUtil.h"
#include "testsupport/NonRegularFiles.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;
using qd::imgo::test::MeanGrey;
using qd::imgo::test::MeanOf;
using qd::imgo::test::PixelAt;

// Packs a 1-channel raster into rows of `bits` bits: 8-bit samples keep
// their top bits, indices (`indices` true) are taken as they are.
std::vector<uint8_t> Pack(const Raster& r, int bits, bool indices = false) {
  // Rows start on a byte, so the width is rounded up: 61 samples of 4 bits are 244 bits and take
  // 31 bytes.
  const size_t stride = ((size_t)r.w * bits + 7) / 8;
  std::vector<uint8_t> out(stride * r.h, 0);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      // At 4 bits the sample 200 becomes 200 >> 4 = 12. An index must already fit in `bits` bits,
      // or it would run into its neighbour.
      const unsigned v = indices ? r.Row(y)[x] : r.Row(y)[x] >> (8 - bits);
      const size_t bit = (size_t)x * bits;
      // The first sample goes into the highest bits: with 4 bits, x = 0 is shifted by 4 and x = 1
      // by 0. This needs a `bits` that divides 8, as no sample is split between bytes, and the
      // zeroed buffer, as values are ORed in.
      out[(size_t)y * stride + bit / 8] |= (uint8_t)(v << (8 - bits - bit % 8));
    }
  return out;
}

// A small grey ramp picture, and an RGB one, to compare decoded pixels with.
Raster GreyRamp(int w, int h) {
  Raster r = Flat(w, h, 1, 0);
  // Each row is the one above moved on by 3, so swapped or upturned rows show. At width 61 the
  // last sample of row 0 is 255 and that of row 1 is (255 + 3) % 256 = 2. The width must be at
  // least 2 because of the division by w - 1.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.Row(y)[x] = (uint8_t)((x * 255 / (w - 1) + y * 3) % 256);
  return r;
}

Raster Colours(int w, int h) {
  Raster r = Flat(w, h, 3, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = r.Row(y) + 3 * x;
      // Red depends on x only, green on y only and blue on both, so exchanged channels or axes
      // give wrong colours. At 29 x 23 the largest values are 252, 242 and 250, and nothing wraps.
      p[0] = (uint8_t)(x * 9);
      p[1] = (uint8_t)(y * 11);
      p[2] = (uint8_t)((x + y) * 5);
    }
  return r;
}

// Every pixel of `img` equals the raster's (greys for 1 channel).
void ExpectSamePixels(const ImgoImage& img, const Raster& r, int levels = 256) {
  // The ASSERTs leave only this helper, but they keep the loop from asking for pixels outside a
  // picture of another size.
  ASSERT_EQ(r.w, img.GetImageWidth());
  ASSERT_EQ(r.h, img.GetImageHeight());
  int wrong = 0;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const RGBQUAD q = PixelAt(img, x, y);
      const uint8_t* s = r.Row(y) + (size_t)x * r.channels;
      // 16 levels keep the top four bits of a sample, each worth 17.
      auto level = [&](int v) { return levels == 16 ? (v >> 4) * 17 : v; };
      // Adds one at most for a pixel, however many channels differ. With 16 levels a grey of 200
      // must come back as 12 * 17 = 204; `levels` has no effect on colour rasters.
      if (r.channels == 1) wrong += q.rgbRed != level(s[0]) || q.rgbGreen != level(s[0]);
      else wrong += q.rgbRed != s[0] || q.rgbGreen != s[1] || q.rgbBlue != s[2];
    }
  EXPECT_EQ(0, wrong);
}

struct OpenCase {
  const char* name;
  // Returns nothing, so the lambdas can use ASSERT; a failed one ends the writing, not the test.
  std::function<void(ImgoFileTest&, const std::string& hostPath)> write;
  // `type` is what the decoded picture has, `sourceType` what the file had. They differ where
  // decoding changes the format: 16-bit grey becomes 8-bit, alpha is merged into white, and a GIF
  // of 16 colours becomes IT_256CLR.
  int w, h, type, sourceType;
  UINT dpmX, dpmY;
  std::function<void(const ImgoImage&)> check;
};

class OpenTest : public ImgoFileTest {};

TiffPage Page(int w, int h, int bps, int spp, int photometric, int compression, std::vector<uint8_t> rows) {
  TiffPage p;
  p.w = w;
  p.h = h;
  p.bps = bps;
  p.spp = spp;
  p.photometric = photometric;
  p.compression = compression;
  p.rows = std::move(rows);
  return p;
}

TEST_F(OpenTest, EachFormatGivesItsSizeTypeResolutionAndPixels) {
  const Raster grey = GreyRamp(61, 37);
  const Raster rgb = Colours(29, 23);
  const Raster photo = PhotoLike(120, 80, 5);
  // A bilevel page: 1 is black in the packed bits.
  const std::vector<uint8_t> text = TextPageBits(203, 151, 9);
  // A row of 203 bits takes (203 + 7) / 8 = 26 bytes, with the leftmost pixel in the highest bit:
  // x = 10 is bit 5 of byte 1.
  auto textBlackAt = [&](int x, int y) { return (text[(size_t)y * 26 + x / 8] >> (7 - x % 8)) & 1; };
  auto checkText = [&](const ImgoImage& img) {
    int wrong = 0;
    for (int y = 0; y < 151; ++y)
      for (int x = 0; x < 203; ++x) wrong += (PixelAt(img, x, y).rgbRed == 0) != (textBlackAt(x, y) == 1);
    EXPECT_EQ(0, wrong);
  };
  // For the G3 case, whose photometric value 1 makes a 0 bit black; the decoded page must still
  // match `text`.
  std::vector<uint8_t> inverted = text;
  for (auto& b : inverted) b = (uint8_t)~b;
  // Palette tables: 8-bit with a colour ramp, 4-bit VGA-like, 16-bit TIFF maps.
  std::vector<uint8_t> table8, table4;
  std::vector<uint16_t> map8(3 * 256), map4(3 * 16);
  for (int i = 0; i < 256; ++i) {
    table8.insert(table8.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i / 2)});
    // The TIFF maps keep reds, greens and blues in three separate runs of 16-bit values, while
    // table8 has them side by side in bytes. Multiplying by 257 repeats the byte (0x12 becomes
    // 0x1212, 255 becomes 65535), so the reader can get the exact 8-bit colour back.
    map8[i] = (uint16_t)(i * 257);
    map8[256 + i] = (uint16_t)((255 - i) * 257);
    map8[512 + i] = (uint16_t)((i / 2) * 257);
  }
  for (int i = 0; i < 16; ++i) {
    // Entry 0 is (0, 0, 255) and entry 1 is (16, 8, 239); the transparency checks below rely on
    // these two.
    table4.insert(table4.end(), {(uint8_t)(i * 16), (uint8_t)(i * 8), (uint8_t)(255 - i * 16)});
    map4[i] = (uint16_t)(i * 16 * 257);
    map4[16 + i] = (uint16_t)(i * 8 * 257);
    map4[32 + i] = (uint16_t)((255 - i * 16) * 257);
  }
  Raster idx8 = GreyRamp(40, 30);  // used as indices
  Raster idx4 = Flat(40, 30, 1, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) idx4.Row(y)[x] = (uint8_t)((x + y) % 16);
  auto checkIndexed = [](const Raster& idx, const std::vector<uint8_t>& table) {
    // The returned check keeps references, so the raster and the table must outlive it; both are
    // locals of the test that are declared before the cases.
    return [&idx, &table](const ImgoImage& img) {
      int wrong = 0;
      for (int y = 0; y < idx.h; ++y)
        for (int x = 0; x < idx.w; ++x) {
          const RGBQUAD q = PixelAt(img, x, y);
          const uint8_t* t = &table[3 * (size_t)idx.Row(y)[x]];
          wrong += q.rgbRed != t[0] || q.rgbGreen != t[1] || q.rgbBlue != t[2];
        }
      EXPECT_EQ(0, wrong);
    };
  };
  // Unit 2 counts the resolution per inch and 3 per centimetre; a `res` of 0 is for files without
  // one. The returned lambda holds its own copy of the page, since the parameter is gone when the
  // loop calls it.
  auto tiff = [](TiffPage p, float res = 0, int unit = 2) {
    p.xres = p.yres = res;
    p.unit = unit;
    return [p](ImgoFileTest&, const std::string& host) { ASSERT_TRUE(WriteTiff(host, {p})); };
  };
  auto bytes = [](std::vector<uint8_t> b) {
    return [b](ImgoFileTest&, const std::string& host) { ASSERT_TRUE(WriteBytes(host, b)); };
  };
  Raster grey16 = grey;
  std::vector<uint8_t> grey16rows;
  for (uint8_t v : grey.px) {
    // As with the colour maps, 257 * v has v in both bytes, so the reduction to 8 bits must give
    // exactly the greys of `grey`.
    const uint16_t s = (uint16_t)(v * 257);
    grey16rows.push_back((uint8_t)s);  // written in the machine's order, as libtiff expects
    grey16rows.push_back((uint8_t)(s >> 8));
  }
  Raster rgba = Flat(10, 10, 4, 0);
  for (int i = 0; i < 100; ++i) {
    rgba.px[4 * i] = 200;                  // red
    rgba.px[4 * i + 3] = i < 50 ? 255 : 0;  // top half opaque, bottom transparent
  }
  auto checkRgba = [](const ImgoImage& img) {
    EXPECT_EQ(200, PixelAt(img, 3, 2).rgbRed);
    EXPECT_EQ(0, PixelAt(img, 3, 2).rgbGreen);
    // Green is 0 in every pixel of the file, so 255 here can only come from the background put
    // behind it.
    EXPECT_EQ(255, PixelAt(img, 3, 8).rgbGreen);  // transparent: white
  };

  // Pixels per metre are rounded to the nearest: 96 / 0.0254 = 3779.5 gives 3780.
  const UINT d300 = 11811, d200 = 7874, d96 = 3780;
  // Resolutions per centimetre are multiplied by 100: 78.74 in grey-lzw.tif gives 7874, and 118 x
  // 59 in grey-dpcm.jpg gives 11800 and 5900. The density 1 x 1 without a unit in aspect.jpg is
  // only a pixel shape, so it gives 0.
  const OpenCase cases[] = {
      // TIFF, bilevel with each compression a scanner uses.
      {"g4.tif", tiff(Page(203, 151, 1, 1, 0, 4, text), 300), 203, 151, IT_BW, IT_BW, d300, d300, checkText},
      {"g3.tif", tiff(Page(203, 151, 1, 1, 1, 3, inverted), 200), 203, 151, IT_BW, IT_BW, d200, d200, checkText},
      {"packbits.tif", tiff(Page(203, 151, 1, 1, 0, 32773, text), 300), 203, 151, IT_BW, IT_BW, d300, d300, checkText},
      {"bw-lzw.tif", tiff(Page(203, 151, 1, 1, 0, 5, text)), 203, 151, IT_BW, IT_BW, 0, 0, checkText},
      // Greys.
      {"grey-lzw.tif", tiff(Page(61, 37, 8, 1, 1, 5, grey.px), 78.74f, 3), 61, 37, IT_256GRAY, IT_256GRAY, d200, d200,
       [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      {"grey-deflate.tif", tiff(Page(61, 37, 8, 1, 1, 8, grey.px), 300), 61, 37, IT_256GRAY, IT_256GRAY, d300, d300,
       [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      {"grey4.tif", tiff(Page(61, 37, 4, 1, 1, 1, Pack(grey, 4))), 61, 37, IT_16GRAY, IT_16GRAY, 0, 0,
       [&](const ImgoImage& i) { ExpectSamePixels(i, grey, 16); }},
      {"grey16.tif", tiff(Page(61, 37, 16, 1, 1, 5, grey16rows)), 61, 37, IT_256GRAY, IT_16BITGRAY, 0, 0,
       [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      // Palette and colour.
      {"pal8.tif", [&](ImgoFileTest&, const std::string& h) { TiffPage p = Page(40, 30, 8, 1, 3, 5, idx8.px); p.colormap = map8; ASSERT_TRUE(WriteTiff(h, {p})); },
       40, 30, IT_256CLR, IT_256CLR, 0, 0, checkIndexed(idx8, table8)},
      {"pal4.tif", [&](ImgoFileTest&, const std::string& h) { TiffPage p = Page(40, 30, 4, 1, 3, 32773, Pack(idx4, 4, true)); p.colormap = map4; ASSERT_TRUE(WriteTiff(h, {p})); },
       40, 30, IT_16CLR, IT_16CLR, 0, 0, checkIndexed(idx4, table4)},
      {"rgb-lzw.tif", tiff(Page(29, 23, 8, 3, 2, 5, rgb.px), 96), 29, 23, IT_TRUECLR, IT_TRUECLR, d96, d96,
       [&](const ImgoImage& i) { ExpectSamePixels(i, rgb); }},
      {"rgb-tiled.tif", [&](ImgoFileTest&, const std::string& h) { TiffPage p = Page(29, 23, 8, 3, 2, 8, rgb.px); p.tiled = true; ASSERT_TRUE(WriteTiff(h, {p})); },
       29, 23, IT_TRUECLR, IT_TRUECLR, 0, 0, [&](const ImgoImage& i) { ExpectSamePixels(i, rgb); }},
      {"rgba.tif", tiff(Page(10, 10, 8, 4, 2, 1, rgba.px)), 10, 10, IT_TRUECLR, IT_32BITCLR, 0, 0, checkRgba},
      {"ycbcr-jpeg.tif", tiff(Page(120, 80, 8, 3, 6, 7, photo.px), 300), 120, 80, IT_TRUECLR, IT_TRUECLR, d300, d300,
       [&](const ImgoImage& i) { EXPECT_NEAR(MeanGrey(i), MeanOf(photo), 2.0); }},
      // PNG.
      {"rgb.png", [&](ImgoFileTest&, const std::string& h) { PngOptions o; o.ppmX = o.ppmY = 11811; ASSERT_TRUE(WriteBytes(h, PngBytes(rgb, o))); },
       29, 23, IT_TRUECLR, IT_TRUECLR, d300, d300, [&](const ImgoImage& i) { ExpectSamePixels(i, rgb); }},
      {"rgb-interlaced.png", [&](ImgoFileTest&, const std::string& h) { PngOptions o; o.interlace = true; ASSERT_TRUE(WriteBytes(h, PngBytes(rgb, o))); },
       29, 23, IT_TRUECLR, IT_TRUECLR, 0, 0, [&](const ImgoImage& i) { ExpectSamePixels(i, rgb); }},
      {"grey.png", bytes(PngBytes(grey)), 61, 37, IT_256GRAY, IT_256GRAY, 0, 0, [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      {"grey16.png", [&](ImgoFileTest&, const std::string& h) { PngOptions o; o.depth = 16; o.ppmX = 3780; o.ppmY = 7874; ASSERT_TRUE(WriteBytes(h, PngBytes(grey, o))); },
       61, 37, IT_256GRAY, IT_16BITGRAY, d96, d200, [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      {"grey4.png", [&](ImgoFileTest&, const std::string& h) { Raster g4 = grey; for (auto& v : g4.px) v >>= 4; PngOptions o; o.depth = 4; ASSERT_TRUE(WriteBytes(h, PngBytes(g4, o))); },
       61, 37, IT_16GRAY, IT_16GRAY, 0, 0, [&](const ImgoImage& i) { ExpectSamePixels(i, grey, 16); }},
      {"bw-interlaced.png", [&](ImgoFileTest&, const std::string& h) {
         // In a 1-bit grey PNG 0 is black and 1 is white, the reverse of `text`.
         Raster b = Flat(203, 151, 1, 0);
         for (int y = 0; y < 151; ++y) for (int x = 0; x < 203; ++x) b.Row(y)[x] = textBlackAt(x, y) ? 0 : 1;
         PngOptions o; o.depth = 1; o.interlace = true; ASSERT_TRUE(WriteBytes(h, PngBytes(b, o))); },
       203, 151, IT_BW, IT_BW, 0, 0, checkText},
      {"pal8.png", [&](ImgoFileTest&, const std::string& h) { PngOptions o; o.palette = true; o.table = table8; ASSERT_TRUE(WriteBytes(h, PngBytes(idx8, o))); },
       40, 30, IT_256CLR, IT_256CLR, 0, 0, checkIndexed(idx8, table8)},
      {"pal4.png", [&](ImgoFileTest&, const std::string& h) { PngOptions o; o.palette = true; o.depth = 4; o.table = table4; ASSERT_TRUE(WriteBytes(h, PngBytes(idx4, o))); },
       40, 30, IT_16CLR, IT_16CLR, 0, 0, checkIndexed(idx4, table4)},
      {"pal-trns.png", [&](ImgoFileTest&, const std::string& h) {
         // One alpha value per palette entry. Without the transparency entry 0 would come out as
         // (0, 0, 255), so red and green show that white took its place.
         PngOptions o; o.palette = true; o.depth = 4; o.table = table4; o.trnsAlpha.assign(16, 255); o.trnsAlpha[0] = 0;
         ASSERT_TRUE(WriteBytes(h, PngBytes(idx4, o))); },
       40, 30, IT_16CLR, IT_16CLR, 0, 0, [](const ImgoImage& i) {
         // Index 0 (at 0,0) is transparent: white; index 1 keeps its colour.
         EXPECT_EQ(255, PixelAt(i, 0, 0).rgbRed); EXPECT_EQ(255, PixelAt(i, 0, 0).rgbGreen); EXPECT_EQ(255, PixelAt(i, 0, 0).rgbBlue);
         EXPECT_EQ(16, PixelAt(i, 1, 0).rgbRed); }},
      {"rgba.png", bytes(PngBytes(rgba)), 10, 10, IT_TRUECLR, IT_32BITCLR, 0, 0, checkRgba},
      // JPEG: JFIF density in inches or centimetres, none, Exif only; grey; progressive.
      {"photo.jpg", bytes(JpegBytes(photo, 92, 1, 300, 300)), 120, 80, IT_TRUECLR, IT_TRUECLR, d300, d300,
       [&](const ImgoImage& i) { EXPECT_NEAR(MeanGrey(i), MeanOf(photo), 1.5); }},
      {"grey-dpcm.jpg", bytes(JpegBytes(grey, 95, 2, 118, 59)), 61, 37, IT_256GRAY, IT_256GRAY, 11800, 5900,
       [&](const ImgoImage& i) { EXPECT_NEAR(MeanGrey(i), MeanOf(grey), 1.5); }},
      {"aspect.jpg", bytes(JpegBytes(photo, 80, 0, 1, 1)), 120, 80, IT_TRUECLR, IT_TRUECLR, 0, 0, nullptr},
      {"exif.jpg", bytes(JpegBytes(photo, 80, 0, 1, 1, false, 200)), 120, 80, IT_TRUECLR, IT_TRUECLR, d200, d200, nullptr},
      {"progressive.jpg", bytes(JpegBytes(photo, 85, 1, 72, 72, true)), 120, 80, IT_TRUECLR, IT_TRUECLR, 2835, 2835,
       [&](const ImgoImage& i) { EXPECT_NEAR(MeanGrey(i), MeanOf(photo), 1.5); }},
      // BMP and GIF.
      {"rgb.bmp", bytes(BmpBytes(rgb, 3780, 3780)), 29, 23, IT_TRUECLR, IT_TRUECLR, d96, d96, [&](const ImgoImage& i) { ExpectSamePixels(i, rgb); }},
      {"grey.bmp", bytes(BmpBytes(grey, 11811, 11811)), 61, 37, IT_256GRAY, IT_256GRAY, d300, d300, [&](const ImgoImage& i) { ExpectSamePixels(i, grey); }},
      {"pal.gif", bytes(GifBytes(idx8, table8)), 40, 30, IT_256CLR, IT_256CLR, 0, 0, checkIndexed(idx8, table8)},
      {"pal4-interlaced.gif", bytes(GifBytes(idx4, table4, -1, true)), 40, 30, IT_256CLR, IT_16CLR, 0, 0, checkIndexed(idx4, table4)},
      {"transparent.gif", bytes(GifBytes(idx4, table4, 0)), 40, 30, IT_256CLR, IT_16CLR, 0, 0, [](const ImgoImage& i) {
         EXPECT_EQ(255, PixelAt(i, 0, 0).rgbGreen); EXPECT_EQ(16, PixelAt(i, 1, 0).rgbRed); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(*this, Host(c.name));
    ImgoImage img;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Win(c.name).c_str(), &img, 15, 0));
    EXPECT_EQ(c.w, img.GetImageWidth());
    EXPECT_EQ(c.h, img.GetImageHeight());
    EXPECT_EQ(c.type, img.GetImageType());
    EXPECT_EQ(c.sourceType, img.GetSourceType());
    EXPECT_EQ(c.w, img.GetSourceWidth());
    EXPECT_EQ(c.h, img.GetSourceHeight());
    EXPECT_EQ(c.dpmX, img.GetDpmX());
    EXPECT_EQ(c.dpmY, img.GetDpmY());
    EXPECT_EQ((LONG)c.dpmX, img.GetBI()->biXPelsPerMeter);
    if (c.check) c.check(img);
  }
}

TEST_F(OpenTest, PcxAndIcoBuiltByHand) {
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {(uint8_t)i, (uint8_t)(i / 3), (uint8_t)(255 - i)});
  const Raster idx = GreyRamp(33, 9);
  ImgoImage img;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("a.pcx", PcxBytes(idx, table, 300)).c_str(), &img, 15, 0));
  EXPECT_EQ(IT_256CLR, img.GetImageType());
  EXPECT_EQ(33, img.GetImageWidth());
  EXPECT_EQ(11811u, img.GetDpmX());
  int wrong = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 33; ++x) wrong += PixelAt(img, x, y).rgbRed != idx.Row(y)[x];
  EXPECT_EQ(0, wrong);

  // An icon of one 4 x 4 24-bit red picture whose mask makes the left half
  // transparent.
  Raster red = Flat(4, 4, 3, 0);
  for (int i = 0; i < 16; ++i) red.px[3 * i] = 255;
  // The 2 is the number of transparent columns on the left: x = 0 is masked, x = 3 is not.
  const std::vector<uint8_t> ico = IcoBytes(red, 2);
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("a.ico", ico).c_str(), &img, 15, 0));
  EXPECT_EQ(4, img.GetImageWidth());
  EXPECT_EQ(4, img.GetImageHeight());
  EXPECT_EQ(255, PixelAt(img, 0, 0).rgbGreen);  // transparent: white
  EXPECT_EQ(255, PixelAt(img, 3, 0).rgbRed);
  EXPECT_EQ(0, PixelAt(img, 3, 0).rgbGreen);
}

TEST_F(OpenTest, FormatIsTakenFromTheContentNotTheName) {
  const Raster rgb = Colours(9, 7);
  ImgoImage img;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("really-a-png.jpg", PngBytes(rgb)).c_str(), &img, 15, 0));
  EXPECT_EQ(9, img.GetImageWidth());
  // The image still holds the 9 x 7 picture here, so IsEmpty below shows that a failed open drops
  // the old content.
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Put("text.png", {'h', 'e', 'l', 'l', 'o'}).c_str(), &img, 15, 0));
  EXPECT_TRUE(img.IsEmpty());
}

TEST_F(OpenTest, PathsAndArgumentsThatCannotWork) {
  ImgoImage img;
  ASSERT_TRUE(img.CreateImage(nullptr, 3, 3, IT_TRUECLR));
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Win("missing.tif").c_str(), &img, 15, 0));
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_FALSE(IMGO_OpenImage2IMGO(nullptr, &img, 15, 0));
  EXPECT_FALSE(IMGO_OpenImage2IMGO("", &img, 15, 0));
  EXPECT_FALSE(IMGO_OpenImage2IMGO("relative\\a.tif", &img, 15, 0));
  EXPECT_FALSE(IMGO_OpenImage2IMGO("C:\\imgo", &img, 15, 0));  // a directory
  // The file is a good one, so only the null image can cause the refusal. It also has to be
  // written here, because the next two calls open it again.
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Put("a.png", PngBytes(Colours(4, 4))).c_str(), nullptr, 15, 0));
  // A page beyond the first of a one-page format.
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Win("a.png").c_str(), &img, 15, 1));
  // The name's letter case does not matter, as on Windows.
  EXPECT_TRUE(IMGO_OpenImage2IMGO("C:\\IMGO\\A.PNG", &img, 15, 0));
}

// A FIFO without a writer (reading it would block for ever), a socket, a
// device and links to them, under image names: every call that reads or
// writes by path refuses them without opening them.
TEST_F(OpenTest, SpecialFilesAreNeitherOpenedToReadNorToWrite) {
  qd::test::SpecialFiles specials(m_drive.Host("C:\\imgo"), "tif");
  // A valid picture, so a refused save can only be due to the path.
  ImgoImage picture;
  ASSERT_TRUE(picture.CreateImage(nullptr, 8, 8, IT_TRUECLR));
  // FALSE alone would not tell a refusal from a failure after opening, so the opened paths are
  // recorded and compared at the end.
  qd::test::OpenRecorder opens;
  // Opening a FIFO without a writer would wait for ever; the time limit makes that a failure.
  qd::test::WithinSeconds(30, "the imaging library on special files", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
      SCOPED_TRACE(e.pszKind);
      const std::string win = Win(e.strName);
      ImgoImage img;
      EXPECT_FALSE(IMGO_OpenImage2IMGO(win.c_str(), &img, 15, 0));
      EXPECT_FALSE(IMGO_FioGetThumbnail(&img, win.c_str(), 180, 250));
      EXPECT_FALSE(IMGO_IsValidMultiTiffFile(win.c_str()));
      EXPECT_LE(IMGO_GetImagePageCount(win.c_str()), 0);
      EXPECT_FALSE(IMGO_SAVEIMGO(&picture, IMGO_FT_JPEG, 15, win.c_str(), 0));
      // is_regular_file follows links, so a special file or a link to one gives false; it is true
      // only if the save put a normal file in its place.
      EXPECT_FALSE(std::filesystem::is_regular_file(e.strPath)) << "written over";
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "");
}

TEST_F(OpenTest, TiffPagesCountOpenAndTellTheMultiPageKind) {
  std::vector<TiffPage> pages;
  // Pages measure 100 x 50, 110 x 51 and 120 x 52, so opening a wrong page shows in its size.
  for (int i = 0; i < 3; ++i) {
    TiffPage p = Page(100 + i * 10, 50 + i, 1, 1, 0, 4, TextPageBits(100 + i * 10, 50 + i, (uint32_t)i + 1));
    p.xres = p.yres = 300;
    pages.push_back(p);
  }
  ASSERT_TRUE(WriteTiff(Host("three.tif"), pages));
  ASSERT_TRUE(WriteTiff(Host("one.tif"), {pages[0]}));
  Put("photo.jpg", JpegBytes(PhotoLike(40, 30, 1)));
  // The signature is that of a TIFF, but the offset of its first directory, 0x7FFFFFFF, lies far
  // beyond the 8 bytes of the file: no page, and not a valid TIFF.
  Put("junk.tif", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});

  // A TIFF of one page also counts as valid, while a JPEG has one page but is no TIFF. A file that
  // cannot be read has 0 pages.
  struct PageCase { const char* name; int pages; BOOL tiff; } cases[] = {
      {"three.tif", 3, TRUE}, {"one.tif", 1, TRUE}, {"photo.jpg", 1, FALSE},
      {"junk.tif", 0, FALSE}, {"missing.tif", 0, FALSE}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.pages, IMGO_GetImagePageCount(Win(c.name).c_str())) << c.name;
    EXPECT_EQ(c.tiff, IMGO_IsValidMultiTiffFile(Win(c.name).c_str())) << c.name;
  }
  ImgoImage img;
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Win("three.tif").c_str(), &img, 15, page)) << page;
    EXPECT_EQ(100 + page * 10, img.GetImageWidth());
    EXPECT_EQ(50 + page, img.GetImageHeight());
    EXPECT_EQ(11811u, img.GetDpmX());
  }
  // Pages count from 0, so 3 is the first one past the end. The image still holds page 2 before
  // this call and must be empty after it.
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Win("three.tif").c_str(), &img, 15, 3));
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Win("three.tif").c_str(), &img, 15, -1));
  EXPECT_EQ(0, IMGO_GetImagePageCount(nullptr));
  EXPECT_FALSE(IMGO_IsValidMultiTiffFile(nullptr));
}

}  // namespace
