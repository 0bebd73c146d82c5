// The exported entries of QDINSO: viewer start (ordinal 1), the temporary
// window, and the first-page bitmap (ordinal 5), which sorts the document
// into its kind in the sandbox child and packs the picture in the parent.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/imgo/QDImgo.h"
#include "platform/plugins/QDINSO/DocumentText.h"
#include "platform/plugins/QDINSO/INSO.h"
#include "platform/plugins/QDINSO/OfficePreview.h"
#include "platform/plugins/QDINSO/SvgPage.h"
#include "platform/plugins/QDINSO/TextPage.h"
#include "platform/plugins/common/PagePicture.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/plugins/common/ZipArchive.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/Module.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/WindowRegistry.h"

using qd::plugins::kRenderFailed;
using qd::plugins::RenderSink;

namespace {

// How much of a file each kind needs to fill one page.
constexpr size_t kTextPrefixBytes = 64 * 1024;
constexpr size_t kHtmlPrefixBytes = 512 * 1024;  // heads with inline scripts and styles come first
constexpr size_t kRtfPrefixBytes = 2u << 20;     // font tables and pictures may precede the text

std::atomic<HWND> g_hTempWnd{nullptr};

enum class Kind { kNone, kContainer, kRtf, kHtml, kText, kSvg };

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return ext;
}

// Reads at most `limit` bytes from the start of a host file; false for a
// file that is no regular file (never opened) or cannot be read.
bool ReadPrefix(const std::string& hostPath, size_t limit, std::string& out) {
  out.clear();
  const int fd = qd::win32::OpenRegularFile(hostPath, O_RDONLY);
  if (fd < 0) return false;
  out.resize(limit);
  size_t n = 0;
  bool error = false;
  while (n < limit) {
    const ssize_t r = ::read(fd, out.data() + n, limit - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error = true;
    if (r <= 0) break;
    n += (size_t)r;
  }
  ::close(fd);
  out.resize(n);
  return !error;
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  if (s.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The document's kind: by content where the content says it (a zip
// container, "{\rtf"), else by the name's extension.
Kind Classify(const std::string& head, const std::string& ext) {
  if (head.size() >= 4 && std::memcmp(head.data(), "PK\x03\x04", 4) == 0) return Kind::kContainer;
  if (head.compare(0, 5, "{\\rtf") == 0) return Kind::kRtf;
  if (ext == "htm" || ext == "html") return Kind::kHtml;
  if (ext == "txt" || ext == "csv") return Kind::kText;
  if (ext == "svg") return Kind::kSvg;
  if (ext == "doc" || ext == "dot") {
    // Word documents saved as HTML keep their extension.
    size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\n' || head[i] == '\r' || head[i] == '\t')) ++i;
    if (StartsWithNoCase(head, i, "<html") || StartsWithNoCase(head, i, "<!doctype html")) return Kind::kHtml;
  }
  return Kind::kNone;
}

// The text at the start of a zip-based office document's body: the
// document of a word processor, the first slide, the content of an
// OpenDocument file. nullopt when the package holds none of them, or its
// body holds no text.
constexpr size_t kOfficeXmlPrefixBytes = 2u << 20;
std::optional<std::string> OfficeBodyText(const qd::plugins::CZipArchive& zip) {
  for (const char* name : {"word/document.xml", "content.xml", "ppt/slides/slide1.xml"}) {
    const int64_t i = zip.Find(name);
    std::vector<uint8_t> bytes;
    if (i < 0 || !zip.ReadPrefix(i, kOfficeXmlPrefixBytes, bytes)) continue;
    std::string text = qd::plugins::inso::OfficeXmlToText(std::string(bytes.begin(), bytes.end()));
    // A body without a word has no page to show.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

// Runs in the child.
int RenderDocument(const std::string& hostPath, const std::string& ext, const qd::plugins::RenderLimits& limits,
                   RenderSink& sink) {
  std::string head;
  if (!ReadPrefix(hostPath, 16, head)) return kRenderFailed;
  switch (Classify(head, ext)) {
    case Kind::kContainer: {
      qd::plugins::CZipArchive zip;
      std::vector<uint8_t> preview;
      if (!zip.Open(hostPath)) return kRenderFailed;
      if (qd::plugins::inso::FindOfficePreview(zip, limits.nMaxPixels, preview))
        return sink.Encoded(preview.data(), preview.size()) ? qd::plugins::kRenderOk : kRenderFailed;
      // No preview: the first page drawn from the document's text.
      std::optional<std::string> text = OfficeBodyText(zip);
      return text ? qd::plugins::inso::RenderTextPage(*text, sink) : kRenderFailed;
    }
    case Kind::kRtf: {
      std::string bytes;
      if (!ReadPrefix(hostPath, kRtfPrefixBytes, bytes)) return kRenderFailed;
      std::optional<std::string> text = qd::plugins::inso::RtfToText(bytes);
      return text ? qd::plugins::inso::RenderTextPage(*text, sink) : kRenderFailed;
    }
    case Kind::kHtml: {
      std::string bytes;
      if (!ReadPrefix(hostPath, kHtmlPrefixBytes, bytes)) return kRenderFailed;
      std::optional<std::string> decoded = qd::plugins::inso::DecodeText(bytes);
      if (!decoded) return kRenderFailed;
      return qd::plugins::inso::RenderTextPage(qd::plugins::inso::HtmlToText(*decoded), sink);
    }
    case Kind::kText: {
      std::string bytes;
      if (!ReadPrefix(hostPath, kTextPrefixBytes, bytes)) return kRenderFailed;
      std::optional<std::string> text = qd::plugins::inso::DecodeText(bytes);
      return text ? qd::plugins::inso::RenderTextPage(*text, sink) : kRenderFailed;
    }
    case Kind::kSvg:
      return qd::plugins::inso::RenderSvgPage(hostPath, sink);
    case Kind::kNone:
      break;
  }
  return kRenderFailed;
}

HGLOBAL PackedDib(const ImgoImage& image) {
  const size_t bytes = image.GetPackedDIBSize();
  if (image.IsEmpty() || bytes == 0) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return nullptr;
  void* p = GlobalLock(block);
  if (p == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, image.GetPackedDIB(), bytes);
  GlobalUnlock(block);
  return block;
}

void WarmUp() {
  qd::plugins::CRenderSandbox::WarmUp("pango", qd::plugins::inso::WarmUpTextPage);
  qd::plugins::CRenderSandbox::WarmUp("rsvg", qd::plugins::inso::WarmUpSvg);
}

}  // namespace

extern "C" {

// The ordinals of this module, for loaders that read a module's own table.
QDINSO_API extern const QdOrdinalExport QdOrdinalTable[];
const QdOrdinalExport QdOrdinalTable[] = {
    {1, QDINSO_ORDINAL1_NAME},
    {5, QDINSO_ORDINAL5_NAME},
    {0, nullptr},
};

HMODULE QDINSO_Ordinal1(HINSTANCE hInstance) {
  HMODULE self = nullptr;
  if (!GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&QDINSO_Ordinal1),
                         &self))
    return nullptr;
  WNDCLASSA existing;
  if (!GetClassInfo(hInstance, QDINSO_VIEWER_CLASS, &existing)) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = nullptr;  // the window only stands for the viewer's surface
    wc.hInstance = hInstance != nullptr ? hInstance : self;
    wc.lpszClassName = QDINSO_VIEWER_CLASS;
    if (RegisterClass(&wc) == 0 && !GetClassInfo(hInstance, QDINSO_VIEWER_CLASS, &existing)) {
      FreeLibrary(self);
      return nullptr;
    }
  }
  WarmUp();
  return self;
}

BOOL INSO_SetTempWndHandle(HWND hWnd) {
  if (hWnd != nullptr && !IsWindow(hWnd)) return FALSE;
  g_hTempWnd.store(hWnd);
  return TRUE;
}

HWND INSO_GetTempWndHandle() { return g_hTempWnd.load(); }

HGLOBAL QDINSO_Ordinal5(LPCSTR lpszPath, int /*nReserved1*/, int /*nReserved2*/) {
  if (lpszPath == nullptr || lpszPath[0] == '\0') return nullptr;
  std::string hostPath;
  if (!qd::win32::ToHostPath(lpszPath, hostPath)) return nullptr;
  WarmUp();
  const std::string ext = LowerExtension(lpszPath);
  qd::plugins::RenderOutput output;
  const qd::plugins::RenderLimits limits = qd::plugins::DocumentLimits();
  auto status = qd::plugins::CRenderSandbox::Run(
      [&hostPath, &ext, &limits](RenderSink& sink) { return RenderDocument(hostPath, ext, limits, sink); }, output,
      limits);
  if (status != qd::plugins::RenderStatus::kOk) return nullptr;
  ImgoImage image;
  // A preview is reduced into the thumbnail box as it is decoded: the
  // worker's reduction into the same box is then a copy, and a preview
  // that declares a huge picture costs no more than a small one.
  const bool ok = output.eKind == qd::plugins::RenderOutput::kEncoded
                      ? qd::plugins::ImageFromEncoded(output, image)
                      : qd::plugins::ImageFromRaster(output, image);
  return ok ? PackedDib(image) : nullptr;
}

}  // extern "C"
