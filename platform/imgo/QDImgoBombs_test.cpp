// Decompression bombs: files that declare 16384 x 16384 pixels (a quarter
// of a billion) in a few kilobytes or megabytes, one of each format and of
// each way a decoder reads (rows in order, interlaced passes, bottom-up
// rows, tiles, an icon holding a PNG). Each thumbnail is made in a child
// process whose peak resident size is measured: it must stay within the
// per-file budget whatever the file declares, and ordinary pictures beside
// them still get theirs. Then the pixel limit QDDB_MAX_PIXELS: a lowered
// limit refuses a mid-size picture and names the file and the cause, a
// raised one lets a picture above the default through, still by rows.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "testsupport/ChildPeak.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;
using qd::test::ChildMeasure;
using qd::test::RunMeasured;

// The most one file may cost, whatever it declares.
constexpr uint64_t kBudget = 256ull << 20;
constexpr int kSide = 16384;

// The setting for one test, put back afterwards.
class PixelSetting {
 public:
  explicit PixelSetting(std::optional<std::string> value)
      : m_prev(qd::win32::GetEnvSetting("QDDB_MAX_PIXELS")) {
    qd::win32::SetEnvSettingOverride("QDDB_MAX_PIXELS", std::move(value));
  }
  ~PixelSetting() { qd::win32::SetEnvSettingOverride("QDDB_MAX_PIXELS", m_prev); }

 private:
  std::optional<std::string> m_prev;
};

class BombTest : public ImgoFileTest {
 protected:
  // The thumbnail of `name` made in a child; the child's answer is 0 for
  // a thumbnail inside the box that reports the file's size, 1 for none, 2
  // for a wrong one.
  ChildMeasure Thumb(const std::string& name, int srcW, int srcH) {
    const std::string path = Win(name);
    return RunMeasured([path, srcW, srcH] {
      ImgoImage t;
      if (!IMGO_FioGetThumbnail(&t, path.c_str(), 180, 250)) return t.IsEmpty() ? 1 : 2;
      const bool fits = t.GetImageWidth() <= 180 && t.GetImageHeight() <= 250 &&
                        (t.GetImageWidth() == 180 || t.GetImageHeight() == 250);
      return fits && t.GetSourceWidth() == srcW && t.GetSourceHeight() == srcH ? 0 : 2;
    });
  }
  // Peak within the budget; in sanitizer builds, whose runtime starts large
  // and keeps freed blocks, the growth is what is held to it.
  static void ExpectWithinBudget(const ChildMeasure& m, const std::string& what) {
    const uint64_t counted = qd::test::SanitizedBuild() ? m.nPeakBytes - m.nStartBytes : m.nPeakBytes;
    EXPECT_LE(counted, kBudget) << what << ": peak " << (m.nPeakBytes >> 20) << " MB, start "
                                << (m.nStartBytes >> 20) << " MB";
    std::printf("  %-28s peak %4llu MB (start %3llu MB)\n", what.c_str(),
                (unsigned long long)(m.nPeakBytes >> 20), (unsigned long long)(m.nStartBytes >> 20));
  }
};

// A progressive JPEG whose frame header declares w x h: its decoder must
// keep every coefficient (about 3 bytes a pixel in colour), which is more
// than the decoding budget, so it gets no thumbnail, and nothing is spent
// on trying.
std::vector<uint8_t> ProgressiveDeclaring(uint16_t w, uint16_t h) {
  std::vector<uint8_t> j = JpegBytes(Flat(16, 16, 3, 100), 80, 0, 1, 1, true);
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == 0xC2) {
      j[i + 5] = (uint8_t)(h >> 8);
      j[i + 6] = (uint8_t)h;
      j[i + 7] = (uint8_t)(w >> 8);
      j[i + 8] = (uint8_t)w;
      break;
    }
  return j;
}

TEST_F(BombTest, EveryBombsThumbnailStaysWithinTheBudget) {
  struct Case {
    const char* name;
    std::function<void(const std::string& host)> write;
    int w, h;
    bool thumbnail;  // whether the file is a valid picture that gets one
  } cases[] = {
      {"rgb.png", [](const std::string& p) { WriteBytes(p, PngBomb(kSide, kSide, 3)); }, kSide, kSide, true},
      {"interlaced.png", [](const std::string& p) { WriteBytes(p, PngBomb(kSide, kSide, 1, true)); }, kSide, kSide, true},
      {"png.ico", [](const std::string& p) { WriteBytes(p, IcoOfPng(PngBomb(kSide, kSide, 3))); }, kSide, kSide, true},
      {"rgb.jpg", [](const std::string& p) { WriteBytes(p, JpegBomb(kSide, kSide, 3)); }, kSide, kSide, true},
      {"strips.tif", [](const std::string& p) { ASSERT_TRUE(WriteTiffBomb(p, kSide, kSide, 3, false)); }, kSide, kSide, true},
      {"tiles.tif", [](const std::string& p) { ASSERT_TRUE(WriteTiffBomb(p, kSide, kSide, 3, true)); }, kSide, kSide, true},
      {"screen.gif", [](const std::string& p) { WriteBytes(p, GifBomb(kSide, kSide, false)); }, kSide, kSide, true},
      {"frame.gif", [](const std::string& p) { WriteBytes(p, GifBomb(kSide, kSide, true, true)); }, kSide, kSide, true},
      {"rle.bmp", [](const std::string& p) { WriteBytes(p, BmpRleBomb(kSide, kSide, true)); }, kSide, kSide, true},
      {"rle-end.bmp", [](const std::string& p) { WriteBytes(p, BmpRleBomb(kSide, kSide, false)); }, kSide, kSide, true},
      {"grey.pcx", [](const std::string& p) { WriteBytes(p, PcxBomb(kSide, kSide)); }, kSide, kSide, true},
      {"progressive.jpg", [](const std::string& p) { WriteBytes(p, ProgressiveDeclaring(12000, 12000)); }, 12000,
       12000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(Host(c.name));
    const ChildMeasure m = Thumb(c.name, c.w, c.h);
    ASSERT_TRUE(m.bExited) << "the child died";
    EXPECT_EQ(c.thumbnail ? 0 : 1, m.nResult);
    ExpectWithinBudget(m, c.name);
    std::remove(Host(c.name).c_str());
  }
  // Ordinary pictures beside them, through the same road.
  Put("photo.jpg", JpegBytes(PhotoLike(2400, 1600, 1), 85));
  Put("photo.png", PngBytes(PhotoLike(1200, 900, 2)));
  for (const auto& [name, w, h] : {std::tuple{"photo.jpg", 2400, 1600}, std::tuple{"photo.png", 1200, 900}}) {
    const ChildMeasure m = Thumb(name, w, h);
    ASSERT_TRUE(m.bExited);
    EXPECT_EQ(0, m.nResult) << name;
    ExpectWithinBudget(m, name);
  }
}

TEST_F(BombTest, ThePixelLimitSettingRefusesAndAdmitsWithItsCauseNamed) {
  Put("mid.png", PngBomb(3000, 2000, 3));
  Put("mid.jpg", JpegBomb(3000, 2000, 1));
  const std::string png = Win("mid.png"), jpg = Win("mid.jpg");
  {
    PixelSetting lowered("5000000");
    EXPECT_EQ(5000000u, qd::imgo::PixelLimit());
    for (const std::string& path : {png, jpg}) {
      SCOPED_TRACE(path);
      ImgoImage img;
      SetLastError(0xDEADBEEF);
      EXPECT_FALSE(IMGO_FioGetThumbnail(&img, path.c_str(), 180, 250));
      EXPECT_EQ((DWORD)ERROR_NOT_ENOUGH_MEMORY, GetLastError()) << "the refusal names its cause";
      EXPECT_TRUE(img.IsEmpty());
      SetLastError(0xDEADBEEF);
      EXPECT_FALSE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0));
      EXPECT_EQ((DWORD)ERROR_NOT_ENOUGH_MEMORY, GetLastError());
      EXPECT_EQ(0, IMGO_GetImagePageCount(path.c_str()));
    }
    // An image of the host's own making obeys the same limit.
    ImgoImage made;
    EXPECT_FALSE(made.CreateImage(nullptr, 3000, 2000, IT_TRUECLR));
    EXPECT_TRUE(made.CreateImage(nullptr, 2000, 2000, IT_TRUECLR));
  }
  {
    PixelSetting raised("6000000");
    for (const std::string& path : {png, jpg}) {
      ImgoImage img;
      EXPECT_TRUE(IMGO_FioGetThumbnail(&img, path.c_str(), 180, 250)) << path;
      EXPECT_EQ(3000, img.GetSourceWidth());
      EXPECT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &img, 15, 0)) << path;
      EXPECT_EQ(2000, img.GetImageHeight());
    }
  }
  // Nonsense and nothing give the default, which admits 20000 x 20000.
  for (std::optional<std::string> value : {std::optional<std::string>("lots"), std::optional<std::string>("0"),
                                           std::optional<std::string>("-5"), std::optional<std::string>()}) {
    PixelSetting setting(value);
    EXPECT_EQ((uint64_t)IMGO_MAX_PIXELS, qd::imgo::PixelLimit()) << value.value_or("(unset)");
  }
  EXPECT_GE((uint64_t)IMGO_MAX_PIXELS, 20000ull * 20000ull);
  // Far beyond any side the library reads is still capped by the sides.
  PixelSetting huge("99999999999999999999");
  EXPECT_EQ((uint64_t)IMGO_MAX_SIDE * IMGO_MAX_SIDE, qd::imgo::PixelLimit());
}

TEST_F(BombTest, ARaisedLimitAdmitsAPictureAboveTheDefaultStillByRows) {
  const int side = 24000;  // 576 million pixels: above the default
  Put("big.png", PngBomb(side, side, 1));
  {
    const ChildMeasure m = Thumb("big.png", side, side);
    ASSERT_TRUE(m.bExited);
    EXPECT_EQ(1, m.nResult) << "refused at the default limit";
  }
  PixelSetting raised("600000000");
  const ChildMeasure m = Thumb("big.png", side, side);
  ASSERT_TRUE(m.bExited);
  EXPECT_EQ(0, m.nResult);
  ExpectWithinBudget(m, "24000 x 24000 grey PNG");
  // A whole decode of it is what its caller asked for: refused when the
  // limit says so, with the cause.
  PixelSetting lowered("100000000");
  ImgoImage img;
  SetLastError(0);
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Win("big.png").c_str(), &img, 15, 0));
  EXPECT_EQ((DWORD)ERROR_NOT_ENOUGH_MEMORY, GetLastError());
}

}  // namespace
