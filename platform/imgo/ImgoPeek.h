// The size a picture file declares, read from its first bytes: PNG, JPEG,
// TIFF, GIF and BMP headers, without decoding anything. It reads only the
// bytes given and touches no state of the process (no lock, no setting,
// no allocation), so a renderer's sandbox child may call it to check the
// pictures inside a document against the pixel budget before a
// third-party library decodes them whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imgo/Imgo.h"

namespace qd::imgo {

// TRUE with the declared width and height when the bytes start a picture
// of a format above and hold its size (a JPEG's frame header may follow
// long metadata: give its first 256 KiB); FALSE otherwise.
IMGO_API bool PeekPictureSize(const void* data, size_t size, uint32_t& width, uint32_t& height);

}  // namespace qd::imgo
