// Declared picture sizes from header bytes (see ImgoPeek.h).
#include "platform/imgo/ImgoPeek.h"

#include <cstring>

namespace qd::imgo {
namespace {

// Recognises a picture by its leading signature and reads its declared width and height, at fixed
// offsets for PNG, GIF and BMP, by walking segments for JPEG and directory entries for TIFF.
// PeekPictureSize clears the outputs, requires 8 bytes and picks the reader; the walkers check
// their moving offsets against n before reading there. The byte helpers check nothing themselves
// and build numbers by shifts, so alignment and the machine's byte order do not matter.
uint32_t Be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return (uint32_t)p[1] << 8 | p[0]; }
uint32_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

bool Jpeg(const uint8_t* p, size_t n, uint32_t& w, uint32_t& h) {
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t m = p[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    const size_t len = Be16(p + i + 2);
    if (len < 2) return false;
    // Frame headers: SOF0 .. SOF15 but DHT, JPG and DAC.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // The marker, the length and one precision byte come first, then the height at 5 and the
      // width at 7, so 9 bytes must be present.
      if (i + 9 > n) return false;
      h = Be16(p + i + 5);
      w = Be16(p + i + 7);
      return true;
    }
    if (m == 0xDA || m == 0xD9) return false;  // image data before any frame header
    // The length counts its own two bytes but not the marker's: a length of 16 moves i by 18.
    i += 2 + len;
  }
  return false;
}

bool Tiff(const uint8_t* p, size_t n, uint32_t& w, uint32_t& h) {
  const bool le = p[0] == 'I';
  auto u16 = [&](size_t at) { return le ? Le16(p + at) : Be16(p + at); };
  auto u32 = [&](size_t at) { return le ? Le32(p + at) : Be32(p + at); };
  if (u16(2) != 42) return false;  // classic TIFF; BigTIFF is not peeked
  // Held in 64 bits so that adding 2 to an offset near 0xFFFFFFFF cannot wrap past the check.
  const uint64_t ifd = u32(4);
  if (ifd + 2 > n) return false;
  const unsigned count = u16((size_t)ifd);
  bool haveW = false, haveH = false;
  for (unsigned k = 0; k < count; ++k) {
    const size_t e = (size_t)ifd + 2 + 12u * k;
    if (e + 12 > n) return false;
    const unsigned tag = u16(e), type = u16(e + 2);
    if (tag != 256 && tag != 257) continue;
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, so it
    // is read as 16 bits at the same place.
    const uint32_t v = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
    if (tag == 256) w = v, haveW = true;
    else h = v, haveH = true;
  }
  return haveW && haveH;
}

}  // namespace

bool PeekPictureSize(const void* data, size_t n, uint32_t& w, uint32_t& h) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  w = h = 0;
  if (!p || n < 8) return false;
  if (std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    w = Be32(p + 16);
    h = Be32(p + 20);
    return true;
  }
  if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Jpeg(p, n, w, h);
  if ((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M')) return Tiff(p, n, w, h);
  if (n >= 10 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
    w = Le16(p + 6);
    h = Le16(p + 8);
    return true;
  }
  // Tested before the general case, which would read both 16-bit sides as one 32-bit width: 5 x 3
  // would become 0x00030005.
  if (p[0] == 'B' && p[1] == 'M' && n >= 22 && Le32(p + 14) == 12) {  // the old core header
    w = Le16(p + 18);
    h = Le16(p + 20);
    return true;
  }
  if (p[0] == 'B' && p[1] == 'M' && n >= 26) {
    const int32_t bw = (int32_t)Le32(p + 18), bh = (int32_t)Le32(p + 22);
    w = bw < 0 ? 0u : (uint32_t)bw;
    // A negative height marks rows stored top down. It is negated in 64 bits because the lowest
    // 32-bit value has no positive counterpart in 32 bits.
    h = bh < 0 ? (uint32_t)(-(int64_t)bh) : (uint32_t)bh;
    return true;
  }
  return false;
}

}  // namespace qd::imgo
