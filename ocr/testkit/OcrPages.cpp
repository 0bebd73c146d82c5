// Known text drawn with pango (see OcrPages.h).
#include "ocr/testkit/OcrPages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace qd::ocr::testkit {

using qd::imgo::testkit::Raster;
using qd::imgo::testkit::TiffPage;

// Draws known sentences with pango and cairo and turns them into the page forms that text
// recognition is tried on. RenderText makes a grey raster; DropRows thins such a raster, and
// BilevelPage and GreyPage wrap one as a TIFF page. WriteTextAndScanPdf calls RenderText itself
// for the picture on its second page. Sentences depends only on its arguments, so a caller can ask
// again for the same words when it checks a result.
Raster RenderText(const std::vector<std::string>& lines, const PageLayout& layout) {
  const int w = (int)std::lround(layout.dWidthInches * layout.nDpi);
  const int h = (int)std::lround(layout.dHeightInches * layout.nDpi);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout* pango = pango_cairo_create_layout(cr);
  // Pango turns points into pixels by this resolution: 12 points at 300 dpi give an em of 50
  // pixels. The layout must then be told that its context changed.
  pango_cairo_context_set_resolution(pango_layout_get_context(pango), layout.nDpi);
  pango_layout_context_changed(pango);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Serif");
  pango_font_description_set_size(font, (int)(layout.dFontPoints * PANGO_SCALE));
  pango_layout_set_font_description(pango, font);
  const double margin = layout.dMarginInches * layout.nDpi;
  double y = margin;
  for (const std::string& line : lines) {
    pango_layout_set_text(pango, line.c_str(), -1);
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(pango, &lw, &lh);
    // A line that would reach into the lower half of the bottom margin ends the drawing, and it
    // and the rest are left out without an error. A 360-pixel page with a 120-pixel margin stops
    // at y = 300, so callers must choose a page that holds their text.
    if (y + lh > h - margin / 2) break;
    cairo_move_to(cr, margin, y);
    pango_cairo_show_layout(cr, pango);
    y += lh * 1.4;
  }
  pango_font_description_free(font);
  g_object_unref(pango);
  cairo_destroy(cr);
  // Cairo must finish pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  Raster r;
  r.w = w;
  r.h = h;
  r.channels = 1;
  r.px.resize((size_t)w * h);
  // This memory belongs to the surface, so the surface is destroyed only after the copy.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int yy = 0; yy < h; ++yy) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + (size_t)yy * stride);
    // An RGB24 pixel is a 32-bit word with green in bits 8 to 15; that byte serves as the grey
    // value.
    for (int x = 0; x < w; ++x) r.px[(size_t)yy * w + x] = (uint8_t)((row[x] >> 8) & 0xff);
  }
  cairo_surface_destroy(surface);
  return r;
}

TiffPage BilevelPage(const Raster& grey, float xDpi, float yDpi, int nCompression) {
  TiffPage p;
  p.w = grey.w;
  p.h = grey.h;
  p.bps = 1;
  p.spp = 1;
  p.photometric = 0;
  p.compression = nCompression;
  p.xres = xDpi;
  p.yres = yDpi;
  // Rows are padded to whole bytes: 10 pixels take 2 bytes.
  const int rowBytes = (grey.w + 7) / 8;
  p.rows.assign((size_t)rowBytes * grey.h, 0);
  // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1 of its row. A set bit is
  // black under photometric 0, and a grey of exactly 128 stays white.
  for (int y = 0; y < grey.h; ++y)
    for (int x = 0; x < grey.w; ++x)
      if (grey.Row(y)[x] < 128) p.rows[(size_t)y * rowBytes + x / 8] |= (uint8_t)(0x80 >> (x % 8));
  return p;
}

TiffPage GreyPage(const Raster& grey, float dpi) {
  TiffPage p;
  p.w = grey.w;
  p.h = grey.h;
  p.bps = 8;
  p.spp = 1;
  // Here 0 is black, which matches the raster, so its bytes are used unchanged.
  p.photometric = 1;
  p.compression = 8;
  p.xres = p.yres = dpi;
  p.rows = grey.px;
  return p;
}

Raster DropRows(const Raster& grey) {
  Raster r;
  r.w = grey.w;
  r.h = grey.h / 2;
  r.channels = 1;
  r.px.resize((size_t)r.w * r.h);
  // Keeps rows 0, 2, 4 and so on at full width. The height is halved rounding down, so 5 rows give
  // rows 0 and 2.
  for (int y = 0; y < r.h; ++y) std::copy_n(grey.Row(2 * y), r.w, r.Row(y));
  return r;
}

bool WriteTextAndScanPdf(const std::string& hostPath, const std::vector<std::string>& text,
                         const std::vector<std::string>& scanned) {
  const double w = 595.0, h = 842.0;  // A4 in points
  cairo_surface_t* pdf = cairo_pdf_surface_create(hostPath.c_str(), w, h);
  cairo_t* cr = cairo_create(pdf);
  PangoLayout* pango = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Serif 10");
  pango_layout_set_font_description(pango, font);
  double y = 72;
  for (const std::string& line : text) {
    pango_layout_set_text(pango, line.c_str(), -1);
    cairo_move_to(cr, 36, y);
    pango_cairo_show_layout(cr, pango);
    y += 20;
  }
  pango_font_description_free(font);
  g_object_unref(pango);
  cairo_show_page(cr);
  // The scan: a 300 dpi picture laid over the page, no text of its own.
  PageLayout layout;
  // The default layout gives 2481 x 3507 pixels.
  const Raster picture = RenderText(scanned, layout);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.w, picture.h);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int yy = 0; yy < picture.h; ++yy) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + (size_t)yy * stride);
    for (int x = 0; x < picture.w; ++x) {
      const uint32_t g = picture.Row(yy)[x];
      row[x] = (g << 16) | (g << 8) | g;
    }
  }
  // Cairo must be told that the pixels were written directly before it uses the image as a source.
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  // Maps the whole picture onto the page: 595 / 2481 is about 0.24 points per pixel.
  cairo_scale(cr, w / picture.w, h / picture.h);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_show_page(cr);
  cairo_surface_destroy(image);
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so the status is read after it, and before the
  // surface is released.
  cairo_surface_finish(pdf);
  const bool bOk = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  return bOk;
}

std::vector<std::string> Sentences(int nFirst, int n) {
  static const char* const kSentences[] = {
      "Please find enclosed our invoice for the repairs of March.",
      "The meeting about the garden fence is moved to Thursday.",
      "Your order of twelve chairs will be delivered next week.",
      "We thank you for the payment received on the first of May.",
      "The insurance covers water damage in the kitchen and cellar.",
      "Kindly return the signed contract before the end of June.",
      "Our office will be closed between Christmas and New Year.",
      "The doctor confirms that the treatment was completed in April.",
  };
  const int nCount = (int)(sizeof(kSentences) / sizeof(kSentences[0]));
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    // The sentence repeats after eight but the number runs on: k = 8 gives the first sentence
    // again with reference 1008. nFirst must not be negative, as k % nCount is an array index.
    const int k = nFirst + i;
    out.push_back(std::string(kSentences[k % nCount]) + " Reference " + std::to_string(1000 + k) + ".");
  }
  return out;
}

}  // namespace qd::ocr::testkit

// pango starts fontconfig on a thread of its own and fontconfig's caches
// are then read and filled without a lock ThreadSanitizer can see; the
// races it reports there are fontconfig's, never ours, so only frames
// inside fontconfig are passed over (a test that draws pages and runs
// threads would otherwise fail on them).
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  // The ThreadSanitizer runtime finds this function by its name and reads one rule per line.
  return "race:libfontconfig.so\n";
}
#endif
