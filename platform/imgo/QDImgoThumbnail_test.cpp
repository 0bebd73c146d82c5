// IMGO_FioGetThumbnail and IMGO_RescaleFromIMGO2IMGO: sizes for a sweep of
// aspect ratios, the file's own size, type and resolution carried along,
// the colour type of the result, the content kept (means, strokes), every
// stored form reduced by rows exactly as its whole picture would be, and
// IMGO_ConvertImage.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;
using qd::imgo::test::MeanGrey;
using qd::imgo::test::MeanOf;
using qd::imgo::test::PixelAt;

class ThumbnailTest : public ImgoFileTest {};

// The fitted size, computed independently: the limiting side equals the
// box, the other is the exact proportion rounded half up.
void Expected(int w, int h, int bw, int bh, int& ew, int& eh) {
  // A picture that already fits keeps its size; nothing is enlarged.
  if (w <= bw && h <= bh) {
    ew = w;
    eh = h;
    return;
  }
  // The smaller ratio limits. For 3000 x 2000 in 180 x 250 the ratios are 0.06 and 0.125, so the
  // width becomes 180 and the height 2000 * 0.06 = 120. On a tie, as with 360 x 500, both branches
  // give the whole box.
  const double s = std::min((double)bw / w, (double)bh / h);
  if ((double)bw / w <= (double)bh / h) {
    ew = bw;
    // 5000 x 10 scales to a height of 0.36, which rounds to 0; the lower limit of 1 keeps such
    // strips from vanishing.
    eh = std::max(1, (int)std::floor(h * s + 0.5));
  } else {
    eh = bh;
    ew = std::max(1, (int)std::floor(w * s + 0.5));
  }
}

TEST_F(ThumbnailTest, SizesFitTheBoxForASweepOfAspectRatios) {
  struct Size { int w, h; } sizes[] = {
      {3000, 2000}, {2000, 3000}, {2480, 3508}, {3508, 2480}, {1920, 1080}, {180, 250}, {181, 250},
      {180, 251}, {360, 500}, {5000, 10}, {10, 5000}, {1, 1}, {100, 50}, {999, 1000}, {1801, 2501}};
  int n = 0;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    // Alternate the formats, so that each reduction path sees the sweep.
    std::string name;
    // The switch sees n before the increment and the names see it after, so the first file is
    // s1.jpg. The 15 sizes give each format five, and each size is tried in one format only.
    switch (n++ % 3) {
      case 0: name = Put("s" + std::to_string(n) + ".jpg", JpegBytes(Flat(s.w, s.h, 3, 90), 75)); break;
      case 1: name = Put("s" + std::to_string(n) + ".png", PngBytes(Flat(s.w, s.h, 1, 90))); break;
      default: {
        TiffPage p;
        p.w = s.w; p.h = s.h; p.bps = 1; p.photometric = 0; p.compression = 4;
        p.rows.assign(((size_t)s.w + 7) / 8 * s.h, 0);
        name = "s" + std::to_string(n) + ".tif";
        ASSERT_TRUE(WriteTiff(Host(name), {p}));
        // WriteTiff takes the host path while the library is given the Windows path, so the name
        // is converted once the file is written.
        name = Win(name);
      }
    }
    ImgoImage t;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&t, name.c_str(), 180, 250));
    int ew, eh;
    Expected(s.w, s.h, 180, 250, ew, eh);
    EXPECT_EQ(ew, t.GetImageWidth());
    EXPECT_EQ(eh, t.GetImageHeight());
    EXPECT_EQ(s.w, t.GetSourceWidth());
    EXPECT_EQ(s.h, t.GetSourceHeight());
  }
}

TEST_F(ThumbnailTest, ReportsTheFilesSizeTypeAndResolutionPerFormat) {
  std::vector<uint8_t> page = TextPageBits(2480, 3508, 3);
  TiffPage g4;
  g4.w = 2480; g4.h = 3508; g4.bps = 1; g4.photometric = 0; g4.compression = 4; g4.xres = g4.yres = 300;
  g4.rows = page;
  // The later pages are much smaller, so a report of 2480 x 3508 can only come from the first
  // page. A row of 100 bilevel pixels takes 13 bytes.
  TiffPage second = g4;
  second.w = 100; second.h = 100; second.rows.assign(13 * 100, 0);
  ASSERT_TRUE(WriteTiff(Host("scan.tif"), {g4, second, second}));
  const Raster grey = GreyScan(1240, 1754, 2);
  TiffPage lzw;
  lzw.w = 1240; lzw.h = 1754; lzw.bps = 8; lzw.photometric = 1; lzw.compression = 5; lzw.xres = lzw.yres = 150;
  lzw.rows = grey.px;
  ASSERT_TRUE(WriteTiff(Host("grey.tif"), {lzw}));
  const Raster photo = PhotoLike(3000, 2000, 1);
  Put("photo.jpg", JpegBytes(photo, 90, 1, 240, 240));
  PngOptions o;
  o.ppmX = o.ppmY = 3780;
  const Raster screen = PhotoLike(1920, 1080, 4);
  Put("screen.png", PngBytes(screen, o));
  Put("pic.bmp", BmpBytes(PhotoLike(400, 300, 7), 2835, 2835));
  std::vector<uint8_t> table;
  // Blue runs against red and green, so the table is no grey ramp and the GIF has to come out in
  // colour.
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)(255 - i)});
  Put("pic.gif", GifBytes(Flat(500, 400, 1, 77), table));

  // Averaging black and white gives greys, and averaging palette colours gives colours outside the
  // palette, so the type can differ from sourceType. Resolutions given in dpi are rounded to dots
  // per metre: 300 / 0.0254 = 11811, 150 gives 5906, 240 gives 9449. PNG stores metres directly,
  // and the GIF yields 0.
  struct Case { const char* name; int w, h, tw, th, type, sourceType; UINT dpm; } cases[] = {
      {"scan.tif", 2480, 3508, 177, 250, IT_256GRAY, IT_BW, 11811},
      {"grey.tif", 1240, 1754, 177, 250, IT_256GRAY, IT_256GRAY, 5906},
      {"photo.jpg", 3000, 2000, 180, 120, IT_TRUECLR, IT_TRUECLR, 9449},
      {"screen.png", 1920, 1080, 180, 101, IT_TRUECLR, IT_TRUECLR, 3780},
      {"pic.bmp", 400, 300, 180, 135, IT_TRUECLR, IT_TRUECLR, 2835},
      {"pic.gif", 500, 400, 180, 144, IT_TRUECLR, IT_256CLR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImgoImage t;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win(c.name).c_str(), 180, 250));
    EXPECT_EQ(c.tw, t.GetImageWidth());
    EXPECT_EQ(c.th, t.GetImageHeight());
    EXPECT_EQ(c.type, t.GetImageType());
    EXPECT_EQ(c.w, t.GetSourceWidth());
    EXPECT_EQ(c.h, t.GetSourceHeight());
    EXPECT_EQ(c.sourceType, t.GetSourceType());
    EXPECT_EQ(c.dpm, t.GetDpmX());
    EXPECT_EQ(c.dpm, t.GetDpmY());
    // What the item shows: 11811 dots per metre is 300 dpi.
    if (c.dpm == 11811) {
      // Integer conversion rounded to nearest: 11811 * 254 = 2999994, plus 5000, divided by 10000
      // is 300. Without the 5000 it would be cut to 299.
      EXPECT_EQ(300u, (t.GetDpmX() * 254 + 5000) / 10000);
    }
  }
  // The content survives: means of the reductions match their sources.
  ImgoImage t;
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("photo.jpg").c_str(), 180, 250));
  EXPECT_NEAR(MeanGrey(t), MeanOf(photo), 1.5);
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("grey.tif").c_str(), 180, 250));
  EXPECT_NEAR(MeanGrey(t), MeanOf(grey), 1.0);
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("screen.png").c_str(), 180, 250));
  EXPECT_NEAR(MeanGrey(t), MeanOf(screen), 1.0);
  // A bilevel page: the mean grey is the white share of the page.
  size_t black = 0;
  // A row is 2480 / 8 = 310 bytes with the leftmost pixel in the highest bit, and a set bit is
  // black because the page was written with photometric 0.
  for (int y = 0; y < 3508; ++y)
    for (int x = 0; x < 2480; ++x) black += (page[(size_t)y * 310 + x / 8] >> (7 - x % 8)) & 1;
  const double white = 255.0 * (1.0 - (double)black / (2480.0 * 3508.0));
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("scan.tif").c_str(), 180, 250));
  EXPECT_NEAR(MeanGrey(t), white, 1.0);
}

TEST_F(ThumbnailTest, TextLinesOfABilevelPageStayVisibleAsGreys) {
  // Lines of text, with blank rows between them, must come out as
  // alternating darker and white bands, not vanish or merge into one grey.
  const int w = 2480, h = 3508;
  const size_t stride = 310;
  std::vector<uint8_t> bits(stride * h, 0);
  // Rows 0 to 69 are blank, 70 to 139 carry strokes, and so on. About 14 source rows make one
  // thumbnail row, so a band comes out about five rows high.
  for (int y = 0; y < h; ++y)
    if ((y / 70) % 2 == 1)                       // text bands 70 rows high
      for (int x = 300; x < 2180; x += 7) bits[(size_t)y * stride + x / 8] |= (uint8_t)(0x80 >> (x % 8));  // thin strokes
  TiffPage p;
  p.w = w; p.h = h; p.bps = 1; p.photometric = 0; p.compression = 4; p.rows = bits;
  ASSERT_TRUE(WriteTiff(Host("lines.tif"), {p}));
  ImgoImage t;
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("lines.tif").c_str(), 180, 250));
  ASSERT_EQ(250, t.GetImageHeight());
  int darkRows = 0, whiteRows = 0;
  // The middle column lies well inside the strokes, which run from 300 to 2180. The 25 text bands
  // and the blanks between them each cover roughly 125 of the 250 rows, so a demand for more than
  // 80 leaves room for rows that straddle an edge.
  for (int y = 0; y < 250; ++y) {
    const int v = PixelAt(t, t.GetImageWidth() / 2, y).rgbRed;
    darkRows += v < 240;
    whiteRows += v == 255;
  }
  // 1 stroke in 7 columns: the text bands are about 220; bands are 5 rows.
  EXPECT_GT(darkRows, 80);
  EXPECT_GT(whiteRows, 80);
  // Source row 105 is the middle of the first text band and maps to thumbnail row 7, which covers
  // about rows 98 to 112 and so touches no blank row. One black column in seven leaves 255 * 6 / 7
  // = 218.
  const int band = PixelAt(t, t.GetImageWidth() / 2, (int)(105 * 250.0 / h)).rgbRed;
  EXPECT_NEAR(band, 255 * 6 / 7, 6);
}

TEST_F(ThumbnailTest, FilesThatFitKeepTheirSizeAndColourFilesStayColour) {
  const Raster small = PhotoLike(100, 60, 3);
  Put("small.png", PngBytes(small));
  ImgoImage t;
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("small.png").c_str(), 180, 250));
  EXPECT_EQ(100, t.GetImageWidth());
  EXPECT_EQ(60, t.GetImageHeight());
  EXPECT_EQ(IT_TRUECLR, t.GetImageType());
  int same = 0;
  // Nothing is scaled and PNG is lossless, so the red values must be equal, not merely close.
  for (int x = 0; x < 100; ++x) same += PixelAt(t, x, 10).rgbRed == small.Row(10)[3 * x];
  EXPECT_EQ(100, same);
  // Other boxes work too.
  ASSERT_TRUE(IMGO_FioGetThumbnail(&t, Win("small.png").c_str(), 10, 10));
  EXPECT_EQ(10, t.GetImageWidth());
  EXPECT_EQ(6, t.GetImageHeight());
  // A box without width is refused, and the thumbnail left from the previous call is cleared.
  EXPECT_FALSE(IMGO_FioGetThumbnail(&t, Win("small.png").c_str(), 0, 250));
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_FALSE(IMGO_FioGetThumbnail(&t, Win("missing.png").c_str(), 180, 250));
  EXPECT_FALSE(IMGO_FioGetThumbnail(nullptr, Win("small.png").c_str(), 180, 250));
}

TEST(RescaleFromIMGO2IMGO, FitsTheBoxCopiesWhatFitsAndReportsTheSize) {
  ImgoImage src;
  ASSERT_TRUE(src.CreateImage(nullptr, 1000, 500, IT_TRUECLR));
  src.SetDpm(11811, 11811);
  for (int y = 0; y < 500; ++y) std::memset(src.GetScanLine(y), y < 250 ? 0 : 200, 3000);
  ImgoImage dst;
  // w and h go in as the box and come back as the fitted size, so they are set again before each
  // further call.
  int w = 180, h = 250;
  ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&src, &dst, &w, &h));
  EXPECT_EQ(180, w);
  EXPECT_EQ(90, h);
  EXPECT_EQ(180, dst.GetImageWidth());
  EXPECT_EQ(90, dst.GetImageHeight());
  EXPECT_EQ(IT_TRUECLR, dst.GetImageType());
  EXPECT_EQ(11811u, dst.GetDpmX());
  EXPECT_NEAR(MeanGrey(dst), 100, 1.0);
  // One target row covers 500 / 90 source rows, so row 45 starts exactly at source row 250, where
  // black changes to 200. The edge falls between two target rows and neither is blended.
  EXPECT_EQ(0, PixelAt(dst, 5, 44).rgbRed);
  EXPECT_EQ(200, PixelAt(dst, 5, 45).rgbRed);

  // A bilevel source is reduced into greys, a palette one into colour.
  ImgoImage bw;
  ASSERT_TRUE(bw.CreateImage(nullptr, 800, 800, IT_BW));
  // 0xAA is 10101010, so half the pixels are white and the mean is 127.5; 100 bytes hold the 800
  // pixels of a row.
  for (int y = 0; y < 800; ++y) std::memset(bw.GetScanLine(y), 0xAA, 100);  // alternate columns
  w = 180; h = 250;
  ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&bw, &dst, &w, &h));
  EXPECT_EQ(IT_256GRAY, dst.GetImageType());
  EXPECT_NEAR(MeanGrey(dst), 127.5, 1.0);
  ImgoImage pal;
  ASSERT_TRUE(pal.CreateImage(nullptr, 400, 400, IT_256CLR));
  w = 180; h = 250;
  ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&pal, &dst, &w, &h));
  EXPECT_EQ(IT_TRUECLR, dst.GetImageType());

  // A source inside the box is copied as it is.
  ImgoImage small;
  ASSERT_TRUE(small.CreateImage(nullptr, 50, 40, IT_16CLR));
  w = 180; h = 250;
  // Without any averaging there is no need for true colour, so the 16-colour type is kept.
  ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&small, &dst, &w, &h));
  EXPECT_EQ(50, w);
  EXPECT_EQ(40, h);
  EXPECT_EQ(IT_16CLR, dst.GetImageType());

  // What cannot work: the target is emptied, the box values unchanged.
  ImgoImage empty;
  w = 180; h = 250;
  // The box must stay as the caller set it, while dst loses the picture from the call before.
  EXPECT_FALSE(IMGO_RescaleFromIMGO2IMGO(&empty, &dst, &w, &h));
  EXPECT_TRUE(dst.IsEmpty());
  EXPECT_EQ(180, w);
  w = 0;
  EXPECT_FALSE(IMGO_RescaleFromIMGO2IMGO(&src, &dst, &w, &h));
  EXPECT_FALSE(IMGO_RescaleFromIMGO2IMGO(&src, &dst, nullptr, &h));
  EXPECT_FALSE(IMGO_RescaleFromIMGO2IMGO(&src, &src, &w, &h));
  EXPECT_FALSE(src.IsEmpty());
}

// Indices of a noisy picture with areas of one value: 0 .. n - 1.
Raster Indices(int w, int h, int n, uint32_t seed) {
  Raster r = Flat(w, h, 1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A fixed generator wrapping at 32 bits gives the same picture on every run. Its top byte is
      // used because the low bits of such a generator repeat quickly.
      seed = seed * 1664525u + 1013904223u;
      // Cells of 9 x 7 pixels are noise where their column and row numbers add up to a multiple of
      // 3; elsewhere the value changes only every 23 columns or 17 rows. Run-length formats thus
      // meet both long runs and stretches without any.
      r.Row(y)[x] = (uint8_t)(((x / 9 + y / 7) % 3 == 0 ? (seed >> 24) : (x / 23 + y / 17)) % (unsigned)n);
    }
  return r;
}

TEST_F(ThumbnailTest, EveryStoredFormReducedByRowsEqualsItsWholePictureReduced) {
  // Each thumbnail is reduced from the rows as the file gives them (in
  // order, bottom-up, as run-length codes, in interlaced passes, in bands
  // of tiles); reducing the whole decoded picture into the same size and
  // type must give the same pixels, byte for byte.
  const Raster photo = PhotoLike(301, 203, 11);
  Raster rgba = Flat(120, 90, 4, 0);
  const Raster small = PhotoLike(120, 90, 12);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      for (int c = 0; c < 3; ++c) rgba.Row(y)[4 * x + c] = small.Row(y)[3 * x + c];
      // Alpha climbs from 0 at the left edge to 255 at x = 119, passing 128 at x = 60, so all
      // degrees of blending occur.
      rgba.Row(y)[4 * x + 3] = (uint8_t)((x * 255) / 119);
    }
  std::vector<uint8_t> colours;
  for (int i = 0; i < 256; ++i) colours.insert(colours.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7)});
  auto bmp = [](const Raster& r, int bits, bool rle = false, bool topDown = false, int skip = 0,
                std::vector<uint8_t> table = {}) {
    BmpOptions o;
    o.bits = bits;
    o.rle = rle;
    o.topDown = topDown;
    o.skip = skip;
    o.table = std::move(table);
    return BmpFileBytes(r, o);
  };
  std::vector<uint8_t> offsetGif = GifBytes(Indices(260, 190, 200, 3), colours, 5);
  // The search begins after 13 bytes of header and screen descriptor and the 256 colours, since a
  // colour byte may also be 0x2C. That byte starts the frame descriptor, with the low byte of the
  // left offset at + 1 and of the top offset at + 3.
  for (size_t i = 13 + 3 * 256; i + 9 < offsetGif.size(); ++i)
    if (offsetGif[i] == 0x2C) {  // the frame moved to (31, 17) on a screen grown around it
      offsetGif[i + 1] = 31;
      offsetGif[i + 3] = 17;
      break;
    }
  PngOptions interlaced;
  interlaced.interlace = true;
  PngOptions palette;
  palette.palette = true;
  palette.table = colours;
  // Only the first four palette entries get an alpha value; PNG treats the entries after them as
  // opaque.
  palette.trnsAlpha = {0, 128, 255, 40};
  PngOptions interlacedPalette = palette;
  interlacedPalette.interlace = true;
  PngOptions grey16;
  grey16.depth = 16;
  grey16.interlace = true;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"b24.bmp", bmp(photo, 24)},
      {"b24-topdown.bmp", bmp(photo, 24, false, true)},
      {"b32.bmp", bmp(photo, 32)},
      {"b16.bmp", bmp(photo, 16)},
      {"b8.bmp", bmp(Indices(301, 203, 256, 1), 8, false, false, 0, colours)},
      {"b8-grey.bmp", bmp(Indices(301, 203, 256, 2), 8)},
      {"b4.bmp", bmp(Indices(301, 203, 16, 3), 4, false, false, 0, colours)},
      {"b1.bmp", bmp(Indices(301, 203, 2, 4), 1)},
      {"rle8.bmp", bmp(Indices(301, 203, 256, 5), 8, true, false, 40, colours)},
      {"rle4.bmp", bmp(Indices(301, 203, 16, 6), 4, true, false, 0, colours)},
      {"small-rle8.bmp", bmp(Indices(100, 70, 256, 7), 8, true)},
      {"plain.gif", GifBytes(Indices(301, 203, 256, 8), colours)},
      {"interlaced.gif", GifBytes(Indices(301, 203, 256, 9), colours, 7, true)},
      {"offset.gif", offsetGif},
      {"grey.pcx", PcxBytes(Indices(301, 203, 256, 10))},
      {"rgb.pcx", PcxBytes(photo)},
      {"png.ico", IcoOfPng(PngBytes(photo))},
      {"alpha.ico", IcoOfBitmap(rgba, true)},
      {"mask.ico", IcoOfBitmap(rgba, false)},
      {"interlaced.png", PngBytes(photo, interlaced)},
      {"small-interlaced.png", PngBytes(small, interlaced)},
      {"grey16-interlaced.png", PngBytes(GreyScan(301, 203, 3), grey16)},
      {"palette.png", PngBytes(Indices(301, 203, 256, 11), palette)},
      {"palette-interlaced.png", PngBytes(Indices(301, 203, 256, 12), interlacedPalette)},
  };
  TiffPage tiles;
  tiles.w = 301; tiles.h = 203; tiles.bps = 8; tiles.spp = 3; tiles.photometric = 2; tiles.compression = 8;
  tiles.tiled = true; tiles.rows = photo.px;
  // Orientation 4 means that the first stored row is the bottom one, so the rows arrive in reverse
  // order.
  TiffPage bottomUp = tiles;
  bottomUp.orientation = 4;
  TiffPage rgb16;
  rgb16.w = 301; rgb16.h = 203; rgb16.bps = 16; rgb16.spp = 3; rgb16.photometric = 2; rgb16.compression = 5;
  rgb16.rowsPerStrip = 30;
  // The two bytes of each 16-bit sample differ, 200 being followed by 55, so both ways of reading
  // must use them alike.
  for (uint8_t v : photo.px) rgb16.rows.insert(rgb16.rows.end(), {v, (uint8_t)(255 - v)});
  TiffPage cmyk;
  cmyk.w = 301; cmyk.h = 203; cmyk.bps = 8; cmyk.spp = 4; cmyk.photometric = 5; cmyk.compression = 8;
  cmyk.rowsPerStrip = 203;  // one strip: read by rows
  // The fourth ink is a third of the first, at most 85, so it affects the result without turning
  // the picture black.
  for (size_t i = 0; i < photo.px.size(); i += 3)
    cmyk.rows.insert(cmyk.rows.end(), {photo.px[i], photo.px[i + 1], photo.px[i + 2], (uint8_t)(photo.px[i] / 3)});
  TiffPage cmykUp = cmyk;
  cmykUp.orientation = 4;
  ASSERT_TRUE(WriteTiff(Host("tiles.tif"), {tiles}));
  ASSERT_TRUE(WriteTiff(Host("bottom-up.tif"), {bottomUp}));
  ASSERT_TRUE(WriteTiff(Host("rgb16.tif"), {rgb16}));
  ASSERT_TRUE(WriteTiff(Host("cmyk.tif"), {cmyk}));
  ASSERT_TRUE(WriteTiff(Host("cmyk-bottom-up.tif"), {cmykUp}));
  // The TIFF files are already on disk and are listed by hand; the loop below writes the others
  // and adds their names.
  std::vector<std::string> names = {"tiles.tif", "bottom-up.tif", "rgb16.tif", "cmyk.tif", "cmyk-bottom-up.tif"};
  for (const Case& c : cases) {
    Put(c.name, c.bytes);
    names.push_back(c.name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ImgoImage full, thumb;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Win(name).c_str(), &full, 15, 0));
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, Win(name).c_str(), 180, 250));
    int ew, eh;
    Expected(full.GetImageWidth(), full.GetImageHeight(), 180, 250, ew, eh);
    EXPECT_EQ(ew, thumb.GetImageWidth());
    EXPECT_EQ(eh, thumb.GetImageHeight());
    EXPECT_EQ(full.GetSourceWidth(), thumb.GetSourceWidth());
    EXPECT_EQ(full.GetSourceHeight(), thumb.GetSourceHeight());
    EXPECT_EQ(full.GetSourceType(), thumb.GetSourceType());
    EXPECT_EQ(full.GetDpmX(), thumb.GetDpmX());
    ImgoImage reduced;
    // RescaleImage fills the target in the size and type it already has, so both are taken from
    // the thumbnail. A wrong thumbnail size would therefore pass this comparison, which is why it
    // is checked against Expected first.
    ASSERT_TRUE(reduced.CreateImage(nullptr, thumb.GetImageWidth(), thumb.GetImageHeight(), thumb.GetImageType()));
    ASSERT_TRUE(reduced.RescaleImage(&full));
    int differ = 0;
    for (int y = 0; y < thumb.GetImageHeight(); ++y)
      differ += std::memcmp(thumb.GetScanLine(y), reduced.GetScanLine(y), (size_t)thumb.GetStride()) != 0;
    EXPECT_EQ(0, differ) << "rows that differ from the whole picture reduced";
    // Not a blank picture that would match anything.
    EXPECT_GT(MeanGrey(thumb), 5.0);
  }
}

TEST(ConvertImage, EveryTypeBecomesTrueColourWithTheSameColours) {
  const int types[] = {IT_BW, IT_16CLR, IT_16GRAY, IT_256CLR, IT_256GRAY, IT_32KCLR, IT_64KCLR, IT_32BITCLR, IT_TRUECLR};
  for (int type : types) {
    SCOPED_TRACE(type);
    ImgoImage img;
    ASSERT_TRUE(img.CreateImage(nullptr, 7, 3, type));
    img.SetDpm(100, 200);
    // Some non-zero pixel values in the first row.
    std::memset(img.GetScanLine(0), 0x93, (size_t)img.GetStride());
    RGBQUAD before[7];
    // The conversion replaces the image in place, so the colours have to be read beforehand.
    for (int x = 0; x < 7; ++x) before[x] = PixelAt(img, x, 0);
    ASSERT_TRUE(IMGO_ConvertImage(&img, IT_TRUECLR));
    EXPECT_EQ(IT_TRUECLR, img.GetImageType());
    EXPECT_EQ(7, img.GetImageWidth());
    EXPECT_EQ(100u, img.GetDpmX());
    EXPECT_EQ(200u, img.GetDpmY());
    for (int x = 0; x < 7; ++x) {
      const RGBQUAD q = PixelAt(img, x, 0);
      // Five-bit channels can be widened in more than one way: 31 becomes 248 by shifting but 255
      // by scaling. A tolerance of 8 accepts either.
      EXPECT_NEAR(before[x].rgbRed, q.rgbRed, 8);
      EXPECT_NEAR(before[x].rgbGreen, q.rgbGreen, 8);
      EXPECT_NEAR(before[x].rgbBlue, q.rgbBlue, 8);
    }
  }
  ImgoImage img;
  EXPECT_FALSE(IMGO_ConvertImage(&img, IT_TRUECLR));  // empty
  EXPECT_FALSE(IMGO_ConvertImage(nullptr, IT_TRUECLR));
  ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
  // A refused target type leaves the image as it was, and it can still be converted to grey
  // afterwards.
  EXPECT_FALSE(IMGO_ConvertImage(&img, IT_16CLR));
  EXPECT_EQ(IT_TRUECLR, img.GetImageType());
  ASSERT_TRUE(IMGO_ConvertImage(&img, IT_256GRAY));
  EXPECT_EQ(IT_256GRAY, img.GetImageType());
}

}  // namespace
