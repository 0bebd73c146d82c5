// Contact sheets: where the pictures land, and the JPEG file written.
#include "host/ContactSheet.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/imgo/QDImgo.h"
#include "platform/win32/PathMap.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

// A flat picture of one colour (blue, green, red).
void Flat(ImgoImage& img, int w, int h, BYTE b, BYTE g, BYTE r) {
  // A failed ASSERT here returns from Flat alone; the calling test carries on with an unfilled
  // image.
  ASSERT_TRUE(img.CreateImage(nullptr, w, h, IT_TRUECLR));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = img.GetScanLine(y) + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
}

TEST(ContactSheet, SizeFollowsTheGrid) {
  // The expected columns equal the square root of the count rounded up, held between 1 and 6: 5
  // cells give 3, and 100 would give 10 but stop at 6.
  struct {
    size_t count;
    int columns;
  } cases[] = {{0, 1}, {1, 1}, {4, 2}, {5, 3}, {36, 6}, {100, 6}};
  for (auto c : cases) {
    int w = 0, h = 0, cols = 0;
    SheetLayout layout;
    SheetSize(c.count, layout, w, h, cols);
    EXPECT_EQ(cols, c.columns) << c.count;
    // Rounds up, so 5 cells in 3 columns need (5 + 2) / 3 = 2 rows; for 0 cells the division gives
    // 0 and max keeps one row.
    const int rows = std::max<int>(1, (int)((c.count + cols - 1) / cols));
    EXPECT_GE(w, cols * layout.nCellWidth);
    EXPECT_GE(h, rows * layout.nCellHeight);
  }
}

TEST(ContactSheet, PicturesLandInTheirCells) {
  ImgoImage red, grey;
  // As wide as the cell but only 100 of its 182 rows high, so white must remain above it.
  Flat(red, 142, 100, 0, 0, 255);
  ASSERT_TRUE(grey.CreateImage(nullptr, 60, 182, IT_256GRAY));  // all 0: black
  std::vector<SheetCell> cells = {{&red, "red.jpg", "1 KB"}, {nullptr, "notes.txt", ""}, {&grey, "scan.tif", ""}};
  SheetLayout layout;
  ImgoImage sheet;
  ASSERT_TRUE(DrawContactSheet("title", cells, layout, &sheet));
  int w = 0, h = 0, cols = 0;
  SheetSize(cells.size(), layout, w, h, cols);
  ASSERT_EQ(sheet.GetImageWidth(), w);
  ASSERT_EQ(sheet.GetImageHeight(), h);
  // With two columns the third cell opens the second row; the coordinates below depend on that.
  ASSERT_EQ(cols, 2);
  // Turns the stored blue, green, red bytes into red, green, blue.
  auto pixel = [&](int x, int y) {
    const BYTE* p = sheet.GetScanLine(y) + 3 * x;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  // Cell origins as the layout places them; pictures sit on the cell's bottom.
  const int x0 = layout.nMargin, y0 = layout.nMargin + 40;
  const int x1 = x0 + layout.nCellWidth + layout.nGap;
  // With the default layout x1 is 16 + 142 + 14 = 172 and y1 is 56 + 182 + 34 + 14 = 286.
  const int y1 = y0 + layout.nCellHeight + 34 + layout.nGap;
  // The picture fills rows 138 to 237 of the sheet, so row 188 is its middle.
  EXPECT_EQ(pixel(x0 + 71, y0 + 182 - 50), (std::array<int, 3>{255, 0, 0}));    // red, centred low
  EXPECT_EQ(pixel(x0 + 71, y0 + 20), (std::array<int, 3>{255, 255, 255}));      // above it: white
  const auto box = pixel(x1 + 5, y0 + 5);                                       // "no thumbnail" box
  EXPECT_NEAR(box[0], 237, 2);
  EXPECT_EQ(box[0], box[2]);
  EXPECT_EQ(pixel(x0 + 71, y1 + 91), (std::array<int, 3>{0, 0, 0}));           // the grey picture, as colour
}

TEST(ContactSheet, WritesAJpegThatReadsBack) {
  namespace fs = std::filesystem;
  qd::test::TempDrive drive;
  const fs::path dir = drive.Base();
  ImgoImage img;
  Flat(img, 300, 200, 10, 200, 30);
  std::string error;
  const std::string path = (dir / "sheet.jpg").string();
  ASSERT_TRUE(WriteJpeg(&img, path, error)) << error;
  std::string win;
  // WriteJpeg takes a host path, but the imaging library opens a Windows one.
  ASSERT_TRUE(qd::win32::ToWindowsPath(path, win));
  ImgoImage back;
  ASSERT_TRUE(IMGO_OpenImage2IMGO(win.c_str(), &back));
  // Only the size is compared, since JPEG does not keep pixel values exactly.
  EXPECT_EQ(back.GetImageWidth(), 300);
  EXPECT_EQ(back.GetImageHeight(), 200);
  EXPECT_FALSE(WriteJpeg(&img, (dir / "missing" / "x.jpg").string(), error));
  EXPECT_NE(error.find("does not exist"), std::string::npos);
  // An image never created has no pixels to write; the call must fail without leaving a file
  // behind.
  ImgoImage empty;
  EXPECT_FALSE(WriteJpeg(&empty, (dir / "empty.jpg").string(), error));
  EXPECT_FALSE(fs::exists(dir / "empty.jpg"));
}

}  // namespace
}  // namespace qdhost
