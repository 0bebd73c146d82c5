// GIF files through giflib: the first frame, placed on the logical screen
// as an 8-bit palette image. Transparent pixels and the screen around a
// smaller frame are white. A frame that breaks off is a failure.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {

namespace {

int OnGifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* stream = static_cast<ImgoStream*>(gif->UserData);
  return n <= 0 ? 0 : (int)stream->ReadSome(buf, (size_t)n);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

}  // namespace

bool DecodeGif(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  ImgoStream stream(source);
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&stream, OnGifRead, &err));
  if (!gif) return false;
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return false;
    if (record == TERMINATE_RECORD_TYPE) return false;  // no frame at all
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return false;
      bool first = true;
      while (ext) {
        if (first && code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        first = false;
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    if (d.Width < 1 || d.Height < 1 || d.Left < 0 || d.Top < 0) return false;
    const int64_t cw = std::max<int64_t>(gif->SWidth, (int64_t)d.Left + d.Width);
    const int64_t ch = std::max<int64_t>(gif->SHeight, (int64_t)d.Top + d.Height);
    if (!SizeAllowed(cw, ch) || !SizeAllowed(d.Width, d.Height)) return false;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!out.CreateImage(nullptr, (int)cw, (int)ch, IT_256CLR)) return false;
    RGBQUAD* table = out.GetColorTable();
    std::memset(table, 0, sizeof(RGBQUAD) * 256);
    int count = 0;
    if (map && map->Colors && map->ColorCount > 0) {
      count = std::min(map->ColorCount, 256);
      for (int i = 0; i < count; ++i) {
        table[i].rgbRed = map->Colors[i].Red;
        table[i].rgbGreen = map->Colors[i].Green;
        table[i].rgbBlue = map->Colors[i].Blue;
      }
    } else {
      // No colour table at all: show the indices as greys.
      count = 256;
      StandardPalette(IT_256GRAY, table);
    }
    const RGBQUAD white = {255, 255, 255, 0};
    if (transparent >= 0 && transparent < 256) table[transparent] = white;
    // The screen outside the frame: the transparent entry, or a spare
    // white one, or (with a full table) the background entry.
    int fill = transparent >= 0 ? transparent : count < 256 ? count : gif->SBackGroundColor & 0xFF;
    if (fill == count && count < 256) table[count] = white;
    for (int y = 0; y < (int)ch; ++y) std::memset(out.GetScanLine(y), fill, (size_t)cw);
    std::vector<GifPixelType> line((size_t)d.Width);
    // Interlaced frames send rows in four passes.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = d.Interlace ? start[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1) {
        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
          out.Destroy();
          return false;
        }
        uint8_t* row = out.GetScanLine(d.Top + y) + d.Left;
        for (int x = 0; x < d.Width; ++x) {
          // Transparent pixels keep what is under them (the white fill).
          if ((int)line[(size_t)x] != transparent) row[x] = line[(size_t)x];
        }
      }
    }
    const int bits = map ? map->BitsPerPixel : 8;
    out.SetSourceInfo((int)cw, (int)ch, bits <= 1 ? IT_BW : bits <= 4 ? IT_16CLR : IT_256CLR);
    return true;
  }
}

}  // namespace qd::imgo
