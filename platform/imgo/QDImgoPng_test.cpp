// IMGO_EncodePNG and IMGO_DecodePNG: PNG files in memory with text chunks.
// What the encoder writes is read back by libpng itself (the testkit's
// PngFactsOf); what the decoder reads is made by libpng (the testkit's
// PngBytes). Damaged, oversized and bomb files give FALSE with the image
// and the texts empty.
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::PixelAt;

// Every byte of a row, padding included, gets i * 7 + y * 13 cut to eight bits: byte 3 of row 2 is
// 21 + 26 = 47. Neighbouring bytes and rows differ, so shifted or flipped pixels can show in a
// comparison.
std::unique_ptr<ImgoImage> Pattern(int w, int h, int type) {
  auto img = std::make_unique<ImgoImage>();
  EXPECT_TRUE(img->CreateImage(nullptr, w, h, type));
  for (int y = 0; y < h; ++y) {
    BYTE* row = img->GetScanLine(y);
    const int bytes = img->GetStride();
    for (int i = 0; i < bytes; ++i) row[i] = (BYTE)(i * 7 + y * 13);
  }
  return img;
}

// The order matters: the encoder test expects an international chunk at index 3 and plain text
// chunks elsewhere, so a tag inserted before the last one breaks it.
const std::vector<ImgoPngText> kTags = {
    {"Thumb::URI", "file:///home/u/a%20b.jpg"},
    {"Thumb::MTime", "1714979289"},
    {"Software", "QDDB 7.0"},
    {"Description", "gr\xC3\xBC\xC3\x9F"},  // not ASCII: an iTXt chunk
};

TEST(PngText, EncodedFileIsEightBitRgbWithItsTextsAsLibpngReadsIt) {
  for (int type : {IT_TRUECLR, IT_256GRAY, IT_BW, IT_256CLR, IT_32BITCLR}) {
    SCOPED_TRACE(type);
    auto img = Pattern(37, 23, type);
    // The stale bytes must be replaced, not appended to: a PNG starts with its signature, so
    // libpng would refuse a file beginning with 1, 2, 3.
    std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(IMGO_EncodePNG(img.get(), kTags, bytes));
    const PngFacts facts = PngFactsOf(bytes);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(37, facts.w);
    EXPECT_EQ(23, facts.h);
    EXPECT_EQ(8, facts.depth);
    EXPECT_EQ(2, facts.colorType);  // PNG_COLOR_TYPE_RGB
    ASSERT_EQ(kTags.size(), facts.texts.size());
    for (size_t i = 0; i < kTags.size(); ++i) {
      EXPECT_EQ(kTags[i].strKey, facts.texts[i].key);
      EXPECT_EQ(kTags[i].strText, facts.texts[i].text);
      EXPECT_EQ(i == 3 ? PngTextChunk::kInternational : PngTextChunk::kText, facts.texts[i].kind) << i;
    }
    // And the pixels come back as they were, in colour.
    ImgoImage back;
    std::vector<ImgoPngText> texts;
    ASSERT_TRUE(IMGO_DecodePNG(bytes.data(), bytes.size(), 64, 4096, &back, &texts));
    EXPECT_EQ(IT_TRUECLR, back.GetImageType());
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const RGBQUAD a = PixelAt(*img, x, y), b = PixelAt(back, x, y);
        wrong += a.rgbRed != b.rgbRed || a.rgbGreen != b.rgbGreen || a.rgbBlue != b.rgbBlue;
      }
    EXPECT_EQ(0, wrong);
    ASSERT_EQ(kTags.size(), texts.size());
    for (size_t i = 0; i < kTags.size(); ++i) EXPECT_EQ(kTags[i].strText, texts[i].strText);
  }
}

TEST(PngText, KeywordsPngRefusesAndEmptyImagesGiveNoFile) {
  auto img = Pattern(4, 4, IT_TRUECLR);
  // A PNG keyword has 1 to 79 bytes, no space at either end, no two spaces in a row and no control
  // characters; 80 letters is one too many.
  for (const std::string& key : {std::string(), std::string(" lead"), std::string("trail "),
                                 std::string("dou  ble"), std::string("tab\there"), std::string(80, 'k')}) {
    SCOPED_TRACE(key);
    // The byte already present proves that a refused call clears the output instead of leaving it
    // alone.
    std::vector<uint8_t> bytes = {1};
    EXPECT_FALSE(IMGO_EncodePNG(img.get(), {{key, "x"}}, bytes));
    EXPECT_TRUE(bytes.empty());
  }
  ImgoImage empty;
  std::vector<uint8_t> bytes = {1};
  EXPECT_FALSE(IMGO_EncodePNG(&empty, kTags, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(IMGO_EncodePNG(nullptr, kTags, bytes));
}

TEST(PngText, DecodeFindsTextsBeforeAndAfterTheImageDataCompressedOrNot) {
  PngOptions o;
  o.texts = {{"Thumb::URI", "file:///x.jpg", PngTextChunk::kText, false},
             {"Thumb::MTime", "12", PngTextChunk::kCompressed, true},
             {"Thumb::Size", "345", PngTextChunk::kInternational, true}};
  const std::vector<uint8_t> bytes = PngBytes(Flat(20, 10, 4, 128), o);  // RGBA: laid over white
  ImgoImage img;
  std::vector<ImgoPngText> texts;
  // The bound is inclusive: a picture 20 wide passes with a limit of 20.
  ASSERT_TRUE(IMGO_DecodePNG(bytes.data(), bytes.size(), 20, 4096, &img, &texts));
  EXPECT_EQ(20, img.GetImageWidth());
  EXPECT_EQ(10, img.GetImageHeight());
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("Thumb::URI", texts[0].strKey);
  EXPECT_EQ("file:///x.jpg", texts[0].strText);
  EXPECT_EQ("Thumb::MTime", texts[1].strKey);
  EXPECT_EQ("12", texts[1].strText);
  EXPECT_EQ("Thumb::Size", texts[2].strKey);
  EXPECT_EQ("345", texts[2].strText);
}

TEST(PngText, DamagedOversizedAndBombFilesGiveFalseAndNothing) {
  const std::vector<uint8_t> good = PngBytes(PhotoLike(64, 48, 3));
  auto flip = [](std::vector<uint8_t> v, size_t at) {
    v[at] ^= 0x5A;
    return v;
  };
  // Where the image data starts: flipping a byte there breaks its CRC.
  size_t idat = 0;
  // The search starts after the eight-byte signature. A chunk is four bytes of length, four of
  // type, then its data, so with i on the length the name is at i + 4 and the data at i + 8.
  for (size_t i = 8; i + 8 < good.size(); ++i)
    if (std::memcmp(&good[i + 4], "IDAT", 4) == 0) {
      idat = i + 8;
      break;
    }
  ASSERT_GT(idat, 0u);
  // A compressed text of four megabytes of zeros fits in a few kilobytes.
  PngOptions bomb;
  // The text expands to 4,194,304 characters against a limit of 4096, so it has to be refused by
  // its expanded size; the size in the file gives no hint.
  bomb.texts = {{"Thumb::URI", std::string(4u << 20, '0'), PngTextChunk::kCompressed, false}};
  const std::vector<uint8_t> textBomb = PngBytes(Flat(8, 8, 3, 1), bomb);
  ASSERT_LT(textBomb.size(), 64u * 1024) << "the text bomb must be small on disk";
  // Many small texts that add up beyond the bound.
  PngOptions many;
  // 40 texts of 200 characters make 8000, so the limit of 4096 applies to their sum, not to each
  // text.
  for (int i = 0; i < 40; ++i) many.texts.push_back({"Comment", std::string(200, 'c')});
  const std::vector<uint8_t> manyTexts = PngBytes(Flat(8, 8, 3, 1), many);
  std::vector<uint8_t> hugeHeader = good;
  // The width is stored big-endian in bytes 16 to 19, so 00 00 00 40 becomes 00 01 00 40, which is
  // 65600 and also above the side limit of 256.
  hugeHeader[16] = 0x00;
  hugeHeader[17] = 0x01;  // 65536 + 64 wide; CRC no longer matches either
  // A limit of 256 leaves ample room for the 64 x 48 picture, so its size alone refuses only the
  // 63 case. The end chunk is 12 bytes (length, type, checksum, no data), and seven bytes are one
  // short of a signature.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int maxSide;
  } cases[] = {
      {"larger than the bound", good, 63},
      {"image data damaged", flip(good, idat + 20), 256},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2), 256},
      {"end chunk missing", std::vector<uint8_t>(good.begin(), good.end() - 12), 256},
      {"signature damaged", flip(good, 1), 256},
      {"IHDR checksum wrong", hugeHeader, 256},
      {"compressed text bomb", textBomb, 256},
      {"texts beyond the bound", manyTexts, 256},
      {"a JPEG", JpegBytes(Flat(8, 8, 3, 1)), 256},
      {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImgoImage img;
    // Image and texts start out filled, so that finding them empty afterwards shows the failing
    // call cleared them.
    ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    std::vector<ImgoPngText> texts = {{"left", "over"}};
    EXPECT_FALSE(IMGO_DecodePNG(c.bytes.data(), c.bytes.size(), c.maxSide, 4096, &img, &texts));
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_TRUE(texts.empty());
  }
  // The good file itself decodes within its bound.
  ImgoImage img;
  std::vector<ImgoPngText> texts;
  EXPECT_TRUE(IMGO_DecodePNG(good.data(), good.size(), 64, 4096, &img, &texts));
  // Without a place for the texts the call fails even for a good file, and the image decoded just
  // before is emptied.
  EXPECT_FALSE(IMGO_DecodePNG(good.data(), good.size(), 64, 4096, &img, nullptr));
  EXPECT_TRUE(img.IsEmpty());
}

}  // namespace
