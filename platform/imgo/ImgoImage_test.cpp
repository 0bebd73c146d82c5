// ImgoImage: creation per colour type, copies, Attach of hand-built packed
// bitmaps (from memory and from a global memory block), and RescaleImage's
// area averaging (exact sizes, means, thin strokes, no aliasing).
#include "platform/imgo/Imgo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/imgo/ImgoTestUtil.h"
#include "platform/win32/GlobalMemory.h"

using qd::imgo::test::MeanGrey;
using qd::imgo::test::PixelAt;

namespace {

// One expected row per colour type: bits per pixel and table entries. Zero colours means the image
// has no table to hand out.
struct TypeCase {
  int type;
  int bits;
  int colours;
};

TEST(ImgoImageCreate, EachTypeHasItsBitCountStrideAndTable) {
  const TypeCase cases[] = {
      {IT_BW, 1, 2},        {IT_16CLR, 4, 16},   {IT_16GRAY, 4, 16},   {IT_256CLR, 8, 256},
      {IT_256GRAY, 8, 256}, {IT_32KCLR, 16, 0},  {IT_64KCLR, 16, 0},   {IT_TRUECLR, 24, 0},
      {IT_32BITCLR, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ImgoImage img;
    // A width of 13 leaves unused bits at the end of each row for all types but the 32-bit one, so
    // a stride without padding would show up.
    ASSERT_TRUE(img.CreateImage(nullptr, 13, 7, c.type, 15, 0, 0));
    EXPECT_EQ(13, img.GetImageWidth());
    EXPECT_EQ(7, img.GetImageHeight());
    EXPECT_EQ(c.type, img.GetImageType());
    EXPECT_EQ(c.bits, img.GetBitCount());
    // Rows are padded to whole 32-bit words: at 24 bits, 13 pixels take 312 bits, (312 + 31) / 32
    // = 10 words, so 40 bytes of which 39 hold pixels.
    EXPECT_EQ(((13 * c.bits + 31) / 32) * 4, img.GetStride());
    EXPECT_EQ(c.colours, img.GetColorCount());
    const BITMAPINFOHEADER* bi = img.GetBI();
    ASSERT_NE(nullptr, bi);
    EXPECT_EQ(40u, bi->biSize);
    EXPECT_EQ(13, bi->biWidth);
    EXPECT_EQ(7, bi->biHeight);  // bottom-up
    EXPECT_EQ(c.bits, bi->biBitCount);
    EXPECT_EQ((DWORD)(img.GetStride() * 7), bi->biSizeImage);
    EXPECT_EQ(c.type == IT_64KCLR ? BI_BITFIELDS : BI_RGB, bi->biCompression);
    // The packed bitmap is header, table, rows in one block.
    const size_t table = c.type == IT_64KCLR ? 12 : (size_t)c.colours * 4;
    // A 5-6-5 image reports no colours, yet 12 bytes of masks stand where a table would, so size
    // and bits offset cannot be derived from GetColorCount alone.
    EXPECT_EQ(40 + table + (size_t)img.GetStride() * 7, img.GetPackedDIBSize());
    EXPECT_EQ(img.GetPackedDIB() + 40 + table, img.GetBits());
    // Row 0 is the top row, stored last.
    EXPECT_EQ(img.GetBits() + (size_t)img.GetStride() * 6, img.GetScanLine(0));
    // Valid rows are 0 to 6. One step outside on either side must give null, not an address before
    // or past the block.
    EXPECT_EQ(nullptr, img.GetScanLine(7));
    EXPECT_EQ(nullptr, img.GetScanLine(-1));
  }
}

TEST(ImgoImageCreate, GreyTypesGetRampsAndBilevelBlackThenWhite) {
  ImgoImage g, bw;
  ASSERT_TRUE(g.CreateImage(nullptr, 2, 2, IT_256GRAY));
  // Entry i must equal i: RescaleImage swaps its averaged pixels straight into a grey target only
  // if the table is such a ramp.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, g.GetColorTable()[i].rgbGreen);
  ASSERT_TRUE(bw.CreateImage(nullptr, 2, 2, IT_BW));
  EXPECT_EQ(0, bw.GetColorTable()[0].rgbRed);
  EXPECT_EQ(255, bw.GetColorTable()[1].rgbRed);
}

TEST(ImgoImageCreate, TakesResolutionAndTableFromTheHeaderItIsGiven) {
  ImgoImage src;
  ASSERT_TRUE(src.CreateImage(nullptr, 4, 4, IT_256CLR));
  // The two resolutions differ so that a mix-up of the axes would be noticed.
  src.SetDpm(11811, 5906);
  // RGBQUAD lists blue, green, red, so this entry has red 3, which is the value looked for in the
  // copies below.
  src.GetColorTable()[7] = RGBQUAD{1, 2, 3, 0};
  ImgoImage dst;
  // Size and type come from the arguments, not from the header: the result is 9 by 3 although the
  // header says 4 by 4.
  ASSERT_TRUE(dst.CreateImage(src.GetBI(), 9, 3, IT_256CLR));
  EXPECT_EQ(11811u, dst.GetDpmX());
  EXPECT_EQ(5906u, dst.GetDpmY());
  EXPECT_EQ(3, dst.GetColorTable()[7].rgbRed);
  // A header of another bit count gives only the resolution.
  ImgoImage grey;
  // The header has 8 bits and the new type 4, so its table is passed over and the standard ramp
  // stays: 16 steps from 0 to 255 are 17 apart, hence entry 1 is 17.
  ASSERT_TRUE(grey.CreateImage(src.GetBI(), 3, 3, IT_16GRAY));
  EXPECT_EQ(11811u, grey.GetDpmX());
  EXPECT_EQ(17, grey.GetColorTable()[1].rgbRed);
  // Its own header may be passed (the size and type change).
  ASSERT_TRUE(dst.CreateImage(dst.GetBI(), 5, 5, IT_256CLR));
  // The header passed in lies in the block that CreateImage frees. The entry survives only because
  // resolution and table are copied to locals before Destroy runs.
  EXPECT_EQ(3, dst.GetColorTable()[7].rgbRed);
}

TEST(ImgoImageCreate, RefusesBadSizesAndTypesAndIsEmptyAfterwards) {
  // Each case has one reason to fail. The 5 by 5 ones have a good size and must fail on their
  // type; 70000 by 2 is a mere 140000 pixels, so it is the side that is too long, not the area.
  struct Bad { int w, h, type; } cases[] = {
      {0, 5, IT_TRUECLR}, {5, 0, IT_TRUECLR}, {-3, 5, IT_TRUECLR}, {5, 5, IT_48BITCLR},
      {5, 5, IT_16BITGRAY}, {5, 5, 42}, {5, 5, IT_UNKNOWN}, {70000, 2, IT_BW},
      {40000, 40000, IT_BW},  // 1.6 billion pixels: beyond the limit
  };
  for (const auto& c : cases) {
    ImgoImage img;
    // The image starts out filled, so that finding it empty later proves the refused call
    // discarded the old bitmap.
    ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    EXPECT_FALSE(img.CreateImage(nullptr, c.w, c.h, c.type)) << c.w << "x" << c.h << " " << c.type;
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_EQ(IT_UNKNOWN, img.GetImageType());
    EXPECT_EQ(0, img.GetImageWidth());
    EXPECT_EQ(nullptr, img.GetBI());
  }
}

TEST(ImgoImageCopy, CopyObjectIsExactAndCopyingEmptyEmpties) {
  ImgoImage a;
  ASSERT_TRUE(a.CreateImage(nullptr, 5, 3, IT_16CLR));
  a.SetDpm(3937, 3937);
  // At 4 bits per pixel, byte 1 holds pixels 2 and 3 of the row, here set to 5 and 10.
  a.GetScanLine(1)[1] = 0x5A;
  // The source facts are kept outside the packed block, so comparing the blocks cannot show
  // whether they were copied. A size unlike 5 by 3 makes the check below meaningful.
  a.SetSourceInfo(500, 300, IT_16CLR);
  ImgoImage b;
  ASSERT_TRUE(b.CopyObject(&a));
  ASSERT_EQ(a.GetPackedDIBSize(), b.GetPackedDIBSize());
  EXPECT_EQ(0, std::memcmp(a.GetPackedDIB(), b.GetPackedDIB(), a.GetPackedDIBSize()));
  EXPECT_EQ(IT_16CLR, b.GetImageType());
  EXPECT_EQ(500, b.GetSourceWidth());
  // Each image frees its own block in Destroy; two images sharing one would free it twice.
  EXPECT_NE(a.GetPackedDIB(), b.GetPackedDIB());
  ImgoImage empty;
  // An empty source is reported as a failure and also empties the target, which held a bitmap
  // until now.
  EXPECT_FALSE(b.CopyObject(&empty));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.CopyObject(nullptr));
}

// ---- Attach ---------------------------------------------------------------------

// Hand-built packed bitmaps: a header, a table (or masks) and rows, laid
// out byte by byte as a renderer hands them over.
struct PackedDib {
  std::vector<uint8_t> bytes;
  // Writes the low byte first, the order bitmap files and packed bitmaps use.
  void Put32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back((uint8_t)(v >> (8 * i))); }
  void Put16(uint16_t v) { bytes.push_back((uint8_t)v); bytes.push_back((uint8_t)(v >> 8)); }
  // Writes the 40 header bytes in field order. A negative height keeps its bit pattern through the
  // cast: -2 becomes 0xFFFFFFFE, which marks rows stored top-down.
  void Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t clrUsed,
              int32_t dpmX = 0, int32_t dpmY = 0, uint32_t sizeImage = 0) {
    Put32(40); Put32((uint32_t)w); Put32((uint32_t)h); Put16(1); Put16(bits);
    Put32(compression); Put32(sizeImage); Put32((uint32_t)dpmX); Put32((uint32_t)dpmY);
    Put32(clrUsed); Put32(0);
  }
  // Table entries are stored blue, green, red, then a reserved zero, the reverse of the argument
  // order.
  void Colour(uint8_t r, uint8_t g, uint8_t b) { bytes.push_back(b); bytes.push_back(g); bytes.push_back(r); bytes.push_back(0); }
};

TEST(ImgoImageAttach, EightBitWithShortTableIsPaddedAndRowsKeepTheirOrder) {
  PackedDib d;
  // With two colours declared, the rows start at byte 40 + 8 = 48. Taking the table for a full 256
  // entries would place them far beyond the end.
  d.Header(3, 2, 8, BI_RGB, 2, 11811, 11811);
  d.Colour(255, 0, 0);
  d.Colour(0, 0, 255);
  // Bottom row first: bottom = {1, 0, 1}, top = {0, 1, 7}.
  const uint8_t rows[] = {1, 0, 1, 0, 0, 1, 7, 0};
  d.bytes.insert(d.bytes.end(), rows, rows + sizeof(rows));
  ImgoImage img;
  ASSERT_TRUE(img.AttachPackedDIB(d.bytes.data(), d.bytes.size()));
  // Red and blue entries make this a colour type; the same bit count with a grey ramp gives
  // IT_256GRAY in the global block test.
  EXPECT_EQ(IT_256CLR, img.GetImageType());
  EXPECT_EQ(3, img.GetImageWidth());
  EXPECT_EQ(2, img.GetImageHeight());
  EXPECT_EQ(11811u, img.GetDpmX());
  EXPECT_EQ(256, img.GetColorCount());
  EXPECT_EQ(255, PixelAt(img, 0, 0).rgbRed);   // top-left: index 0, red
  EXPECT_EQ(255, PixelAt(img, 1, 0).rgbBlue);  // index 1, blue
  EXPECT_EQ(255, PixelAt(img, 0, 1).rgbBlue);  // bottom-left: index 1
  // Index 7 lies beyond the file's two entries: a colour still (black).
  const RGBQUAD q = PixelAt(img, 2, 0);
  EXPECT_EQ(0, q.rgbRed + q.rgbGreen + q.rgbBlue);
}

TEST(ImgoImageAttach, TopDownRle8And565AreBroughtToThisClassesForm) {
  {  // 24-bit top-down: negative height.
    PackedDib d;
    d.Header(2, -2, 24, BI_RGB, 0);
    const uint8_t rows[] = {0, 0, 255, 0, 255, 0, 0, 0,   // top: red, green
                            255, 0, 0, 255, 255, 255, 0, 0};  // bottom: blue, white
    d.bytes.insert(d.bytes.end(), rows, rows + sizeof(rows));
    ImgoImage img;
    ASSERT_TRUE(img.AttachPackedDIB(d.bytes.data(), d.bytes.size()));
    EXPECT_EQ(IT_TRUECLR, img.GetImageType());
    // The height turns positive because AttachDib copies the rows into bottom-up order; the pixel
    // checks below confirm that the picture itself is not flipped.
    EXPECT_EQ(2, img.GetBI()->biHeight);
    EXPECT_EQ(255, PixelAt(img, 0, 0).rgbRed);
    EXPECT_EQ(255, PixelAt(img, 0, 1).rgbBlue);
    EXPECT_EQ(255, PixelAt(img, 1, 1).rgbGreen);
  }
  {  // RLE8: a run, an absolute run, end of line, end of bitmap.
    PackedDib d;
    d.Header(4, 2, 8, BI_RLE8, 4);
    // Entry i is the grey i * 60, so a pixel's red value tells its index: 120 is index 2 and 180
    // is index 3.
    for (int i = 0; i < 4; ++i) d.Colour((uint8_t)(i * 60), (uint8_t)(i * 60), (uint8_t)(i * 60));
    const uint8_t rle[] = {4, 2, 0, 0,          // bottom row: 2 2 2 2
                           0, 3, 1, 3, 0, 0,    // top row: absolute 1 3 0 (padded), then
                           0, 0, 0, 1};         // end of line, end of bitmap
    d.bytes.insert(d.bytes.end(), rle, rle + sizeof(rle));
    ImgoImage img;
    ASSERT_TRUE(img.AttachPackedDIB(d.bytes.data(), d.bytes.size()));
    EXPECT_EQ(120, PixelAt(img, 3, 1).rgbRed);
    EXPECT_EQ(60, PixelAt(img, 0, 0).rgbRed);
    EXPECT_EQ(180, PixelAt(img, 1, 0).rgbRed);
    EXPECT_EQ(BI_RGB, img.GetBI()->biCompression);
  }
  {  // 16-bit 5-6-5 with its masks after the header.
    PackedDib d;
    d.Header(2, 1, 16, BI_BITFIELDS, 0);
    d.Put32(0xF800); d.Put32(0x07E0); d.Put32(0x001F);
    // One pixel has all five red bits set, the other all six green bits. Both must widen to the
    // full 255, not to the 248 or 252 that a plain shift would give.
    d.Put16(0xF800); d.Put16(0x07E0);
    ImgoImage img;
    ASSERT_TRUE(img.AttachPackedDIB(d.bytes.data(), d.bytes.size()));
    EXPECT_EQ(IT_64KCLR, img.GetImageType());
    EXPECT_EQ(255, PixelAt(img, 0, 0).rgbRed);
    EXPECT_EQ(255, PixelAt(img, 1, 0).rgbGreen);
  }
  {  // 32-bit with unusual masks becomes 24-bit.
    PackedDib d;
    d.Header(1, 1, 32, BI_BITFIELDS, 0);
    d.Put32(0x000000FF); d.Put32(0x0000FF00); d.Put32(0x00FF0000);  // red in the low byte
    d.Put32(0x00302010);
    ImgoImage img;
    ASSERT_TRUE(img.AttachPackedDIB(d.bytes.data(), d.bytes.size()));
    // The value 0x00302010 read through these masks has red 0x10, green 0x20 and blue 0x30. The
    // usual 32-bit order would swap red and blue, so the pixels are rebuilt row by row instead of
    // copied.
    EXPECT_EQ(IT_TRUECLR, img.GetImageType());
    EXPECT_EQ(0x10, PixelAt(img, 0, 0).rgbRed);
    EXPECT_EQ(0x30, PixelAt(img, 0, 0).rgbBlue);
  }
}

TEST(ImgoImageAttach, IncompleteOrNonsenseBlocksFailAndEmptyTheImage) {
  PackedDib ok;
  ok.Header(8, 8, 1, BI_RGB, 0);
  ok.Colour(0, 0, 0);
  ok.Colour(255, 255, 255);
  // Eight 1-bit pixels fill one byte, padded to 4, so eight rows need 32 bytes and the whole block
  // 40 + 8 + 32 = 80. The cases below cut it to 79, to 44 (one of two table entries) and to 8
  // (part of a header).
  ok.bytes.resize(ok.bytes.size() + 4 * 8);
  struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
      {"short rows", std::vector<uint8_t>(ok.bytes.begin(), ok.bytes.end() - 1)},
      {"no table", std::vector<uint8_t>(ok.bytes.begin(), ok.bytes.begin() + 44)},
      {"tiny", std::vector<uint8_t>(ok.bytes.begin(), ok.bytes.begin() + 8)},
  };
  for (auto& c : cases) {
    ImgoImage img;
    ASSERT_TRUE(img.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    EXPECT_FALSE(img.AttachPackedDIB(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_TRUE(img.IsEmpty()) << c.what;
  }
  // Header fields that cannot be right.
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = ok.bytes;
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  // Offsets 0, 4 and 8 are header size, width and height; 12 covers planes in its low half and bit
  // count in its high half; 16 is compression. A header size of 39 is one too small, and 5000
  // exceeds the 80-byte block.
  const std::vector<std::vector<uint8_t>> bad = {
      patched(0, 39), patched(0, 5000), patched(4, 0), patched(8, 0), patched(4, 0x7FFFFFFF),
      patched(12, 3u << 16 | 1) /* 3 bits per pixel */, patched(16, 7) /* compression */};
  for (const auto& b : bad) {
    ImgoImage img;
    EXPECT_FALSE(img.AttachPackedDIB(b.data(), b.size()));
    EXPECT_TRUE(img.IsEmpty());
  }
  ImgoImage img;
  EXPECT_FALSE(img.Attach(nullptr));
  EXPECT_FALSE(img.AttachPackedDIB(nullptr, 100));
}

TEST(ImgoImageAttach, GlobalBlockIsCopiedAndStaysTheCallers) {
  PackedDib d;
  d.Header(2, 2, 8, BI_RGB, 0);
  for (int i = 0; i < 256; ++i) d.Colour((uint8_t)i, (uint8_t)i, (uint8_t)i);
  const uint8_t rows[] = {10, 20, 0, 0, 30, 40, 0, 0};
  d.bytes.insert(d.bytes.end(), rows, rows + sizeof(rows));
  // The handle of a movable block has to be locked to get an address, while that of a fixed block
  // is the address itself; Attach must cope with both.
  for (UINT flags : {GMEM_MOVEABLE, GMEM_FIXED}) {
    HGLOBAL h = GlobalAlloc(flags, d.bytes.size());
    ASSERT_NE(nullptr, h);
    std::memcpy(GlobalLock(h), d.bytes.data(), d.bytes.size());
    GlobalUnlock(h);
    ImgoImage img;
    ASSERT_TRUE(img.Attach(h));
    EXPECT_EQ(IT_256GRAY, img.GetImageType());
    EXPECT_EQ(30, PixelAt(img, 0, 0).rgbRed);
    EXPECT_EQ(20, PixelAt(img, 1, 1).rgbRed);
    // The block is still the caller's, unlocked, unchanged; freeing it
    // leaves the image intact.
    EXPECT_EQ(0u, GlobalFlags(h) & GMEM_LOCKCOUNT);
    EXPECT_EQ(0, std::memcmp(GlobalLock(h), d.bytes.data(), d.bytes.size()));
    GlobalUnlock(h);
    EXPECT_EQ(nullptr, GlobalFree(h));
    // Read after the block was freed, so the pixels must come from the image's own copy.
    EXPECT_EQ(40, PixelAt(img, 1, 0).rgbRed);
  }
}

// ---- RescaleImage ------------------------------------------------------------------

// A 256-grey image with a value per pixel.
ImgoImage Grey(int w, int h, uint8_t (*f)(int, int)) {
  ImgoImage img;
  // EXPECT is used since gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns an image.
  EXPECT_TRUE(img.CreateImage(nullptr, w, h, IT_256GRAY));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetScanLine(y)[x] = f(x, y);
  return img;
}

TEST(ImgoImageRescale, ReductionKeepsTheMeanAndSizes) {
  // Covers fractional factors (300 to 180 is 5/3), a different factor on each axis, reduction to a
  // single row or column, and equal sizes.
  struct Size { int sw, sh, dw, dh; } sizes[] = {
      {300, 200, 180, 120}, {301, 199, 7, 5}, {1000, 3, 181, 1}, {17, 1300, 1, 250}, {10, 10, 10, 10}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    ImgoImage src = Grey(s.sw, s.sh, [](int x, int y) { return (uint8_t)((x * 7 + y * 13) % 256); });
    ImgoImage dst;
    ASSERT_TRUE(dst.CreateImage(src.GetBI(), s.dw, s.dh, IT_256GRAY));
    ASSERT_TRUE(dst.RescaleImage(&src, nullptr, 0, 100));
    EXPECT_EQ(s.dw, dst.GetImageWidth());
    EXPECT_EQ(s.dh, dst.GetImageHeight());
    // Area averaging weighs all source pixels alike, so the overall mean is kept; one grey level
    // is allowed for the rounding of each target pixel.
    EXPECT_NEAR(MeanGrey(src), MeanGrey(dst), 1.0);
  }
}

TEST(ImgoImageRescale, CheckerboardTurnsUniformGreyInsteadOfAliasing) {
  // A one-pixel checkerboard reduced by a factor that is no integer: any
  // point sampling would give stripes of black and white.
  ImgoImage src = Grey(300, 300, [](int x, int y) { return (uint8_t)(((x + y) & 1) ? 255 : 0); });
  ImgoImage dst;
  ASSERT_TRUE(dst.CreateImage(nullptr, 43, 43, IT_256GRAY));
  ASSERT_TRUE(dst.RescaleImage(&src));
  int lo = 255, hi = 0;
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 43; ++x) {
      lo = std::min<int>(lo, dst.GetScanLine(y)[x]);
      hi = std::max<int>(hi, dst.GetScanLine(y)[x]);
    }
  // A target pixel covers about 6.98 by 6.98 source pixels, nearly half of them white, so its mean
  // lies close to 127.5 wherever it falls.
  EXPECT_GE(lo, 120);
  EXPECT_LE(hi, 135);
}

TEST(ImgoImageRescale, OnePixelStrokeOfA300DpiPageStaysVisible) {
  // A bilevel page with a single-pixel vertical line: reduced 14 times it
  // must leave a column clearly darker than the white around it.
  ImgoImage page;
  ASSERT_TRUE(page.CreateImage(nullptr, 2480, 300, IT_BW));
  for (int y = 0; y < 300; ++y) {
    BYTE* row = page.GetScanLine(y);
    std::memset(row, 0xFF, (size_t)page.GetStride());  // index 1: white
    // The leftmost pixel of a byte is its highest bit: x = 1000 is bit 0x80 of byte 125, which
    // becomes 0x7F.
    row[1000 / 8] &= (BYTE)~(0x80 >> (1000 % 8));      // black pixel at x = 1000
  }
  ImgoImage thumb;
  ASSERT_TRUE(thumb.CreateImage(nullptr, 177, 21, IT_256GRAY));
  // Black-and-white source and grey target make RescaleImage feed the stored bits to the reducer
  // directly, with a set bit counting as white.
  ASSERT_TRUE(thumb.RescaleImage(&page));
  int darkest = 255;
  for (int x = 0; x < 177; ++x) darkest = std::min<int>(darkest, thumb.GetScanLine(10)[x]);
  // Each target column spans about 14.01 source columns, and the stroke lies wholly within column
  // 71 (1000 / 14.01 = 71.4). That leaves about 255 * 13 / 14 = 237, just under the bound of 238.
  EXPECT_LE(darkest, 255 - 255 / 15);  // about 1/14 of the area is black
  EXPECT_GE(darkest, 200);
  EXPECT_EQ(255, thumb.GetScanLine(10)[0]);
}

TEST(ImgoImageRescale, ColourPaletteAndBilevelTargets) {
  ImgoImage src;
  ASSERT_TRUE(src.CreateImage(nullptr, 40, 40, IT_TRUECLR));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      BYTE* p = src.GetScanLine(y) + 3 * x;
      p[0] = 0; p[1] = 0; p[2] = 200;  // red
    }
  // Only the 24-bit target takes over the averaged pixels as they are; the others have them
  // converted to their own type and table.
  struct Target { int type; } targets[] = {{IT_TRUECLR}, {IT_32BITCLR}, {IT_256CLR}, {IT_16CLR}, {IT_64KCLR}, {IT_32KCLR}};
  for (const auto& t : targets) {
    ImgoImage dst;
    ASSERT_TRUE(dst.CreateImage(nullptr, 10, 10, t.type));
    ASSERT_TRUE(dst.RescaleImage(&src)) << t.type;
    EXPECT_EQ(t.type, dst.GetImageType());
    const RGBQUAD q = PixelAt(dst, 5, 5);
    // The bounds are wide because a small palette can only come near a red of 200.
    EXPECT_GT(q.rgbRed, 110) << t.type;
    EXPECT_LT(q.rgbGreen + q.rgbBlue, 80) << t.type;
  }
  // Greys into a bilevel target take the nearest of black and white.
  ImgoImage grey = Grey(20, 20, [](int x, int) { return (uint8_t)(x < 10 ? 40 : 220); });
  ImgoImage bw;
  ASSERT_TRUE(bw.CreateImage(nullptr, 4, 4, IT_BW));
  // Each target column averages five source columns, so the edge at x = 10 falls between columns 1
  // and 2 and no pixel mixes 40 with 220.
  ASSERT_TRUE(bw.RescaleImage(&grey));
  EXPECT_EQ(0, PixelAt(bw, 0, 0).rgbRed);
  EXPECT_EQ(255, PixelAt(bw, 3, 3).rgbRed);
}

TEST(ImgoImageRescale, EnlargingRepeatsPixels) {
  ImgoImage src = Grey(2, 1, [](int x, int) { return (uint8_t)(x ? 200 : 0); });
  ImgoImage dst;
  ASSERT_TRUE(dst.CreateImage(nullptr, 8, 3, IT_256GRAY));
  ASSERT_TRUE(dst.RescaleImage(&src));
  EXPECT_EQ(0, dst.GetScanLine(2)[0]);
  EXPECT_EQ(0, dst.GetScanLine(0)[3]);
  // Each source pixel spreads over four columns, so the step from 0 to 200 lies exactly between
  // columns 3 and 4, with no blended values.
  EXPECT_EQ(200, dst.GetScanLine(1)[4]);
  EXPECT_EQ(200, dst.GetScanLine(1)[7]);
}

// The progress callback is a plain function without a context argument, so the test steers and
// observes it through these globals.
bool g_cancel = false;
int g_lastPercent = -1;
BOOL Progress(int percent) {
  g_lastPercent = percent;
  return g_cancel ? FALSE : TRUE;
}

TEST(ImgoImageRescale, FailuresLeaveTheTargetAsItWas) {
  ImgoImage src = Grey(50, 50, [](int, int) { return (uint8_t)77; });
  ImgoImage dst;
  ASSERT_TRUE(dst.CreateImage(nullptr, 5, 5, IT_256GRAY));
  // A marker value that no average of the uniform 77 source could produce.
  dst.GetScanLine(0)[0] = 9;
  ImgoImage empty;
  EXPECT_FALSE(dst.RescaleImage(&empty));
  EXPECT_FALSE(dst.RescaleImage(nullptr));
  EXPECT_FALSE(dst.RescaleImage(&dst));
  g_cancel = true;
  // The callback refuses at its first call, after row 1 of 50. The averaged rows go into a
  // separate work image, so the target still has its marker.
  EXPECT_FALSE(dst.RescaleImage(&src, Progress, 0, 100));
  EXPECT_EQ(9, dst.GetScanLine(0)[0]);
  g_cancel = false;
  ASSERT_TRUE(dst.RescaleImage(&src, Progress, 0, 100));
  // The last row gives 100 * 50 / 50, so a finished run reports exactly the end value.
  EXPECT_EQ(100, g_lastPercent);
  EXPECT_EQ(77, dst.GetScanLine(0)[0]);
  ImgoImage none;
  EXPECT_FALSE(none.RescaleImage(&src));  // an empty target has no size
}

}  // namespace
