// Fixture writers over cairo and libzip; see PluginFixtures.h.
#include "platform/plugins/testkit/PluginFixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <zip.h>

#include "platform/imgo/testkit/ImgoFixtures.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qd::plugins::testkit {

// Draws PDFs page by page through cairo, packs lists of names and bytes into zip files through
// libzip, and assembles the XPS parts such a zip holds. The PDF writers share one order of steps:
// draw and show each page, destroy the context, finish the surface, and only then read the status
// they return. The part builders work in memory and touch no disk, so a test can alter a part
// before handing the list to the zip writer. No state is kept between calls.
bool WriteTextPdf(const std::string& hostPath, const std::vector<PdfPage>& pages) {
  if (pages.empty()) return false;
  cairo_surface_t* surface = cairo_pdf_surface_create(hostPath.c_str(), pages[0].dWidth, pages[0].dHeight);
  // cairo hands back an error surface rather than null, so failure shows only in the status, and
  // even that surface is given to destroy.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  for (size_t p = 0; p < pages.size(); ++p) {
    // The size has to be set before anything is drawn on the page; without it every page would
    // keep the size of the first.
    cairo_pdf_surface_set_size(surface, pages[p].dWidth, pages[p].dHeight);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.8);
    cairo_rectangle(cr, 0, 0, pages[p].dWidth, pages[p].dHeight * 0.2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int line = 0; line < 40; ++line) {
      char text[96];
      std::snprintf(text, sizeof(text), "Page %zu line %d: the quick brown fox jumps over the lazy dog.", p + 1,
                    line + 1);
      // The first baseline lies 24 points below the band and each line adds 14. On the default
      // 842-point page that is 168.4 + 24 = 192.4 for the first and 738.4 for the last. A page
      // lower than 712.5 points has its last lines beyond the bottom edge.
      cairo_move_to(cr, 36, pages[p].dHeight * 0.2 + 24 + line * 14);
      cairo_show_text(cr, text);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the PDF, so a write error can still appear here; the status
  // is read afterwards for that reason.
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Each page is an RGB24 image built in memory and stretched over 612 x 792 points, which is 8.5 x
// 11 inches. cairo errors stick to the surface, so one status check at the end covers its creation
// and all the pages.
bool WriteScannedPdf(const std::string& hostPath, int pages, int pixelsWide, int pixelsHigh) {
  cairo_surface_t* surface = cairo_pdf_surface_create(hostPath.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  // A fixed seed makes the pixels the same on every run. It is not reset between pages, so the
  // noise runs on from one page to the next.
  uint32_t seed = 12345;
  for (int p = 0; p < pages; ++p) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelsWide, pixelsHigh);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < pixelsHigh; ++y) {
      // The stride counts bytes and may exceed four times the width, so the row is located in
      // bytes before the cast to pixels.
      auto* row = reinterpret_cast<uint32_t*>(data + (size_t)y * stride);
      // In every 36 rows the first 12 are "text", and there each 35 pixels start with a gap of 7
      // light ones followed by 28 dark ones.
      for (int x = 0; x < pixelsWide; ++x) {
        seed = seed * 1103515245u + 12345u;
        // A light page with darker "text" rows and noise.
        unsigned v = ((y / 12) % 3 == 0 && (x / 7) % 5 != 0) ? 60 : 235;
        // The noise adds 0 to 31, taken from higher bits of the seed because the low bits of such
        // a generator repeat quickly. The mask keeps the sum in one byte: 235 + 31 = 266 becomes
        // 10 instead of carrying into the neighbouring channel below.
        v = (v + ((seed >> 16) & 31)) & 0xFF;
        row[x] = (v << 16) | (v << 8) | v;
      }
    }
    // The pixels were written directly into memory, so cairo must be told before it uses the image
    // as a source.
    cairo_surface_mark_dirty(img);
    cairo_save(cr);
    // One image pixel is one unit by default, so a 1224-pixel width is scaled by 0.5 to fill 612
    // points. The save and restore around it stop the scale from multiplying into the next page.
    cairo_scale(cr, 612.0 / pixelsWide, 792.0 / pixelsHigh);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool WriteJpegScanPdf(const std::string& hostPath, int pages, int pixelsWide, int pixelsHigh, bool colour) {
  namespace ik = qd::imgo::testkit;
  cairo_surface_t* surface = cairo_pdf_surface_create(hostPath.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  for (int p = 0; p < pages; ++p) {
    const ik::Raster r = colour ? ik::PhotoLike(pixelsWide, pixelsHigh, 11u + (uint32_t)p)
                                : ik::GreyScan(pixelsWide, pixelsHigh, 21u + (uint32_t)p);
    // Allocated on the heap because cairo keeps a pointer to these bytes, possibly beyond this
    // loop pass; the callback given with them below deletes the vector.
    auto* jpeg = new std::vector<uint8_t>(ik::JpegBytes(r, 75));
    // cairo needs the pixels too; the PDF gets the JPEG bytes as they are.
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelsWide, pixelsHigh);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < pixelsHigh; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + (size_t)y * stride);
      const uint8_t* src = r.Row(y);
      for (int x = 0; x < pixelsWide; ++x) {
        // Pixels lie r.channels bytes apart. With three or more channels the first three become
        // red, green and blue; with fewer, the first is repeated in all three, so grey 0x80 gives
        // 0x808080.
        const uint8_t* px = src + (size_t)x * r.channels;
        row[x] = r.channels >= 3 ? ((uint32_t)px[0] << 16) | ((uint32_t)px[1] << 8) | px[2]
                                 : ((uint32_t)px[0] << 16) | ((uint32_t)px[0] << 8) | px[0];
      }
    }
    cairo_surface_mark_dirty(img);
    // The bytes are attached without a copy and must stay unchanged until cairo calls the
    // callback. They have to be attached before the image is painted, or the PDF would get the
    // decoded pixels instead.
    cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_JPEG, jpeg->data(), jpeg->size(),
                                [](void* closure) { delete static_cast<std::vector<uint8_t>*>(closure); }, jpeg);
    cairo_save(cr);
    cairo_scale(cr, 612.0 / pixelsWide, 792.0 / pixelsHigh);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool WriteZip(const std::string& hostPath, const ZipEntries& entries, bool store) {
  std::remove(hostPath.c_str());
  int error = 0;
  zip_t* z = zip_open(hostPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return false;
  for (const auto& [name, bytes] : entries) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them only in zip_close,
    // so `entries` must live until then, which the reference parameter ensures.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    // With the overwrite flag a repeated name replaces the earlier entry instead of failing.
    zip_int64_t i = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (i < 0) {
      // A source belongs to the archive only once zip_file_add succeeds; after a failure it must
      // be freed here. Discarding the archive then drops the entries added so far without writing
      // them.
      if (src) zip_source_free(src);
      zip_discard(z);
      return false;
    }
    // OpenDocument wants its "mimetype" entry stored, whatever the rest is.
    const bool bStore = store || name == "mimetype";
    zip_set_file_compression(z, (zip_uint64_t)i, bStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // Compression and writing happen in this call, so its result tells whether the file was made.
  return zip_close(z) == 0;
}

// The parts refer to each other in a chain: relationships, document sequence, document, page.
// XpsPartsWithImage relies on their order, with the content types first and the page last. The
// rectangle keeps 40 units from the sides, so a width of 816 puts its right edge at 776; widths of
// 80 or less leave it no area.
ZipEntries MinimalXpsParts(int widthUnits, int heightUnits) {
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  const std::string w = std::to_string(widthUnits), h = std::to_string(heightUnits);
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
       "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
       "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"R1\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
       "Target=\"/FixedDocSeq.fdseq\"/></Relationships>"},
      {"FixedDocSeq.fdseq", "<FixedDocumentSequence xmlns=\"" + ns +
                                "\"><DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>"
                                "</FixedDocumentSequence>"},
      {"Documents/1/FixedDoc.fdoc", "<FixedDocument xmlns=\"" + ns +
                                        "\"><PageContent Source=\"/Documents/1/Pages/1.fpage\" Width=\"" + w +
                                        "\" Height=\"" + h + "\"/></FixedDocument>"},
      {"Documents/1/Pages/1.fpage", "<FixedPage xmlns=\"" + ns + "\" Width=\"" + w + "\" Height=\"" + h +
                                        "\" xml:lang=\"en-US\"><Path Data=\"M 40,40 L " +
                                        std::to_string(widthUnits - 40) + ",40 L " +
                                        std::to_string(widthUnits - 40) + ",300 L 40,300 Z\" Fill=\"#FF2040C0\"/>"
                                        "</FixedPage>"},
  };
}

ZipEntries XpsPartsWithImage(const std::string& png, int imageW, int imageH) {
  ZipEntries parts = MinimalXpsParts();
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  // This reference into the vector is valid only until the push_back below, which may move the
  // elements.
  std::string& types = parts[0].second;
  // A package part needs a declared content type, so the png extension is added just before the
  // closing tag.
  types.insert(types.find("</Types>"), "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  // The page is replaced whole, with its size fixed at the defaults of MinimalXpsParts so that it
  // agrees with the document part. The viewbox is stretched over the full page without keeping
  // proportions.
  parts.back().second = "<FixedPage xmlns=\"" + ns + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">"
                        "<Path Data=\"M 0,0 L 816,0 L 816,1056 L 0,1056 Z\"><Path.Fill>"
                        "<ImageBrush ImageSource=\"/Resources/picture.png\" Viewbox=\"0,0," +
                        std::to_string(imageW) + "," + std::to_string(imageH) +
                        "\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,816,1056\" ViewportUnits=\"Absolute\"/>"
                        "</Path.Fill></Path></FixedPage>";
  parts.push_back({"Resources/picture.png", png});
  return parts;
}

namespace {
// cairo may deliver the PNG in several pieces, so each is appended by its length; the data can
// contain zero bytes.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::string PngBytes(int w, int h) {
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(img);
  // The gradient's axis runs from corner to corner, so colour changes both across and down the
  // picture.
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(grad, 0, 0.9, 0.2, 0.1);
  cairo_pattern_add_color_stop_rgb(grad, 1, 0.1, 0.3, 0.9);
  cairo_set_source(cr, grad);
  cairo_paint(cr);
  cairo_pattern_destroy(grad);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(img, AppendPng, &out);
  cairo_surface_destroy(img);
  return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces existing contents, and writes by size so that zero bytes are kept. A file that cannot
// be opened gives false.
bool WriteFile(const std::string& hostPath, const std::string& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

}  // namespace qd::plugins::testkit
