// Fixture writers (see ImgoFixtures.h): pictures first, then one encoder
// per format. Errors of the codec libraries end the program with a
// message: a fixture that cannot be made is a broken test, not a result.
#include "platform/imgo/testkit/ImgoFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <tiffio.h>

namespace qd::imgo::testkit {

namespace {

// A xorshift generator on 32-bit unsigned arithmetic, so one seed gives the same fixture on every
// platform. A state of 0 would yield 0 for ever, which is why seed 0 is replaced by a constant.
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  // The new state is also the result. From state 1 the three steps give 8193, 8193 and 270369.
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
  // Range(2, 9) on a draw of 270369 takes the remainder 1 and returns 3.
  int Range(int lo, int hi) { return lo + (int)(Next() % (uint32_t)(hi - lo + 1)); }
};

// Callers count on this not returning and have no error path after it.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "imgo fixtures: %s\n", what);
  std::abort();
}

}  // namespace

Raster Flat(int w, int h, int channels, uint8_t value) {
  Raster r;
  r.w = w;
  r.h = h;
  r.channels = channels;
  // Rows are packed without padding. The cast makes the whole product size_t, so large pictures do
  // not overflow int.
  r.px.assign((size_t)w * h * channels, value);
  return r;
}

// The picture depends on the order of the draws: waves, then discs, then one noise value per
// pixel. Adding or removing a draw changes everything drawn after it. Both sides must be at least
// 1.
Raster PhotoLike(int w, int h, uint32_t seed) {
  Raster r = Flat(w, h, 3, 0);
  Rng rng(seed);
  // The wave counts lie between 2.0 and 5.0 across and between 1.0 and 4.0 down, in steps of a
  // tenth.
  const double f1 = 2.0 + rng.Range(0, 30) / 10.0, f2 = 1.0 + rng.Range(0, 30) / 10.0;
  // A few discs with hard edges over smooth colour fields.
  struct Disc { int x, y, rad; uint8_t c[3]; };
  std::vector<Disc> discs(12);
  for (auto& d : discs) {
    d.x = rng.Range(0, w - 1);
    d.y = rng.Range(0, h - 1);
    // The floors keep the range valid for tiny pictures: width 640 gives radii from 16 to 80,
    // width 16 gives 2 or 3.
    d.rad = rng.Range(std::max(2, w / 40), std::max(3, w / 8));
    for (auto& c : d.c) c = (uint8_t)rng.Range(0, 255);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* p = r.Row(y);
    const double v = (double)y / h;
    for (int x = 0; x < w; ++x, p += 3) {
      const double u = (double)x / w;
      // 6.28 is about one full turn, so f1 is the number of waves across the width. With u and v
      // below 1 the sums stay inside 0 to 255.
      double c[3] = {128 + 100 * std::sin(6.28 * (f1 * u + 0.3 * v)),
                     128 + 90 * std::cos(6.28 * (f2 * v - 0.2 * u)),
                     128 + 80 * std::sin(6.28 * (u * v * 3))};
      // Each disc covers 60 percent of what is below it, so the order of the discs matters where
      // they overlap. Comparing squared distances avoids a square root.
      for (const auto& d : discs) {
        const long dx = x - d.x, dy = y - d.y;
        if (dx * dx + dy * dy < (long)d.rad * d.rad)
          for (int k = 0; k < 3; ++k) c[k] = 0.6 * d.c[k] + 0.4 * c[k];
      }
      // One value from -8 to 8 is shared by the three channels, which varies brightness and not
      // hue. Under stacked discs a channel can come close to 0 or 255, and without the clamp the
      // cast would wrap it.
      const int noise = (int)(rng.Next() % 17) - 8;
      for (int k = 0; k < 3; ++k) p[k] = (uint8_t)std::clamp((int)c[k] + noise, 0, 255);
    }
  }
  return r;
}

// Paper is drawn first at 232 to 240, then dark marks of 30 to 69 overwrite it, leaving a wide gap
// between the two levels.
Raster GreyScan(int w, int h, uint32_t seed) {
  Raster r = Flat(w, h, 1, 0);
  Rng rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = r.Row(y);
    for (int x = 0; x < w; ++x) p[x] = (uint8_t)(232 + (int)(rng.Next() % 9));
  }
  // Lines of dark marks: roughly what text looks like to a scanner.
  const int lineH = std::max(8, h / 60), margin = w / 10;
  // Lines of marks alternate with blank bands of the same height. For 300 x 400 a line is 8 rows
  // high, the first starts at row 33, and the next follows 16 rows later.
  for (int top = h / 12; top + lineH < h - h / 12; top += lineH * 2) {
    for (int x = margin; x < w - margin;) {
      const int word = rng.Range(lineH, lineH * 5);
      // Inside a word, diagonal stripes two pixels wide in every five are dark, and so is every
      // seventh row in full. A draw is made only for dark pixels.
      for (int yy = top; yy < top + lineH; ++yy) {
        uint8_t* p = r.Row(yy);
        for (int xx = x; xx < std::min(x + word, w - margin); ++xx)
          if (((xx + yy) % 5) < 2 || (yy - top) % 7 == 0) p[xx] = (uint8_t)(30 + rng.Next() % 40);
      }
      // Words are one line height apart. The loop header has no step of its own, so this line is
      // what ends the loop.
      x += word + lineH;
    }
  }
  return r;
}

std::vector<uint8_t> TextPageBits(int w, int h, uint32_t seed) {
  // Rows fill whole bytes, 8 for 64 pixels and 9 for 65, which matches the stride WriteTiff
  // computes for one-bit pages.
  const size_t stride = ((size_t)w + 7) / 8;
  std::vector<uint8_t> bits(stride * h, 0);
  Rng rng(seed);
  // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1. Positions off the page are
  // dropped, so strokes need no clipping of their own. A set bit is ink when the page is
  // min-is-white (photometric 0).
  auto set = [&](int x, int y) {
    if (x >= 0 && x < w && y >= 0 && y < h) bits[(size_t)y * stride + x / 8] |= (uint8_t)(0x80 >> (x & 7));
  };
  // Glyphs grow with the page: 1100 rows give glyphs 10 high and 6 wide with strokes of one pixel.
  // The floors keep small pages from getting empty glyphs.
  const int glyphH = std::max(6, h / 110), glyphW = glyphH * 2 / 3, stroke = std::max(1, glyphH / 10);
  const int margin = w / 12;
  for (int top = h / 14; top + glyphH < h - h / 14; top += glyphH * 2) {
    int x = margin;
    while (x + glyphW < w - margin) {
      // A word has 2 to 9 letters and is cut short at the right margin.
      const int letters = rng.Range(2, 9);
      for (int l = 0; l < letters && x + glyphW < w - margin; ++l) {
        // A glyph: a few strokes of a small box (vertical, horizontal, diagonal).
        const int shape = (int)(rng.Next() & 15);
        // Four bits of shape choose the strokes: 1 the left side, 2 the right side, 4 the top, 8
        // the diagonal. Thicker strokes repeat the drawing, shifted by s.
        for (int s = 0; s < stroke; ++s) {
          for (int yy = 0; yy < glyphH; ++yy) {
            if (shape & 1) set(x + s, top + yy);
            if (shape & 2) set(x + glyphW - 1 - s, top + yy);
            // The diagonal scales the row to the glyph width: in a 10 by 6 box row 9 lands in
            // column 5.
            if (shape & 8) set(x + yy * glyphW / glyphH, top + yy);
          }
          for (int xx = 0; xx < glyphW; ++xx) {
            if (shape & 4) set(x + xx, top + s);
            // Shape 0 has no other stroke, so the bottom bar keeps it from being blank.
            if ((shape & 12) == 12 || shape == 0) set(x + xx, top + glyphH - 1 - s);
            // Either the left side or the top brings a middle bar with it.
            if (shape & 5) set(x + xx, top + glyphH / 2 + s);
          }
        }
        x += glyphW + std::max(1, glyphW / 4);
      }
      // This comes on top of the gap after the last letter, so words stand clearly further apart
      // than letters.
      x += glyphW;
    }
  }
  return bits;
}

// An existing file is replaced and an empty vector makes an empty file. If the file cannot be
// opened the stream is already in its failed state, the write does nothing and the result is
// false.
bool WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)f;
}

// A file that cannot be opened gives an empty vector, the same answer as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& hostPath) {
  std::ifstream f(hostPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ---- JPEG ---------------------------------------------------------------------------

std::vector<uint8_t> WithExifOrientation(std::vector<uint8_t> jpeg, int orientation, bool bigEndian) {
  // The TIFF block is built apart from the JPEG segment because its offsets count from its own
  // first byte.
  std::vector<uint8_t> tiff;
  auto put16 = [&](unsigned v) {
    if (bigEndian) tiff.insert(tiff.end(), {(uint8_t)(v >> 8), (uint8_t)v});
    else tiff.insert(tiff.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
  };
  // Both the order of the halves and the order of the bytes within them follow the chosen byte
  // order.
  auto put32 = [&](unsigned v) {
    if (bigEndian) put16(v >> 16), put16(v & 0xFFFF);
    else put16(v & 0xFFFF), put16(v >> 16);
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // The directory follows directly after the 8-byte header.
  put32(8);
  put16(1);       // one entry
  put16(0x0112);  // Orientation
  put16(3);       // SHORT
  put32(1);
  // A SHORT fills the first two bytes of the four-byte value field in either byte order; the zero
  // after it is padding.
  put16((unsigned)orientation);
  put16(0);
  put32(0);       // no next directory
  // The two zeros after the marker hold the place of the length, which is set once the segment is
  // complete.
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // A JPEG segment length counts its own two bytes but not the marker. Here that is 10 + 26 - 2 =
  // 34.
  const size_t len = app1.size() - 2;
  app1[2] = (uint8_t)(len >> 8);
  app1[3] = (uint8_t)len;
  // The segment goes right after the two-byte start-of-image marker. Input shorter than that is
  // returned unchanged.
  if (jpeg.size() >= 2) jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

// densityUnit is the JFIF code: 0 for an aspect ratio, 1 for dots per inch, 2 for dots per
// centimetre. A nonzero exifDpi drops the JFIF header, so the three density arguments then have no
// effect and the resolution stands in an Exif segment instead.
std::vector<uint8_t> JpegBytes(const Raster& r, int quality, int densityUnit, int xDensity,
                               int yDensity, bool progressive, int exifDpi) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors. The standard one prints its message and exits the program.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer, may replace it as it grows, and sets buf and size for good
  // when compression finishes. They are read after that, and the caller frees the buffer.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = (JDIMENSION)r.w;
  c.image_height = (JDIMENSION)r.h;
  c.input_components = r.channels;
  // The colour space has to be set before jpeg_set_defaults, which picks the stored colour space
  // from it. Density, quality and progression come afterwards because the defaults would overwrite
  // them.
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.density_unit = (UINT8)densityUnit;
  c.X_density = (UINT16)xDensity;
  c.Y_density = (UINT16)yDensity;
  if (progressive) jpeg_simple_progression(&c);
  // The file header is written inside jpeg_start_compress, so this must be decided before that
  // call.
  if (exifDpi) c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  if (exifDpi) {
    // "Exif\0\0", then a big-endian TIFF header and one directory of
    // XResolution, YResolution (rationals after it) and ResolutionUnit.
    std::vector<uint8_t> e = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 3};
    auto be16 = [&](unsigned v) { e.push_back((uint8_t)(v >> 8)); e.push_back((uint8_t)v); };
    auto be32 = [&](uint32_t v) { be16(v >> 16); be16(v & 0xFFFF); };
    // Offsets count from the "MM": an 8-byte header, a 2-byte entry count, three entries of 12 and
    // a 4-byte link put the first rational at 50 and the second at 58.
    const uint32_t ratAt = 8 + 2 + 3 * 12 + 4;
    be16(0x011A); be16(5); be32(1); be32(ratAt);
    be16(0x011B); be16(5); be32(1); be32(ratAt + 8);
    // Unit 2 is inches. The value is a SHORT, padded to the four bytes of the field.
    be16(0x0128); be16(3); be32(1); be16(2); be16(0);
    be32(0);
    be32((uint32_t)exifDpi); be32(1); be32((uint32_t)exifDpi); be32(1);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&c, JPEG_APP0 + 1, e.data(), (unsigned)e.size());
  }
  // The library advances next_scanline itself. Its row type is not const, hence the cast.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(r.Row((int)c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

// ---- PNG ----------------------------------------------------------------------------

namespace {
// The I/O pointer is the output vector given to png_set_write_fn, so it must outlive the write
// struct.
void PngWrite(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}
// Since Fail does not return, the PNG writers need no setjmp.
void PngErr(png_structp, png_const_charp msg) { Fail(msg); }
}  // namespace

std::vector<uint8_t> PngBytes(const Raster& r, const PngOptions& o) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // Fixtures may hold indices beyond the table on purpose.
  png_set_check_for_invalid_index(png, 0);
  // The palette option wins over the channel count; the raster then holds one index per pixel.
  // Otherwise 1 to 4 channels map to grey, grey with alpha, RGB and RGBA.
  int type = o.palette ? PNG_COLOR_TYPE_PALETTE
             : r.channels == 1 ? PNG_COLOR_TYPE_GRAY
             : r.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
             : r.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, (png_uint_32)r.w, (png_uint_32)r.h, o.depth, type,
               o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  if (o.palette) {
    // An incomplete triple at the end of the table is ignored.
    for (size_t i = 0; i + 2 < o.table.size(); i += 3) pal.push_back({o.table[i], o.table[i + 1], o.table[i + 2]});
    png_set_PLTE(png, info, pal.data(), (int)pal.size());
    if (!o.trnsAlpha.empty())
      png_set_tRNS(png, info, o.trnsAlpha.data(), (int)o.trnsAlpha.size(), nullptr);
  }
  // Without a horizontal resolution no pHYs chunk is written at all.
  if (o.ppmX) png_set_pHYs(png, info, o.ppmX, o.ppmY, PNG_RESOLUTION_METER);
  // libpng writes the texts it holds at png_write_info, and those added
  // later at png_write_end, after the image data.
  auto setTexts = [&](bool after) {
    std::vector<png_text> chunks;
    for (const PngTextChunk& t : o.texts) {
      // Each call hands over one group, so a text meant to follow the image is not yet known to
      // libpng when the header goes out.
      if (t.afterImage != after) continue;
      png_text c = {};
      c.key = const_cast<char*>(t.key.c_str());
      c.text = const_cast<char*>(t.text.c_str());
      c.compression = t.kind == PngTextChunk::kText ? PNG_TEXT_COMPRESSION_NONE
                      : t.kind == PngTextChunk::kCompressed ? PNG_TEXT_COMPRESSION_zTXt
                                                            : PNG_ITXT_COMPRESSION_NONE;
      if (t.kind == PngTextChunk::kInternational) c.itxt_length = t.text.size();
      else c.text_length = t.text.size();
      chunks.push_back(c);
    }
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), (int)chunks.size());
  };
  setTexts(false);
  png_write_info(png, info);
  // Samples are given as 8-bit values (16-bit: value * 257; below 8 bits:
  // the value itself, 0 .. 2^depth - 1).
  const int spp = r.channels;
  std::vector<uint8_t> row;
  // For Adam7 this gives 7 passes. Every pass is fed all rows in full, and libpng picks the pixels
  // that belong to it.
  const int passes = o.interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < r.h; ++y) {
      const uint8_t* s = r.Row(y);
      // The row is cleared each time because the packed depths below add their bits with OR. The
      // size is rounded up to whole bytes plus one spare: 20 pixels of 4 bits take 10 + 1.
      row.assign(((size_t)r.w * spp * o.depth + 7) / 8 + 1, 0);
      for (int x = 0; x < r.w * spp; ++x) {
        if (o.depth == 16) {
          row[2 * x] = s[x];
          row[2 * x + 1] = s[x];
        } else if (o.depth == 8) {
          row[x] = s[x];
        } else {
          // Earlier pixels take the higher bits. At depth 4, sample 2 starts at bit 8 and is
          // shifted left by 4 in byte 1; sample 3 goes into the low half.
          const int bit = x * o.depth;
          // The mask stops an oversized value from spilling into its neighbour.
          row[bit / 8] |= (uint8_t)((s[x] & ((1 << o.depth) - 1)) << (8 - o.depth - bit % 8));
        }
      }
      png_write_row(png, row.data());
    }
  }
  setTexts(true);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {
// Borrows the bytes and keeps the read position; the vector must stay alive and unchanged while
// libpng reads.
struct PngReadState {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
};
void PngReadBytes(png_structp png, png_bytep data, size_t n) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  // png_error does not come back: it ends in PngReadErr, which jumps to the setjmp in ReadFacts.
  // The copy below therefore runs only when all n bytes are there.
  if (st->pos + n > st->bytes->size()) png_error(png, "truncated");
  std::memcpy(data, st->bytes->data() + st->pos, n);
  st->pos += n;
}
void PngReadErr(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngReadWarn(png_structp, png_const_charp) {}

// The setjmp needs a live frame, so the calls that can fail are made from here while PngFactsOf
// keeps both structs and destroys them on either outcome. Those calls come before any local object
// with a destructor, so a jump skips none.
bool ReadFacts(png_structp png, png_infop info, PngReadState* st, PngFacts* facts) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, st, PngReadBytes);
  // Reads through to the end chunk, so texts stored after the image are found too, and damaged
  // image data makes the whole read fail.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  facts->w = (int)w;
  facts->h = (int)h;
  facts->depth = depth;
  facts->colorType = colour;
  png_textp text = nullptr;
  int n = 0;
  png_get_text(png, info, &text, &n);
  for (int i = 0; i < n; ++i) {
    PngTextChunk t;
    t.key = text[i].key;
    // libpng numbers the iTXt kinds from PNG_ITXT_COMPRESSION_NONE upwards and keeps their length
    // in a separate field.
    const bool itxt = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    t.text.assign(text[i].text, itxt ? text[i].itxt_length : text[i].text_length);
    t.kind = itxt ? PngTextChunk::kInternational
             : text[i].compression == PNG_TEXT_COMPRESSION_zTXt ? PngTextChunk::kCompressed
                                                                : PngTextChunk::kText;
    facts->texts.push_back(t);
  }
  return true;
}
}  // namespace

PngFacts PngFactsOf(const std::vector<uint8_t>& bytes) {
  PngFacts facts;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadErr, PngReadWarn);
  png_infop info = png_create_info_struct(png);
  PngReadState st{&bytes, 0};
  facts.ok = ReadFacts(png, info, &st, &facts);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!facts.ok) facts = PngFacts();
  return facts;
}

// ---- TIFF ---------------------------------------------------------------------------

bool WriteTiff(const std::string& hostPath, const std::vector<TiffPage>& pages) {
  TIFF* t = TIFFOpen(hostPath.c_str(), "w");
  if (!t) return false;
  bool ok = true;
  // Each page becomes a directory of its own, and the first failure ends the loop.
  for (size_t n = 0; n < pages.size() && ok; ++n) {
    const TiffPage& p = pages[n];
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)p.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)p.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)p.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)p.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, (uint16_t)p.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The codec has to be chosen before its private tags, such as the JPEG quality below, exist.
    TIFFSetField(t, TIFFTAG_COMPRESSION, (uint16_t)p.compression);
    if (p.compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
      // YCbCr pages take RGB rows and convert them inside the codec.
      if (p.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.orientation != 1) TIFFSetField(t, TIFFTAG_ORIENTATION, (uint16_t)p.orientation);
    if (p.spp == 4 && p.photometric != PHOTOMETRIC_SEPARATED) {  // the fourth sample of CMYK is black
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Without a positive horizontal resolution none of the three resolution tags is written.
    if (p.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, (uint16_t)p.unit);
    }
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      // The colour map is three planes of 2^bps 16-bit values, all reds first: 256 each for 8
      // bits, so green starts at 256 and blue at 512.
      const size_t n2 = (size_t)1 << p.bps;
      if (p.colormap.size() < 3 * n2) return false;
      TIFFSetField(t, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n2, p.colormap.data() + 2 * n2);
    }
    if (pages.size() > 1) {
      // Page numbers count from 0 and are stored together with the total.
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(t, TIFFTAG_PAGENUMBER, (uint16_t)n, (uint16_t)pages.size());
    }
    // Packed row size rounded up to bytes: 64 pixels take 8 bytes at 1 bit and 192 as 8-bit RGB.
    const size_t stride = ((size_t)p.w * p.bps * p.spp + 7) / 8;
    if (p.rows.size() < stride * p.h) return false;
    if (p.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 64u);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 64u);
      // The size follows from the tags above, so it is asked for only after they are set.
      const tmsize_t tsize = TIFFTileSize(t);
      std::vector<uint8_t> tile((size_t)tsize);
      // The tile copy moves whole pixels, so a tiled page needs a pixel size of whole bytes, such
      // as 3 for 8-bit RGB.
      const size_t bytesPerPixel = (size_t)p.bps * p.spp / 8;
      for (int ty = 0; ty < p.h && ok; ty += 64)
        for (int tx = 0; tx < p.w && ok; tx += 64) {
          // Tiles at the right and bottom edge are stored in full size. Clearing makes their
          // padding zero instead of pixels from the tile before: a page 40 rows high leaves rows
          // 40 to 63 empty.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < 64 && ty + y < p.h; ++y)
            for (int x = 0; x < 64 && tx + x < p.w; ++x)
              std::memcpy(&tile[((size_t)y * 64 + x) * bytesPerPixel],
                          &p.rows[(size_t)(ty + y) * stride + (size_t)(tx + x) * bytesPerPixel], bytesPerPixel);
          ok = TIFFWriteTile(t, tile.data(), (uint32_t)tx, (uint32_t)ty, 0, 0) >= 0;
        }
    } else {
      // Strips default to about 8 KB and at least one row: a stride of 192 gives 42 rows, which
      // the JPEG rule below raises to 48. The inner max prevents a division by zero.
      int rps = p.rowsPerStrip > 0 ? p.rowsPerStrip : (int)std::max<size_t>(1, 8192 / std::max<size_t>(stride, 1));
      if (p.compression == COMPRESSION_JPEG) rps = (rps + 15) / 16 * 16;  // whole MCU rows
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)rps);
      std::vector<uint8_t> row(stride);
      for (int y = 0; y < p.h && ok; ++y) {
        // libtiff takes a writable buffer and its encoders may change it, so the row is copied and
        // the fixture stays as it was.
        std::memcpy(row.data(), &p.rows[(size_t)y * stride], stride);
        ok = TIFFWriteScanline(t, row.data(), (uint32_t)y, 0) >= 0;
      }
    }
    // Finishes this page and starts an empty directory, which is why every tag is set again for
    // each page.
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

// ---- GIF ----------------------------------------------------------------------------

namespace {
// giflib compares the returned count with n and treats anything less as a failed write.
int GifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

std::vector<uint8_t> GifBytes(const Raster& indices, const std::vector<uint8_t>& table,
                              int transparent, bool interlace) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, GifWrite, &err);
  if (!g) Fail("EGifOpen");
  // GIF colour tables hold a power of two, at least 2. Five colours become a table of 8, with
  // black in the unused places.
  int n = (int)table.size() / 3, size = 2;
  while (size < n) size *= 2;
  std::vector<GifColorType> colours((size_t)size, GifColorType{0, 0, 0});
  for (int i = 0; i < n; ++i) colours[(size_t)i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  // The graphic control block below belongs to GIF89a, and the version goes out with the screen
  // descriptor, so it is set first.
  EGifSetGifVersion(g, true);
  if (EGifPutScreenDesc(g, indices.w, indices.h, 8, 0, map) == GIF_ERROR) Fail("screen");
  // The block applies to the image that follows it, so it is written before the image descriptor.
  // A negative index leaves it out.
  if (transparent >= 0) {
    GraphicsControlBlock gcb = {};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  if (EGifPutImageDesc(g, 0, 0, indices.w, indices.h, interlace, nullptr) == GIF_ERROR) Fail("desc");
  // giflib stores lines in the order given, so interlacing is done here. Ten rows go out as 0, 8,
  // 4, 2, 6, 1, 3, 5, 7, 9.
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  std::vector<GifPixelType> line((size_t)indices.w);
  for (int pass = 0; pass < (interlace ? 4 : 1); ++pass)
    for (int y = interlace ? start[pass] : 0; y < indices.h; y += interlace ? step[pass] : 1) {
      // EGifPutLine takes a writable line, so it gets a copy and not the const raster.
      std::memcpy(line.data(), indices.Row(y), line.size());
      if (EGifPutLine(g, line.data(), indices.w) == GIF_ERROR) Fail("line");
    }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// ---- BMP ----------------------------------------------------------------------------

std::vector<uint8_t> BmpBytes(const Raster& r, int32_t dpmX, int32_t dpmY) {
  // One channel becomes an 8-bit file with a grey table; otherwise the pixels are read as three
  // channels.
  const int bits = r.channels == 1 ? 8 : 24;
  // BMP rows are padded to four bytes: 10 pixels of 24 bits are 30 bytes, stored as 32.
  const size_t stride = (((size_t)r.w * bits + 31) / 32) * 4;
  const size_t table = bits == 8 ? 1024 : 0;
  // The pixels start at byte 54 for 24 bits and at 1078 when the 1024-byte table comes first.
  const size_t off = 14 + 40 + table, total = off + stride * r.h;
  std::vector<uint8_t> out(total, 0);
  auto put16 = [&](size_t at, uint32_t v) { out[at] = (uint8_t)v; out[at + 1] = (uint8_t)(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i)); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, (uint32_t)total);
  put32(10, (uint32_t)off);
  put32(14, 40);
  put32(18, (uint32_t)r.w);
  put32(22, (uint32_t)r.h);
  put16(26, 1);
  put16(28, (uint32_t)bits);
  put32(34, (uint32_t)(stride * r.h));
  put32(38, (uint32_t)dpmX);
  put32(42, (uint32_t)dpmY);
  // Entry i is the grey i, so a stored index equals the sample. The fourth byte of each entry
  // stays 0.
  for (size_t i = 0; i < table / 4; ++i) {
    out[54 + 4 * i] = out[55 + 4 * i] = out[56 + 4 * i] = (uint8_t)i;
  }
  for (int y = 0; y < r.h; ++y) {
    // A positive height means the rows are stored from the bottom up.
    uint8_t* d = &out[off + (size_t)(r.h - 1 - y) * stride];
    const uint8_t* s = r.Row(y);
    for (int x = 0; x < r.w; ++x) {
      if (bits == 8) {
        d[x] = s[x];
      } else {
        // BMP keeps blue first, so red and blue change places.
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
      }
    }
  }
  return out;
}

std::vector<uint8_t> PcxBytes(const Raster& r, const std::vector<uint8_t>& table, int dpi) {
  if (r.channels != 1 && r.channels != 3) Fail("PcxBytes: 1 or 3 channels");
  const int planes = r.channels;
  std::vector<uint8_t> f(128, 0);
  auto put16 = [&](size_t at, int v) { f[at] = (uint8_t)v; f[at + 1] = (uint8_t)(v >> 8); };
  f[0] = 0x0A;  // manufacturer
  f[1] = 5;     // version
  f[2] = 1;     // run-length coded
  f[3] = 8;     // bits per pixel and plane
  // The header holds the last column and row, not the size: a width of 8 is written as 7.
  put16(8, r.w - 1);
  put16(10, r.h - 1);
  put16(12, dpi);
  put16(14, dpi);
  f[65] = (uint8_t)planes;
  const int bpl = (r.w + 1) & ~1;  // bytes per plane line, even
  put16(66, bpl);
  put16(68, 1);
  std::vector<uint8_t> line((size_t)bpl * planes);
  for (int y = 0; y < r.h; ++y) {
    std::fill(line.begin(), line.end(), 0);
    // Interleaved pixels are split into planes: all reds of the line, then all greens, then all
    // blues. For an odd width the extra byte of each plane stays 0.
    for (int p = 0; p < planes; ++p)
      for (int x = 0; x < r.w; ++x) line[(size_t)p * bpl + x] = r.Row(y)[x * planes + p];
    // Runs stay within a plane line, as most writers keep them.
    for (int p = 0; p < planes; ++p) {
      const uint8_t* s = &line[(size_t)p * bpl];
      for (int x = 0; x < bpl;) {
        int run = 1;
        while (x + run < bpl && run < 63 && s[x + run] == s[x]) ++run;
        // The two top bits mark a count, which leaves six bits and a limit of 63. A single byte
        // that has both bits set would be read as a count, so it is written as a run of one: 0xC8
        // becomes C1 C8.
        if (run > 1 || (s[x] & 0xC0) == 0xC0) f.push_back((uint8_t)(0xC0 | run));
        f.push_back(s[x]);
        x += run;
      }
    }
  }
  if (planes == 1) {
    // This byte announces the palette, which takes the last 768 bytes of the file.
    f.push_back(0x0C);
    std::vector<uint8_t> t = table;
    if (t.empty())
      for (int i = 0; i < 256; ++i) t.insert(t.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
    // A short table is filled up with black and a long one is cut, because readers find the
    // palette by its distance from the end.
    t.resize(768, 0);
    f.insert(f.end(), t.begin(), t.end());
  }
  return f;
}

std::vector<uint8_t> IcoBytes(const Raster& r, int transparentLeft, bool png) {
  // The directory stores each side in one byte, with 0 standing for 256.
  if (r.w < 1 || r.w > 256 || r.h < 1 || r.h > 256) Fail("IcoBytes: 1 to 256 pixels a side");
  std::vector<uint8_t> picture;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) picture.push_back((uint8_t)(v >> (8 * i))); };
  if (png) {
    // The PNG file is embedded whole, and transparentLeft is not used for it.
    picture = PngBytes(r);
  } else {
    if (r.channels != 3) Fail("IcoBytes: a bitmap picture needs 3 channels");
    put32(40);
    put32((uint32_t)r.w);
    put32((uint32_t)r.h * 2);  // colour rows and mask rows together
    // One plane and 24 bits, both as little-endian 16-bit values. The six zero fields after them
    // complete the 40-byte header.
    picture.insert(picture.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) put32(0);
    const size_t stride = (((size_t)r.w * 24 + 31) / 32) * 4;
    for (int y = r.h - 1; y >= 0; --y) {
      const uint8_t* s = r.Row(y);
      for (int x = 0; x < r.w; ++x) picture.insert(picture.end(), {s[3 * x + 2], s[3 * x + 1], s[3 * x]});
      // Pads the row to a multiple of four bytes; 16 pixels take 48 bytes and need none.
      picture.resize(picture.size() + stride - (size_t)r.w * 3, 0);
    }
    const size_t maskStride = (((size_t)r.w + 31) / 32) * 4;
    for (int y = 0; y < r.h; ++y) {
      std::vector<uint8_t> row(maskStride, 0);
      // A set mask bit means transparent. With transparentLeft = 5 each row starts with 0xF8. All
      // rows are alike, so their order does not matter here.
      for (int x = 0; x < transparentLeft && x < r.w; ++x) row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
      picture.insert(picture.end(), row.begin(), row.end());
    }
  }
  std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0};  // reserved, type icon, one picture
  auto fput16 = [&](uint32_t v) { f.push_back((uint8_t)v); f.push_back((uint8_t)(v >> 8)); };
  auto fput32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(v >> (8 * i))); };
  f.push_back((uint8_t)(r.w & 0xFF));  // 256 is written as 0
  f.push_back((uint8_t)(r.h & 0xFF));
  f.push_back(0);   // colours
  f.push_back(0);   // reserved
  fput16(1);        // planes
  fput16(png ? 32 : 24);
  fput32((uint32_t)picture.size());
  // The picture follows the 6-byte header and the single 16-byte entry.
  fput32(6 + 16);
  f.insert(f.end(), picture.begin(), picture.end());
  return f;
// ---- BMP in every stored form, PCX, ICO bitmaps ------------------------------------

}

namespace {
// Overwrites bytes in place without growing the vector, so at + 1 must already be inside it; At32
// likewise needs at + 3.
void At16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = (uint8_t)v;
  out[at + 1] = (uint8_t)(v >> 8);
}
void At32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

// Run-length codes of one row of indices: runs of 3 or more equal values as
// runs, the rest as literal runs (of 3 or more) or short runs.
void RleRow(const uint8_t* v, int w, bool rle4, int skip, std::vector<uint8_t>& out) {
  int x = 0;
  // The code 0, 2, dx, dy moves the write position. It covers at most 255 columns, and the skipped
  // pixels' values do not reach the file.
  if (skip > 0) {
    out.insert(out.end(), {0, 2, (uint8_t)std::min(skip, 255), 0});
    x = std::min(skip, 255);
  }
  while (x < w) {
    int run = 1;
    while (x + run < w && run < 254 && v[x + run] == v[x]) ++run;
    // With fewer than three pixels left, short runs are the only choice: a literal count of 0, 1
    // or 2 would mean end of line, end of bitmap or a jump.
    if (run >= 3 || w - x < 3) {
      run = std::min(run, w - x);
      out.push_back((uint8_t)run);
      // A 4-bit run alternates between the two halves of its byte, so both halves hold the same
      // index.
      out.push_back(rle4 ? (uint8_t)((v[x] & 15) << 4 | (v[x] & 15)) : v[x]);
      x += run;
      continue;
    }
    // The literal grows until three equal values begin, the row ends or 254 is reached. After a
    // skip of 3 in a row counting 0 to 15 and on to 3, the 17 remaining pixels form one literal.
    int lit = 3;
    while (x + lit < w && lit < 254 && !(x + lit + 2 < w && v[x + lit] == v[x + lit + 1] && v[x + lit] == v[x + lit + 2]))
      ++lit;
    out.push_back(0);
    out.push_back((uint8_t)lit);
    size_t bytes = 0;
    if (rle4) {
      // Two pixels share a byte, and an odd last one leaves the low half 0: 17 pixels take 9
      // bytes.
      for (int k = 0; k < lit; k += 2, ++bytes)
        out.push_back((uint8_t)((v[x + k] & 15) << 4 | (k + 1 < lit ? v[x + k + 1] & 15 : 0)));
    } else {
      out.insert(out.end(), v + x, v + x + lit);
      bytes = (size_t)lit;
    }
    // Literal data must end on a 16-bit boundary. Runs are always two bytes, so they need no
    // padding.
    if (bytes & 1) out.push_back(0);
    x += lit;
  }
  out.insert(out.end(), {0, 0});
}
}  // namespace

std::vector<uint8_t> BmpFileBytes(const Raster& r, const BmpOptions& o) {
  const int bits = o.bits;
  const bool palette = bits <= 8;
  const int colours = palette ? 1 << bits : 0;
  // The 16-bit form has three 4-byte colour masks between header and pixels, so its data begins at
  // 66; a 4-bit file with 16 table entries begins at 118.
  const size_t head = 14 + 40 + (bits == 16 ? 12 : 0) + (size_t)colours * 4;
  const size_t stride = (((size_t)r.w * bits + 31) / 32) * 4;
  std::vector<uint8_t> rows;
  if (o.rle) {
    // Coded rows go from the bottom up, whatever topDown says. The 0, 1 after the last row ends
    // the bitmap.
    for (int yb = 0; yb < r.h; ++yb) RleRow(r.Row(r.h - 1 - yb), r.w, bits == 4, o.skip, rows);
    rows.insert(rows.end(), {0, 1});
  } else {
    rows.assign(stride * r.h, 0);
    for (int y = 0; y < r.h; ++y) {
      uint8_t* d = &rows[(size_t)(o.topDown ? y : r.h - 1 - y) * stride];
      const uint8_t* s = r.Row(y);
      for (int x = 0; x < r.w; ++x) {
        switch (bits) {
          case 1: d[x >> 3] |= (uint8_t)((s[x] & 1) << (7 - (x & 7))); break;
          // The even pixel of a pair takes the high half of the byte.
          case 4: d[x >> 1] |= (uint8_t)((x & 1) ? s[x] & 15 : (s[x] & 15) << 4); break;
          case 8: d[x] = s[x]; break;
          case 16: {
            // Five bits of red, six of green and five of blue: (255, 128, 0) becomes 0xFC00. The
            // low bits of the samples are lost.
            const unsigned v = (unsigned)(s[3 * x] >> 3) << 11 | (unsigned)(s[3 * x + 1] >> 2) << 5 | (s[3 * x + 2] >> 3);
            d[2 * x] = (uint8_t)v;
            d[2 * x + 1] = (uint8_t)(v >> 8);
            break;
          }
          default: {
            // With 32 bits the fourth byte of each pixel stays 0.
            const int px = bits / 8;
            d[px * x] = s[3 * x + 2];
            d[px * x + 1] = s[3 * x + 1];
            d[px * x + 2] = s[3 * x];
          }
        }
      }
    }
  }
  std::vector<uint8_t> out(head, 0);
  out[0] = 'B';
  out[1] = 'M';
  At32(out, 2, (uint32_t)(head + rows.size()));
  At32(out, 10, (uint32_t)head);
  At32(out, 14, 40);
  At32(out, 18, (uint32_t)r.w);
  // A negative height marks rows stored from the top down.
  At32(out, 22, (uint32_t)(o.topDown ? -r.h : r.h));
  At16(out, 26, 1);
  At16(out, 28, (uint32_t)bits);
  // The compression codes are 1 for RLE8, 2 for RLE4, 3 for colours given by masks and 0 for plain
  // rows.
  At32(out, 30, o.rle ? (bits == 4 ? 2u : 1u) : bits == 16 ? 3u : 0u);
  At32(out, 34, (uint32_t)rows.size());
  At32(out, 46, (uint32_t)colours);
  if (bits == 16) {
    // These masks must agree with the 5-6-5 packing of the rows above.
    At32(out, 54, 0xF800);
    At32(out, 58, 0x07E0);
    At32(out, 62, 0x001F);
  }
  for (int i = 0; i < colours; ++i) {
    const size_t at = 54 + 4 * (size_t)i;
    // Entries from the caller's table are turned into blue, green, red. With no table a grey ramp
    // is made: 0 and 255 for 1 bit, steps of 17 for 4 bits. Entries beyond a short table stay
    // black.
    if ((size_t)i * 3 + 2 < o.table.size()) {
      out[at] = o.table[3 * i + 2];
      out[at + 1] = o.table[3 * i + 1];
      out[at + 2] = o.table[3 * i];
    } else if (o.table.empty()) {
      out[at] = out[at + 1] = out[at + 2] = (uint8_t)(i * 255 / (colours - 1));
    }
  }
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

std::vector<uint8_t> IcoOfBitmap(const Raster& rgba, bool alpha) {
  const size_t stride = (size_t)rgba.w * 4, maskStride = (((size_t)rgba.w + 31) / 32) * 4;
  // The colour rows come first and the mask rows after them, both padded and both stored bottom
  // up.
  std::vector<uint8_t> bmp(40 + stride * rgba.h + maskStride * rgba.h, 0);
  At32(bmp, 0, 40);
  At32(bmp, 4, (uint32_t)rgba.w);
  At32(bmp, 8, (uint32_t)rgba.h * 2);  // colour rows and mask together
  At16(bmp, 12, 1);
  At16(bmp, 14, 32);
  for (int y = 0; y < rgba.h; ++y) {
    const uint8_t* s = rgba.Row(y);
    uint8_t* d = &bmp[40 + (size_t)(rgba.h - 1 - y) * stride];
    uint8_t* m = &bmp[40 + stride * rgba.h + (size_t)(rgba.h - 1 - y) * maskStride];
    for (int x = 0; x < rgba.w; ++x) {
      d[4 * x] = s[4 * x + 2];
      d[4 * x + 1] = s[4 * x + 1];
      d[4 * x + 2] = s[4 * x];
      // Without alpha the fourth bytes are all 0, so transparency is carried by the mask alone.
      d[4 * x + 3] = alpha ? s[4 * x + 3] : 0;
      // The mask has one bit to express alpha, so values below 128 become transparent: 0 is masked
      // out and 200 is kept.
      if (s[4 * x + 3] < 128) m[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
    }
  }
  std::vector<uint8_t> out = {0, 0, 1, 0, 1, 0, (uint8_t)rgba.w, (uint8_t)rgba.h, 0, 0, 1, 0, 32, 0};
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(bmp.size() >> (8 * i)));
  out.insert(out.end(), {22, 0, 0, 0});
  out.insert(out.end(), bmp.begin(), bmp.end());
  return out;
}

// ---- Bombs ----------------------------------------------------------------------

namespace {

// The sample of column x in every bomb's rows: runs of 64 equal pixels, so
// that each codec compresses a row to a few bytes as well.
uint8_t BombValue(int x) { return (uint8_t)((x / 64) * 7); }

// Builds the single row that the PNG, JPEG and TIFF bombs repeat for the whole height, so making a
// huge picture needs memory for one row of pixels. Column 130 has v = 14 and in colour becomes
// (14, 128, 241).
void BombRow(int w, int channels, std::vector<uint8_t>& row) {
  row.assign((size_t)w * channels, 0);
  for (int x = 0; x < w; ++x) {
    const uint8_t v = BombValue(x);
    if (channels == 1) {
      row[(size_t)x] = v;
    } else {
      row[3 * (size_t)x] = v;
      row[3 * (size_t)x + 1] = 128;
      row[3 * (size_t)x + 2] = (uint8_t)(255 - v);
    }
  }
}

// Appends little-endian values, in contrast to At16 and At32, which write into existing space.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> PngBomb(int w, int h, int channels, bool interlace) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Subtracting the row above turns every repeated row into zeros, which deflate shrinks to almost
  // nothing.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  // Z_RLE looks only for repeats of the previous byte, which is quick and enough for rows of
  // zeros.
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  std::vector<uint8_t> row;
  BombRow(w, channels, row);
  // Interlaced output takes all rows again for each of the seven passes, so it costs more time but
  // no more row memory.
  const int passes = interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Differs from JpegBytes in passing the same row pointer for every scanline. A size libjpeg
// refuses ends the program through the standard error handler.
std::vector<uint8_t> JpegBomb(int w, int h, int channels) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = (JDIMENSION)w;
  c.image_height = (JDIMENSION)h;
  c.input_components = channels;
  c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row;
  BombRow(w, channels, row);
  JSAMPROW rowp = row.data();
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &rowp, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

bool WriteTiffBomb(const std::string& hostPath, int w, int h, int channels, bool tiled) {
  // The "8" asks for BigTIFF, whose 64-bit offsets are not bound to the 4 GB limit of classic
  // files.
  TIFF* t = TIFFOpen(hostPath.c_str(), "w8");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)channels);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::vector<uint8_t> row;
  BombRow(w, channels, row);
  bool ok = true;
  if (tiled) {
    const uint32_t side = 256;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(t, TIFFTAG_TILELENGTH, side);
    // Every tile of one column of tiles is the same.
    std::vector<uint8_t> tile((size_t)TIFFTileSize(t));
    const size_t px = (size_t)channels;
    // One tile is filled per column and then written for every row of tiles. Clearing it first
    // keeps the part beyond the right edge zero.
    for (uint32_t tx = 0; tx < (uint32_t)w && ok; tx += side) {
      std::fill(tile.begin(), tile.end(), 0);
      for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side && tx + x < (uint32_t)w; ++x)
          std::memcpy(&tile[((size_t)y * side + x) * px], &row[(size_t)(tx + x) * px], px);
      for (uint32_t ty = 0; ty < (uint32_t)h && ok; ty += side)
        ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
    }
  } else {
    // With a fixed strip height the strip count follows from the page height: 6400 rows give 100
    // strips.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)64);
    for (int y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(t, row.data(), (uint32_t)y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t);
  TIFFClose(t);
  return ok;
}

std::vector<uint8_t> IcoOfPng(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> out;
  Put16(out, 0);   // reserved
  Put16(out, 1);   // an icon
  Put16(out, 1);   // one picture
  // The entry always says 256 x 256, whatever size the PNG's own header declares, so the two can
  // disagree.
  out.insert(out.end(), {0, 0, 0, 0});  // 256 x 256, no palette, reserved
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits
  Put32(out, (uint32_t)png.size());
  Put32(out, 22);  // the picture follows the directory
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

std::vector<uint8_t> GifBomb(int w, int h, bool wholeFrame, bool interlace) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, GifWrite, &err);
  if (!g) Fail("EGifOpen");
  GifColorType colours[2] = {{0, 0, 0}, {200, 120, 40}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  if (EGifPutScreenDesc(g, w, h, 1, 0, map) == GIF_ERROR) Fail("screen");
  // Without wholeFrame the file declares the full screen but stores a single pixel, so the
  // declared size costs no data.
  const int fw = wholeFrame ? w : 1, fh = wholeFrame ? h : 1;
  if (EGifPutImageDesc(g, 0, 0, fw, fh, interlace, nullptr) == GIF_ERROR) Fail("desc");
  std::vector<GifPixelType> line((size_t)fw, 1);
  // The lines are all the same, so an interlaced frame needs no reordering as in GifBytes.
  for (int y = 0; y < fh; ++y)
    if (EGifPutLine(g, line.data(), fw) == GIF_ERROR) Fail("line");
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

std::vector<uint8_t> BmpRleBomb(int w, int h, bool wholeData) {
  std::vector<uint8_t> rle;
  // Without wholeData the codes stop after one row, while the header still declares h rows.
  const int rows = wholeData ? h : 1;
  for (int y = 0; y < rows; ++y) {
    // A run holds at most 255 pixels and takes the value of its first column. A width of 600 gives
    // runs of 255, 255 and 90 with the values 0, 21 and 49.
    for (int x = 0; x < w; x += 255) {
      rle.push_back((uint8_t)std::min(255, w - x));
      rle.push_back(BombValue(x));
    }
    rle.insert(rle.end(), {0, 0});  // end of line
  }
  rle.insert(rle.end(), {0, 1});    // end of bitmap
  std::vector<uint8_t> out = {'B', 'M'};
  // The two headers take 54 bytes and the table of 256 grey entries 1024, so the codes start at
  // 1078.
  const uint32_t off = 14 + 40 + 1024;
  Put32(out, off + (uint32_t)rle.size());
  Put32(out, 0);
  Put32(out, off);
  Put32(out, 40);
  Put32(out, (uint32_t)w);
  Put32(out, (uint32_t)h);
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 1);  // BI_RLE8
  Put32(out, (uint32_t)rle.size());
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 256);
  Put32(out, 0);
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i, 0});
  out.insert(out.end(), rle.begin(), rle.end());
  return out;
}

std::vector<uint8_t> PcxBomb(int w, int h) {
  std::vector<uint8_t> out(128, 0);
  // Rounded up to an even number of bytes per line, as in PcxBytes: 5 becomes 6.
  const unsigned stride = (unsigned)(w + 1) & ~1u;
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  auto at16 = [&](size_t at, unsigned v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
  };
  at16(8, (unsigned)w - 1);
  at16(10, (unsigned)h - 1);
  at16(12, 300);
  at16(14, 300);
  out[65] = 1;
  at16(66, stride);
  at16(68, 2);  // greys
  std::vector<uint8_t> line;
  // The line is coded once and copied for every row below. Each piece is written as a count and a
  // value, even a run of one, so values with both top bits set need no special case.
  for (unsigned x = 0; x < stride;) {
    const unsigned run = std::min(63u, stride - x);
    line.push_back((uint8_t)(0xC0 | run));
    line.push_back(BombValue((int)x));
    x += run;
  }
  for (int y = 0; y < h; ++y) out.insert(out.end(), line.begin(), line.end());
  // Marks the 256-entry grey palette that ends the file.
  out.push_back(0x0C);
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
  return out;
}

}  // namespace qd::imgo::testkit
