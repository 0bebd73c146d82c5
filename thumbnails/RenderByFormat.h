// The rendering of one file into a thumbnail by its document format, for
// the worker window (CThumThreadWnd::OpenImage and InitINSO forward here),
// and the release of the renderer objects the window owns.
//
// The road of one file: the host's hand-over table first (ThumbHandOver.h),
// then the 520-byte path test, the file's type (anything but a regular
// file, links followed, is never rendered: a FIFO, socket or device reads
// FILE_ATTRIBUTE_DEVICE), the short path, and one branch by format
// class (IsSupportFormat):
//     2            the imaging library's thumbnail, returned as it comes
//     4            the imaging library reads the file itself
//     5            PDF: CPDFWindow (PdfSnap), the lock picture for a locked file
//     9            XPS: QDXpsView, loaded by name for each file
//     3, 8         the document viewer (QDINSO) through InitINSO
//     10           forms: Tabulo, loaded by name (not built here: none)
//     1, 6, 11-13  none, logged;  7, 0 and others: none, not logged
// Every branch but class 2 ends in the common step: 24-bit colour, reduced
// into QD_THUMB_RENDER_WIDTH x QD_THUMB_RENDER_HEIGHT (180 x 250).
//
// Threads: the worker thread of `wnd` only (the window's renderer fields
// are that thread's). The renderers themselves work in a child process
// under time and memory limits, so a damaged or hostile document gives no
// thumbnail and never takes the worker down. Nothing here throws.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/mfc/String.h"

class CThumThreadWnd;
class ImgoImage;

// A new thumbnail of the file at lpszPath (a full Windows path) owned by
// the caller, or NULL. The caller sets every out value to 0 first; the
// image branch (class 2) and the picture branch (class 4) fill the file's
// own width, height, resolution (dots per metre), colour type and the bit
// count of that type; the other branches leave them 0. A thumbnail taken
// from the host's table is the host's very image, handed over.
ImgoImage* RenderByFormat(CThumThreadWnd& wnd, LPCTSTR lpszPath, long& lWidth, long& lHeight, long& lDPIX,
                          long& lDPIY, short& nBitCount, short& nImageType);

// TRUE when the host's hand-over table (ThumbHandOver.h) holds an image for
// lpszPath that RenderByFormat would take. Takes nothing, changes nothing
// and logs nothing; asks the host as RenderByFormat does (one message).
BOOL HostOffersThumbnail(CThumThreadWnd& wnd, LPCTSTR lpszPath);

// The picture classes' decode of one file into the render box, as the
// image and picture branches make it (the imaging library's thumbnail of
// the file's short path): what the worker's render-ahead pool runs on its
// threads. Any thread.
BOOL DecodePictureAhead(const CString& strPath, ImgoImage& image);
// TRUE for a file name whose format class the pool decodes (2 and 4).
BOOL IsRenderedAhead(LPCTSTR lpszFileName);

// Starts the document viewer once per window: the viewer library
// (m_hInsoLib, from QDINSO's ordinal 1 given this library's module) and the
// viewer window m_pInsoWnd (class "SCCVIEWER", title "InsoThumb", a child
// of `wnd`, id 1234) handed to INSO_SetTempWndHandle. TRUE when the window
// exists (at once when it did already); FALSE when the library or the
// window cannot be had, with nothing of the attempt kept, so a later file
// tries again. Logs to the product log.
BOOL InitINSO(CThumThreadWnd& wnd);

// Deletes what the rendering made on the window: the PDF window, the viewer
// window (destroyed first, on the window's thread) and the viewer library's
// reference; the fields become NULL. Safe to call more than once and on a
// window that never rendered. Call it from the window's destruction, on the
// worker thread, before the window goes.
void ReleaseRenderers(CThumThreadWnd& wnd);
