// A thumbnail (an ImgoImage of any colour type) as a 24-bit cairo surface
// of its own, for the contact sheet and the catalogue window alike. Header
// only: the window's library and qdhost both draw with it.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "platform/imgo/QDImgo.h"

namespace qdhost {

// NULL for no image, an empty one, or one that cannot be converted.
inline cairo_surface_t* ThumbnailSurface(const ImgoImage* pThumb) {
  if (pThumb == nullptr || pThumb->IsEmpty()) return nullptr;
  ImgoImage copy;
  if (!copy.CopyObject(pThumb) || !IMGO_ConvertImage(&copy, IT_TRUECLR)) return nullptr;
  const int w = copy.GetImageWidth(), h = copy.GetImageHeight();
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const BYTE* src = copy.GetScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(data + (size_t)y * (size_t)stride);
    for (int x = 0; x < w; ++x)
      dst[x] = 0xFF000000u | ((uint32_t)src[3 * x + 2] << 16) | ((uint32_t)src[3 * x + 1] << 8) | src[3 * x];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace qdhost
