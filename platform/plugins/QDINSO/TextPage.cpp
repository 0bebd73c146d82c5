// TextPage on cairo and pango; see TextPage.h.
#include "platform/plugins/QDINSO/TextPage.h"

#include <pango/pangocairo.h>

namespace qd::plugins::inso {
namespace {

constexpr int kMargin = 24;
constexpr double kFontPixels = 9.0;

// The font map every render uses; made once in the parent and inherited by
// the children (pango's default map is per thread, which would be remade
// for a render started on another thread). Never freed.
PangoFontMap* g_pFontMap = nullptr;  // written under the sandbox's warm-up lock

PangoFontMap* FontMap() {
  if (g_pFontMap == nullptr) g_pFontMap = pango_cairo_font_map_new();
  return g_pFontMap;
}

bool Draw(cairo_t* cr, const std::string& utf8, int width, int height) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, 1, 1, width - 2, height - 2);
  cairo_stroke(cr);

  PangoContext* context = pango_font_map_create_context(FontMap());
  if (context == nullptr) return false;
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, kFontPixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, (width - 2 * kMargin) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  std::string text = utf8.substr(0, kTextPageMaxBytes);
  // The cut may split a character; pango wants whole ones.
  const gchar* end = nullptr;
  g_utf8_validate(text.data(), (gssize)text.size(), &end);
  text.resize((size_t)(end - text.data()));
  pango_layout_set_text(layout, text.data(), (int)text.size());

  cairo_save(cr);
  cairo_rectangle(cr, kMargin, kMargin, width - 2 * kMargin, height - 2 * kMargin);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, kMargin, kMargin);
  pango_cairo_update_context(cr, context);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  g_object_unref(context);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

void WarmUpTextPage() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(surface);
  Draw(cr, "Aa", 64, 64);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

int RenderTextPage(const std::string& utf8, RenderSink& sink) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTextPageWidth, kTextPageHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return kRenderFailed;
  }
  cairo_t* cr = cairo_create(surface);
  const bool drawn = Draw(cr, utf8, kTextPageWidth, kTextPageHeight);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int result = kRenderFailed;
  if (drawn && sink.CopyXrgb32(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                              kTextPageWidth, kTextPageHeight))
    result = kRenderOk;
  cairo_surface_destroy(surface);
  return result;
}

}  // namespace qd::plugins::inso
