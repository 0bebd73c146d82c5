// SvgPage: an SVG drawing drawn by librsvg into the thumbnail box, inside
// the document viewer's sandbox.
#pragma once

#include <string>

#include "platform/plugins/common/RenderSandbox.h"

namespace qd::plugins::inso {

// Largest SVG file read; a drawing is text, and one beyond this is refused.
constexpr size_t kMaxSvgBytes = 16u << 20;

// Draws the SVG at hostPath fitted into the thumbnail box (its intrinsic
// size, else its view box, else the box itself), on white, into the sink.
// librsvg resolves a reference (an image, a style sheet, an xi:include)
// only to a file in the drawing's own directory or below it, and reads no
// URL of the network; its own bounds on XML nesting and element count stay
// on. Runs in the child; kRenderFailed for a file that is no SVG.
int RenderSvgPage(const std::string& hostPath, RenderSink& sink);

// Loads librsvg's and GLib's types in the parent, so that the children
// inherit them made.
void WarmUpSvg();

}  // namespace qd::plugins::inso
