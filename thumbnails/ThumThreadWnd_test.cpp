// The worker window's pieces that need no pass: RescalImgo's arithmetic, the
// bit count of each colour type, the file time the cache compares, and
// the values OpenImage gives an item for the image formats.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/imgo/QDImgo.h"
#include "platform/win32/FileTime.h"
#include "thumbnails/ThumbTestFixture.h"

namespace qd::test {
namespace {

std::unique_ptr<ImgoImage> Solid(int w, int h, int type = IT_TRUECLR) {
  auto pImage = std::make_unique<ImgoImage>();
  EXPECT_TRUE(pImage->CreateImage(nullptr, w, h, type));
  return pImage;
}

TEST(RescalImgo, FitsTheBoxWithSinglePrecisionRatios) {
  struct Case {
    int srcW, srcH, boxW, boxH, outW, outH;
  } cases[] = {
      {180, 250, 142, 182, 131, 181},  // 182/250 as a float lies just below 0.728
      {300, 200, 142, 182, 141, 94},   // 142/300 as a float lies just below 0.47333
      {250, 180, 182, 142, 181, 131},
      {1000, 1000, 100, 100, 100, 100},
      {180, 250, 131, 181, 130, 180},
      {400, 100, 142, 182, 141, 35},   // the fitted side one short of the box
      {181, 250, 180, 250, 179, 248},  // width decides, and comes out one short
      // Thin pictures as the first render left them: a side is never
      // reduced below one pixel.
      {161, 1, 142, 182, 141, 1},      // a 161 x 1 picture's first render
      {2000, 1, 142, 182, 142, 1},
      {1, 250, 142, 182, 1, 181},      // a 1 x 5000 picture rendered at 1 x 250
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.srcW << "x" << c.srcH << " into " << c.boxW << "x" << c.boxH);
    auto pSource = Solid(c.srcW, c.srcH);
    ImgoImage target;
    ASSERT_TRUE(CThumThreadWnd::RescalImgo(pSource.get(), &target, c.boxW, c.boxH));
    EXPECT_EQ(c.outW, target.GetImageWidth());
    EXPECT_EQ(c.outH, target.GetImageHeight());
    EXPECT_EQ(IT_TRUECLR, target.GetImageType());
  }
}

TEST(RescalImgo, ImageThatFitsIsCopiedUnchanged) {
  for (const auto& size : {std::pair{100, 150}, std::pair{142, 182}, std::pair{1, 1}}) {
    auto pSource = Solid(size.first, size.second, IT_256GRAY);
    pSource->GetScanLine(0)[0] = 77;
    pSource->SetDpm(11811, 3937);
    ImgoImage target;
    ASSERT_TRUE(CThumThreadWnd::RescalImgo(pSource.get(), &target, 142, 182));
    EXPECT_EQ(size.first, target.GetImageWidth());
    EXPECT_EQ(size.second, target.GetImageHeight());
    EXPECT_EQ(IT_256GRAY, target.GetImageType());
    EXPECT_EQ(77, target.GetScanLine(0)[0]);
    EXPECT_EQ(11811u, target.GetDpmX());
    EXPECT_EQ(3937u, target.GetDpmY());
  }
}

TEST(RescalImgo, FailsWithoutATarget) {
  auto pWide = Solid(2000, 1);
  EXPECT_FALSE(CThumThreadWnd::RescalImgo(pWide.get(), nullptr, 142, 182));
  EXPECT_FALSE(CThumThreadWnd::RescalImgo(nullptr, pWide.get(), 142, 182));
}

TEST(BitCountOfType, FollowsTheColourType) {
  struct Case {
    int type;
    short bits;
  } cases[] = {{IT_BW, 1},        {IT_16CLR, 4},     {IT_16GRAY, 4},     {IT_256CLR, 8},
               {IT_256GRAY, 8},   {IT_32KCLR, 16},   {IT_64KCLR, 16},    {IT_TRUECLR, 24},
               {IT_32BITCLR, 32}, {IT_48BITCLR, 48}, {IT_16BITGRAY, 16}, {IT_UNKNOWN, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.bits, CThumThreadWnd::BitCountOfType(c.type)) << c.type;
}

class WorkerFileTest : public ThumbTest {};

TEST_F(WorkerFileTest, FileTimeIsLocalTimeInWholeSeconds) {
  WritePicture("t.jpg", 8, 8);
  // 2024-05-06 07:08:09.750 UTC.
  const struct timespec times[2] = {{1714979289, 750000000}, {1714979289, 750000000}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, Host(CString(kFolder) + "\\t.jpg").c_str(), times, 0));
  long lSize = -1;
  const COleDateTime dt = CThumThreadWnd::GetFileModifyTime(CString(kFolder) + "\\t.jpg", lSize);
  EXPECT_EQ(COleDateTime::valid, dt.GetStatus());
  const time_t tLocal = 1714979289 + (time_t)qd::win32::LocalUtcOffset();
  struct tm parts;
  gmtime_r(&tLocal, &parts);
  EXPECT_EQ(COleDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                         parts.tm_sec),
            dt);
  EXPECT_EQ((long)std::filesystem::file_size(Host(CString(kFolder) + "\\t.jpg")), lSize);
}

TEST_F(WorkerFileTest, MissingFileCountsAsTimeZeroAndSizeZero) {
  long lSize = -1;
  const COleDateTime dt = CThumThreadWnd::GetFileModifyTime(CString(kFolder) + "\\gone.jpg", lSize);
  EXPECT_EQ(COleDateTime(0.0), dt);
  EXPECT_EQ(COleDateTime::valid, dt.GetStatus());
  EXPECT_EQ(0, lSize);
}

TEST_F(WorkerFileTest, OpenImageGivesTheFilesOwnValuesForImageFormats) {
  CThumManager* pManager = MakeManager();
  CThumThreadWnd* pWnd = static_cast<CThumThreadWnd*>(pManager->GetThumbWnd());
  ASSERT_NE(nullptr, pWnd);
  WritePicture("big.jpg", 1800, 1200);
  // A GIF (class 4: drawn by the platform) comes back as 24-bit colour in
  // the render box.
  imgo::testkit::Raster indices = imgo::testkit::Flat(400, 300, 1, 1);
  std::vector<uint8_t> table = {0, 0, 0, 255, 0, 0};
  ASSERT_TRUE(imgo::testkit::WriteBytes(Host(CString(kFolder) + "\\p.gif"), imgo::testkit::GifBytes(indices, table)));
  Write(CString(kFolder) + "\\song.wav", "RIFF");
  Write(CString(kFolder) + "\\broken.jpg", "not a jpeg");

  // OpenImage runs on the worker thread; for these formats it keeps no
  // state of the window's, so a direct call from the test thread sees the
  // same answers (the renderers that do keep state are not reached).
  struct Case {
    const char* pszName;
    bool bImage;
    int w, h, type;
    long lFileW, lFileH;
    short nBits;
  } cases[] = {
      {"big.jpg", true, 180, 120, IT_TRUECLR, 1800, 1200, 24},
      {"p.gif", true, 180, 135, IT_TRUECLR, 400, 300, 1},  // a two-colour table reads as black and white
      {"song.wav", false, 0, 0, 0, 0, 0, 0},
      {"broken.jpg", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    long w = 0, h = 0, dx = 0, dy = 0;
    short bits = 0, type = 0;
    std::unique_ptr<ImgoImage> pImage(pWnd->OpenImage(CString(kFolder) + "\\" + c.pszName, w, h, dx, dy, bits, type));
    ASSERT_EQ(c.bImage, pImage != nullptr);
    if (!c.bImage) {
      EXPECT_EQ(0, w);
      continue;
    }
    EXPECT_EQ(c.w, pImage->GetImageWidth());
    EXPECT_EQ(c.h, pImage->GetImageHeight());
    EXPECT_EQ(c.type, pImage->GetImageType());
    EXPECT_EQ(c.lFileW, w);
    EXPECT_EQ(c.lFileH, h);
    EXPECT_EQ(c.nBits, bits);
  }
  std::string strLong(530, 'a');
  long w = 0, h = 0, dx = 0, dy = 0;
  short bits = 0, type = 0;
  EXPECT_EQ(nullptr, pWnd->OpenImage((CString(kFolder) + "\\" + strLong.c_str() + ".jpg"), w, h, dx, dy, bits, type));
  EXPECT_NE(std::string::npos, ReadThumbLog().find("strlen(lpszPath) >QD_MAX_PATH : CThumThreadWnd::OpenImage()"));
}

}  // namespace
}  // namespace qd::test
