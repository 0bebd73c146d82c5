// OfficePreview; see OfficePreview.h.
#include "platform/plugins/QDINSO/OfficePreview.h"

#include <cstring>

#include "platform/imgo/ImgoPeek.h"

namespace qd::plugins::inso {
namespace {

// Collects candidate entry indices of an open package first and reads them afterwards.
// FindOfficePreview gathers them in order of preference: a fixed name, the targets
// ThumbnailTargets parses from the relationships part, then a scan of the entry names. It inflates
// them in turn and returns the first whose leading bytes pass IsPng or IsJpeg and whose declared
// size is not over the limit. An entry's extension plays no part in that choice.
bool IsPng(const std::vector<uint8_t>& b) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() > 8 && std::memcmp(b.data(), kSig, 8) == 0;
}
bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// The value of attribute `name` in the XML element text `element`.
std::string Attribute(const std::string& element, const std::string& name) {
  size_t at = 0;
  while ((at = element.find(name, at)) != std::string::npos) {
    // A match counts only at the start or after white space, so Type is not found inside a longer
    // name such as ContentType.
    const bool starts = at == 0 || element[at - 1] == ' ' || element[at - 1] == '\t' || element[at - 1] == '\n' ||
                        element[at - 1] == '\r';
    size_t eq = at + name.size();
    while (eq < element.size() && element[eq] == ' ') ++eq;
    if (starts && eq < element.size() && element[eq] == '=') {
      size_t q = eq + 1;
      while (q < element.size() && element[q] == ' ') ++q;
      if (q < element.size() && (element[q] == '"' || element[q] == '\'')) {
        size_t end = element.find(element[q], q + 1);
        if (end != std::string::npos) return element.substr(q + 1, end - q - 1);
      }
    }
    at += name.size();
  }
  return {};
}

// The targets of the package's thumbnail relationships in _rels/.rels.
std::vector<std::string> ThumbnailTargets(const CZipArchive& zip) {
  std::vector<std::string> targets;
  std::vector<uint8_t> bytes;
  if (!zip.Read(zip.Find("_rels/.rels"), 1u << 20, bytes)) return targets;
  const std::string rels(bytes.begin(), bytes.end());
  size_t at = 0;
  // This also matches the root element Relationships, which drops out below for want of a
  // thumbnail Type.
  while ((at = rels.find("<Relationship", at)) != std::string::npos) {
    size_t end = rels.find('>', at);
    if (end == std::string::npos) break;
    const std::string element = rels.substr(at, end - at);
    at = end;
    const std::string type = Attribute(element, "Type");
    const std::string suffix = "/metadata/thumbnail";
    if (type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::string target = Attribute(element, "Target");
      if (!target.empty()) targets.push_back(target);
    }
  }
  return targets;
}

}  // namespace

bool FindOfficePreview(const CZipArchive& zip, uint64_t maxPixels, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::vector<int64_t> candidates;
  // Drops names not found (negative) and repeats, so an entry both named by a relationship and
  // found by the scan is read once.
  auto add = [&candidates](int64_t i) {
    if (i < 0) return;
    for (int64_t c : candidates) {
      if (c == i) return;
    }
    candidates.push_back(i);
  };
  add(zip.Find("Thumbnails/thumbnail.png"));
  for (const std::string& target : ThumbnailTargets(zip)) add(zip.Find(target));
  const int64_t n = zip.Count();
  for (int64_t i = 0; i < n; ++i) {
    std::string name = zip.Name(i);
    for (char& c : name) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (name.rfind("docprops/thumbnail.", 0) == 0) add(i);
  }
  for (int64_t i : candidates) {
    if (!zip.Read(i, kMaxPreviewBytes, bytes) || !(IsPng(bytes) || IsJpeg(bytes))) continue;
    // The imaging library would refuse it; another preview may do.
    uint32_t w = 0, h = 0;
    // A picture whose size cannot be peeked is kept. The product needs 64 bits: 65536 x 65536
    // would wrap to 0 in 32.
    if (maxPixels != 0 && qd::imgo::PeekPictureSize(bytes.data(), bytes.size(), w, h) &&
        (uint64_t)w * h > maxPixels)
      continue;
    return true;
  }
  // A rejected candidate may have left its bytes here.
  bytes.clear();
  return false;
}

}  // namespace qd::plugins::inso
