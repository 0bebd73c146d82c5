// Contact sheets with cairo and pango, JPEG files with the imaging library.
#include "host/ContactSheet.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/imgo/QDImgo.h"
#include "host/HostPaths.h"
#include "host/view/ThumbnailSurface.h"

namespace qdhost {

namespace {

// Draws a folder's thumbnails with their captions on one page and saves images as JPEG files.
// SheetSize works out the grid and the page size, and DrawContactSheet uses the same numbers to
// place each cell on a cairo surface. The finished pixels are then copied row by row into an image
// of the imaging library, the form WriteJpeg takes. The two height constants enter both the size
// and the placing, so a change to one moves both together.
constexpr int kTitleHeight = 40;
constexpr int kCaptionHeight = 34;  // two lines under each picture

// The caller owns the surface and must destroy it. A cell without a thumbnail has to give null,
// which selects the grey box.
cairo_surface_t* SurfaceOf(const ImgoImage* pThumb) { return ThumbnailSurface(pThumb); }

// One layout serves all the texts of a sheet, so font, width, ellipsis and alignment are set anew
// each time. Long text is cut in the middle, which keeps the start of a file name and its
// extension.
void DrawText(cairo_t* cr, PangoLayout* layout, const std::string& text, const char* font, double x, double y,
              int width, double grey) {
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  // The layout keeps its own copy of the description, so this one can go at once.
  pango_font_description_free(desc);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  // Pango wants valid UTF-8; a file name that is not gets its bad bytes
  // shown as U+FFFD rather than dropping the caption.
  gchar* valid = g_utf8_make_valid(text.c_str(), (gssize)text.size());
  // The layout copies the text too, so the buffer is freed right after.
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

}  // namespace

// Without a fixed column count the grid is about square, with 1 to 6 columns. Ten cells give 4
// columns (the root 3.16 rounded up) and 3 rows; 40 cells give 6 columns and 7 rows; an empty
// folder still gets one column and one row.
void SheetSize(size_t count, const SheetLayout& layout, int& nWidth, int& nHeight, int& nColumns) {
  nColumns = layout.nColumns > 0 ? layout.nColumns
                                 : (int)std::clamp<size_t>((size_t)std::ceil(std::sqrt((double)count)), 1, 6);
  const int rows = std::max<int>(1, (int)((count + (size_t)nColumns - 1) / (size_t)nColumns));
  nWidth = 2 * layout.nMargin + nColumns * layout.nCellWidth + (nColumns - 1) * layout.nGap;
  // Keeps room for the title on a sheet of few columns; the cells stay at the left margin.
  nWidth = std::max(nWidth, 480);
  nHeight = 2 * layout.nMargin + kTitleHeight + rows * (layout.nCellHeight + kCaptionHeight) +
            (rows - 1) * layout.nGap;
}

bool DrawContactSheet(const std::string& strTitle, const std::vector<SheetCell>& cells, const SheetLayout& layout,
                      ImgoImage* pTarget) {
  int W = 0, H = 0, cols = 0;
  SheetSize(cells.size(), layout, W, H, cols);
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  // cairo returns a surface in an error state instead of null, for example for a page too large,
  // so the status is what counts. Such a surface is destroyed like any other.
  if (cairo_surface_status(sheet) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(sheet);
    return false;
  }
  cairo_t* cr = cairo_create(sheet);
  PangoLayout* text = pango_cairo_create_layout(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawText(cr, text, strTitle, "Sans Bold 12", layout.nMargin, layout.nMargin, W - 2 * layout.nMargin, 0.1);

  for (size_t i = 0; i < cells.size(); ++i) {
    // Cells fill row by row: with 4 columns, cell 9 goes to column 1 of row 2, both counted from
    // 0.
    const int col = (int)(i % (size_t)cols), row = (int)(i / (size_t)cols);
    const double x0 = layout.nMargin + col * (layout.nCellWidth + layout.nGap);
    const double y0 = layout.nMargin + kTitleHeight + row * (layout.nCellHeight + kCaptionHeight + layout.nGap);
    cairo_surface_t* thumb = SurfaceOf(cells[i].pThumbnail);
    if (thumb != nullptr) {
      const int tw = cairo_image_surface_get_width(thumb), th = cairo_image_surface_get_height(thumb);
      // Larger than the box only when the worker's size was changed: fit it.
      // Neither side below one pixel, so a thin picture stays visible.
      const double scale = std::min({1.0, (double)layout.nCellWidth / tw, (double)layout.nCellHeight / th});
      // In a cell of 160 by 120, a picture of 320 by 100 is halved to 160 by 50. One of 1000 by 2
      // would become 0.32 high and is raised to 1.
      const double dw = std::max(1.0, tw * scale), dh = std::max(1.0, th * scale);
      // Centred across the cell but set on its lower edge, so pictures of different heights stand
      // directly above their captions.
      const double x = x0 + (layout.nCellWidth - dw) / 2, y = y0 + (layout.nCellHeight - dh);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      // The axes have separate factors because raising a side to one pixel breaks the common
      // scale. The restore below takes the scaling off again, so the frame's line stays one unit
      // wide.
      cairo_scale(cr, dw / tw, dh / th);
      cairo_set_source_surface(cr, thumb, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
      cairo_set_line_width(cr, 1);
      // A line one unit wide covers whole pixels only when it runs through their centres, hence
      // the 0.5; the 1 taken off keeps the right and lower edges within the picture.
      cairo_rectangle(cr, std::floor(x) + 0.5, std::floor(y) + 0.5, std::ceil(dw) - 1, std::ceil(dh) - 1);
      cairo_stroke(cr);
      cairo_surface_destroy(thumb);
    } else {
      cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
      cairo_rectangle(cr, x0, y0, layout.nCellWidth, layout.nCellHeight);
      cairo_fill(cr);
      DrawText(cr, text, "no thumbnail", "Sans Italic 8", x0, y0 + layout.nCellHeight / 2.0 - 6, layout.nCellWidth,
               0.45);
    }
    const double yc = y0 + layout.nCellHeight + 3;
    // Captions may use half the gap on each side, so neighbours can touch but not overlap.
    DrawText(cr, text, cells[i].strCaption, "Sans 8", x0 - layout.nGap / 2.0, yc, layout.nCellWidth + layout.nGap,
             0.05);
    if (!cells[i].strNote.empty())
      DrawText(cr, text, cells[i].strNote, "Sans 7", x0 - layout.nGap / 2.0, yc + 15,
               layout.nCellWidth + layout.nGap, 0.4);
  }
  g_object_unref(text);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before the pixels are read directly below.
  cairo_surface_flush(sheet);

  bool ok = pTarget->CreateImage(nullptr, W, H, IT_TRUECLR) != FALSE;
  if (ok) {
    const unsigned char* data = cairo_image_surface_get_data(sheet);
    const int stride = cairo_image_surface_get_stride(sheet);
    for (int y = 0; y < H; ++y) {
      // Rows are found by the stride, which may be larger than the visible width.
      const uint32_t* src = reinterpret_cast<const uint32_t*>(data + (size_t)y * stride);
      BYTE* dst = pTarget->GetScanLine(y);
      for (int x = 0; x < W; ++x) {
        // A pixel is one 32-bit word with red in bits 16 to 23 and blue lowest. The target takes
        // three bytes, blue first: 0x112233 is stored as 33, 22, 11.
        dst[3 * x] = (BYTE)(src[x] & 0xFF);
        dst[3 * x + 1] = (BYTE)((src[x] >> 8) & 0xFF);
        dst[3 * x + 2] = (BYTE)((src[x] >> 16) & 0xFF);
      }
    }
    pTarget->SetDpm(3780, 3780);  // 96 dpi, as a screen shows it
  }
  cairo_surface_destroy(sheet);
  return ok;
}

// On false the error names the host path, and the caller prints it. A null or empty image is
// refused here, so callers need not check for it.
bool WriteJpeg(ImgoImage* pImage, const std::string& hostPath, std::string& error) {
  std::string win;
  if (!OutputFileToWindowsPath(hostPath, win, error)) return false;
  if (pImage == nullptr || pImage->IsEmpty()) {
    error = hostPath + ": nothing to write";
    return false;
  }
  // The imaging library writes only regular files; say why it refuses.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(hostPath, ec);
  // A path that does not exist yet passes, and so does one whose status cannot be read; the save
  // below then decides.
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = hostPath + ": not a regular file (a directory, FIFO, socket or device); nothing written";
    return false;
  }
  if (!IMGO_SAVEIMGO(pImage, IMGO_FT_JPEG, 15, win.c_str(), 0)) {
    error = hostPath + ": cannot write the JPEG file";
    return false;
  }
  return true;
}

}  // namespace qdhost
