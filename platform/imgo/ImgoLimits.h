// Size limits every decoder and every image allocation obeys, so that a
// hostile file (a huge declared size, a decompression bomb) is refused
// before anything is allocated for it, and the memory one thumbnail may
// hold while it is decoded.
//
// The pixel limit is the setting QDDB_MAX_PIXELS, a number of pixels, read
// through the platform's settings (qd::win32::GetEnvSetting) each time it
// is needed, so that a change holds from the next file on. Unset, 0 or no
// number, it is IMGO_MAX_PIXELS (20000 x 20000); it may be raised up to
// IMGO_MAX_SIDE squared. Thumbnails are reduced while their rows are
// decoded, so raising it costs time, not memory; a whole decode that a
// caller asks for holds the picture, up to 4 bytes a pixel.
#pragma once

#include <cstdint>

#include "platform/imgo/Imgo.h"

namespace qd::imgo {

// What one thumbnail's decoding may hold besides its rows: a codec's own
// buffers (a progressive JPEG's coefficients, a TIFF strip or tile, a band
// of rows read through libtiff's general reader, the reduction's sums) and
// the few pictures small enough to be read whole first. With it, a file
// costs at most this much more than the process, whatever it declares; a
// file that would need more gets no thumbnail.
constexpr uint64_t kThumbDecodeBytes = 160ull << 20;

// TRUE when an image of width x height may be made or decoded: both sides
// at least 1 and at most IMGO_MAX_SIDE, and width x height within the
// current pixel limit.
bool SizeAllowed(int64_t width, int64_t height);

// SizeAllowed for the size a file declares. A refusal of a size that is
// positive but too large is recorded for the calling thread, so that the
// entry point can say which file was refused and why.
bool DeclaredSizeAllowed(int64_t width, int64_t height);

// The calling thread's last recorded refusal.
struct SizeRefusal {
  int64_t nWidth = 0, nHeight = 0;
  uint64_t nLimit = 0;  // the pixel limit in force at the refusal
};
void ClearSizeRefusal();
// FALSE when nothing was refused since the last ClearSizeRefusal.
bool LastSizeRefusal(SizeRefusal& out);

// The pixel limit in force: the override of SetPixelLimit, else the
// setting, else IMGO_MAX_PIXELS. Any thread. Exported for the renderer
// modules, whose sandboxes apply the same budget.
IMGO_API uint64_t PixelLimit();

// Overrides the setting for the whole process (0 removes the override);
// at most IMGO_MAX_SIDE squared. For the fuzzing harness and tests, which
// need small bounds to stay fast; the library itself never calls it.
IMGO_API void SetPixelLimit(uint64_t limit);

}  // namespace qd::imgo
