// Format recognition, dispatch to the per-format decoders, and the
// thumbnail steps they share (see ImgoCodecs.h).
#include "platform/imgo/ImgoCodecs.h"

#include <cmath>
#include <cstring>

#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

// The brands of an ISO base media file ('ftyp' box) that libheif reads:
// HEIF stills and sequences with HEVC or AV1 pictures.
bool IsHeifBrand(const uint8_t* b) {
  static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
  // Compares exactly four bytes because a brand in the file has no terminator. The caller must
  // have at least four readable bytes at b, which SniffFormat ensures by testing n >= 12 before
  // passing h + 8.
  for (const char* k : kBrands)
    if (std::memcmp(b, k, 4) == 0) return true;
  return false;
}

}  // namespace

// Decides from at most the first 16 bytes, and the first matching test wins. A file shorter than
// that is no error: each test checks n before trusting the bytes it looks at, so an empty source
// falls through to Unknown.
ImgoFormat SniffFormat(ImgoSource& source) {
  uint8_t h[16] = {};
  const size_t n = source.ReadAt(0, h, sizeof(h));
  if (n >= 2 && h[0] == 'B' && h[1] == 'M') return ImgoFormat::Bmp;
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return ImgoFormat::Jpeg;
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return ImgoFormat::Png;
  // The magic number follows the byte order named by the first two letters: II stores 42 as 2A 00,
  // MM as 00 2A. 43 in place of 42 marks BigTIFF.
  if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                 (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
    return ImgoFormat::Tiff;
  if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0))
    return ImgoFormat::Gif;
  // Bytes 4 and 5 are the picture count, low byte first. A count of zero is refused, since it
  // leaves nothing to decode.
  if (n >= 6 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0 && (h[4] | h[5]) != 0)
    return ImgoFormat::Ico;
  // PCX has only a one-byte signature, so the version, encoding and bits-per-plane bytes must be
  // plausible as well before the file is taken for one.
  if (n >= 4 && h[0] == 0x0A && (h[1] <= 5 && h[1] != 1) && h[2] <= 1 &&
      (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
    return ImgoFormat::Pcx;
  // Bytes 4 to 7 hold the RIFF size and are skipped. Seven letters are compared, not eight, so
  // that the chunk names "VP8 ", "VP8L" and "VP8X" all match.
  if (n >= 16 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBPVP8", 7) == 0) return ImgoFormat::Webp;
  if (n >= 12 && std::memcmp(h + 4, "ftyp", 4) == 0 && IsHeifBrand(h + 8)) return ImgoFormat::Heif;
  // Either a bare codestream (FF 0A) or the 12-byte signature box of the container. The box begins
  // with zero bytes, so it needs memcmp with an explicit length.
  if ((n >= 2 && h[0] == 0xFF && h[1] == 0x0A) ||
      (n >= 12 && std::memcmp(h, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0))
    return ImgoFormat::Jxl;
  if (n >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7' && (h[2] == ' ' || h[2] == '\t' || h[2] == '\n' ||
                                                              h[2] == '\r' || h[2] == '#'))
    return ImgoFormat::Pnm;
  return ImgoFormat::Unknown;
}

bool ReadWholeSource(ImgoSource& source, uint64_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  const uint64_t n = source.Size();
  // The size is checked before the resize, so an oversized source costs no allocation.
  if (n == 0 || n > maxBytes) return false;
  out.resize((size_t)n);
  if (source.ReadAt(0, out.data(), (size_t)n) != (size_t)n) {
    out.clear();
    return false;
  }
  return true;
}

bool DecodeImage(ImgoSource& source, int page, ImgoImage& out) {
  out.Destroy();
  const ImgoFormat format = SniffFormat(source);
  // Only TIFF takes a page other than 0; its decoder receives the page number unchecked.
  if (page != 0 && format != ImgoFormat::Tiff) return false;
  bool ok = false;
  switch (format) {
    case ImgoFormat::Bmp: ok = DecodeBmp(source, out); break;
    case ImgoFormat::Jpeg: ok = DecodeJpeg(source, out); break;
    case ImgoFormat::Png: ok = DecodePng(source, out); break;
    case ImgoFormat::Tiff: ok = DecodeTiff(source, page, out); break;
    case ImgoFormat::Gif: ok = DecodeGif(source, out); break;
    case ImgoFormat::Pcx: ok = DecodePcx(source, out); break;
    case ImgoFormat::Ico: ok = DecodeIco(source, out); break;
    case ImgoFormat::Webp: ok = DecodeWebp(source, out); break;
    case ImgoFormat::Heif: ok = DecodeHeif(source, out); break;
    case ImgoFormat::Jxl: ok = DecodeJxl(source, out); break;
    case ImgoFormat::Pnm: ok = DecodePnm(source, out); break;
    case ImgoFormat::Unknown: break;
  }
  // A decoder that fails midway may have created the image already; this keeps the promise that
  // out is empty after a failure.
  if (!ok) out.Destroy();
  return ok;
}

bool DecodeThumbnail(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  if (boxW < 1 || boxH < 1) return false;
  bool ok = false;
  switch (SniffFormat(source)) {
    case ImgoFormat::Jpeg: ok = ThumbJpeg(source, boxW, boxH, out); break;
    case ImgoFormat::Png: ok = ThumbPng(source, boxW, boxH, out); break;
    case ImgoFormat::Tiff: ok = ThumbTiff(source, boxW, boxH, out); break;
    case ImgoFormat::Bmp: ok = ThumbBmp(source, boxW, boxH, out); break;
    case ImgoFormat::Gif: ok = ThumbGif(source, boxW, boxH, out); break;
    case ImgoFormat::Pcx: ok = ThumbPcx(source, boxW, boxH, out); break;
    case ImgoFormat::Ico: ok = ThumbIco(source, boxW, boxH, out); break;
    case ImgoFormat::Webp: ok = ThumbWebp(source, boxW, boxH, out); break;
    case ImgoFormat::Heif: ok = ThumbHeif(source, boxW, boxH, out); break;
    case ImgoFormat::Jxl: ok = ThumbJxl(source, boxW, boxH, out); break;
    case ImgoFormat::Pnm: ok = ThumbPnm(source, boxW, boxH, out); break;
    case ImgoFormat::Unknown: break;
  }
  if (!ok) out.Destroy();
  return ok;
}

bool ReadInfo(ImgoSource& source, ImgoInfo& info) {
  switch (SniffFormat(source)) {
    case ImgoFormat::Jpeg: return InfoJpeg(source, info);
    case ImgoFormat::Png: return InfoPng(source, info);
    case ImgoFormat::Tiff: return InfoTiff(source, info);
    case ImgoFormat::Webp: return InfoWebp(source, info);
    case ImgoFormat::Heif: return InfoHeif(source, info);
    case ImgoFormat::Jxl: return InfoJxl(source, info);
    case ImgoFormat::Pnm: return InfoPnm(source, info);
    // The others are small, or keep what decides their type in their
    // pixels' company (a BMP's or PCX's table, an icon's pictures, a GIF's
    // frame): their readers decode them whole.
    default: return false;
  }
}

// For anything but TIFF this runs a real thumbnail decode, so it costs far more than a header
// read, and a file with a good signature but unreadable pixels counts as 0.
int CountPages(ImgoSource& source) {
  const ImgoFormat format = SniffFormat(source);
  if (format == ImgoFormat::Unknown) return 0;
  if (format == ImgoFormat::Tiff) return CountTiffPages(source);
  // Other formats hold one page; it counts when it can be read.
  ImgoImage probe;
  return DecodeThumbnail(source, 16, 16, probe) ? 1 : 0;
}

bool IsReadableTiff(ImgoSource& source) {
  return SniffFormat(source) == ImgoFormat::Tiff && CountTiffPages(source) > 0;
}

bool FitsWholeForThumbnail(int64_t w, int64_t h) {
  // 8 bytes a pixel is two copies at up to 4 bytes each: 1000 x 1000 pixels count as 8,000,000
  // bytes. The sides are tested first because a negative one would become huge in the unsigned
  // product.
  return w >= 1 && h >= 1 && (uint64_t)w * (uint64_t)h * 8u <= kThumbDecodeBytes;
}

// The grey flag fixes the pixel layout of out, so a caller feeding a reducer must use the same
// flag for its channel count, as ThumbDib does with 1 or 3.
bool MakeThumbTarget(int srcW, int srcH, int boxW, int boxH, bool grey, ImgoImage& out) {
  int w = 0, h = 0;
  FitToBox(srcW, srcH, boxW, boxH, w, h);
  return out.CreateImage(nullptr, w, h, grey ? IT_256GRAY : IT_TRUECLR) != FALSE;
}

// out must not be the same object as full, because it is destroyed before full is read.
bool ThumbnailFromImage(const ImgoImage& full, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  if (full.IsEmpty()) return false;
  const int type = full.GetImageType();
  // A paletted image also becomes a grey thumbnail when its whole table is grey. The colour count
  // is tested first so that the table is consulted only for types that have one.
  const bool grey = IsGreyType(type) ||
                    (ColorCountOfType(type) > 0 && IsGreyPalette(full.GetColorTable(), full.GetColorCount()));
  if (!MakeThumbTarget(full.GetImageWidth(), full.GetImageHeight(), boxW, boxH, grey, out)) return false;
  if (!out.RescaleImage(const_cast<ImgoImage*>(&full))) {
    out.Destroy();
    return false;
  }
  out.SetDpm(full.GetDpmX(), full.GetDpmY());
  // Passes on the source facts recorded in full, which can differ from full's own size and type.
  out.SetSourceInfo(full.GetSourceWidth(), full.GetSourceHeight(), full.GetSourceType());
  return true;
}

// For example, 300 per inch gives 300 / 0.0254 = 11811.02, returned as 11811, and 40 per
// centimetre gives 4000. A positive value that comes to less than half a dot per metre rounds to
// 0, the same answer as no resolution.
uint32_t DpmFrom(double value, int unit) {
  if (!std::isfinite(value) || value <= 0) return 0;
  double dpm;
  switch (unit) {
    case 1: dpm = value / 0.0254; break;
    case 2: dpm = value * 100.0; break;
    case 3: dpm = value; break;
    default: return 0;
  }
  // Above 2^31 dots per metre is no real resolution (the header keeps a
  // signed 32-bit value).
  if (dpm >= 2147483647.0) return 0;
  // lround returns a long, which is 32 bits wide on Windows, so the range test has to come before
  // it.
  return (uint32_t)std::lround(dpm);
}

}  // namespace qd::imgo
