// PeekPictureSize: the size each format's header declares, found past the
// metadata a JPEG may carry before its frame, in both TIFF byte orders and
// both BMP headers; nothing for bytes that hold no size.
#include "platform/imgo/ImgoPeek.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;

// Checks the size reader against pictures made by the test kit's encoders and against bytes
// patched or written by hand for the rarer variants. One test expects exact sizes from complete
// headers, the other expects a refusal with both outputs zero from cut or foreign bytes. Both run
// a table of named cases, and the name is traced so that a failure tells which case broke.
class PeekTest : public ImgoFileTest {};

TEST_F(PeekTest, EveryFormatsDeclaredSize) {
  TiffPage page;
  page.w = 300;
  page.h = 17;
  page.rows.assign(300 * 17, 7);
  ASSERT_TRUE(WriteTiff(Host("le.tif"), {page}));
  // A big-endian TIFF: header, one directory of width (SHORT) and length (LONG).
  const std::vector<uint8_t> be = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,
                                   1, 0, 0, 3, 0, 0, 0, 1, 0x12, 0x34, 0, 0,
                                   1, 1, 0, 4, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> core = BmpBytes(Flat(5, 3, 3, 9));
  // Keeps just the 14-byte file header and the 12 bytes of a core header, so the size has to come
  // from the header alone.
  core.resize(26);
  core[14] = 12;  // the old core header: 16-bit sizes at 18 and 20
  // Low byte first: 34 12 is a width of 0x1234 and 21 00 a height of 0x21.
  core[18] = 0x34; core[19] = 0x12; core[20] = 0x21; core[21] = 0x00;
  std::vector<uint8_t> topDown = BmpBytes(Flat(9, 4, 1, 9));
  // The bytes FC FF FF FF are -4 in little-endian two's complement; the reader must report 4.
  topDown[22] = 0xFC; topDown[23] = topDown[24] = topDown[25] = 0xFF;  // height -4
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t w, h;
  } cases[] = {
      {"png", PngBytes(Flat(640, 480, 3, 1)), 640, 480},
      {"jpeg", JpegBytes(Flat(321, 123, 3, 50)), 321, 123},
      {"jpeg after exif", JpegBytes(Flat(99, 77, 1, 50), 80, 0, 1, 1, false, 300), 99, 77},
      {"progressive jpeg", JpegBytes(Flat(64, 48, 3, 50), 80, 0, 1, 1, true), 64, 48},
      {"little-endian tiff", ReadBytes(Host("le.tif")), 300, 17},
      {"big-endian tiff", be, 0x1234, 0x10000},
      {"gif", GifBytes(Flat(70, 50, 1, 0), {0, 0, 0, 255, 255, 255}), 70, 50},
      {"bmp", BmpBytes(Flat(5, 3, 3, 9)), 5, 3},
      {"top-down bmp", topDown, 9, 4},
      {"core bmp", core, 0x1234, 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects a side of 1, so an output left unwritten fails the comparison.
    uint32_t w = 1, h = 1;
    ASSERT_TRUE(qd::imgo::PeekPictureSize(c.bytes.data(), c.bytes.size(), w, h));
    EXPECT_EQ(c.w, w);
    EXPECT_EQ(c.h, h);
  }
}

TEST_F(PeekTest, BytesThatHoldNoSizeGiveNone) {
  const std::vector<uint8_t> png = PngBytes(Flat(8, 8, 1, 0));
  std::vector<uint8_t> jpeg = JpegBytes(Flat(8, 8, 1, 0), 80, 0, 1, 1, false, 300);
  // Starts behind the two-byte start marker and stops at the baseline frame marker FF C0. Cutting
  // there keeps the metadata whole, so the walk steps over it and then runs out of bytes.
  size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // The PNG's 20 bytes hold the IHDR name and the width but not the height, which ends at byte 24.
  // The text is longer than the 8-byte minimum, so it is refused for matching no signature. The
  // TIFF's directory offset of 0xF0 lies beyond its 10 bytes.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"png cut before IHDR's sizes", std::vector<uint8_t>(png.begin(), png.begin() + 20)},
      {"jpeg cut before its frame", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + (long)sof)},
      {"tiff directory beyond the bytes", {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nonzero at the start, so the zeros expected below prove that a refused call clears both.
    uint32_t w = 5, h = 5;
    EXPECT_FALSE(qd::imgo::PeekPictureSize(c.bytes.data(), c.bytes.size(), w, h));
    EXPECT_EQ(0u, w);
    EXPECT_EQ(0u, h);
  }
}

}  // namespace
