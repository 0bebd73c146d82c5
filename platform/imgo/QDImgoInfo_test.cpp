// IMGO_ReadImageInfo: the header of JPEG, PNG and TIFF files gives what a
// thumbnail of the file reports as its source (size, resolution, colour
// type), also when the pixels behind the header are damaged; the other
// formats, damaged headers and sizes beyond the limit give FALSE with the
// out value untouched.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;

class ImageInfoTest : public ImgoFileTest {
 protected:
  // No file gives a size or resolution of -7, so a field that a successful call leaves alone fails
  // its comparison, and one that a failing call touches shows up in ExpectSentinel.
  static IMGO_IMAGEINFO Sentinel() { return IMGO_IMAGEINFO{-7, -7, -7, -7, -7}; }
  static void ExpectSentinel(const IMGO_IMAGEINFO& info) {
    EXPECT_EQ(-7, info.lWidth);
    EXPECT_EQ(-7, info.lHeight);
    EXPECT_EQ(-7, info.lDpmX);
    EXPECT_EQ(-7, info.lDpmY);
    EXPECT_EQ(-7, info.nType);
  }
};

// The bytes up to the end of the first scan's header and a few bytes of
// its data: the header is whole, the pixels are not there.
std::vector<uint8_t> JpegWithoutScanData(std::vector<uint8_t> j) {
  for (size_t i = 2; i + 4 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xDA) {
      // The big-endian length counts its own two bytes but not the marker, so the scan header ends
      // at i + 2 + length. For three components it is 6 + 2 * 3 = 12, and the file is cut 2 + 12 +
      // 16 = 30 bytes after the marker's start.
      const size_t length = (size_t)j[i + 2] << 8 | j[i + 3];
      j.resize(i + 2 + length + 16);
      return j;
    }
  }
  ADD_FAILURE() << "no scan in the JPEG fixture";
  return j;
}

TiffPage Page(int w, int h, int bps, int spp, int photometric, int compression, float dpi = 0) {
  TiffPage p;
  p.w = w;
  p.h = h;
  p.bps = bps;
  p.spp = spp;
  p.photometric = photometric;
  p.compression = compression;
  p.xres = p.yres = dpi;
  // Each row is rounded up to whole bytes: 1700 pixels of 1 bit take (1700 + 7) / 8 = 213 bytes.
  // The fill is a plain pattern, as the tests with these pages look at header values and not at
  // pixels.
  p.rows.assign(((size_t)w * bps * spp + 7) / 8 * h, 0x55);
  if (photometric == 3) {
    // A TIFF colour map holds all reds, then all greens, then all blues, each with 2^bps entries,
    // so 8 bits need 3 << 8 = 768. The step of 97 makes the three parts differ, and the cast lets
    // values past 65535 wrap.
    p.colormap.resize(3u << bps);
    for (size_t i = 0; i < p.colormap.size(); ++i) p.colormap[i] = (uint16_t)(i * 97);
  }
  return p;
}

TEST_F(ImageInfoTest, HeaderGivesWhatTheThumbnailReportsOfItsSource) {
  struct Case {
    const char* name;
    std::function<std::string()> write;
    long w, h, dpmX, dpmY;
    int type;
  };
  // Four colours only, though a 4-bit file could hold sixteen: the expected IT_16CLR follows the
  // bit depth and not the length of the table.
  std::vector<uint8_t> table = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Resolutions are expected in pixels per metre, rounded: 300 dpi / 0.0254 = 11811, 200 dpi gives
  // 7874 and 400 dpi gives 15748. A file that states none gives 0.
  const Case cases[] = {
      {"colour JPEG, 300 dpi JFIF",
       [this]() { return Put("a.jpg", JpegBytes(PhotoLike(300, 200, 1), 80, 1, 300, 300)); },
       300, 200, 11811, 11811, IT_TRUECLR},
      {"grey JPEG, Exif 200 dpi",
       [this]() { return Put("b.jpg", JpegBytes(GreyScan(120, 170, 2), 80, 0, 1, 1, false, 200)); },
       120, 170, 7874, 7874, IT_256GRAY},
      {"progressive JPEG without resolution",
       [this]() { return Put("c.jpg", JpegBytes(PhotoLike(64, 48, 3), 80, 0, 1, 1, true)); },
       64, 48, 0, 0, IT_TRUECLR},
      {"RGB PNG with pHYs",
       [this]() {
         PngOptions o;
         o.ppmX = 3937;
         o.ppmY = 7874;
         return Put("d.png", PngBytes(PhotoLike(50, 40, 4), o));
       },
       50, 40, 3937, 7874, IT_TRUECLR},
      {"RGBA PNG", [this]() { return Put("e.png", PngBytes(Flat(33, 21, 4, 200))); }, 33, 21, 0, 0,
       IT_32BITCLR},
      {"16-bit grey PNG, interlaced",
       [this]() {
         PngOptions o;
         o.depth = 16;
         o.interlace = true;
         return Put("f.png", PngBytes(Flat(17, 9, 1, 90), o));
       },
       17, 9, 0, 0, IT_16BITGRAY},
      {"4-bit palette PNG",
       [this, &table]() {
         PngOptions o;
         o.depth = 4;
         o.palette = true;
         o.table = table;
         return Put("g.png", PngBytes(Flat(10, 10, 1, 2), o));
       },
       10, 10, 0, 0, IT_16CLR},
      {"G4 bilevel TIFF, 400 dpi",
       [this]() {
         // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a lambda returning
         // a string cannot do. The file is written by its host path and handed on by its Windows
         // path.
         EXPECT_TRUE(WriteTiff(Host("h.tif"), {Page(1700, 2200, 1, 1, 0, 4, 400)}));
         return Win("h.tif");
       },
       1700, 2200, 15748, 15748, IT_BW},
      {"16-bit RGB TIFF",
       [this]() {
         EXPECT_TRUE(WriteTiff(Host("i.tif"), {Page(20, 30, 16, 3, 2, 1)}));
         return Win("i.tif");
       },
       20, 30, 0, 0, IT_48BITCLR},
      {"palette TIFF",
       [this]() {
         EXPECT_TRUE(WriteTiff(Host("j.tif"), {Page(40, 20, 8, 1, 3, 5)}));
         return Win("j.tif");
       },
       40, 20, 0, 0, IT_256CLR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.write();
    IMGO_IMAGEINFO info = Sentinel();
    ASSERT_TRUE(IMGO_ReadImageInfo(path.c_str(), &info));
    EXPECT_EQ(c.w, info.lWidth);
    EXPECT_EQ(c.h, info.lHeight);
    EXPECT_EQ(c.dpmX, info.lDpmX);
    EXPECT_EQ(c.dpmY, info.lDpmY);
    EXPECT_EQ(c.type, info.nType);
    // What a thumbnail says of its source is the same.
    ImgoImage thumb;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
    EXPECT_EQ(thumb.GetSourceWidth(), info.lWidth);
    EXPECT_EQ(thumb.GetSourceHeight(), info.lHeight);
    EXPECT_EQ(thumb.GetSourceType(), info.nType);
    EXPECT_EQ((long)thumb.GetDpmX(), info.lDpmX);
    EXPECT_EQ((long)thumb.GetDpmY(), info.lDpmY);
  }
}

TEST_F(ImageInfoTest, DamagedPixelsBehindAGoodHeaderStillGiveTheHeader) {
  std::vector<uint8_t> png = PngBytes(PhotoLike(400, 300, 7));
  // The size and colour type stand in the first 33 bytes, the signature and the IHDR chunk, which
  // half the file still holds.
  png.resize(png.size() / 2);  // the image data breaks off
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    long w, h;
  } cases[] = {
      {"cut.jpg", JpegWithoutScanData(JpegBytes(PhotoLike(640, 480, 6), 85)), 640, 480},
      {"cut.png", png, 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.bytes);
    ImgoImage thumb;
    EXPECT_FALSE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250)) << "the fixture's pixels must be unreadable";
    IMGO_IMAGEINFO info = Sentinel();
    ASSERT_TRUE(IMGO_ReadImageInfo(path.c_str(), &info));
    EXPECT_EQ(c.w, info.lWidth);
    EXPECT_EQ(c.h, info.lHeight);
    EXPECT_EQ(IT_TRUECLR, info.nType);
  }
}

TEST_F(ImageInfoTest, OtherFormatsDamagedHeadersAndHugeSizesGiveFalse) {
  std::vector<uint8_t> hugePng = PngBytes(Flat(8, 8, 1, 128));
  // IHDR of 70000 x 70000 with its checksum fixed by hand: a decompression
  // bomb's header.
  auto put32 = [&](size_t at, uint32_t v) {
    // PNG numbers are big-endian: 70000 is written as 00 01 11 70.
    for (int i = 0; i < 4; ++i) hugePng[at + i] = (uint8_t)(v >> (24 - 8 * i));
  };
  // Width and height sit at 16 and 20, behind the 8-byte signature and the chunk's length and
  // type. Both must be in place before the checksum is taken.
  put32(16, 70000);
  put32(20, 70000);
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, and is stored right
  // behind them at 29. With a wrong one the file could be refused for damage, and the size limit
  // would go untested.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= hugePng[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, ~crc);
  std::vector<uint8_t> badJpeg = JpegBytes(Flat(16, 16, 3, 9), 80);
  badJpeg.resize(40);  // breaks off inside the header
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a.bmp", BmpBytes(Flat(8, 8, 3, 50))},
      {"a.gif", GifBytes(Flat(4, 4, 1, 0), {0, 0, 0, 255, 255, 255})},
      {"a.pcx", PcxBytes(Flat(8, 8, 3, 1))},
      {"a.ico", IcoBytes(Flat(16, 16, 3, 1))},
      {"huge.png", hugePng},
      {"header.jpg", badJpeg},
      {"noise.jpg", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37}},
      {"empty.png", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.bytes);
    IMGO_IMAGEINFO info = Sentinel();
    EXPECT_FALSE(IMGO_ReadImageInfo(path.c_str(), &info));
    ExpectSentinel(info);
  }
  IMGO_IMAGEINFO info = Sentinel();
  EXPECT_FALSE(IMGO_ReadImageInfo(Win("missing.jpg").c_str(), &info));
  EXPECT_FALSE(IMGO_ReadImageInfo(nullptr, &info));
  ExpectSentinel(info);
  // The file is a good one, so that only the null out pointer can be the reason for FALSE.
  EXPECT_FALSE(IMGO_ReadImageInfo(Put("ok.jpg", JpegBytes(Flat(8, 8, 3, 1))).c_str(), nullptr));
}

}  // namespace
