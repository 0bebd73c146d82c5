// QDINSO.so (QDINSO.dll on Windows): the document-viewer wrapper the
// thumbnail worker links. It gives a packed device-independent bitmap of a
// document's first page:
//   - OpenDocument and Office Open XML files: the preview they carry
//     (Thumbnails/thumbnail.png, docProps/thumbnail.* as PNG or JPEG);
//   - plain text (txt, csv), HTML and RTF: a page picture of their first
//     lines (HTML and RTF reduced to their text);
//   - anything else: none.
// Every document is read in a child process under time and memory limits
// (platform/plugins/common/RenderSandbox.h), so a damaged or hostile file
// gives none and never takes the caller down.
//
// The ordinal entries are exported under the fixed names the module loader
// maps QDINSO's ordinals to (platform/win32/ModuleOrdinals.h), so
// GetProcAddress(h, MAKEINTRESOURCE(1)) and (5) find them; callers that
// link the module call them by those names. Any thread may call.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/ModuleOrdinals.h"

#define QDINSO_API __attribute__((visibility("default")))

// The viewer's window class: registered by ordinal 1, for the window the
// caller creates and hands to INSO_SetTempWndHandle.
#define QDINSO_VIEWER_CLASS "SCCVIEWER"

extern "C" {

// Ordinal 1: starts the viewer. `hInstance` is the calling library's module
// instance handle (recorded as the owner of the viewer's window class).
// Registers the window class "SCCVIEWER", prepares fonts once, and returns
// the viewer library's module handle - this module, with a reference taken
// that the caller gives back with FreeLibrary. NULL when the viewer cannot
// start.
QDINSO_API HMODULE QDINSO_Ordinal1(HINSTANCE hInstance);

// The window the viewer may draw into. Rendering here is off-screen, so the
// handle is only recorded (INSO_GetTempWndHandle). TRUE for a live window,
// FALSE (nothing recorded) otherwise; NULL clears it and gives TRUE.
QDINSO_API BOOL INSO_SetTempWndHandle(HWND hWnd);
QDINSO_API HWND INSO_GetTempWndHandle();

// Ordinal 5: the first page of the document at lpszPath (a Windows path) as
// a global memory block (GlobalAlloc, GMEM_MOVEABLE) holding a packed
// device-independent bitmap (header, colour table, bottom-up rows); the
// block is the caller's to GlobalFree. The two reserved values are
// accepted and ignored (callers pass 0). NULL when the document gives no
// picture. Works whether or not ordinal 1 ran.
QDINSO_API HGLOBAL QDINSO_Ordinal5(LPCSTR lpszPath, int nReserved1, int nReserved2);

}  // extern "C"
