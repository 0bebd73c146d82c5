// GIF files through giflib: the first frame, placed on the logical screen
// as an 8-bit palette image. Transparent pixels and the screen around a
// smaller frame are white. A frame that breaks off is a failure.
//
// A whole decode fills the screen image; a thumbnail takes the frame's
// lines as giflib decodes them through a one-row image into the reduction
// (rows in order, or interlaced passes in any order), the screen around
// the frame added as rows of its fill, so the screen is never held.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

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

// Interlaced frames send rows in four passes.
const int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};

// The first frame, read up to its pixels: the screen's size, the table
// (with white for the transparent entry and the fill) and the fill index.
struct GifFrame {
  std::unique_ptr<GifFileType, GifCloser> gif;
  int64_t cw = 0, ch = 0;  // the screen, grown to hold the frame
  RGBQUAD table[256] = {};
  int fill = 0;            // index of the screen outside the frame
  int transparent = -1;
  int sourceType = IT_256CLR;
};

bool OpenFrame(ImgoStream& stream, GifFrame& f) {
  int err = 0;
  f.gif.reset(DGifOpen(&stream, OnGifRead, &err));
  if (!f.gif) return false;
  GifFileType* gif = f.gif.get();
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == TERMINATE_RECORD_TYPE) return false;  // no frame at all
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
      bool first = true;
      while (ext) {
        if (first && code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) f.transparent = ext[4];
        first = false;
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    if (d.Width < 1 || d.Height < 1 || d.Left < 0 || d.Top < 0) return false;
    f.cw = std::max<int64_t>(gif->SWidth, (int64_t)d.Left + d.Width);
    f.ch = std::max<int64_t>(gif->SHeight, (int64_t)d.Top + d.Height);
    if (!DeclaredSizeAllowed(f.cw, f.ch) || !DeclaredSizeAllowed(d.Width, d.Height)) return false;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    int count = 0;
    if (map && map->Colors && map->ColorCount > 0) {
      count = std::min(map->ColorCount, 256);
      for (int i = 0; i < count; ++i) {
        f.table[i].rgbRed = map->Colors[i].Red;
        f.table[i].rgbGreen = map->Colors[i].Green;
        f.table[i].rgbBlue = map->Colors[i].Blue;
      }
    } else {
      // No colour table at all: show the indices as greys.
      count = 256;
      StandardPalette(IT_256GRAY, f.table);
    }
    const RGBQUAD white = {255, 255, 255, 0};
    if (f.transparent >= 0 && f.transparent < 256) f.table[f.transparent] = white;
    // The screen outside the frame: the transparent entry, or a spare
    // white one, or (with a full table) the background entry.
    f.fill = f.transparent >= 0 ? f.transparent : count < 256 ? count : gif->SBackGroundColor & 0xFF;
    if (f.fill == count && count < 256) f.table[count] = white;
    const int bits = map ? map->BitsPerPixel : 8;
    f.sourceType = bits <= 1 ? IT_BW : bits <= 4 ? IT_16CLR : IT_256CLR;
    return true;
  }
}

// Each line of the frame in the order the file sends it, with its row.
template <typename Line>
bool ForEachLine(GifFrame& f, std::vector<GifPixelType>& line, Line&& take) {
  const GifImageDesc& d = f.gif->Image;
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = d.Interlace ? kPassStart[pass] : 0; y < d.Height; y += d.Interlace ? kPassStep[pass] : 1) {
      if (DGifGetLine(f.gif.get(), line.data(), d.Width) == GIF_ERROR) return false;
      take(y);
    }
  }
  return true;
}

// A screen row: the fill, with the frame's line (transparent pixels keep
// the fill under them) when the row crosses the frame.
void ScreenRow(const GifFrame& f, const GifPixelType* line, uint8_t* row) {
  const GifImageDesc& d = f.gif->Image;
  std::memset(row, f.fill, (size_t)f.cw);
  if (!line) return;
  for (int x = 0; x < d.Width; ++x)
    if ((int)line[x] != f.transparent) row[d.Left + x] = line[x];
}

}  // namespace

bool DecodeGif(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  ImgoStream stream(source);
  GifFrame f;
  if (!OpenFrame(stream, f) || !out.CreateImage(nullptr, (int)f.cw, (int)f.ch, IT_256CLR)) return false;
  std::memcpy(out.GetColorTable(), f.table, sizeof(f.table));
  for (int y = 0; y < (int)f.ch; ++y) ScreenRow(f, nullptr, out.GetScanLine(y));
  const GifImageDesc& d = f.gif->Image;
  std::vector<GifPixelType> line((size_t)d.Width);
  const bool ok = ForEachLine(f, line, [&](int y) {
    uint8_t* row = out.GetScanLine(d.Top + y) + d.Left;
    for (int x = 0; x < d.Width; ++x)
      if ((int)line[(size_t)x] != f.transparent) row[x] = line[(size_t)x];
  });
  if (!ok) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo((int)f.cw, (int)f.ch, f.sourceType);
  return true;
}

bool ThumbGif(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  ImgoStream stream(source);
  GifFrame f;
  ImgoImage row;
  if (!OpenFrame(stream, f) || !row.CreateImage(nullptr, (int)f.cw, 1, IT_256CLR)) return false;
  std::memcpy(row.GetColorTable(), f.table, sizeof(f.table));
  const int w = (int)f.cw, h = (int)f.ch;
  const bool grey = IsGreyPalette(f.table, 256);
  const int channels = grey ? 1 : 3;
  const GifImageDesc& d = f.gif->Image;
  if (!MakeThumbTarget(w, h, boxW, boxH, grey, out)) return false;
  std::vector<GifPixelType> line((size_t)d.Width);
  std::vector<uint8_t> expanded((size_t)w * 3);
  auto expand = [&](const GifPixelType* l) {
    ScreenRow(f, l, row.GetScanLine(0));
    if (grey) ExpandRowGrey(row, 0, expanded.data());
    else ExpandRowBGR(row, 0, expanded.data());
  };
  bool ok;
  if (!d.Interlace) {
    // Rows in order: the screen above the frame, the frame, below it.
    AreaReducer reducer;
    if (!reducer.Init(w, h, out, channels)) return false;
    expand(nullptr);
    for (int y = 0; y < d.Top; ++y) reducer.PushRow(expanded.data());
    ok = ForEachLine(f, line, [&](int) {
      expand(line.data());
      reducer.PushRow(expanded.data());
    });
    expand(nullptr);
    for (int y = d.Top + d.Height; ok && y < h; ++y) reducer.PushRow(expanded.data());
    ok = ok && reducer.Complete();
  } else {
    AreaAccumulator sums;
    if (!sums.Init(w, h, out, channels, kThumbDecodeBytes)) return false;
    expand(nullptr);
    for (int y = 0; y < h; ++y)
      if (y < d.Top || y >= d.Top + d.Height) sums.AddRow(y, 0, 1, w, expanded.data());
    ok = ForEachLine(f, line, [&](int y) {
      expand(line.data());
      sums.AddRow(d.Top + y, 0, 1, w, expanded.data());
    });
    if (ok) sums.Finish();
  }
  if (!ok) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo(w, h, f.sourceType);
  return true;
}

}  // namespace qd::imgo
