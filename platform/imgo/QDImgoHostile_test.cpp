// Hostile and broken files: truncations, huge and zero declared sizes, bad
// offsets and strip counts, palette indices beyond the table, sizes beyond
// the pixel limit, random damage, and the inputs the fuzzer once found
// faults with. Every one must give FALSE and an empty image (or, for
// damage that leaves a decodable file, a sane image), and never crash or
// allocate beyond the limit (the sanitizer builds watch that).
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;
using qd::imgo::test::PixelAt;

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (uint8_t)(x >> (24 - 8 * i));
}

// A PNG whose IHDR says w x h, its checksum right, followed by the body of
// a small valid file.
std::vector<uint8_t> PngDeclaring(uint32_t w, uint32_t h) {
  std::vector<uint8_t> png = PngBytes(Flat(8, 8, 1, 128));
  PutBe32(png, 16, w);
  PutBe32(png, 20, h);
  PutBe32(png, 29, Crc32(&png[12], 17));
  return png;
}

// A JPEG whose frame header says w x h.
std::vector<uint8_t> JpegDeclaring(uint16_t w, uint16_t h) {
  std::vector<uint8_t> j = JpegBytes(Flat(16, 16, 3, 100), 80);
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      j[i + 5] = (uint8_t)(h >> 8); j[i + 6] = (uint8_t)h;
      j[i + 7] = (uint8_t)(w >> 8); j[i + 8] = (uint8_t)w;
      break;
    }
  return j;
}

std::vector<uint8_t> BmpDeclaring(int32_t w, int32_t h, uint32_t offBits = 0) {
  std::vector<uint8_t> b = BmpBytes(Flat(8, 8, 3, 50));
  std::memcpy(&b[18], &w, 4);
  std::memcpy(&b[22], &h, 4);
  if (offBits) std::memcpy(&b[10], &offBits, 4);
  return b;
}

// A little-endian TIFF built entry by entry: one strip of 8 x 8 grey.
struct TiffEntry { uint16_t tag, type; uint32_t count, value; };
std::vector<uint8_t> HandTiff(std::vector<TiffEntry> entries, size_t dataBytes = 64) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto p16 = [&](uint16_t v) { f.push_back((uint8_t)v); f.push_back((uint8_t)(v >> 8)); };
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(v >> (8 * i))); };
  p16((uint16_t)entries.size());
  for (const auto& e : entries) { p16(e.tag); p16(e.type); p32(e.count); p32(e.value); }
  p32(0);
  f.resize(f.size() + dataBytes, 0x80);
  return f;
}
std::vector<TiffEntry> GreyEntries(uint32_t w, uint32_t h, uint32_t stripOffset, uint32_t stripBytes,
                                   uint32_t rowsPerStrip = 8) {
  return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
          {273, 4, 1, stripOffset}, {277, 3, 1, 1}, {278, 4, 1, rowsPerStrip}, {279, 4, 1, stripBytes}};
}
const uint32_t kDataAt = 8 + 2 + 9 * 12 + 4;  // where HandTiff's data starts for 9 entries

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
  v.resize(std::min(n, v.size()));
  return v;
}

class HostileTest : public ImgoFileTest {
 protected:
  // Both entry points on the file; each must fail cleanly.
  void ExpectRefused(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Put(name, bytes);
    ImgoImage img;
    ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    EXPECT_FALSE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0)) << name;
    EXPECT_TRUE(img.IsEmpty()) << name;
    ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    EXPECT_FALSE(IMGO_FioGetThumbnail(&img, path.c_str(), 180, 250)) << name;
    EXPECT_TRUE(img.IsEmpty()) << name;
    EXPECT_FALSE(IMGO_ConvertImage(&img, IT_TRUECLR));
  }
  // Either a clean failure or a sane image.
  void ExpectSurvives(const std::string& path) {
    ImgoImage img;
    if (IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0)) {
      EXPECT_GT(img.GetImageWidth(), 0);
      EXPECT_NE(nullptr, img.GetBits());
      // Touch every pixel, so that a sanitizer sees any bad row.
      (void)qd::imgo::test::MeanGrey(img);
    } else {
      EXPECT_TRUE(img.IsEmpty());
    }
    ImgoImage t;
    if (IMGO_FioGetThumbnail(&t, path.c_str(), 180, 250)) {
      EXPECT_LE(t.GetImageWidth(), 180);
      EXPECT_LE(t.GetImageHeight(), 250);
      (void)qd::imgo::test::MeanGrey(t);
    } else {
      EXPECT_TRUE(t.IsEmpty());
    }
    (void)IMGO_GetImagePageCount(path.c_str());
    (void)IMGO_IsValidMultiTiffFile(path.c_str());
  }
};

TEST_F(HostileTest, TruncatedFilesOfEveryFormatFail) {
  const Raster photo = PhotoLike(64, 48, 2);
  std::vector<uint8_t> tif;
  {
    TiffPage p;
    p.w = 64; p.h = 48; p.bps = 8; p.spp = 3; p.photometric = 2; p.compression = 5; p.rows = photo.px;
    p.rowsPerStrip = 48;  // one strip, written before the directory
    ASSERT_TRUE(WriteTiff(Host("full.tif"), {p}));
    tif = ReadBytes(Host("full.tif"));
  }
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
  const struct { const char* name; std::vector<uint8_t> full; } files[] = {
      {"jpg", JpegBytes(photo, 90)}, {"progressive.jpg", JpegBytes(photo, 90, 0, 1, 1, true)},
      {"png", PngBytes(photo)}, {"interlaced.png", [&] { PngOptions o; o.interlace = true; return PngBytes(photo, o); }()},
      {"gif", GifBytes(Flat(64, 48, 1, 9), table)}, {"bmp", BmpBytes(photo)}};
  for (const auto& f : files) {
    for (size_t n : {f.full.size() / 2, f.full.size() * 9 / 10, (size_t)40, (size_t)3, (size_t)0}) {
      SCOPED_TRACE(testing::Message() << f.name << " cut at " << n);
      ExpectRefused(std::string("cut.") + f.name, Cut(f.full, n));
    }
  }
  // A TIFF keeps its directory after the strip: a cut loses the directory.
  ExpectRefused("cut.tif", Cut(tif, 8));
  ExpectRefused("cut2.tif", Cut(tif, 8 + (tif.size() - 8) / 3));
}

TEST_F(HostileTest, HugeZeroAndNonsenseDeclaredSizesFail) {
  std::vector<uint8_t> table(12, 0);
  const struct { const char* name; std::vector<uint8_t> bytes; } cases[] = {
      {"huge.png", PngDeclaring(60000, 60000)},
      {"wide.png", PngDeclaring(1000000, 1)},
      {"zero.png", PngDeclaring(0, 10)},
      {"huge.jpg", JpegDeclaring(65000, 65000)},
      {"zero.jpg", JpegDeclaring(16, 0)},
      {"huge.bmp", BmpDeclaring(100000, 100000)},
      {"limit.bmp", BmpDeclaring(30000, 30000)},
      {"negwidth.bmp", BmpDeclaring(-8, 8)},
      {"zero.bmp", BmpDeclaring(0, 8)},
      {"minint.bmp", BmpDeclaring(8, INT32_MIN)},
      {"huge.tif", HandTiff(GreyEntries(70000, 8, kDataAt, 64))},
      {"limit.tif", HandTiff(GreyEntries(20000, 20000, kDataAt, 64))},
      {"zero.tif", HandTiff(GreyEntries(0, 8, kDataAt, 64))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.name, c.bytes);
  }
  // A GIF whose screen is 65535 x 65535 around a one-pixel frame.
  std::vector<uint8_t> gif = GifBytes(Flat(1, 1, 1, 0), {0, 0, 0, 255, 255, 255});
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
  ExpectRefused("huge.gif", gif);
  // A frame of zero width.
  std::vector<uint8_t> zero = GifBytes(Flat(4, 4, 1, 0), {0, 0, 0, 255, 255, 255});
  for (size_t i = 13; i + 9 < zero.size(); ++i)
    if (zero[i] == 0x2C) { zero[i + 5] = zero[i + 6] = 0; break; }
  ExpectRefused("zeroframe.gif", zero);
}

TEST_F(HostileTest, BadOffsetsAndStripCountsFail) {
  const struct { const char* name; std::vector<uint8_t> bytes; } cases[] = {
      {"offbits.bmp", BmpDeclaring(8, 8, 0x7FFFFFF0)},
      {"strip-beyond.tif", HandTiff(GreyEntries(8, 8, 0xFFFFFF00u, 64))},
      // Counts that promise more than the file holds, with the data short.
      {"strip-huge-count.tif", HandTiff(GreyEntries(8, 8, kDataAt, 0x7FFFFFFFu), 10)},
      {"strip-short.tif", HandTiff(GreyEntries(8, 8, kDataAt, 10), 10)},
      {"strip-lzw-short.tif", [] { auto e = GreyEntries(8, 8, kDataAt, 64); e[3].value = 5; return HandTiff(e, 3); }()},
      {"ifd-beyond.tif", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x0F}},
      {"ifd-loop.tif", [] { auto t = HandTiff(GreyEntries(8, 8, kDataAt, 64)); std::memcpy(&t[8 + 2 + 9 * 12], "\x08\0\0\0", 4); return t; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::strcmp(c.name, "ifd-loop.tif") == 0) {
      // A directory chain that points back at itself: one readable page,
      // and the count still ends.
      const std::string path = Put(c.name, c.bytes);
      ImgoImage img;
      EXPECT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0));
      EXPECT_EQ(1, IMGO_GetImagePageCount(path.c_str()));
      EXPECT_FALSE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 1));
      continue;
    }
    ExpectRefused(c.name, c.bytes);
  }
  // The hand-made TIFF is valid as it stands; counts that lie while the
  // data is all there are corrected by libtiff from the page size.
  for (uint32_t count : {64u, 10u, 0x7FFFFFFFu}) {
    ImgoImage img;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("ok.tif", HandTiff(GreyEntries(8, 8, kDataAt, count))).c_str(), &img, 15, 0)) << count;
    EXPECT_EQ(0x80, PixelAt(img, 7, 7).rgbRed);
  }
}

TEST_F(HostileTest, PaletteIndicesBeyondTheTableAreColoursNotReads) {
  // An 8-bit BMP with a two-entry table and pixels of index 200.
  std::vector<uint8_t> bmp = BmpBytes(Flat(8, 8, 1, 200));
  const uint32_t two = 2;
  std::memcpy(&bmp[46], &two, 4);                 // biClrUsed
  bmp.erase(bmp.begin() + 54 + 8, bmp.begin() + 54 + 1024);  // the table is 2 entries long
  const uint32_t off = 54 + 8;
  std::memcpy(&bmp[10], &off, 4);
  ImgoImage img;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("short-table.bmp", bmp).c_str(), &img, 15, 0));
  EXPECT_EQ(256, img.GetColorCount());
  EXPECT_EQ(0, PixelAt(img, 3, 3).rgbRed);
  ASSERT_TRUE(IMGO_FioGetThumbnail(&img, Win("short-table.bmp").c_str(), 180, 250));
  // A PNG with a two-entry palette and 4-bit pixels of index 15.
  PngOptions o;
  o.palette = true;
  o.depth = 4;
  o.table = {255, 0, 0, 0, 255, 0};
  const std::string png = Put("short-plte.png", PngBytes(Flat(9, 9, 1, 15), o));
  ExpectSurvives(png);
}

TEST_F(HostileTest, RandomDamageNeverCrashes) {
  const Raster photo = PhotoLike(48, 40, 8);
  std::vector<uint8_t> table;
  for (int i = 0; i < 48; ++i) table.push_back((uint8_t)(i * 5));
  TiffPage g4;
  g4.w = 200; g4.h = 100; g4.bps = 1; g4.photometric = 0; g4.compression = 4; g4.rows = TextPageBits(200, 100, 4);
  ASSERT_TRUE(WriteTiff(Host("g4.tif"), {g4, g4}));
  TiffPage lzw;
  lzw.w = 48; lzw.h = 40; lzw.bps = 8; lzw.spp = 3; lzw.photometric = 2; lzw.compression = 5; lzw.rows = photo.px;
  ASSERT_TRUE(WriteTiff(Host("lzw.tif"), {lzw}));
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"jpg", JpegBytes(photo, 85)}, {"png", PngBytes(photo)}, {"gif", GifBytes(Flat(48, 40, 1, 3), table)},
      {"bmp", BmpBytes(photo)}, {"g4.tif", ReadBytes(Host("g4.tif"))}, {"lzw.tif", ReadBytes(Host("lzw.tif"))}};
  uint32_t rng = 12345;
  auto next = [&] { rng ^= rng << 13; rng ^= rng >> 17; rng ^= rng << 5; return rng; };
  for (const auto& [name, bytes] : seeds) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> d = bytes;
      const int hits = 1 + (int)(next() % 8);
      for (int k = 0; k < hits; ++k) d[next() % d.size()] = (uint8_t)next();
      SCOPED_TRACE(testing::Message() << name << " round " << round);
      ExpectSurvives(Put("damaged." + name, d));
    }
  }
}

TEST_F(HostileTest, InputsTheFuzzerFoundStayFixed) {
  // The regression folder holds the fuzzer's minimal seed corpus (seed-*,
  // one valid file per reader, which must open) and every input that once
  // crashed, hung or over-allocated (which must fail cleanly or give a sane
  // image). A folder without inputs is a lost corpus, not a pass.
  const std::filesystem::path dir = IMGO_REGRESSION_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int seeds = 0, findings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name[0] == '.' || name == "README.md") continue;
    SCOPED_TRACE(name);
    const std::string path = Put("regression.bin", ReadBytes(entry.path().string()));
    if (name.rfind("seed-", 0) == 0) {
      ImgoImage img;
      EXPECT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0));
      ++seeds;
    } else {
      ++findings;
    }
    ExpectSurvives(path);
  }
  EXPECT_GT(seeds, 0) << "no seed-* inputs in " << dir << " (" << findings
                       << " others): the fuzzing corpus is missing; imgo_fuzz_seeds --minimal writes it";
}

}  // namespace
