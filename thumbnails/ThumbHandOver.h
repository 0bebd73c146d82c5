// The host's thumbnail hand-over table: thumbnails the host already holds
// and offers to the thumbnail worker instead of a render. The structure
// lives in the host; the host returns its address for WM_QD_THUMB_HANDOVER
// sent to its main window (window class "TamberqdMainWndClass-" followed by
// the product version), and the worker reads it in place.
//
// Layout. The worker and the host are built apart, so the members keep this
// order and the maps keep the class library's CMap layout (buckets of
// chained entries, platform/mfc/Map.h):
//     thumbMap      key -> ImgoImage*   the thumbnails offered
//     nameMap       key -> CString      the full Windows path each key stands for
//     arithmometer  LONG                hand-overs the host still expects
//
// Protocol. The worker consults the table only while arithmometer is not 0.
// It walks nameMap from its first entry and takes the first path equal to
// the file's path ignoring letter case; when thumbMap holds an image under
// that entry's key, that very image becomes the worker's (the host must not
// free it any more, nor leave it in a place where it frees it later) and
// arithmometer drops by one. The worker neither removes the entries nor
// changes anything else.
//
// Threads: the worker reads the table and decrements the counter from its
// own thread without a lock; the host must not change the table while it
// offers hand-overs (counter not 0), and reads the counter only after the
// worker is stopped or has answered for the files it expects.
#pragma once

#include "platform/mfc/Map.h"
#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

class ImgoImage;

// Sent (wParam 0, lParam 0) to the host's main window; the answer is the
// address of the host's ThumbHandOver, or 0 when it offers none.
#define WM_QD_THUMB_HANDOVER 0x25c4

// The host's main window class is this prefix followed by the product
// version ("ProductVersion" of "ProductInfo", at most 19 characters).
#define QD_HOST_WND_CLASS_PREFIX "TamberqdMainWndClass-"

struct ThumbHandOver {
  CMap<DWORD, DWORD, ImgoImage*, ImgoImage*> thumbMap;  // not owned by the worker until handed over
  CMap<DWORD, DWORD, CString, LPCTSTR> nameMap;         // same keys: the file each stands for
  LONG arithmometer = 0;                                // hand-overs still expected; worker decrements
};
