// IMGO_SAVEIMGO: JPEG quality from the settings ("JPEG Quality" of
// section "Compression" in the settings file of kind 3) including the
// product's dance of writing "0" around the call, grey and colour JPEGs
// with their resolution, BMP files of every type read back exactly, and
// failures that leave no file.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/win32/Profile.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;
using qd::imgo::test::MeanGrey;
using qd::imgo::test::MeanOf;

class SaveTest : public ImgoFileTest {
 protected:
  SaveTest() {
    char ini[QD_MAX_PATH] = "";
    EXPECT_TRUE(GetQDINIFileName(3, ini));
    m_ini = ini;
    EXPECT_EQ(0u, m_ini.find("C:\\"));  // on the test's own drive
    photo_ = PhotoLike(320, 240, 11);
    // PNG is lossless, so image_ holds the pixels of photo_ and the mean of photo_ can serve as
    // the reference later. The checks here are EXPECT because googletest's ASSERT macros return
    // from the function, which a constructor does not allow.
    EXPECT_TRUE(IMGO_OpenImage2IMGO(Put("photo.png", PngBytes(photo_)).c_str(), &image_, 15, 0));
  }
  // ASSERT ends only this helper, not the calling test, which carries on with the old setting
  // after a failed write.
  void SetQuality(const char* value) {
    ASSERT_TRUE(WritePrivateProfileString("Compression", "JPEG Quality", value, m_ini.c_str()));
  }
  // Saves image_ as a JPEG and returns its bytes.
  std::vector<uint8_t> SaveJpeg(const std::string& name) {
    EXPECT_TRUE(IMGO_SAVEIMGO(&image_, IMGO_FT_JPEG, 15, Win(name).c_str(), 0)) << name;
    return ReadBytes(Host(name));
  }
  std::string m_ini;
  Raster photo_;
  ImgoImage image_;
};

TEST_F(SaveTest, QualityComesFromTheSettingsWithZeroMeaningTheLibraryDefault) {
  SetQuality("10");
  const auto q10 = SaveJpeg("q10.jpg");
  SetQuality("95");
  const auto q95 = SaveJpeg("q95.jpg");
  SetQuality("50");
  const auto q50 = SaveJpeg("q50.jpg");
  SetQuality("85");
  const auto q85 = SaveJpeg("q85.jpg");
  SetQuality("100");
  const auto q100 = SaveJpeg("q100.jpg");
  // The growing sizes prove that the setting reaches the encoder. If it were ignored, all files
  // would be alike and the equality checks below would pass for nothing.
  EXPECT_LT(q10.size(), q50.size());
  EXPECT_LT(q50.size(), q85.size());
  EXPECT_LT(q85.size(), q95.size());
  // Named cases and what they must equal.
  struct Case { const char* value; const std::vector<uint8_t>* same; } cases[] = {
      {"0", &q85}, {"abc", &q85}, {"-5", &q85}, {"150", &q100}, {" 50", &q50}};
  for (const auto& c : cases) {
    SetQuality(c.value);
    // Equal bytes mean that equal quality was used, since picture and encoder are the same. Zero,
    // text and negative numbers act as 85, 150 is cut to 100, and the leading space in " 50" is
    // skipped.
    EXPECT_EQ(*c.same, SaveJpeg("case.jpg")) << c.value;
  }
  // An absent key is the product's 50.
  ASSERT_TRUE(WritePrivateProfileString("Compression", "JPEG Quality", nullptr, m_ini.c_str()));
  EXPECT_EQ(q50, SaveJpeg("absent.jpg"));
}

TEST_F(SaveTest, TheThumbnailCachesQualityDanceWritesAFileThatReadsBack) {
  // As the thumbnail cache encodes: remember the value, write "0", save,
  // write the value back.
  const UINT before = GetPrivateProfileInt("Compression", "JPEG Quality", 50, m_ini.c_str());
  SetQuality("0");
  ASSERT_TRUE(IMGO_SAVEIMGO(&image_, 7, 15, Win("1.jpg").c_str(), 0));
  SetQuality(std::to_string(before).c_str());
  // The default is 0 here but 50 in the first read, so a result of 50 can only come from the value
  // written back, not from a missing key.
  EXPECT_EQ(50u, GetPrivateProfileInt("Compression", "JPEG Quality", 0, m_ini.c_str()));
  ImgoImage back;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Win("1.jpg").c_str(), &back, 15, 0));
  EXPECT_EQ(320, back.GetImageWidth());
  EXPECT_EQ(240, back.GetImageHeight());
  EXPECT_EQ(IT_TRUECLR, back.GetImageType());
  EXPECT_NEAR(MeanGrey(back), MeanOf(photo_), 1.5);
}

TEST_F(SaveTest, GreysAreWrittenGreyAndTheResolutionTravels) {
  struct Case { int type; int back; } cases[] = {
      {IT_256GRAY, IT_256GRAY}, {IT_16GRAY, IT_256GRAY}, {IT_BW, IT_256GRAY}, {IT_256CLR, IT_TRUECLR},
      {IT_TRUECLR, IT_TRUECLR}, {IT_32BITCLR, IT_TRUECLR}, {IT_64KCLR, IT_TRUECLR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ImgoImage img;
    ASSERT_TRUE(img.CreateImage(nullptr, 33, 17, c.type));
    // The axes differ so that a swap is noticed. JPEG density is a whole number, and both values
    // survive it as dots per inch: 11811 becomes 300 and returns as 11811, 3780 becomes 96 and
    // returns as 3780. The pixels are left unset because only type, width and resolution are
    // compared.
    img.SetDpm(11811, 3780);
    ASSERT_TRUE(IMGO_SAVEIMGO(&img, IMGO_FT_JPEG, 15, Win("t.jpg").c_str(), 0));
    ImgoImage back;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Win("t.jpg").c_str(), &back, 15, 0));
    EXPECT_EQ(c.back, back.GetImageType());
    EXPECT_EQ(33, back.GetImageWidth());
    EXPECT_EQ(11811u, back.GetDpmX());
    EXPECT_EQ(3780u, back.GetDpmY());
  }
}

TEST_F(SaveTest, BmpFilesOfEveryTypeReadBackExactly) {
  const int types[] = {IT_BW, IT_16CLR, IT_16GRAY, IT_256CLR, IT_256GRAY, IT_32KCLR, IT_64KCLR, IT_TRUECLR, IT_32BITCLR};
  for (int type : types) {
    SCOPED_TRACE(type);
    ImgoImage img;
    ASSERT_TRUE(img.CreateImage(nullptr, 37, 11, type));
    img.SetDpm(5906, 5906);
    for (int y = 0; y < 11; ++y)
      for (int i = 0; i < img.GetStride(); ++i) img.GetScanLine(y)[i] = (BYTE)(y * 31 + i * 7);
    ASSERT_TRUE(IMGO_SAVEIMGO(&img, IMGO_FT_BMP, 15, Win("t.bmp").c_str(), 0));
    ImgoImage back;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Win("t.bmp").c_str(), &back, 15, 0));
    EXPECT_EQ(type, back.GetImageType());
    ASSERT_EQ(img.GetPackedDIBSize(), back.GetPackedDIBSize());
    // Row padding may differ only where no pixel lies; compare the pixels.
    for (int y = 0; y < 11; ++y) {
      // Bytes that hold pixels, rounded up: at 1 bit (37 + 7) / 8 = 5, at 4 bits (148 + 7) / 8 =
      // 19. In both cases the last byte is only partly used, and the comparison stops before it.
      const int used = (37 * img.GetBitCount() + 7) / 8;
      EXPECT_EQ(0, std::memcmp(img.GetScanLine(y), back.GetScanLine(y), (size_t)used - 1)) << y;
    }
    // Everything ahead of the pixels, the header and any colour table, must match byte for byte.
    EXPECT_EQ(0, std::memcmp(img.GetPackedDIB(), back.GetPackedDIB(), img.GetBits() - img.GetPackedDIB()));
  }
}

TEST_F(SaveTest, FailuresLeaveNoFile) {
  ImgoImage empty;
  EXPECT_FALSE(IMGO_SAVEIMGO(&empty, IMGO_FT_JPEG, 15, Win("e.jpg").c_str(), 0));
  EXPECT_FALSE(IMGO_SAVEIMGO(nullptr, IMGO_FT_JPEG, 15, Win("e.jpg").c_str(), 0));
  // An unsupported file type is refused before any file appears, although image_ itself is fine.
  EXPECT_FALSE(IMGO_SAVEIMGO(&image_, 3, 15, Win("e.jpg").c_str(), 0));
  EXPECT_FALSE(std::filesystem::exists(Host("e.jpg")));
  EXPECT_FALSE(IMGO_SAVEIMGO(&image_, IMGO_FT_JPEG, 15, Win("no\\such\\dir\\e.jpg").c_str(), 0));
  EXPECT_FALSE(IMGO_SAVEIMGO(&image_, IMGO_FT_JPEG, 15, nullptr, 0));
  EXPECT_FALSE(IMGO_SAVEIMGO(&image_, IMGO_FT_JPEG, 15, "relative.jpg", 0));
}

}  // namespace
