// PNG files through libpng: whole decoding in the file's own kind
// (palette, grey, colour) and thumbnails reduced as the rows come in (an
// interlaced file's seven passes are read as the sub-images they are and
// each pixel added where it falls, so no file is held whole).
// Transparency is laid over white by libpng's own compositing.
// The header alone (InfoPng), a whole decode bounded in size that also
// gives the text chunks (DecodePngWithText), and encoding (EncodePng: 8-bit
// RGB with text chunks, for caches that tag their thumbnails).
//
// libpng reports errors by longjmp to the one function of each job that
// called setjmp; as with JPEG, everything with a destructor lives in the
// job, outside that function, and the job's destructor frees the codec.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep data, size_t n) {
  auto* stream = static_cast<ImgoStream*>(png_get_io_ptr(png));
  if (!stream->Read(data, n)) png_error(png, "truncated");
}

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImgoStream* stream = nullptr;
  ImgoImage* out = nullptr;
  int boxW = 0, boxH = 0;       // thumbnail box, 0 for a whole decode
  ImgoInfo* header = nullptr;   // set: the header only, no pixels
  int maxSide = IMGO_MAX_SIDE;  // largest side accepted
  std::vector<PngText>* texts = nullptr;  // set: every text chunk wanted
  size_t textBytes = 0;         // bound of all texts together, with texts
  AreaReducer reducer;          // thumbnails of rows in order
  AreaAccumulator sums;         // thumbnails of interlaced passes
  std::vector<uint8_t> row;     // one row as libpng delivers it
  ~PngJob() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Red and blue of a row of 3-byte pixels exchanged in place.
void SwapRedBlue(uint8_t* row, int w) {
  for (int x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
}

// Packs 8-bit indices (or grey levels already divided down) into a 1- or
// 4-bit bitmap row.
void PackRow(const uint8_t* v, int w, int bits, uint8_t* dst, size_t stride) {
  if (bits == 8) {
    std::memcpy(dst, v, (size_t)w);
    return;
  }
  std::memset(dst, 0, stride);
  for (int x = 0; x < w; ++x) {
    if (bits == 1) dst[x >> 3] |= (uint8_t)((v[x] & 1u) << (7 - (x & 7)));
    else dst[x >> 1] |= (uint8_t)((x & 1) ? (v[x] & 15u) : (v[x] & 15u) << 4);
  }
}

bool RunPng(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  png_infop info = job->info;
  png_set_read_fn(png, job->stream, OnPngRead);
  // The sides are checked below, where a refusal is recorded with its
  // cause; libpng's own limit is the format's.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Ancillary chunks cannot make us hold more than a few megabytes; when
  // texts are kept, no single chunk (a compressed text once inflated
  // included) beyond what all texts may hold.
  png_set_chunk_cache_max(png, 256);
  png_set_chunk_malloc_max(png, job->texts ? std::max<size_t>(job->textBytes, 4096) : 8u << 20);
  // With texts the file is taken strictly: what libpng would only warn of
  // and skip (a text that inflates beyond the bound, a damaged ancillary
  // chunk) fails the whole file, rather than reading it without the part.
  if (job->texts) png_set_benign_errors(png, 0);
#ifdef PNG_IGNORE_ADLER32
  // A thumbnail skips the zlib checksum of the image data, as display
  // decoders do: it costs a tenth of the decoding, and damage it would
  // catch still shows as damage (inflate's own checks and the chunk CRCs
  // stay). A whole decode keeps every check.
  if (job->boxW > 0) png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);

  png_uint_32 w32 = 0, h32 = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w32, &h32, &depth, &colour, &interlace, nullptr, nullptr);
  if (!DeclaredSizeAllowed(w32, h32)) return false;
  if (w32 > (png_uint_32)job->maxSide || h32 > (png_uint_32)job->maxSide) return false;
  const int w = (int)w32, h = (int)h32;
  const bool thumb = job->boxW > 0;

  uint32_t dpmX = 0, dpmY = 0;
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
    dpmX = DpmFrom(rx, 3);
    dpmY = DpmFrom(ry, 3);
  }

  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || hasTrns;
  int srcType;
  if (colour == PNG_COLOR_TYPE_PALETTE) srcType = depth == 1 ? IT_BW : depth <= 4 ? IT_16CLR : IT_256CLR;
  else if (colour & PNG_COLOR_MASK_COLOR) srcType = depth == 16 ? IT_48BITCLR : (colour & PNG_COLOR_MASK_ALPHA) ? IT_32BITCLR : IT_TRUECLR;
  else srcType = depth == 1 ? IT_BW : depth <= 4 ? IT_16GRAY : depth == 16 ? IT_16BITGRAY : IT_256GRAY;
  if (job->header) {
    *job->header = ImgoInfo{w, h, dpmX, dpmY, srcType};
    return true;
  }

  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  const bool grey = !(colour & PNG_COLOR_MASK_COLOR);
  // What the pixels become: a palette image keeps its indices (its table
  // composited over white when it has transparency) unless it is reduced;
  // 1- and 4-bit greys stay 1- and 4-bit, other greys become 8-bit.
  int type;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    type = thumb ? IT_TRUECLR : depth == 1 ? IT_BW : depth <= 4 ? IT_16CLR : IT_256CLR;
    // libpng's blue-green-red order applies to rows that are colour when
    // read, not to a palette expanded to colour: an expanded palette row
    // comes as red-green-blue and is turned as it arrives (SwapRedBlue).
    if (thumb) png_set_palette_to_rgb(png);
  } else if (grey) {
    if (!thumb && !alpha && depth == 1) {
      type = IT_BW;
    } else if (!thumb && !alpha && depth == 4) {
      type = IT_16GRAY;
    } else {
      type = IT_256GRAY;
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    }
  } else {
    type = IT_TRUECLR;
    png_set_bgr(png);
  }
  if (alpha) {
    // White, given in the file's own sample scale for grey and colour
    // (need_expand 1) and in 8 bits for palette entries; no gamma work.
    png_color_16 white = {};
    const bool palette = colour == PNG_COLOR_TYPE_PALETTE;
    const int max = palette ? 255 : depth == 16 ? 65535 : (1 << depth) - 1;
    white.red = white.green = white.blue = white.gray = (png_uint_16)max;
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_FILE, palette ? 0 : 1, 1.0);
  }
  // A whole decode lets libpng spread the passes over the rows; a
  // thumbnail takes each pass as its own sub-image.
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  const int passes = interlaced && !thumb ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const int channels = png_get_channels(png, info);
  if ((type == IT_TRUECLR && channels != 3) || (type == IT_256GRAY && channels != 1) ||
      rowBytes < (size_t)w * (size_t)channels)
    return false;

  // The table, for palette images kept as such.
  RGBQUAD table[256] = {};
  if (!thumb && colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    for (int i = 0; i < n && i < 256; ++i) {
      table[i].rgbRed = pal[i].red;
      table[i].rgbGreen = pal[i].green;
      table[i].rgbBlue = pal[i].blue;
    }
  }

  job->row.resize(rowBytes);
  const bool swapRB = thumb && colour == PNG_COLOR_TYPE_PALETTE;
  if (thumb) {
    if (!MakeThumbTarget(w, h, job->boxW, job->boxH, type == IT_256GRAY, *job->out)) return false;
    if (interlaced) {
      if (!job->sums.Init(w, h, *job->out, channels, kThumbDecodeBytes)) return false;
      for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 cols = PNG_PASS_COLS(w32, pass), rows = PNG_PASS_ROWS(h32, pass);
        if (cols == 0 || rows == 0) continue;  // libpng skips empty passes too
        for (png_uint_32 r = 0; r < rows; ++r) {
          png_read_row(png, job->row.data(), nullptr);
          if (swapRB) SwapRedBlue(job->row.data(), (int)cols);
          job->sums.AddRow((int)(PNG_PASS_START_ROW(pass) + r * PNG_PASS_ROW_OFFSET(pass)),
                           (int)PNG_PASS_START_COL(pass), (int)PNG_PASS_COL_OFFSET(pass), (int)cols,
                           job->row.data());
        }
      }
      job->sums.Finish();
    } else {
      if (!job->reducer.Init(w, h, *job->out, channels)) return false;
      for (int y = 0; y < h; ++y) {
        png_read_row(png, job->row.data(), nullptr);
        if (swapRB) SwapRedBlue(job->row.data(), w);
        job->reducer.PushRow(job->row.data());
      }
    }
    job->out->SetDpm(dpmX, dpmY);
    job->out->SetSourceInfo(w, h, srcType);
    return true;
  }
  ImgoImage* target = job->out;
  if (!target->CreateImage(nullptr, w, h, type)) return false;
  if (colour == PNG_COLOR_TYPE_PALETTE)
    std::memcpy(target->GetColorTable(), table, sizeof(RGBQUAD) * target->GetColorCount());
  const int bits = target->GetBitCount();
  const size_t stride = (size_t)target->GetStride();
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      uint8_t* dst = target->GetScanLine(y);
      if (bits >= 8 && (size_t)w * channels <= stride && channels * 8 == bits) {
        // Rows the bitmap can take as they are; interlaced passes refine
        // them in place.
        png_read_row(png, dst, nullptr);
        continue;
      }
      if (passes > 1) {
        // Sub-byte rows: unpack what is there, let libpng refine, repack.
        for (int x = 0; x < w; ++x) {
          unsigned v = bits == 1 ? (dst[x >> 3] >> (7 - (x & 7))) & 1u
                                 : (x & 1) ? dst[x >> 1] & 15u : dst[x >> 1] >> 4;
          job->row[(size_t)x] = (uint8_t)v;
        }
      }
      png_read_row(png, job->row.data(), nullptr);
      PackRow(job->row.data(), w, bits, dst, stride);
    }
  }
  if (job->texts) {
    // Texts may follow the image data too; reading to the end also checks
    // every remaining chunk.
    png_read_end(png, info);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      const size_t n = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
      total += n + (text[i].key ? std::strlen(text[i].key) : 0);
      if (total > job->textBytes) return false;
      job->texts->push_back(PngText{text[i].key ? text[i].key : "", std::string(text[i].text ? text[i].text : "", n)});
    }
  }
  job->out->SetDpm(dpmX, dpmY);
  job->out->SetSourceInfo(w, h, srcType);
  return true;
}

// Runs `job` (fresh, with its options set) on the source.
bool Run(ImgoSource& source, int boxW, int boxH, ImgoImage& out, PngJob& job) {
  out.Destroy();
  // The header alone is small: a buffer of a few kilobytes reads it.
  ImgoStream stream(source, job.header ? 4096 : 64 * 1024);
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  job.stream = &stream;
  job.out = &out;
  job.boxW = boxW;
  job.boxH = boxH;
  if (!RunPng(&job)) {
    out.Destroy();
    return false;
  }
  return true;
}

bool Run(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  PngJob job;
  return Run(source, boxW, boxH, out, job);
}

}  // namespace

bool DecodePng(ImgoSource& source, ImgoImage& out) { return Run(source, 0, 0, out); }

bool ThumbPng(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  if (boxW < 1 || boxH < 1) return false;
  return Run(source, boxW, boxH, out);
}

bool InfoPng(ImgoSource& source, ImgoInfo& info) {
  ImgoImage none;
  ImgoInfo read;
  PngJob job;
  job.header = &read;
  if (!Run(source, 0, 0, none, job)) return false;
  info = read;
  return true;
}

bool DecodePngWithText(ImgoSource& source, int maxSide, size_t textBytes, ImgoImage& out,
                       std::vector<PngText>& texts) {
  texts.clear();
  if (maxSide < 1) return false;
  PngJob job;
  job.maxSide = std::min(maxSide, IMGO_MAX_SIDE);
  job.texts = &texts;
  job.textBytes = textBytes;
  if (!Run(source, 0, 0, out, job)) {
    texts.clear();
    return false;
  }
  return true;
}

// ---- Encoding -------------------------------------------------------------------

namespace {

void OnPngWrite(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void OnPngFlush(png_structp) {}

// A keyword as PNG allows it: 1 to 79 Latin-1 characters from space to
// tilde or above 160, without a leading, trailing or double space.
bool ValidKeyword(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = (unsigned char)key[i];
    if (!((c >= 32 && c <= 126) || c >= 161)) return false;
    if (c == ' ' && i > 0 && key[i - 1] == ' ') return false;
  }
  return true;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c == 0 || c > 126) return false;
  return true;
}

struct PngWriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const ImgoImage* image = nullptr;
  const std::vector<PngText>* texts = nullptr;
  std::vector<png_text> chunks;   // points into *texts
  std::vector<uint8_t> row;
  std::vector<uint8_t>* out = nullptr;
  ~PngWriteJob() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

bool RunPngWrite(PngWriteJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  png_infop info = job->info;
  const ImgoImage& img = *job->image;
  const int w = img.GetImageWidth(), h = img.GetImageHeight();
  png_set_write_fn(png, job->out, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!job->chunks.empty()) png_set_text(png, info, job->chunks.data(), (int)job->chunks.size());
  png_write_info(png, info);
  png_set_bgr(png);
  job->row.resize((size_t)w * 3);
  for (int y = 0; y < h; ++y) {
    ExpandRowBGR(img, y, job->row.data());
    png_write_row(png, job->row.data());
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool EncodePng(const ImgoImage& image, const std::vector<PngText>& texts, std::vector<uint8_t>& out) {
  out.clear();
  if (image.IsEmpty()) return false;
  PngWriteJob job;
  job.image = &image;
  job.texts = &texts;
  job.out = &out;
  for (const PngText& t : texts) {
    if (!ValidKeyword(t.key)) return false;
    png_text chunk = {};
    chunk.key = const_cast<char*>(t.key.c_str());
    chunk.text = const_cast<char*>(t.text.c_str());
    if (IsAscii(t.text)) {
      chunk.compression = PNG_TEXT_COMPRESSION_NONE;
      chunk.text_length = t.text.size();
    } else {
      chunk.compression = PNG_ITXT_COMPRESSION_NONE;
      chunk.itxt_length = t.text.size();
    }
    job.chunks.push_back(chunk);
  }
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  if (!RunPngWrite(&job)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace qd::imgo
