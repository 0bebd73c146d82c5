// WebP files through libwebp: still pictures (lossy, lossless, with alpha)
// and the first frame of an animation. A thumbnail is decoded straight at
// the fitted size by libwebp's own area-averaging scaler, so only the
// reduced rows are held; transparency is laid over white. An EXIF
// orientation in the file turns the thumbnail.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

// The demuxer of a whole file, released with it.
struct Demux {
  WebPDemuxer* d = nullptr;
  ~Demux() {
    if (d) WebPDemuxDelete(d);
  }
};

// What the container says: the canvas, the first frame's bitstream, its
// place on the canvas, alpha, and the EXIF orientation.
struct WebpFacts {
  int canvasW = 0, canvasH = 0;
  const uint8_t* frame = nullptr;
  size_t frameSize = 0;
  int frameX = 0, frameY = 0, frameW = 0, frameH = 0;
  bool alpha = false;
  bool lossless = false;
  int orientation = 1;
};

bool ReadFacts(const std::vector<uint8_t>& file, Demux& demux, WebpFacts& f) {
  WebPData data = {file.data(), file.size()};
  demux.d = WebPDemux(&data);
  if (!demux.d) return false;
  f.canvasW = (int)WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
  f.canvasH = (int)WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
  if (!DeclaredSizeAllowed(f.canvasW, f.canvasH)) return false;
  WebPIterator it;
  if (!WebPDemuxGetFrame(demux.d, 1, &it)) return false;
  f.frame = it.fragment.bytes;
  f.frameSize = it.fragment.size;
  f.frameX = it.x_offset;
  f.frameY = it.y_offset;
  f.frameW = it.width;
  f.frameH = it.height;
  WebPDemuxReleaseIterator(&it);
  if (f.frameW < 1 || f.frameH < 1 || f.frameX + f.frameW > f.canvasW || f.frameY + f.frameH > f.canvasH)
    return false;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(f.frame, f.frameSize, &features) != VP8_STATUS_OK) return false;
  if (features.width != f.frameW || features.height != f.frameH) return false;
  f.alpha = features.has_alpha != 0;
  f.lossless = features.format == 2;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.d, "EXIF", 1, &chunk)) {
    f.orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return true;
}

// The first frame decoded at outW x outH (its own size or smaller), as
// blue-green-red over white, top-down rows of 3 * outW bytes.
bool DecodeFrame(const WebpFacts& f, int outW, int outH, std::vector<uint8_t>& bgr) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (outW != f.frameW || outH != f.frameH) {
    config.options.use_scaling = 1;
    config.options.scaled_width = outW;
    config.options.scaled_height = outH;
    // The reduction averages far more than the smooth chroma upsampling
    // would (as for JPEG thumbnails, which skip it too).
    config.options.no_fancy_upsampling = 1;
  }
  // libwebp's own second thread filters rows while the first decodes.
  config.options.use_threads = 1;
  // Premultiplied colour is what an area average of a transparent edge
  // needs; over white it becomes colour + (255 - alpha).
  const int bpp = f.alpha ? 4 : 3;
  std::vector<uint8_t> pixels((size_t)outW * outH * bpp);
  config.output.colorspace = f.alpha ? MODE_bgrA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = outW * bpp;
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode status = WebPDecode(f.frame, f.frameSize, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return false;
  if (!f.alpha) {
    bgr.swap(pixels);
    return true;
  }
  bgr.resize((size_t)outW * outH * 3);
  for (size_t i = 0, n = (size_t)outW * outH; i < n; ++i) {
    const unsigned a = pixels[4 * i + 3];
    for (int c = 0; c < 3; ++c) bgr[3 * i + c] = (uint8_t)std::min(255u, pixels[4 * i + c] + 255u - a);
  }
  return true;
}

// The picture at outW x outH: the first frame, laid on a white canvas when
// it covers only part of it.
bool Render(const WebpFacts& f, int outW, int outH, ImgoImage& out) {
  if (!out.CreateImage(nullptr, outW, outH, IT_TRUECLR)) return false;
  const bool whole = f.frameX == 0 && f.frameY == 0 && f.frameW == f.canvasW && f.frameH == f.canvasH;
  // Where the frame lands in the output, scaled as the canvas is.
  int x0 = 0, y0 = 0, fw = outW, fh = outH;
  if (!whole) {
    x0 = (int)((int64_t)f.frameX * outW / f.canvasW);
    y0 = (int)((int64_t)f.frameY * outH / f.canvasH);
    fw = std::max(1, (int)((int64_t)f.frameW * outW / f.canvasW));
    fh = std::max(1, (int)((int64_t)f.frameH * outH / f.canvasH));
    fw = std::min(fw, outW - x0);
    fh = std::min(fh, outH - y0);
    if (fw < 1 || fh < 1) return false;
    for (int y = 0; y < outH; ++y) std::memset(out.GetScanLine(y), 0xFF, (size_t)outW * 3);
  }
  std::vector<uint8_t> bgr;
  if (!DecodeFrame(f, fw, fh, bgr)) return false;
  for (int y = 0; y < fh; ++y)
    std::memcpy(out.GetScanLine(y0 + y) + (size_t)x0 * 3, bgr.data() + (size_t)y * fw * 3, (size_t)fw * 3);
  return true;
}

int SourceType(const WebpFacts& f) { return f.alpha ? IT_32BITCLR : IT_TRUECLR; }

bool Load(ImgoSource& source, std::vector<uint8_t>& file, Demux& demux, WebpFacts& f) {
  return ReadWholeSource(source, kThumbDecodeBytes, file) && ReadFacts(file, demux, f);
}

}  // namespace

bool DecodeWebp(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  std::vector<uint8_t> file;
  Demux demux;
  WebpFacts f;
  if (!Load(source, file, demux, f) || !Render(f, f.canvasW, f.canvasH, out)) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo(f.canvasW, f.canvasH, SourceType(f));
  return true;
}

bool ThumbWebp(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  std::vector<uint8_t> file;
  Demux demux;
  WebpFacts f;
  if (!Load(source, file, demux, f)) return false;
  int bw, bh, w, h;
  OrientedBox(f.orientation, boxW, boxH, bw, bh);
  FitToBox(f.canvasW, f.canvasH, bw, bh, w, h);
  if (!Render(f, w, h, out)) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo(f.canvasW, f.canvasH, SourceType(f));
  if (!OrientImage(out, f.orientation)) {
    out.Destroy();
    return false;
  }
  return true;
}

bool InfoWebp(ImgoSource& source, ImgoInfo& info) {
  std::vector<uint8_t> file;
  Demux demux;
  WebpFacts f;
  if (!Load(source, file, demux, f)) return false;
  info = ImgoInfo{f.canvasW, f.canvasH, 0, 0, SourceType(f)};
  return true;
}

}  // namespace qd::imgo
