// The EXIF orientation of a picture (through libexif) and the turn of a
// thumbnail into the upright view every viewer shows (see ImgoCodecs.h).
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"

namespace qd::imgo {

int ExifOrientation(const uint8_t* p, size_t n) {
  if (p == nullptr || n < 8) return 1;
  // libexif takes the block with its "Exif\0\0" head; containers that
  // store the bare TIFF structure (WebP, HEIF) get the head put before it.
  std::vector<uint8_t> withHead;
  if (n < 6 || std::memcmp(p, "Exif\0\0", 6) != 0) {
    withHead.assign({'E', 'x', 'i', 'f', 0, 0});
    withHead.insert(withHead.end(), p, p + n);
    p = withHead.data();
    n = withHead.size();
  }
  ExifData* data = exif_data_new();
  if (data == nullptr) return 1;
  // Only the orientation is wanted: maker notes (vendor blocks of their
  // own layouts) are not parsed, and nothing is repaired.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(data, p, (unsigned int)std::min<size_t>(n, 0xFFFFu + 8));
  int orientation = 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
      entry->size >= 2) {
    const int v = exif_get_short(entry->data, exif_data_get_byte_order(data));
    if (v >= 1 && v <= 8) orientation = v;
  }
  exif_data_unref(data);
  return orientation;
}

void OrientedBox(int orientation, int boxW, int boxH, int& outW, int& outH) {
  const bool swap = orientation >= 5 && orientation <= 8;
  outW = swap ? boxH : boxW;
  outH = swap ? boxW : boxH;
}

bool OrientImage(ImgoImage& image, int orientation) {
  if (orientation <= 1 || orientation > 8) return true;
  if (image.IsEmpty()) return false;
  const int bpp = image.GetBitCount() / 8;
  if (image.GetBitCount() % 8 != 0 || bpp < 1) return false;
  const int w = image.GetImageWidth(), h = image.GetImageHeight();
  const bool swap = orientation >= 5;
  const int W = swap ? h : w, H = swap ? w : h;
  ImgoImage turned;
  if (!turned.CreateImage(image.GetBI(), W, H, image.GetImageType())) return false;
  if (image.GetColorCount() > 0)
    std::memcpy(turned.GetColorTable(), image.GetColorTable(), sizeof(RGBQUAD) * (size_t)image.GetColorCount());
  std::vector<const uint8_t*> rows((size_t)h);
  for (int y = 0; y < h; ++y) rows[(size_t)y] = image.GetScanLine(y);
  for (int y = 0; y < H; ++y) {
    uint8_t* dst = turned.GetScanLine(y);
    for (int x = 0; x < W; ++x) {
      // Where pixel (x, y) of the upright view is stored.
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(dst + (size_t)x * bpp, rows[(size_t)sy] + (size_t)sx * bpp, (size_t)bpp);
    }
  }
  turned.SetDpm(image.GetDpmX(), image.GetDpmY());
  turned.SetSourceInfo(image.GetSourceWidth(), image.GetSourceHeight(), image.GetSourceType());
  image = std::move(turned);
  return true;
}

}  // namespace qd::imgo
