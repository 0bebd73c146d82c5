// Page pictures of the renderer modules: the render size that suits the
// thumbnail box, and turning what a sandboxed renderer handed back (a raster
// or an encoded preview) into an ImgoImage in the parent process, where the
// imaging library and the platform may be used.
#pragma once

#include "platform/imgo/Imgo.h"
#include "platform/plugins/common/RenderSandbox.h"

namespace qd::plugins {

// The thumbnail box every thumbnail is reduced into (180 x 250).
constexpr int kThumbBoxWidth = 180;
constexpr int kThumbBoxHeight = 250;

// The size of a page of pageWidth x pageHeight (any unit) fitted into the
// box with its aspect ratio kept: one side equals the box, the other is
// rounded to the nearest pixel, at least 1. False for a page that is not
// positive and finite, or whose aspect ratio is beyond 1:10000.
bool FitInBox(double pageWidth, double pageHeight, int boxWidth, int boxHeight, int& outWidth,
              int& outHeight);

// A 24-bit image of a raster output (top-down blue-green-red rows). False,
// image empty, when the output is no complete raster.
bool ImageFromRaster(const RenderOutput& output, ImgoImage& image);

// The image an encoded output (PNG or JPEG bytes) decodes to through the
// imaging library, which reads files: the bytes go to a unique file in the
// temporary directory that is removed again. The picture is reduced into
// the box while it is decoded (its thumbnail; a picture that fits keeps its
// size), so a picture that declares a huge size costs no more memory than
// a small one. False, image empty, when the bytes do not decode.
bool ImageFromEncoded(const RenderOutput& output, ImgoImage& image, int boxWidth = kThumbBoxWidth,
                      int boxHeight = kThumbBoxHeight);

// The limits of one document's render: the sandbox's defaults, with the
// imaging library's pixel limit (the setting QDDB_MAX_PIXELS) for the
// pictures inside the document. Read in the parent, before the fork.
RenderLimits DocumentLimits();

// Whether a picture inside a document may be decoded whole by a renderer
// in the sandbox: the size its first bytes declare (PeekPictureSize) is
// within the pixel limit, and the picture decoded at 4 bytes a pixel
// takes at most half the memory budget. A picture whose size cannot be
// read is left to the renderer (and the sandbox's memory limit). Runs in
// the child.
bool PictureFits(const uint8_t* head, size_t n, const RenderLimits& limits);

}  // namespace qd::plugins
