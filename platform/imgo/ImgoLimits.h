// Size limits every decoder and every image allocation obeys, so that a
// hostile file (a huge declared size, a decompression bomb) is refused
// before anything is allocated for it.
#pragma once

#include <cstdint>

#include "platform/imgo/Imgo.h"

namespace qd::imgo {

// TRUE when an image of width x height may be made or decoded: both sides
// at least 1 and at most IMGO_MAX_SIDE, and width x height within the
// current pixel limit.
bool SizeAllowed(int64_t width, int64_t height);

// The current pixel limit (IMGO_MAX_PIXELS unless lowered).
uint64_t PixelLimit();

// Lowers (or restores) the pixel limit for the whole process; 0 restores
// IMGO_MAX_PIXELS. For the fuzzing harness and tests, which need small
// bounds to stay fast; the library itself never calls it.
IMGO_API void SetPixelLimit(uint64_t limit);

}  // namespace qd::imgo
