// QDXpsView.so (QDXpsView.dll on Windows), loaded by name: GetThumbFile
// renders page 1 of an XPS or OpenXPS document on libgxps and cairo into a
// BMP file in the temporary directory.
//
// The document is parsed in the render sandbox (a child process under time
// and memory limits). Before libgxps sees the container, its zip directory
// is checked: libgxps inflates whole parts into memory, so a container
// whose parts declare more than kMaxDeclaredBytes is refused outright; and
// it decodes each picture of a page whole, at 4 bytes a pixel, so a
// container holding a picture that declares more pixels than the limit, or
// more than the memory budget can hold decoded, is refused before it is
// drawn (PictureFits).
#include <cairo.h>
#include <gio/gio.h>
#include <libgxps/gxps.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imgo/QDImgo.h"
#include "platform/plugins/common/PagePicture.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/plugins/common/ZipArchive.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

namespace {

using qd::plugins::kRenderFailed;
using qd::plugins::kRenderOk;

constexpr size_t kThumbPathBytes = 520;
// All the parts of an XPS page that a first-page render may read.
constexpr uint64_t kMaxDeclaredBytes = 256u << 20;

void QuietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Enough of a part for the sizes of PNG, GIF and BMP headers; a JPEG's
// frame header may follow its metadata and a TIFF's directory may lie
// anywhere, so of those more is read.
constexpr size_t kHeaderBytes = 64;
constexpr size_t kPictureHeadBytes = 256u << 10;

// Whether every picture part of the open container fits the limits.
bool PicturesFit(const qd::plugins::CZipArchive& zip, const qd::plugins::RenderLimits& limits) {
  std::vector<uint8_t> head;
  const int64_t n = zip.Count();
  for (int64_t i = 0; i < n; ++i) {
    if (!zip.ReadPrefix(i, kHeaderBytes, head) || head.size() < 4) continue;
    const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    const bool tiff = (head[0] == 'I' && head[1] == 'I' && head[2] == 42) || (head[0] == 'M' && head[1] == 'M' && head[3] == 42);
    if ((jpeg || tiff) && !zip.ReadPrefix(i, kPictureHeadBytes, head)) continue;
    if (!qd::plugins::PictureFits(head.data(), head.size(), limits)) return false;
  }
  return true;
}

// Runs in the child.
int RenderFirstXpsPage(const std::string& hostPath, const qd::plugins::RenderLimits& limits,
                       qd::plugins::RenderSink& sink) {
  // libgxps opens by name: it gets the name of the file held open here,
  // checked to be regular, so neither it nor the zip check below ever
  // opens a FIFO or device.
  qd::win32::HeldRegularFile held(hostPath);
  if (!held.IsOpen()) return kRenderFailed;
  {
    qd::plugins::CZipArchive zip;
    if (!zip.Open(held.Path()) || zip.Count() == 0 || zip.DeclaredTotal() > kMaxDeclaredBytes ||
        !PicturesFit(zip, limits))
      return kRenderFailed;
  }
  g_log_set_default_handler(QuietLog, nullptr);
  // The local file system directly: the default VFS may load GIO modules
  // that start threads and talk to session services.
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), held.Path().c_str());
  if (file == nullptr) return kRenderFailed;
  GError* error = nullptr;
  GXPSFile* xps = gxps_file_new(file, &error);
  g_object_unref(file);
  if (xps == nullptr) {
    if (error) g_error_free(error);
    return kRenderFailed;
  }
  int result = kRenderFailed;
  GXPSDocument* doc = gxps_file_get_n_documents(xps) > 0 ? gxps_file_get_document(xps, 0, nullptr) : nullptr;
  GXPSPage* page = doc && gxps_document_get_n_pages(doc) > 0 ? gxps_document_get_page(doc, 0, nullptr) : nullptr;
  if (page != nullptr) {
    double w = 0, h = 0;
    gxps_page_get_size(page, &w, &h);
    int outW = 0, outH = 0;
    if (qd::plugins::FitInBox(w, h, qd::plugins::kThumbBoxWidth, qd::plugins::kThumbBoxHeight, outW, outH)) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, outW, outH);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_scale(cr, outW / w, outH / h);
      GError* renderError = nullptr;
      const gboolean rendered = gxps_page_render(page, cr, &renderError);
      if (renderError) g_error_free(renderError);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      if (rendered && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
          sink.CopyXrgb32(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), outW,
                          outH))
        result = kRenderOk;
      cairo_surface_destroy(surface);
    }
    g_object_unref(page);
  }
  if (doc) g_object_unref(doc);
  g_object_unref(xps);
  return result;
}

bool RenderToTempFile(const char* documentPath, std::string& outPath) {
  std::string hostDocument;
  if (!qd::win32::ToHostPath(documentPath, hostDocument)) return false;
  qd::plugins::RenderOutput output;
  const qd::plugins::RenderLimits limits = qd::plugins::DocumentLimits();
  auto status = qd::plugins::CRenderSandbox::Run(
      [&hostDocument, &limits](qd::plugins::RenderSink& sink) { return RenderFirstXpsPage(hostDocument, limits, sink); },
      output, limits);
  if (status != qd::plugins::RenderStatus::kOk) return false;
  ImgoImage image;
  if (!qd::plugins::ImageFromRaster(output, image)) return false;
  char dir[MAX_PATH];
  char name[MAX_PATH];
  const DWORD n = GetTempPath(sizeof(dir), dir);
  if (n == 0 || n >= sizeof(dir)) return false;
  // A fresh name made (and created) by the platform per call: two renders,
  // or a file the caller has not deleted yet, never share one.
  if (GetTempFileName(dir, "xps", 0, name) == 0) return false;
  if (!IMGO_SAVEIMGO(&image, IMGO_FT_BMP, 15, name, 0)) {
    DeleteFile(name);
    return false;
  }
  outPath = name;
  return true;
}

}  // namespace

extern "C" {

// Renders page 1 of the XPS document at documentPath (a Windows path) into a
// new BMP file in the temporary directory and writes that file's Windows
// path into `buffer` (kThumbPathBytes = 520 bytes). The caller reads and
// deletes the file. On any failure (bad arguments, a missing, damaged or
// hostile document, a render over the limits, a path that would not fit)
// the buffer holds an empty string and no file is left. The third argument
// is accepted and ignored (callers pass 0). Returns TRUE when a file was
// written. Any thread may call.
__attribute__((visibility("default"))) BOOL GetThumbFile(const char* documentPath, char* buffer, int /*reserved*/) {
  if (buffer == nullptr) return FALSE;
  buffer[0] = '\0';
  if (documentPath == nullptr || documentPath[0] == '\0') return FALSE;
  std::string path;
  if (!RenderToTempFile(documentPath, path)) return FALSE;
  if (path.size() >= kThumbPathBytes) {
    DeleteFile(path.c_str());
    return FALSE;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return TRUE;
}

}  // extern "C"
