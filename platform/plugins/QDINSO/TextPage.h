// TextPage: draws the first lines of a text as a page picture with cairo
// and pango - a white portrait page with a thin frame and the text set in
// a small sans-serif face, wrapped to the page's width and cut at its foot.
#pragma once

#include <string>

#include "platform/plugins/common/RenderSandbox.h"

namespace qd::plugins::inso {

// The page picture: twice the thumbnail box's height at the proportions of
// an A4 page, so that the caller's reduction by two averages the small type
// into an even grey instead of the broken strokes of type hinted at 4 pixels.
constexpr int kTextPageWidth = 354;
constexpr int kTextPageHeight = 500;
// Text beyond this many bytes can never reach the page.
constexpr size_t kTextPageMaxBytes = 16 * 1024;

// Prepares the font map and loads the face once (in the parent, before any
// fork), so children start with the fonts already open.
void WarmUpTextPage();

// Renders `utf8` (valid UTF-8) into the sink as a raster; kRenderOk, or
// kRenderFailed when cairo or pango fails. Runs in the sandbox child.
int RenderTextPage(const std::string& utf8, RenderSink& sink);

}  // namespace qd::plugins::inso
