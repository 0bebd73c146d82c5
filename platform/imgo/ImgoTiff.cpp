// TIFF files through libtiff: any page decoded whole, the first page
// reduced into a thumbnail as its rows are decoded, and page counts.
//
// The common kinds of a document scanner are read row by row in their own
// form: bilevel (any compression, G3 and G4 included), 4-, 8- and 16-bit
// grey, 1- to 8-bit palette, and 8-bit red-green-blue (also JPEG-compressed
// YCbCr, which libtiff turns into RGB), each with its strips in one plane.
// Everything else (tiles, separate planes, CMYK, Lab, 16-bit colour, ...)
// goes through libtiff's RGBA reader and becomes 24-bit colour; for a
// thumbnail that reader is asked for bands of rows (a strip's or a row of
// tiles' worth), so no page is ever held whole. On the thumbnail road no
// single buffer of libtiff's may exceed half the decoding budget.
//
// libtiff reports errors by return value; its messages go to a handler
// per file that only records that an error happened, so nothing is printed
// and a page with a bad strip fails instead of showing half a page.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

struct TiffIo {
  ImgoSource* src = nullptr;
  uint64_t pos = 0;
  bool error = false;   // libtiff reported an error
};

tmsize_t IoRead(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIo*>(h);
  if (n <= 0) return 0;
  const size_t r = io->src->ReadAt(io->pos, buf, (size_t)n);
  io->pos += r;
  return (tmsize_t)r;
}

tmsize_t IoWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t IoSeek(thandle_t h, toff_t off, int whence) {
  auto* io = static_cast<TiffIo*>(h);
  uint64_t base = whence == SEEK_CUR ? io->pos : whence == SEEK_END ? io->src->Size() : 0;
  io->pos = base + off;
  return io->pos;
}

int IoClose(thandle_t) { return 0; }

toff_t IoSize(thandle_t h) { return static_cast<TiffIo*>(h)->src->Size(); }

int IoMap(thandle_t, void**, toff_t*) { return 0; }

void IoUnmap(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<TiffIo*>(user)->error = true;
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenTiff(ImgoSource& source, TiffIo& io, bool thumbnail = false) {
  io.src = &source;
  io.pos = 0;
  io.error = false;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, &io);
  // No single buffer of libtiff's (a strip, a tag array) beyond a bound:
  // for a whole decode one tied to the pixel limit, for a thumbnail half
  // its decoding budget.
  const uint64_t most = thumbnail ? kThumbDecodeBytes / 2 : std::clamp<uint64_t>(PixelLimit() * 4, 64u << 20, 1u << 30);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, (tmsize_t)most);
  TIFF* t = TIFFClientOpenExt("imgo", "rm", &io, IoRead, IoWrite, IoSeek, IoClose, IoSize, IoMap,
                              IoUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

enum class Kind { Bilevel, Grey, Palette, Rgb, Generic };

struct Page {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extra = 0;              // kind of the fourth sample of RGB, EXTRASAMPLE_*
  Kind kind = Kind::Generic;
  int srcType = IT_TRUECLR;
  uint32_t dpmX = 0, dpmY = 0;
  RGBQUAD table[256] = {};
  bool greyTable = false;          // palette of greys only
  bool cmykRows = false;           // 8-bit CMYK in strips of one plane: a thumbnail reads it by rows
};

bool ReadPage(TIFF* t, Page& p) {
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.h))
    return false;
  if (!DeclaredSizeAllowed(p.w, p.h)) return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;  // as readers guess
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes)
    p.extra = extraTypes[0];

  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr)) {
    const int u = unit == RESUNIT_INCH ? 1 : unit == RESUNIT_CENTIMETER ? 2 : 0;
    p.dpmX = DpmFrom(xr, u);
    p.dpmY = DpmFrom(yr, u);
  }

  const bool strips = !TIFFIsTiled(t);
  const bool grey = p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK;
  if (grey && p.spp == 1 && p.bps == 1) {
    p.kind = strips ? Kind::Bilevel : Kind::Generic;
    p.srcType = IT_BW;
  } else if (grey && p.spp == 1 && (p.bps == 4 || p.bps == 8 || p.bps == 16 || p.bps == 2)) {
    p.kind = strips ? Kind::Grey : Kind::Generic;
    p.srcType = p.bps == 16 ? IT_16BITGRAY : p.bps == 8 ? IT_256GRAY : IT_16GRAY;
  } else if (p.photometric == PHOTOMETRIC_PALETTE && p.spp == 1 && p.bps >= 1 && p.bps <= 8) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    const int n = 1 << p.bps;
    // Old writers stored 8-bit values; a map with nothing above 255 is one.
    bool eight = true;
    for (int i = 0; i < n; ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
    for (int i = 0; i < n; ++i) {
      p.table[i].rgbRed = (BYTE)(eight ? r[i] : r[i] >> 8);
      p.table[i].rgbGreen = (BYTE)(eight ? g[i] : g[i] >> 8);
      p.table[i].rgbBlue = (BYTE)(eight ? b[i] : b[i] >> 8);
    }
    p.greyTable = IsGreyPalette(p.table, n);
    p.kind = strips ? Kind::Palette : Kind::Generic;
    p.srcType = p.bps == 1 ? IT_BW : p.bps <= 4 ? IT_16CLR : IT_256CLR;
  } else if (p.photometric == PHOTOMETRIC_YCBCR && p.compression == COMPRESSION_JPEG && p.bps == 8 &&
             p.spp == 3 && p.planar == PLANARCONFIG_CONTIG) {
    // libtiff converts to RGB inside the JPEG codec when asked to.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    p.kind = strips ? Kind::Rgb : Kind::Generic;
    p.srcType = IT_TRUECLR;
  } else if (p.photometric == PHOTOMETRIC_RGB && p.bps == 8 && (p.spp == 3 || p.spp == 4) &&
             p.planar == PLANARCONFIG_CONTIG) {
    p.kind = strips ? Kind::Rgb : Kind::Generic;
    p.srcType = p.spp == 4 ? IT_32BITCLR : IT_TRUECLR;
  } else {
    p.kind = Kind::Generic;
    p.srcType = p.photometric == PHOTOMETRIC_RGB && p.bps == 16 ? IT_48BITCLR
                : p.spp >= 4 ? IT_32BITCLR : IT_TRUECLR;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
    p.cmykRows = strips && p.photometric == PHOTOMETRIC_SEPARATED && p.bps == 8 && p.spp >= 4 &&
                 p.planar == PLANARCONFIG_CONTIG && inks == INKSET_CMYK && p.compression != COMPRESSION_OJPEG;
  }
  return true;
}

// One decoded row, turned into what the target takes.
struct RowConverter {
  const Page* p = nullptr;
  std::vector<uint8_t> out;
  // Grey levels (8 bits) of a grey row; MinIsWhite comes out inverted.
  const uint8_t* Grey(const uint8_t* in) {
    const uint32_t w = p->w;
    out.resize(w);
    const bool invert = p->photometric == PHOTOMETRIC_MINISWHITE;
    switch (p->bps) {
      case 16: {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        for (uint32_t x = 0; x < w; ++x) out[x] = (uint8_t)(s[x] >> 8);
        break;
      }
      case 8:
        std::memcpy(out.data(), in, w);
        break;
      case 4:
        for (uint32_t x = 0; x < w; ++x) out[x] = (uint8_t)(((x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4) * 17);
        break;
      default:  // 2
        for (uint32_t x = 0; x < w; ++x) out[x] = (uint8_t)(((in[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
        break;
    }
    if (invert)
      for (uint32_t x = 0; x < w; ++x) out[x] = (uint8_t)(255 - out[x]);
    return out.data();
  }
  // Palette indices of a palette row, one byte each.
  unsigned Index(const uint8_t* in, uint32_t x) const {
    switch (p->bps) {
      case 8: return in[x];
      case 4: return (x & 1) ? in[x >> 1] & 15u : in[x >> 1] >> 4;
      case 2: return (in[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
      case 1: return (in[x >> 3] >> (7 - (x & 7))) & 1u;
      default: {  // 3, 5, 6, 7 bits: gather bit by bit
        unsigned v = 0;
        const uint64_t bit0 = (uint64_t)x * p->bps;
        for (int k = 0; k < p->bps; ++k) {
          const uint64_t b = bit0 + k;
          v = (v << 1) | ((in[b >> 3] >> (7 - (b & 7))) & 1u);
        }
        return v;
      }
    }
  }
  const uint8_t* PaletteGrey(const uint8_t* in) {
    out.resize(p->w);
    for (uint32_t x = 0; x < p->w; ++x) out[x] = p->table[Index(in, x)].rgbRed;
    return out.data();
  }
  const uint8_t* PaletteBGR(const uint8_t* in) {
    out.resize((size_t)p->w * 3);
    for (uint32_t x = 0; x < p->w; ++x) {
      const RGBQUAD& q = p->table[Index(in, x)];
      out[3 * x] = q.rgbBlue;
      out[3 * x + 1] = q.rgbGreen;
      out[3 * x + 2] = q.rgbRed;
    }
    return out.data();
  }
  // Red-green-blue (order kept) of an RGB row, a fourth sample laid over
  // white when it is alpha.
  const uint8_t* Rgb(const uint8_t* in) {
    if (p->spp == 3) return in;
    out.resize((size_t)p->w * 3);
    for (uint32_t x = 0; x < p->w; ++x) {
      const uint8_t* s = in + 4 * (size_t)x;
      const unsigned a = s[3];
      for (int c = 0; c < 3; ++c) {
        unsigned v = s[c];
        if (p->extra == EXTRASAMPLE_ASSOCALPHA) v = std::min(255u, v + 255u - a);
        else if (p->extra == EXTRASAMPLE_UNASSALPHA) v = (v * a + 255u * (255u - a) + 127u) / 255u;
        out[3 * x + c] = (uint8_t)v;
      }
    }
    return out.data();
  }
};

// A row of the RGBA reader as blue-green-red over white.
void RgbaToBgr(const uint32_t* s, uint32_t w, uint8_t* d) {
  for (uint32_t x = 0; x < w; ++x) {
    const uint32_t v = s[x];
    const unsigned a = TIFFGetA(v);
    // The reader hands out premultiplied colour.
    d[3 * x] = (uint8_t)std::min(255u, TIFFGetB(v) + 255u - a);
    d[3 * x + 1] = (uint8_t)std::min(255u, TIFFGetG(v) + 255u - a);
    d[3 * x + 2] = (uint8_t)std::min(255u, TIFFGetR(v) + 255u - a);
  }
}

// The whole page through libtiff's RGBA reader, as 24-bit colour over white.
bool ReadGeneric(TIFF* t, const Page& p, ImgoImage& out) {
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(t, emsg)) return false;
  // Four bytes a pixel for the RGBA buffer; the pixel limit bounds it.
  std::vector<uint32_t> rgba;
  rgba.resize((size_t)p.w * p.h);
  if (!TIFFReadRGBAImageOriented(t, p.w, p.h, rgba.data(), ORIENTATION_TOPLEFT, 0)) return false;
  if (!out.CreateImage(nullptr, (int)p.w, (int)p.h, IT_TRUECLR)) return false;
  for (uint32_t y = 0; y < p.h; ++y) RgbaToBgr(rgba.data() + (size_t)y * p.w, p.w, out.GetScanLine((int)y));
  return true;
}

// The thumbnail of a page of the general kinds: libtiff's RGBA reader asked
// for a band of rows at a time, each band a strip's or a row of tiles'
// worth (fewer rows when that would exceed a quarter of the budget), each
// row reduced as it comes; 8-bit CMYK in strips is read by rows instead.
// The rows come as stored; a page stored from the bottom up is reduced
// from the bottom up. A mirrored or turned page is turned by the
// whole-page reader, when it is small enough for it.
// 8-bit CMYK in strips, by rows (a strip may be the whole page, which the
// RGBA reader would decode whole), with the RGBA reader's own conversion.
bool ThumbCmykRows(TIFF* t, TiffIo& io, const Page& p, bool bottomUp, int boxW, int boxH, ImgoImage& out) {
  const tmsize_t lineSize = TIFFScanlineSize(t);
  if (lineSize < (tmsize_t)p.w * p.spp) return false;
  AreaReducer reducer;
  if (!MakeThumbTarget((int)p.w, (int)p.h, boxW, boxH, false, out) || !reducer.Init((int)p.w, (int)p.h, out, 3))
    return false;
  if (bottomUp) reducer.SetBottomUp();
  std::vector<uint8_t> line((size_t)lineSize + 8), bgr((size_t)p.w * 3);
  for (uint32_t y = 0; y < p.h; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0 || io.error) return false;
    const uint8_t* pp = line.data();
    for (uint32_t x = 0; x < p.w; ++x, pp += p.spp) {
      const unsigned k = 255u - pp[3];
      bgr[3 * x] = (uint8_t)(k * (255u - pp[2]) / 255u);
      bgr[3 * x + 1] = (uint8_t)(k * (255u - pp[1]) / 255u);
      bgr[3 * x + 2] = (uint8_t)(k * (255u - pp[0]) / 255u);
    }
    reducer.PushRow(bgr.data());
  }
  return reducer.Complete();
}

bool ThumbGeneric(TIFF* t, TiffIo& io, const Page& p, int boxW, int boxH, ImgoImage& out) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  const bool upright = orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT;
  if (p.cmykRows && upright) return ThumbCmykRows(t, io, p, orientation == ORIENTATION_BOTLEFT, boxW, boxH, out);
  if (!upright) {
    if (!FitsWholeForThumbnail(p.w, p.h)) return false;
    ImgoImage full;
    if (!ReadGeneric(t, p, full) || io.error) return false;
    return ThumbnailFromImage(full, boxW, boxH, out);
  }
  char emsg[1024] = "";
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(t, emsg) || !TIFFRGBAImageBegin(&img, t, 1, emsg)) return false;
  struct Ender {
    TIFFRGBAImage* pImg;
    ~Ender() { TIFFRGBAImageEnd(pImg); }
  } ender{&img};
  img.req_orientation = orientation;  // as stored: no flip inside a band
  uint32_t band = 0;
  if (TIFFIsTiled(t)) TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
  else TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
  const uint64_t mostRows = std::max<uint64_t>(1, kThumbDecodeBytes / 4 / (4ull * p.w));
  band = (uint32_t)std::clamp<uint64_t>(band, 1, std::min<uint64_t>(p.h, mostRows));
  AreaReducer reducer;
  if (!MakeThumbTarget((int)p.w, (int)p.h, boxW, boxH, false, out) || !reducer.Init((int)p.w, (int)p.h, out, 3))
    return false;
  if (orientation == ORIENTATION_BOTLEFT) reducer.SetBottomUp();
  std::vector<uint32_t> rgba((size_t)p.w * band);
  std::vector<uint8_t> bgr((size_t)p.w * 3);
  for (uint32_t y = 0; y < p.h; y += band) {
    const uint32_t n = std::min(band, p.h - y);
    img.row_offset = (int)y;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, rgba.data(), p.w, n) || io.error) return false;
    for (uint32_t r = 0; r < n; ++r) {
      RgbaToBgr(rgba.data() + (size_t)r * p.w, p.w, bgr.data());
      reducer.PushRow(bgr.data());
    }
  }
  return reducer.Complete();
}

bool DecodePage(TIFF* t, TiffIo& io, const Page& p, ImgoImage& out) {
  if (p.kind == Kind::Generic) return ReadGeneric(t, p, out) && !io.error;
  const tmsize_t lineSize = TIFFScanlineSize(t);
  if (lineSize <= 0) return false;
  std::vector<uint8_t> line((size_t)lineSize + 8);
  RowConverter conv;
  conv.p = &p;
  int type;
  switch (p.kind) {
    case Kind::Bilevel: type = IT_BW; break;
    case Kind::Grey: type = p.bps == 4 ? IT_16GRAY : IT_256GRAY; break;
    case Kind::Palette: type = p.bps == 1 ? IT_BW : p.bps <= 4 ? IT_16CLR : IT_256CLR; break;
    default: type = IT_TRUECLR; break;
  }
  if (!out.CreateImage(nullptr, (int)p.w, (int)p.h, type)) return false;
  if (p.kind == Kind::Bilevel && p.photometric == PHOTOMETRIC_MINISWHITE) {
    // Keep the bits as the file has them; the table says 0 is white.
    RGBQUAD* tab = out.GetColorTable();
    std::swap(tab[0], tab[1]);
  }
  if (p.kind == Kind::Palette) std::memcpy(out.GetColorTable(), p.table, sizeof(RGBQUAD) * out.GetColorCount());
  const size_t stride = (size_t)out.GetStride();
  for (uint32_t y = 0; y < p.h; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0 || io.error) return false;
    uint8_t* d = out.GetScanLine((int)y);
    switch (p.kind) {
      case Kind::Bilevel:
        std::memcpy(d, line.data(), std::min(stride, ((size_t)p.w + 7) / 8));
        break;
      case Kind::Grey: {
        const uint8_t* g = conv.Grey(line.data());
        if (type == IT_16GRAY) {
          std::memset(d, 0, stride);
          for (uint32_t x = 0; x < p.w; ++x) d[x >> 1] |= (uint8_t)((x & 1) ? g[x] / 17 : (g[x] / 17) << 4);
        } else {
          std::memcpy(d, g, p.w);
        }
        break;
      }
      case Kind::Palette:
        if (p.bps == 1 || p.bps == 4 || p.bps == 8) {
          std::memcpy(d, line.data(), std::min(stride, ((size_t)p.w * p.bps + 7) / 8));
        } else {
          std::memset(d, 0, stride);
          for (uint32_t x = 0; x < p.w; ++x) {
            const unsigned idx = conv.Index(line.data(), x);
            if (type == IT_256CLR) d[x] = (uint8_t)idx;
            else d[x >> 1] |= (uint8_t)((x & 1) ? idx : idx << 4);
          }
        }
        break;
      default: {
        const uint8_t* rgb = conv.Rgb(line.data());
        for (uint32_t x = 0; x < p.w; ++x) {
          d[3 * x] = rgb[3 * x + 2];
          d[3 * x + 1] = rgb[3 * x + 1];
          d[3 * x + 2] = rgb[3 * x];
        }
        break;
      }
    }
  }
  if (p.kind == Kind::Bilevel && p.w % 8) {
    // Clear the bits past the last pixel, which the file may leave set.
    const uint8_t keep = (uint8_t)(0xFF00u >> (p.w % 8));
    for (uint32_t y = 0; y < p.h; ++y) out.GetScanLine((int)y)[p.w / 8] &= keep;
  }
  return true;
}

bool ThumbPage(TIFF* t, TiffIo& io, const Page& p, int boxW, int boxH, ImgoImage& out) {
  if (p.kind == Kind::Generic) return ThumbGeneric(t, io, p, boxW, boxH, out);
  const bool grey = p.kind == Kind::Bilevel || p.kind == Kind::Grey ||
                    (p.kind == Kind::Palette && p.greyTable);
  if (!MakeThumbTarget((int)p.w, (int)p.h, boxW, boxH, grey, out)) return false;
  AreaReducer reducer;
  if (!reducer.Init((int)p.w, (int)p.h, out, grey ? 1 : 3, p.kind == Kind::Rgb)) return false;
  const tmsize_t lineSize = TIFFScanlineSize(t);
  if (lineSize <= 0) return false;
  std::vector<uint8_t> line((size_t)lineSize + 8);
  RowConverter conv;
  conv.p = &p;
  const bool oneIsWhite = p.photometric == PHOTOMETRIC_MINISBLACK;
  for (uint32_t y = 0; y < p.h; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0 || io.error) return false;
    switch (p.kind) {
      case Kind::Bilevel: reducer.PushBitRow(line.data(), oneIsWhite); break;
      case Kind::Grey: reducer.PushRow(conv.Grey(line.data())); break;
      case Kind::Palette:
        reducer.PushRow(grey ? conv.PaletteGrey(line.data()) : conv.PaletteBGR(line.data()));
        break;
      default: reducer.PushRow(conv.Rgb(line.data())); break;
    }
  }
  return reducer.Complete();
}

}  // namespace

bool DecodeTiff(ImgoSource& source, int page, ImgoImage& out) {
  out.Destroy();
  if (page < 0) return false;
  TiffIo io;
  TiffPtr t = OpenTiff(source, io);
  if (!t) return false;
  if (page > 0 && !TIFFSetDirectory(t.get(), (tdir_t)page)) return false;
  Page p;
  if (!ReadPage(t.get(), p) || !DecodePage(t.get(), io, p, out)) {
    out.Destroy();
    return false;
  }
  out.SetDpm(p.dpmX, p.dpmY);
  out.SetSourceInfo((int)p.w, (int)p.h, p.srcType);
  return true;
}

bool ThumbTiff(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  TiffIo io;
  TiffPtr t = OpenTiff(source, io, true);
  if (!t) return false;
  Page p;
  if (!ReadPage(t.get(), p) || !ThumbPage(t.get(), io, p, boxW, boxH, out)) {
    out.Destroy();
    return false;
  }
  out.SetDpm(p.dpmX, p.dpmY);
  out.SetSourceInfo((int)p.w, (int)p.h, p.srcType);
  return true;
}

bool InfoTiff(ImgoSource& source, ImgoInfo& info) {
  TiffIo io;
  TiffPtr t = OpenTiff(source, io);
  if (!t) return false;
  // The first directory's tags; no strip is read.
  Page p;
  if (!ReadPage(t.get(), p) || io.error) return false;
  info = ImgoInfo{(int)p.w, (int)p.h, p.dpmX, p.dpmY, p.srcType};
  return true;
}

int CountTiffPages(ImgoSource& source) {
  TiffIo io;
  TiffPtr t = OpenTiff(source, io);
  if (!t) return 0;
  // The first page must be a real one; later directories are counted as
  // libtiff finds them (it stops at loops and bad offsets).
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) ||
      w == 0 || h == 0)
    return 0;
  const tdir_t n = TIFFNumberOfDirectories(t.get());
  return n < 1 ? 1 : (int)std::min<tdir_t>(n, 0x7FFFFFFF);
}

}  // namespace qd::imgo
