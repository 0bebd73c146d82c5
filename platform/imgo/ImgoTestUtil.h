// Helpers shared by the imaging library's tests: a temporary C: drive to
// write fixtures on (by Windows path, as the library is called), and
// measurements of images that tests compare (mean grey, pixel colour)
// computed from the bitmap itself, independently of the library's own
// row converters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/TempDrive.h"

namespace qd::imgo::test {

class ImgoFileTest : public ::testing::Test {
 protected:
  ImgoFileTest() { std::filesystem::create_directories(m_drive.Host("C:\\imgo")); }
  // The Windows path of a file in the test's directory.
  static std::string Win(const std::string& name) { return "C:\\imgo\\" + name; }
  std::string Host(const std::string& name) const { return m_drive.Host(Win(name)); }
  // Writes bytes as `name`; returns its Windows path.
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    EXPECT_TRUE(testkit::WriteBytes(Host(name), bytes)) << name;
    return Win(name);
  }
  qd::test::TempDrive m_drive;
};

// The colour of pixel (x, y), y from the top, read straight from the bitmap.
inline RGBQUAD PixelAt(const ImgoImage& img, int x, int y) {
  const BYTE* row = img.GetScanLine(y);
  RGBQUAD q = {0, 0, 0, 0};
  switch (img.GetBitCount()) {
    case 1: case 4: case 8: {
      const int bits = img.GetBitCount();
      unsigned idx = bits == 8 ? row[x] : bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                                    : (row[x >> 3] >> (7 - (x & 7))) & 1;
      return img.GetColorTable()[idx];
    }
    case 24:
      q.rgbBlue = row[3 * x];
      q.rgbGreen = row[3 * x + 1];
      q.rgbRed = row[3 * x + 2];
      return q;
    case 32:
      q.rgbBlue = row[4 * x];
      q.rgbGreen = row[4 * x + 1];
      q.rgbRed = row[4 * x + 2];
      return q;
    default: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      const bool is565 = img.GetImageType() == IT_64KCLR;
      q.rgbBlue = (BYTE)((v & 31) * 255 / 31);
      q.rgbGreen = (BYTE)(is565 ? ((v >> 5) & 63) * 255 / 63 : ((v >> 5) & 31) * 255 / 31);
      q.rgbRed = (BYTE)(is565 ? ((v >> 11) & 31) * 255 / 31 : ((v >> 10) & 31) * 255 / 31);
      return q;
    }
  }
}

// Mean of one channel (0 blue, 1 green, 2 red) over the whole image.
inline double MeanChannel(const ImgoImage& img, int channel) {
  double sum = 0;
  for (int y = 0; y < img.GetImageHeight(); ++y)
    for (int x = 0; x < img.GetImageWidth(); ++x) {
      const RGBQUAD q = PixelAt(img, x, y);
      sum += channel == 0 ? q.rgbBlue : channel == 1 ? q.rgbGreen : q.rgbRed;
    }
  return sum / ((double)img.GetImageWidth() * img.GetImageHeight());
}

inline double MeanGrey(const ImgoImage& img) {
  return (MeanChannel(img, 0) + MeanChannel(img, 1) + MeanChannel(img, 2)) / 3;
}

// The mean of a raster's samples (all channels).
inline double MeanOf(const testkit::Raster& r) {
  double sum = 0;
  for (uint8_t v : r.px) sum += v;
  return sum / (double)r.px.size();
}

}  // namespace qd::imgo::test
