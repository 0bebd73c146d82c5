// Images that keep their JPEG (IMGO_AttachJpeg) until their pixels are
// read: what they answer before and after the read must be what a whole
// decode of the same file gives, and bytes that cannot be kept compressed
// are decoded at once or refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/imgo/QDImgo.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;

class CompressedTest : public ImgoFileTest {};

bool SamePixels(const ImgoImage& a, const ImgoImage& b) {
  return a.GetPackedDIBSize() == b.GetPackedDIBSize() && a.GetPackedDIB() != nullptr &&
         std::memcmp(a.GetPackedDIB(), b.GetPackedDIB(), a.GetPackedDIBSize()) == 0;
}

// Everything an image tells without its pixels.
void ExpectSameFacts(const ImgoImage& want, const ImgoImage& got, const std::string& what) {
  EXPECT_EQ(want.IsEmpty(), got.IsEmpty()) << what;
  EXPECT_EQ(want.GetImageWidth(), got.GetImageWidth()) << what;
  EXPECT_EQ(want.GetImageHeight(), got.GetImageHeight()) << what;
  EXPECT_EQ(want.GetImageType(), got.GetImageType()) << what;
  EXPECT_EQ(want.GetDpmX(), got.GetDpmX()) << what;
  EXPECT_EQ(want.GetDpmY(), got.GetDpmY()) << what;
  EXPECT_EQ(want.GetSourceWidth(), got.GetSourceWidth()) << what;
  EXPECT_EQ(want.GetSourceHeight(), got.GetSourceHeight()) << what;
  EXPECT_EQ(want.GetSourceType(), got.GetSourceType()) << what;
  EXPECT_EQ(want.GetBitCount(), got.GetBitCount()) << what;
  EXPECT_EQ(want.GetStride(), got.GetStride()) << what;
  EXPECT_EQ(want.GetColorCount(), got.GetColorCount()) << what;
}

// The file with its scan cut after a few bytes but still closed by the end
// marker: the header reads, the pixels do not.
std::vector<uint8_t> WithBrokenScan(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      const size_t header = i + 2 + ((size_t)jpeg[i + 2] << 8 | jpeg[i + 3]);
      std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + (long)header + 6);
      cut.push_back(0xFF);
      cut.push_back(0xD9);
      return cut;
    }
  }
  return {};
}

TEST_F(CompressedTest, AnswersAsTheWholeDecodeBeforeAndAfterThePixelsAreRead) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"colour thumbnail", JpegBytes(PhotoLike(180, 120, 1), 50)},
      {"grey scan", JpegBytes(GreyScan(177, 250, 2), 75)},
      {"300 dpi JFIF", JpegBytes(PhotoLike(64, 48, 3), 90, 1, 300, 300)},
      {"dots per cm", JpegBytes(PhotoLike(33, 17, 4), 90, 2, 40, 80)},
      {"Exif 200 dpi", JpegBytes(GreyScan(50, 70, 5), 90, 0, 1, 1, false, 200)},
      {"progressive", JpegBytes(PhotoLike(101, 99, 6), 80, 0, 1, 1, true)},
      {"turned by Exif", WithExifOrientation(JpegBytes(PhotoLike(40, 30, 7), 90), 6)},
      {"one pixel", JpegBytes(Flat(1, 1, 3, 200), 90)},
  };
  for (const auto& c : cases) {
    ImgoImage whole;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("case.jpg", c.bytes).c_str(), &whole, 15, 0)) << c.name;
    ImgoImage kept;
    ASSERT_TRUE(IMGO_AttachJpeg(&kept, c.bytes.data(), c.bytes.size())) << c.name;
    ExpectSameFacts(whole, kept, std::string(c.name) + ", unread");
    EXPECT_TRUE(SamePixels(whole, kept)) << c.name;
    ExpectSameFacts(whole, kept, std::string(c.name) + ", read");
    // The pixels stay where they were handed out.
    const BYTE* bits = kept.GetBits();
    EXPECT_EQ(bits, kept.GetBits()) << c.name;
    EXPECT_EQ(kept.GetScanLine(kept.GetImageHeight() - 1), bits) << c.name;
  }
}

TEST_F(CompressedTest, ChangesAndCopiesBeforeTheFirstReadKeepTheirEffect) {
  const std::vector<uint8_t> jpeg = JpegBytes(PhotoLike(90, 60, 11), 60, 1, 96, 96);
  ImgoImage whole;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("c.jpg", jpeg).c_str(), &whole, 15, 0));

  // Resolution and source facts set while unread survive the decode.
  ImgoImage set;
  ASSERT_TRUE(IMGO_AttachJpeg(&set, jpeg.data(), jpeg.size()));
  set.SetDpm(11811, 5905);
  set.SetSourceInfo(3000, 2000, IT_32BITCLR);
  whole.SetDpm(11811, 5905);
  whole.SetSourceInfo(3000, 2000, IT_32BITCLR);
  ExpectSameFacts(whole, set, "set, unread");
  EXPECT_TRUE(SamePixels(whole, set));
  ExpectSameFacts(whole, set, "set, read");

  // A copy of an unread image, a moved one and a rescale from one give
  // what the decoded image gives.
  ImgoImage source, copy;
  ASSERT_TRUE(IMGO_AttachJpeg(&source, jpeg.data(), jpeg.size()));
  source.SetDpm(11811, 5905);
  source.SetSourceInfo(3000, 2000, IT_32BITCLR);
  ASSERT_TRUE(copy.CopyObject(&source));
  EXPECT_TRUE(SamePixels(whole, copy));
  ImgoImage moved(std::move(source));
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_EQ(nullptr, source.GetBI());
  ExpectSameFacts(whole, moved, "moved");
  EXPECT_TRUE(SamePixels(whole, moved));

  ImgoImage lazySource, fromLazy, fromWhole;
  ASSERT_TRUE(IMGO_AttachJpeg(&lazySource, jpeg.data(), jpeg.size()));
  ASSERT_TRUE(fromLazy.CreateImage(nullptr, 30, 20, IT_256GRAY));
  ASSERT_TRUE(fromWhole.CreateImage(nullptr, 30, 20, IT_256GRAY));
  ImgoImage plain;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Win("c.jpg").c_str(), &plain, 15, 0));
  ASSERT_TRUE(fromLazy.RescaleImage(&lazySource));
  ASSERT_TRUE(fromWhole.RescaleImage(&plain));
  EXPECT_TRUE(SamePixels(fromWhole, fromLazy));

  // Replacing or destroying an unread image leaves nothing of it.
  ImgoImage replaced;
  ASSERT_TRUE(IMGO_AttachJpeg(&replaced, jpeg.data(), jpeg.size()));
  ASSERT_TRUE(replaced.CreateImage(nullptr, 5, 4, IT_BW));
  EXPECT_EQ(5, replaced.GetImageWidth());
  EXPECT_EQ(IT_BW, replaced.GetImageType());
  ASSERT_TRUE(IMGO_AttachJpeg(&replaced, jpeg.data(), jpeg.size()));
  replaced.Destroy();
  EXPECT_TRUE(replaced.IsEmpty());
  EXPECT_EQ(0, replaced.GetImageWidth());
  EXPECT_EQ(nullptr, replaced.GetBits());
}

TEST_F(CompressedTest, BytesThatCannotStayCompressed) {
  const std::vector<uint8_t> jpeg = JpegBytes(PhotoLike(80, 50, 21), 80);
  const std::vector<uint8_t> png = PngBytes(PhotoLike(30, 20, 22));
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + (long)jpeg.size() / 2);
  const std::vector<uint8_t> noise(600, 0x5A);

  // Another format is decoded at once, as from its file.
  ImgoImage pngWhole, pngKept;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(Put("p.png", png).c_str(), &pngWhole, 15, 0));
  ASSERT_TRUE(IMGO_AttachJpeg(&pngKept, png.data(), png.size()));
  ExpectSameFacts(pngWhole, pngKept, "png");
  EXPECT_TRUE(SamePixels(pngWhole, pngKept));

  // A cut file (no end marker), noise, nothing: refused at once.
  const struct {
    const char* name;
    const void* data;
    size_t size;
  } refused[] = {{"cut", cut.data(), cut.size()},
                 {"noise", noise.data(), noise.size()},
                 {"no bytes", jpeg.data(), 0},
                 {"null", nullptr, 100}};
  for (const auto& r : refused) {
    ImgoImage image;
    ASSERT_TRUE(image.CreateImage(nullptr, 4, 4, IT_TRUECLR));
    EXPECT_FALSE(IMGO_AttachJpeg(&image, r.data, r.size)) << r.name;
    EXPECT_TRUE(image.IsEmpty()) << r.name;
  }
  EXPECT_FALSE(IMGO_AttachJpeg(nullptr, jpeg.data(), jpeg.size()));

  // A whole header with a broken scan but its end marker: refused at once
  // too, as its decode refuses it, not at the first read of its pixels.
  const std::vector<uint8_t> broken = WithBrokenScan(jpeg);
  ASSERT_FALSE(broken.empty());
  ImgoImage brokenWhole;
  EXPECT_FALSE(IMGO_OpenImage2IMGO(Put("b.jpg", broken).c_str(), &brokenWhole, 15, 0));
  ImgoImage kept;
  EXPECT_FALSE(IMGO_AttachJpeg(&kept, broken.data(), broken.size()));
  EXPECT_TRUE(kept.IsEmpty());
  EXPECT_EQ(nullptr, kept.GetBI());
}

}  // namespace
