// OfficePreview: the preview picture a zip-based office document carries -
// OpenDocument's Thumbnails/thumbnail.png, Office Open XML's
// docProps/thumbnail.* (named by the package's thumbnail relationship, or
// found by name). Only PNG and JPEG previews are taken: the imaging library
// reads those; a WMF or EMF preview is skipped. Used inside the sandbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plugins/common/ZipArchive.h"

namespace qd::plugins::inso {

// Largest preview read from a container; previews are small pictures, and
// an entry that inflates beyond this is refused, whatever it declares.
constexpr size_t kMaxPreviewBytes = 8u << 20;

// The bytes of the first PNG or JPEG preview of the open container, in the
// order above, passing over a preview that declares more pixels than
// maxPixels (0: any size); false when there is none.
bool FindOfficePreview(const CZipArchive& zip, uint64_t maxPixels, std::vector<uint8_t>& bytes);

}  // namespace qd::plugins::inso
