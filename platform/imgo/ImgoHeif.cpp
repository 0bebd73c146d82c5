// HEIF (HEIC photos of phones) and AVIF files through libheif, with the
// HEVC and AV1 decoders it is built with. The primary picture is decoded
// with the turns and mirrors the file asks for (libheif applies them); a
// thumbnail is taken from a picture the file embeds when one is at least
// the size asked, else the primary picture is decoded whole (within the
// thumbnail budget) and reduced. The size reported is the stored one
// (the 'ispe' property), transparency is laid over white.
#include <libheif/heif.h>

#include <algorithm>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

struct Context {
  heif_context* ctx = nullptr;
  heif_image_handle* primary = nullptr;
  std::vector<uint8_t> file;
  ~Context() {
    if (primary) heif_image_handle_release(primary);
    if (ctx) heif_context_free(ctx);
  }
};

struct Handle {
  heif_image_handle* h = nullptr;
  ~Handle() {
    if (h) heif_image_handle_release(h);
  }
};

struct Image {
  heif_image* img = nullptr;
  ~Image() {
    if (img) heif_image_release(img);
  }
};

// The stored size and the source type of the primary picture.
struct HeifFacts {
  int w = 0, h = 0;  // as stored ('ispe'), before any turn
  int srcType = IT_TRUECLR;
};

bool Open(ImgoSource& source, Context& c, HeifFacts& f) {
  if (!ReadWholeSource(source, kThumbDecodeBytes, c.file)) return false;
  c.ctx = heif_context_alloc();
  if (!c.ctx) return false;
  // libheif's own bound on a side, the library's largest.
  heif_context_set_maximum_image_size_limit(c.ctx, IMGO_MAX_SIDE);
  if (heif_context_read_from_memory_without_copy(c.ctx, c.file.data(), c.file.size(), nullptr).code !=
      heif_error_Ok)
    return false;
  if (heif_context_get_primary_image_handle(c.ctx, &c.primary).code != heif_error_Ok) return false;
  f.w = heif_image_handle_get_ispe_width(c.primary);
  f.h = heif_image_handle_get_ispe_height(c.primary);
  if (f.w <= 0 || f.h <= 0) {
    f.w = heif_image_handle_get_width(c.primary);
    f.h = heif_image_handle_get_height(c.primary);
  }
  if (!DeclaredSizeAllowed(f.w, f.h)) return false;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(c.primary);
  const bool alpha = heif_image_handle_has_alpha_channel(c.primary) != 0;
  f.srcType = alpha ? IT_32BITCLR : bits > 8 ? IT_48BITCLR : IT_TRUECLR;
  return true;
}

// `handle` decoded (turned as the file says) into `out`: whole, or reduced
// into the box when boxW > 0, as 24-bit colour over white.
bool DecodeHandle(heif_image_handle* handle, int boxW, int boxH, ImgoImage& out) {
  const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
  if (!DeclaredSizeAllowed(w, h)) return false;
  // The codecs decode a picture whole; with its converted copy it must fit
  // the thumbnail budget.
  if (boxW > 0 && !FitsWholeForThumbnail(w, h)) return false;
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  Image image;
  if (heif_decode_image(handle, &image.img, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok)
    return false;
  if (heif_image_get_width(image.img, heif_channel_interleaved) != w ||
      heif_image_get_height(image.img, heif_channel_interleaved) != h)
    return false;
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.img, heif_channel_interleaved, &stride);
  const int bpp = alpha ? 4 : 3;
  if (!plane || stride < w * bpp) return false;
  AreaReducer reducer;
  if (boxW > 0) {
    if (!MakeThumbTarget(w, h, boxW, boxH, false, out) || !reducer.Init(w, h, out, 3, true)) return false;
  } else if (!out.CreateImage(nullptr, w, h, IT_TRUECLR)) {
    return false;
  }
  std::vector<uint8_t> rgb((size_t)w * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = plane + (size_t)y * (size_t)stride;
    for (int x = 0; x < w; ++x, s += bpp) {
      const unsigned white = alpha ? 255u - s[3] : 0u;
      // Colour is not premultiplied here: laid over white by its alpha.
      for (int c = 0; c < 3; ++c)
        rgb[3 * (size_t)x + c] = alpha ? (uint8_t)((s[c] * (unsigned)s[3] + 255u * white + 127u) / 255u) : s[c];
    }
    if (boxW > 0) {
      reducer.PushRow(rgb.data());
    } else {
      uint8_t* d = out.GetScanLine(y);
      for (int x = 0; x < w; ++x) {
        d[3 * x] = rgb[3 * (size_t)x + 2];
        d[3 * x + 1] = rgb[3 * (size_t)x + 1];
        d[3 * x + 2] = rgb[3 * (size_t)x];
      }
    }
  }
  return boxW == 0 || reducer.Complete();
}

// The smallest picture embedded as a thumbnail of the primary one that
// still covers the fitted size of the box; none when no embedded one is
// large enough (or the file has none).
heif_image_handle* EmbeddedThumbnail(heif_image_handle* primary, int boxW, int boxH) {
  const int n = heif_image_handle_get_number_of_thumbnails(primary);
  if (n <= 0) return nullptr;
  std::vector<heif_item_id> ids((size_t)std::min(n, 16));
  const int got = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), (int)ids.size());
  const int pw = heif_image_handle_get_width(primary), ph = heif_image_handle_get_height(primary);
  int fitW = 0, fitH = 0;
  FitToBox(pw, ph, boxW, boxH, fitW, fitH);
  heif_image_handle* best = nullptr;
  int64_t bestArea = 0;
  for (int i = 0; i < got; ++i) {
    heif_image_handle* t = nullptr;
    if (heif_image_handle_get_thumbnail(primary, ids[(size_t)i], &t).code != heif_error_Ok || !t) continue;
    const int tw = heif_image_handle_get_width(t), th = heif_image_handle_get_height(t);
    // Of the primary's shape (a thumbnail of another crop would show
    // another picture), and no smaller than what is drawn.
    const bool shape = (int64_t)tw * ph <= (int64_t)(th + 1) * pw && (int64_t)th * pw <= (int64_t)(tw + 1) * ph;
    const int64_t area = (int64_t)tw * th;
    if (shape && tw >= fitW && th >= fitH && (!best || area < bestArea)) {
      if (best) heif_image_handle_release(best);
      best = t;
      bestArea = area;
    } else {
      heif_image_handle_release(t);
    }
  }
  return best;
}

}  // namespace

bool DecodeHeif(ImgoSource& source, ImgoImage& out) {
  out.Destroy();
  Context c;
  HeifFacts f;
  if (!Open(source, c, f) || !DecodeHandle(c.primary, 0, 0, out)) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo(f.w, f.h, f.srcType);
  return true;
}

bool ThumbHeif(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  Context c;
  HeifFacts f;
  if (!Open(source, c, f)) return false;
  Handle embedded;
  embedded.h = EmbeddedThumbnail(c.primary, boxW, boxH);
  bool ok = embedded.h && DecodeHandle(embedded.h, boxW, boxH, out);
  if (!ok) ok = DecodeHandle(c.primary, boxW, boxH, out);
  if (!ok) {
    out.Destroy();
    return false;
  }
  out.SetSourceInfo(f.w, f.h, f.srcType);
  return true;
}

bool InfoHeif(ImgoSource& source, ImgoInfo& info) {
  Context c;
  HeifFacts f;
  if (!Open(source, c, f)) return false;
  info = ImgoInfo{f.w, f.h, 0, 0, f.srcType};
  return true;
}

}  // namespace qd::imgo
