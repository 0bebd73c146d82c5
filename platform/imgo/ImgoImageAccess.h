// Library-internal access to ImgoImage: operations the decoders and
// converters need that are not part of the class's contract.
#pragma once

#include <cstddef>

#include <cstdint>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/ImgoCodecs.h"

// What an image answers without its pixels: a compressed image's header
// facts, or those of its bitmap; zeros and IT_UNKNOWN for an empty image.
struct ImgoFacts {
  int nWidth = 0, nHeight = 0, nType = IT_UNKNOWN;
  UINT nDpmX = 0, nDpmY = 0;
  int nSourceWidth = 0, nSourceHeight = 0, nSourceType = IT_UNKNOWN;
};

struct ImgoImageAccess {
  static ImgoFacts FactsOf(const ImgoImage& image);
  // Exchanges the whole contents of two images (pixels, type, source
  // information); used to replace an image only once its successor is
  // complete, so that a failure leaves the original untouched.
  static void Swap(ImgoImage& a, ImgoImage& b);
  // The same for the bitmap and its type and source information only; the
  // compressed form stays where it is.
  static void SwapPixels(ImgoImage& a, ImgoImage& b);
  // Attach's work: a bitmap of `nBytes` at pDib whose rows start
  // `bitsOffset` bytes in (0: right after the colour table, as packed).
  // The image holds the JPEG `bytes` (moved in) whose header said `info`;
  // its pixels are decoded when first read. False, image empty, when the
  // header gives no type this library holds the whole decode in.
  static bool AttachJpeg(ImgoImage& self, std::vector<uint8_t>&& bytes, const qd::imgo::ImgoInfo& info);
  static bool AttachDib(ImgoImage& self, const void* pDib, size_t nBytes, size_t bitsOffset);
};
