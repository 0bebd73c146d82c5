// JPEG XL files (bare code streams and the ISO container) through libjxl:
// the first frame, turned as the file says (libjxl applies the
// orientation), transparency laid over white. libjxl decodes a frame
// whole, so a thumbnail is made from the decoded picture when it fits the
// thumbnail budget; the size reported is the stored one.
#include <jxl/decode.h>

#include <algorithm>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

struct Decoder {
  JxlDecoder* d = JxlDecoderCreate(nullptr);
  ~Decoder() {
    if (d) JxlDecoderDestroy(d);
  }
};

struct JxlFacts {
  int w = 0, h = 0;          // as stored
  int viewW = 0, viewH = 0;  // once turned
  bool alpha = false;
  int srcType = IT_TRUECLR;
};

// Runs the decoder to the basic information and, when `pixels` is given,
// to the first frame's pixels (RGB or RGBA, 8 bits, top-down). `wholeOk`
// decides, once the size is known, whether the pixels may be decoded.
template <class Allow>
bool Run(ImgoSource& source, JxlFacts& f, std::vector<uint8_t>* pixels, Allow&& wholeOk) {
  std::vector<uint8_t> file;
  if (!ReadWholeSource(source, kThumbDecodeBytes, file)) return false;
  Decoder dec;
  if (!dec.d) return false;
  const int events = JXL_DEC_BASIC_INFO | (pixels ? JXL_DEC_FULL_IMAGE : 0);
  if (JxlDecoderSubscribeEvents(dec.d, events) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderSetInput(dec.d, file.data(), file.size()) != JXL_DEC_SUCCESS) return false;
  JxlDecoderCloseInput(dec.d);
  JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.d);
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo bi;
        if (JxlDecoderGetBasicInfo(dec.d, &bi) != JXL_DEC_SUCCESS) return false;
        if (bi.xsize > (uint32_t)IMGO_MAX_SIDE || bi.ysize > (uint32_t)IMGO_MAX_SIDE) {
          DeclaredSizeAllowed(bi.xsize, bi.ysize);
          return false;
        }
        f.w = (int)bi.xsize;
        f.h = (int)bi.ysize;
        if (!DeclaredSizeAllowed(f.w, f.h)) return false;
        const bool turned = bi.orientation >= JXL_ORIENT_TRANSPOSE;
        f.viewW = turned ? f.h : f.w;
        f.viewH = turned ? f.w : f.h;
        f.alpha = bi.alpha_bits > 0;
        f.srcType = f.alpha ? IT_32BITCLR : bi.num_color_channels == 1 ? (bi.bits_per_sample > 8 ? IT_16BITGRAY : IT_256GRAY)
                                                                      : (bi.bits_per_sample > 8 ? IT_48BITCLR : IT_TRUECLR);
        if (!pixels) return true;
        if (!wholeOk(f)) return false;
        format.num_channels = f.alpha ? 4 : 3;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (!pixels) return false;
        size_t size = 0;
        if (JxlDecoderImageOutBufferSize(dec.d, &format, &size) != JXL_DEC_SUCCESS) return false;
        if (size != (size_t)f.viewW * f.viewH * format.num_channels) return false;
        pixels->resize(size);
        if (JxlDecoderSetImageOutBuffer(dec.d, &format, pixels->data(), size) != JXL_DEC_SUCCESS) return false;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        return pixels && !pixels->empty();  // the first frame is enough
      case JXL_DEC_SUCCESS:
      case JXL_DEC_ERROR:
      case JXL_DEC_NEED_MORE_INPUT:  // the whole file was given: truncated
      default:
        return false;
    }
  }
}

// The decoded pixels as a 24-bit image over white.
bool ToImage(const JxlFacts& f, const std::vector<uint8_t>& px, ImgoImage& out) {
  if (!out.CreateImage(nullptr, f.viewW, f.viewH, IT_TRUECLR)) return false;
  const int bpp = f.alpha ? 4 : 3;
  for (int y = 0; y < f.viewH; ++y) {
    const uint8_t* s = px.data() + (size_t)y * f.viewW * bpp;
    uint8_t* d = out.GetScanLine(y);
    for (int x = 0; x < f.viewW; ++x, s += bpp, d += 3) {
      const unsigned a = f.alpha ? s[3] : 255u;
      for (int c = 0; c < 3; ++c) d[2 - c] = (uint8_t)((s[c] * a + 255u * (255u - a) + 127u) / 255u);
    }
  }
  out.SetSourceInfo(f.w, f.h, f.srcType);
  return true;
}

}  // namespace

bool DecodeJxl(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  JxlFacts f;
  std::vector<uint8_t> px;
  if (!Run(source, f, &px, [](const JxlFacts&) { return true; }) || !ToImage(f, px, out)) {
    out.Destroy();
    return false;
  }
  return true;
}

bool ThumbJxl(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  JxlFacts f;
  std::vector<uint8_t> px;
  ImgoImage full;
  // The decoded frame (4 bytes a pixel) and its 24-bit copy.
  if (!Run(source, f, &px, [](const JxlFacts& g) { return FitsWholeForThumbnail(g.w, g.h); }) ||
      !ToImage(f, px, full))
    return false;
  px.clear();
  px.shrink_to_fit();
  return ThumbnailFromImage(full, boxW, boxH, out);
}

bool InfoJxl(ImgoSource& source, ImgoInfo& info) {
  JxlFacts f;
  if (!Run(source, f, nullptr, [](const JxlFacts&) { return false; })) return false;
  info = ImgoInfo{f.w, f.h, 0, 0, f.srcType};
  return true;
}

}  // namespace qd::imgo
