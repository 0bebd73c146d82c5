// What files of other programs hold: palette and grey pictures of every
// kind written by ImageMagick, photos stored turned with an EXIF
// orientation, thin pictures, and the formats of phones, the web and
// scanners (WebP, HEIF, AVIF, JPEG XL, Netpbm) written by their own tools.
// The tools run at test time on pictures the test draws; nothing is
// downloaded.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoTestUtil.h"
#include "platform/qdcommon/QDCommon.h"

extern "C" char** environ;

namespace qd::imgo::test {
namespace {

struct Rgb {
  int r, g, b;
};

// The colour a user saw in the issue that found the swapped palette.
constexpr Rgb kRose = {215, 10, 83};

// A picture of vertical stripes, 4 pixels wide each, in the given colours.
testkit::Raster Stripes(const std::vector<Rgb>& colours, int h = 4) {
  testkit::Raster r;
  r.w = 4 * (int)colours.size();
  r.h = h;
  r.channels = 3;
  r.px.resize((size_t)r.w * r.h * 3);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const Rgb& c = colours[(size_t)x / 4];
      uint8_t* p = r.Row(y) + 3 * x;
      p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b;
    }
  return r;
}

// A picture of four quadrants: red top left, green top right, blue bottom
// left, white bottom right; it shows any turn or mirror.
testkit::Raster Quadrants(int w, int h) {
  testkit::Raster r;
  r.w = w, r.h = h, r.channels = 3;
  r.px.resize((size_t)w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      const Rgb c = !bottom ? (!right ? Rgb{220, 20, 20} : Rgb{20, 200, 20})
                            : (!right ? Rgb{20, 20, 220} : Rgb{255, 255, 255});
      uint8_t* p = r.Row(y) + 3 * x;
      p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b;
    }
  return r;
}

// A binary PPM of the raster, the input every tool reads.
std::vector<uint8_t> Ppm(const testkit::Raster& r) {
  const std::string head = "P6\n" + std::to_string(r.w) + " " + std::to_string(r.h) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), r.px.begin(), r.px.end());
  return out;
}

void ExpectColour(const ImgoImage& img, int x, int y, Rgb want, int tolerance, const std::string& what) {
  const RGBQUAD q = PixelAt(img, x, y);
  EXPECT_NEAR(want.r, q.rgbRed, tolerance) << what << " red at " << x << "," << y;
  EXPECT_NEAR(want.g, q.rgbGreen, tolerance) << what << " green at " << x << "," << y;
  EXPECT_NEAR(want.b, q.rgbBlue, tolerance) << what << " blue at " << x << "," << y;
}

class OtherProgramsFiles : public ImgoFileTest {
 protected:
  // Runs a tool of the system (absolute path) with `args`; the test is
  // skipped when the tool is not installed (./run installs them all).
  bool Tool(const std::vector<std::string>& args) {
    if (access(args[0].c_str(), X_OK) != 0) {
      m_strMissing = args[0];
      return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (started) waitpid(pid, &status, 0);
    const bool ok = started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << args[0] << " failed on " << args.back();
    return ok;
  }
  // The picture written by a tool from `r` as `name`; its Windows path, or
  // empty when the tool could not make it.
  std::string Made(const testkit::Raster& r, const std::string& name, std::vector<std::string> args) {
    const std::string input = Host("in-" + name + ".ppm");
    EXPECT_TRUE(testkit::WriteBytes(input, Ppm(r)));
    for (std::string& a : args) {
      if (a == "IN") a = input;
      // "OUT" with a format prefix of ImageMagick's ("PNG8:OUT").
      const size_t at = a.size() >= 3 ? a.size() - 3 : std::string::npos;
      if (at != std::string::npos && a.compare(at, 3, "OUT") == 0 && (at == 0 || a[at - 1] == ':'))
        a = a.substr(0, at) + Host(name);
    }
    return Tool(args) ? Win(name) : std::string();
  }
  std::string m_strMissing;
};

#define MADE_OR_SKIP(path)                                                  \
  if ((path).empty()) {                                                     \
    if (!m_strMissing.empty()) GTEST_SKIP() << m_strMissing << " missing"; \
    FAIL() << "the tool failed";                                            \
  }

const char kConvert[] = "/usr/bin/convert";

// Every palette and grey kind ImageMagick writes, decoded whole and as a
// thumbnail, gives the picture's own colours.
TEST_F(OtherProgramsFiles, PaletteAndGreyPicturesKeepTheirColours) {
  const std::vector<Rgb> two = {kRose, {255, 255, 255}};
  const std::vector<Rgb> four = {kRose, {255, 255, 255}, {10, 40, 200}, {30, 160, 40}};
  const std::vector<Rgb> eight = {kRose,       {255, 255, 255}, {10, 40, 200}, {30, 160, 40},
                                  {250, 200, 0}, {0, 0, 0},     {128, 0, 255}, {0, 200, 200}};
  const std::vector<Rgb> greys = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
  struct Case {
    const char* name;
    const std::vector<Rgb>* colours;
    std::vector<std::string> args;
  } cases[] = {
      {"p8.png", &eight, {kConvert, "IN", "-type", "Palette", "PNG8:OUT"}},
      {"p8t.png", &eight, {kConvert, "IN", "-transparent", "white", "PNG8:OUT"}},
      {"p4.png", &four, {kConvert, "IN", "-type", "Palette", "-define", "png:bit-depth=4", "-define", "png:color-type=3", "OUT"}},
      {"p2.png", &four, {kConvert, "IN", "-type", "Palette", "-define", "png:bit-depth=2", "-define", "png:color-type=3", "OUT"}},
      {"p1.png", &two, {kConvert, "IN", "-type", "Palette", "-define", "png:bit-depth=1", "-define", "png:color-type=3", "OUT"}},
      {"g2.png", &greys, {kConvert, "IN", "-type", "Grayscale", "-define", "png:bit-depth=2", "-define", "png:color-type=0", "OUT"}},
      {"p.gif", &eight, {kConvert, "IN", "OUT"}},
      {"pt.gif", &eight, {kConvert, "IN", "-transparent", "white", "OUT"}},
      {"p8.bmp", &eight, {kConvert, "IN", "-type", "Palette", "BMP3:OUT"}},
      {"p4.bmp", &four, {kConvert, "IN", "-type", "Palette", "-colors", "16", "BMP3:OUT"}},
      {"p.pcx", &eight, {kConvert, "IN", "-type", "Palette", "OUT"}},
      {"p.tif", &eight, {kConvert, "IN", "-type", "Palette", "OUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::Raster r = Stripes(*c.colours);
    const std::string path = Made(r, c.name, c.args);
    MADE_OR_SKIP(path);
    ImgoImage whole, thumb;
    ASSERT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &whole, 15, 0));
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
    ASSERT_EQ(r.w, thumb.GetImageWidth());
    for (size_t i = 0; i < c.colours->size(); ++i) {
      const Rgb want = (*c.colours)[i];
      ExpectColour(whole, 4 * (int)i + 1, 1, want, 3, std::string(c.name) + " whole");
      ExpectColour(thumb, 4 * (int)i + 1, 1, want, 3, std::string(c.name) + " thumbnail");
    }
  }
}

// Palette PNGs of 1, 2, 4 and 8 bits, plain and interlaced, with and
// without a transparent entry (its stored colour black, shown over white),
// written by libpng: whole and as thumbnails, the table's colours.
TEST_F(OtherProgramsFiles, PalettePngOfEveryDepth) {
  const std::vector<Rgb> colours = {kRose, {0, 0, 0}, {10, 40, 200}, {30, 160, 40}};
  for (int depth : {1, 2, 4, 8})
    for (bool interlace : {false, true})
      for (bool trns : {false, true}) {
        SCOPED_TRACE(::testing::Message() << depth << " bits" << (interlace ? " interlaced" : "") << (trns ? " tRNS" : ""));
        const int n = depth == 1 ? 2 : 4;
        testkit::Raster idx;
        idx.w = 4 * n, idx.h = 4, idx.channels = 1;
        idx.px.resize((size_t)idx.w * idx.h);
        for (int y = 0; y < idx.h; ++y)
          for (int x = 0; x < idx.w; ++x) idx.Row(y)[x] = (uint8_t)(x / 4);
        testkit::PngOptions o;
        o.depth = depth;
        o.palette = true;
        o.interlace = interlace;
        for (int i = 0; i < n; ++i) o.table.insert(o.table.end(), {(uint8_t)colours[i].r, (uint8_t)colours[i].g, (uint8_t)colours[i].b});
        if (trns) o.trnsAlpha = {255, 0};  // entry 1 (black) fully transparent
        const std::string path = Put("pal.png", testkit::PngBytes(idx, o));
        ImgoImage whole, thumb;
        ASSERT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &whole, 15, 0));
        ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
        for (int i = 0; i < n; ++i) {
          const Rgb want = (trns && i == 1) ? Rgb{255, 255, 255} : colours[(size_t)i];
          ExpectColour(whole, 4 * i + 1, 2, want, 1, "whole");
          ExpectColour(thumb, 4 * i + 1, 2, want, 1, "thumbnail");
        }
      }
}

// A photo stored turned shows upright in its thumbnail, for each of the
// eight orientations; the size reported stays the stored one.
TEST_F(OtherProgramsFiles, ExifOrientationTurnsTheThumbnail) {
  const testkit::Raster upright = Quadrants(64, 40);
  // What a camera stores for each orientation, made by ImageMagick from the
  // upright view (the inverse of the turn a viewer applies).
  const std::vector<std::vector<std::string>> stored = {
      {}, {"-flop"}, {"-rotate", "180"}, {"-flip"}, {"-transpose"}, {"-rotate", "270"}, {"-transverse"}, {"-rotate", "90"}};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    std::vector<std::string> args = {kConvert, "IN"};
    args.insert(args.end(), stored[(size_t)o - 1].begin(), stored[(size_t)o - 1].end());
    args.insert(args.end(), {"-quality", "95", "OUT"});
    const std::string name = "o" + std::to_string(o) + ".jpg";
    const std::string plain = Made(upright, name, args);
    MADE_OR_SKIP(plain);
    const std::string path = Put("e" + name, testkit::WithExifOrientation(testkit::ReadBytes(Host(name)), o, o % 2 == 0));
    ImgoImage thumb;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 32, 32));
    ASSERT_EQ(32, thumb.GetImageWidth());
    ASSERT_EQ(20, thumb.GetImageHeight());
    const bool turned = o >= 5;
    EXPECT_EQ(turned ? 40 : 64, thumb.GetSourceWidth());
    EXPECT_EQ(turned ? 64 : 40, thumb.GetSourceHeight());
    ExpectColour(thumb, 3, 3, {220, 20, 20}, 40, "top left");
    ExpectColour(thumb, 28, 3, {20, 200, 20}, 40, "top right");
    ExpectColour(thumb, 3, 16, {20, 20, 220}, 40, "bottom left");
    ExpectColour(thumb, 28, 16, {255, 255, 255}, 40, "bottom right");
  }
}

// The formats people bring, each written by its own tool: the size is the
// file's, the thumbnail fits the box and shows the picture.
TEST_F(OtherProgramsFiles, ModernFormatsGiveTheirSizeAndAThumbnail) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int tolerance;
    int srcType;
  } cases[] = {
      {"lossy.webp", {"/usr/bin/cwebp", "-quiet", "-q", "90", "IN", "-o", "OUT"}, 40, IT_TRUECLR},
      {"lossless.webp", {"/usr/bin/cwebp", "-quiet", "-lossless", "IN", "-o", "OUT"}, 2, IT_TRUECLR},
      {"anim.webp", {"/usr/bin/img2webp", "-q", "90", "IN", "IN", "-o", "OUT"}, 40, IT_TRUECLR},
      {"photo.heic", {"/usr/bin/heif-enc", "-q", "90", "IN", "-o", "OUT"}, 40, IT_TRUECLR},
      {"thumbed.heic", {"/usr/bin/heif-enc", "-q", "90", "-t", "200", "IN", "-o", "OUT"}, 40, IT_TRUECLR},
      {"photo.avif", {"/usr/bin/avifenc", "-s", "10", "IN", "OUT"}, 40, IT_TRUECLR},
      {"photo.jxl", {"/usr/bin/cjxl", "-d", "1", "IN", "OUT"}, 40, IT_TRUECLR},
      {"exact.jxl", {"/usr/bin/cjxl", "-d", "0", "IN", "OUT"}, 2, IT_TRUECLR},
      {"raw.ppm", {kConvert, "IN", "OUT"}, 2, IT_TRUECLR},
      {"plain.ppm", {kConvert, "IN", "-compress", "none", "OUT"}, 2, IT_TRUECLR},
      {"deep.ppm", {kConvert, "IN", "-depth", "16", "OUT"}, 2, IT_48BITCLR},
      {"picture.pam", {kConvert, "IN", "OUT"}, 2, IT_TRUECLR},
  };
  const testkit::Raster r = Quadrants(400, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // img2webp and cwebp read PNG, heif-enc and avifenc too, not PPM.
    const bool ppmIn = args[0] == kConvert || args[0] == "/usr/bin/cjxl";
    std::string path;
    if (ppmIn) {
      path = Made(r, c.name, args);
    } else {
      const std::string png = Host(std::string("in-") + c.name + ".png");
      ASSERT_TRUE(testkit::WriteBytes(png, testkit::PngBytes(r)));
      for (std::string& a : args) {
        if (a == "IN") a = png;
        if (a == "OUT") a = Host(c.name);
      }
      path = Tool(args) ? Win(c.name) : std::string();
    }
    MADE_OR_SKIP(path);
    EXPECT_EQ(2, IsSupportFormat(path.c_str()));
    ImgoImage thumb, whole;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
    EXPECT_EQ(180, thumb.GetImageWidth());
    EXPECT_EQ(135, thumb.GetImageHeight());
    EXPECT_EQ(400, thumb.GetSourceWidth());
    EXPECT_EQ(300, thumb.GetSourceHeight());
    EXPECT_EQ(c.srcType, thumb.GetSourceType());
    ExpectColour(thumb, 10, 10, {220, 20, 20}, c.tolerance, "top left");
    ExpectColour(thumb, 170, 10, {20, 200, 20}, c.tolerance, "top right");
    ExpectColour(thumb, 10, 125, {20, 20, 220}, c.tolerance, "bottom left");
    ExpectColour(thumb, 170, 125, {255, 255, 255}, c.tolerance, "bottom right");
    // The header alone gives the same.
    IMGO_IMAGEINFO info = {};
    ASSERT_TRUE(IMGO_ReadImageInfo(path.c_str(), &info));
    EXPECT_EQ(400, info.lWidth);
    EXPECT_EQ(300, info.lHeight);
    EXPECT_EQ(c.srcType, info.nType);
    ASSERT_TRUE(IMGO_OpenImage2IMGO(path.c_str(), &whole, 15, 0));
    EXPECT_EQ(400, whole.GetImageWidth());
    EXPECT_EQ(300, whole.GetImageHeight());
    ExpectColour(whole, 390, 290, {255, 255, 255}, c.tolerance, "whole bottom right");
    // Beyond the pixel limit each is refused before it is decoded.
    SetPixelLimit(1000);
    ImgoImage refused;
    EXPECT_FALSE(IMGO_FioGetThumbnail(&refused, path.c_str(), 180, 250));
    EXPECT_TRUE(refused.IsEmpty());
    SetPixelLimit(0);
    // A file cut short gives nothing.
    std::vector<uint8_t> bytes = testkit::ReadBytes(Host(c.name));
    bytes.resize(bytes.size() * 2 / 3);
    const std::string cut = Put(std::string("cut-") + c.name, bytes);
    ImgoImage none;
    EXPECT_FALSE(IMGO_FioGetThumbnail(&none, cut.c_str(), 180, 250));
  }
}

// Netpbm's grey and bilevel kinds, plain and raw, with alpha in PAM.
TEST_F(OtherProgramsFiles, NetpbmGreyBilevelAndAlpha) {
  struct Case {
    const char* name;
    std::string bytes;
    int srcType;
    std::vector<int> greys;  // the first row's pixels
  } cases[] = {
      {"a.pbm", "P1\n# bits\n4 1\n1 0 1 0\n", IT_BW, {0, 255, 0, 255}},
      {"b.pbm", "P1 4 1 1010", IT_BW, {0, 255, 0, 255}},
      {"c.pbm", std::string("P4\n4 1\n") + (char)0xA0, IT_BW, {0, 255, 0, 255}},
      {"d.pgm", "P2\n3 1\n15\n0 15 5\n", IT_256GRAY, {0, 255, 85}},
      {"e.pgm", std::string("P5 2 1 65535\n") + (char)0xFF + (char)0xFF + (char)0x80 + (char)0x00, IT_16BITGRAY, {255, 128}},
      {"f.pam", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
                    (char)0 + (char)255 + (char)0 + (char)0,
       IT_32BITCLR, {0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    ImgoImage thumb;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
    EXPECT_EQ(c.srcType, thumb.GetSourceType());
    ASSERT_EQ((int)c.greys.size(), thumb.GetImageWidth());
    for (size_t x = 0; x < c.greys.size(); ++x) ExpectColour(thumb, (int)x, 0, {c.greys[x], c.greys[x], c.greys[x]}, 1, "grey");
  }
  // Damage of each kind: a sample above the maximum, a size of 0, a
  // header that ends, a huge declared size.
  for (const std::string& bad : {std::string("P2 2 1 15 3 16\n"), std::string("P5 0 1 255\n"), std::string("P6 2"),
                                 std::string("P6 40000 40000 255\nxxxx"), std::string("P7\nWIDTH 2\nENDHDR\n")}) {
    SCOPED_TRACE(bad);
    const std::string path = Put("bad.ppm", std::vector<uint8_t>(bad.begin(), bad.end()));
    ImgoImage none;
    EXPECT_FALSE(IMGO_FioGetThumbnail(&none, path.c_str(), 180, 250));
  }
}

// A picture one pixel thin keeps a row (or a column) in its thumbnail.
TEST_F(OtherProgramsFiles, ThinPicturesKeepOnePixel) {
  for (const auto& size : {std::pair{161, 1}, std::pair{1, 5000}, std::pair{3000, 1}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    testkit::Raster r = testkit::Flat(size.first, size.second, 3, 90);
    const std::string path = Put("thin.png", testkit::PngBytes(r));
    ImgoImage thumb;
    ASSERT_TRUE(IMGO_FioGetThumbnail(&thumb, path.c_str(), 180, 250));
    EXPECT_GE(thumb.GetImageWidth(), 1);
    EXPECT_GE(thumb.GetImageHeight(), 1);
    ImgoImage again;
    int w = 142, h = 182;
    ASSERT_TRUE(IMGO_RescaleFromIMGO2IMGO(&thumb, &again, &w, &h));
    EXPECT_GE(again.GetImageWidth(), 1);
    EXPECT_GE(again.GetImageHeight(), 1);
    ExpectColour(again, 0, 0, {90, 90, 90}, 1, "thin");
  }
}

}  // namespace
}  // namespace qd::imgo::test
