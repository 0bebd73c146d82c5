// CPDFWindow (PdfSnap.so, PdfSnap.dll on Windows): the PDF renderer the
// thumbnail worker links. It renders page 1 of a PDF into a 24-bit BMP file
// on poppler.
//
// Conventions
// - The worker creates one object with its window as parent (or NULL) and
//   keeps it for later files; construction prepares poppler and the fonts
//   once, so that each render costs only the document's own work.
// - Every render runs in a child process under time and memory limits
//   (platform/plugins/common/RenderSandbox.h): a damaged or hostile PDF can
//   make a render fail, never crash or hang the worker.
// - Any thread may call CreateThumnail; calls on distinct objects may run
//   at once.
#pragma once

#include "platform/mfc/Wnd.h"
#include "platform/base/WinTypes.h"

#define PDFSNAP_API __attribute__((visibility("default")))

// Results of CreateThumnail.
#define PDFSNAP_OK 0L
#define PDFSNAP_FAILED (-1L)
#define PDFSNAP_LOCKED (-2L)

class PDFSNAP_API CPDFWindow : public CWnd {
  DECLARE_DYNAMIC(CPDFWindow)

 public:
  // pParent: the window the renderer belongs to; not owned, may be NULL.
  // No window is created: rendering is off-screen.
  explicit CPDFWindow(CWnd* pParent);
  ~CPDFWindow() override;

  // Renders page 1 of `document` (a Windows path) into a 24-bit BMP file at
  // `bitmapPath` (a Windows path), sized to fit the 180 x 250 thumbnail box
  // with the page's aspect ratio kept (one side equals the box), so the
  // caller's reduction into that box is exact.
  //
  // Any file already at `bitmapPath` is removed first, so after the call a
  // file there is always this document's page 1. The file appears whole or
  // not at all.
  //
  // `second`: a password to try (owner or user), may be NULL or empty;
  // `flag` is accepted and ignored (callers pass 0). Both strings are only
  // read.
  //
  // Returns PDFSNAP_OK (0) when the file was written; PDFSNAP_LOCKED (-2)
  // when the document cannot be opened without a password (nothing
  // written); PDFSNAP_FAILED (-1) for every other failure: bad arguments, a
  // missing, damaged or hostile file, a document without pages, a render
  // over the limits, a file that cannot be written (nothing written).
  LONG CreateThumnail(char* document, char* second, char* bitmapPath, int flag);

  // The parent given at construction.
  CWnd* GetParentWnd() const { return m_pParentWnd; }

 private:
  CWnd* m_pParentWnd;  // not owned
};
