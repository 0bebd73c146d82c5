// RenderSvgPage (see SvgPage.h).
#include "platform/plugins/QDINSO/SvgPage.h"

#include <cairo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/plugins/common/PagePicture.h"
#include "platform/win32/RegularFile.h"

namespace qd::plugins::inso {

namespace {

// The whole file, at most kMaxSvgBytes; false for a file that is no
// regular file, cannot be read or is larger.
bool ReadSvg(const std::string& hostPath, std::vector<uint8_t>& out) {
  const int fd = qd::win32::OpenRegularFile(hostPath, O_RDONLY);
  if (fd < 0) return false;
  out.resize(kMaxSvgBytes + 1);
  size_t n = 0;
  bool error = false;
  while (n < out.size()) {
    const ssize_t r = ::read(fd, out.data() + n, out.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error = true;
    if (r <= 0) break;
    n += (size_t)r;
  }
  ::close(fd);
  out.resize(n);
  return !error && n > 0 && n <= kMaxSvgBytes;
}

// The drawing's size in its own units: the intrinsic size in pixels, else
// the view box; false when it has neither.
bool DrawingSize(RsvgHandle* handle, double& w, double& h) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return true;
  gboolean hasW = FALSE, hasH = FALSE, hasBox = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
  if (hasBox && box.width > 0 && box.height > 0) {
    w = box.width;
    h = box.height;
    return true;
  }
  return false;
}

}  // namespace

int RenderSvgPage(const std::string& hostPath, RenderSink& sink) {
  std::vector<uint8_t> bytes;
  if (!ReadSvg(hostPath, bytes)) return kRenderFailed;
  // The file itself is the base: references resolve beside it only.
  GFile* base = g_file_new_for_path(hostPath.c_str());
  GInputStream* in = g_memory_input_stream_new_from_data(bytes.data(), (gssize)bytes.size(), nullptr);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(in, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(in);
  g_object_unref(base);
  if (handle == nullptr) {
    if (error) g_error_free(error);
    return kRenderFailed;
  }
  rsvg_handle_set_dpi(handle, 96.0);
  double dw = 0, dh = 0;
  if (!DrawingSize(handle, dw, dh)) {
    dw = kThumbBoxWidth;
    dh = kThumbBoxHeight;
  }
  int w = 0, h = 0;
  int status = kRenderFailed;
  if (FitInBox(dw, dh, kThumbBoxWidth, kThumbBoxHeight, w, h)) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport = {0, 0, (double)w, (double)h};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        sink.CopyXrgb32(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), w, h))
      status = kRenderOk;
    cairo_surface_destroy(surface);
  }
  if (error) g_error_free(error);
  g_object_unref(handle);
  return status;
}

void WarmUpSvg() {
  // A tiny drawing made once: librsvg's and GLib's type registrations and
  // caches are made in the parent, before any fork.
  static const char kDot[] = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(kDot), sizeof kDot - 1, &error);
  if (handle) g_object_unref(handle);
  if (error) g_error_free(error);
}

}  // namespace qd::plugins::inso
