// qd_make_lock_bmp OUT.bmp: draws the lock picture the thumbnail worker
// shows for a PDF that needs a password - a padlock on a white page, the
// size of the thumbnail box (180 x 250) - and writes it as a 24-bit BMP.
// Run at build time; the picture is ours, drawn here with cairo.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 180;
constexpr int kHeight = 250;

void Draw(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, 1, 1, kWidth - 2, kHeight - 2);
  cairo_stroke(cr);

  const double cx = kWidth / 2.0;
  // The shackle: a thick arc over the body.
  cairo_set_source_rgb(cr, 0.45, 0.47, 0.52);
  cairo_set_line_width(cr, 14);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, cx - 34, 128);
  cairo_line_to(cr, cx - 34, 92);
  cairo_arc(cr, cx, 92, 34, M_PI, 2 * M_PI);
  cairo_line_to(cr, cx + 34, 128);
  cairo_stroke(cr);

  // The body: a rounded block with a gradient.
  const double x = cx - 56, y = 118, w = 112, h = 92, r = 12;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* gold = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(gold, 0, 0.98, 0.80, 0.30);
  cairo_pattern_add_color_stop_rgb(gold, 1, 0.80, 0.55, 0.10);
  cairo_set_source(cr, gold);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(gold);
  cairo_set_source_rgb(cr, 0.55, 0.38, 0.05);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);

  // The keyhole.
  cairo_set_source_rgb(cr, 0.2, 0.15, 0.05);
  cairo_arc(cr, cx, 152, 11, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, cx - 6, 156);
  cairo_line_to(cr, cx + 6, 156);
  cairo_line_to(cr, cx + 9, 188);
  cairo_line_to(cr, cx - 9, 188);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.bmp\n", argv[0]);
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  Draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);

  const uint32_t row = (kWidth * 3 + 3) & ~3u;
  const uint32_t bits = row * kHeight;
  std::vector<uint8_t> bmp;
  Put16(bmp, 0x4D42);
  Put32(bmp, 14 + 40 + bits);
  Put32(bmp, 0);
  Put32(bmp, 14 + 40);
  Put32(bmp, 40);
  Put32(bmp, kWidth);
  Put32(bmp, kHeight);  // bottom-up
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);  // BI_RGB
  Put32(bmp, bits);
  Put32(bmp, 3780);  // 96 dpi
  Put32(bmp, 3780);
  Put32(bmp, 0);
  Put32(bmp, 0);
  for (int y = kHeight - 1; y >= 0; --y) {
    const auto* px = reinterpret_cast<const uint32_t*>(data + (size_t)stride * y);
    for (int x = 0; x < kWidth; ++x) {
      bmp.push_back((uint8_t)(px[x] & 0xFF));
      bmp.push_back((uint8_t)((px[x] >> 8) & 0xFF));
      bmp.push_back((uint8_t)((px[x] >> 16) & 0xFF));
    }
    for (uint32_t pad = kWidth * 3; pad < row; ++pad) bmp.push_back(0);
  }
  cairo_surface_destroy(surface);
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
