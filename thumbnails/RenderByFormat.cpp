// RenderByFormat, InitINSO, ReleaseRenderers (see RenderByFormat.h). Parts:
// logs and small helpers; the host's hand-over table; the branches by
// format class (image, PDF, XPS, viewer, picture, forms); the common step;
// the viewer's start and the release of the renderers.
#include "thumbnails/RenderByFormat.h"

#include <cstring>
#include <mutex>

#include "catalogue/LibraryEntry.h"
#include "items/ItemFolderDisk.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "platform/plugins/PdfSnap/PDFWindow.h"
#include "platform/plugins/QDINSO/INSO.h"
#include "platform/win32/Events.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Files.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/Module.h"
#include "platform/win32/WindowRegistry.h"
#include "thumbnails/RenderAhead.h"
#include "thumbnails/ThumThreadWnd.h"
#include "thumbnails/ThumbHandOver.h"

namespace {

constexpr char kSource[] = "";
// The events other components of the product share with the PDF branch.
constexpr char kPdfBusyEvent[] = "FIOMULITTHREAD";  // signalled: the PDF machinery is busy elsewhere
constexpr char kPdfThumbEvent[] = "CREATEPDFTHUM";  // left reset while this worker renders PDFs
constexpr char kLockPicture[] = "Resource\\Lock.bmp";
constexpr char kXpsModule[] = "QDXpsView.dll";
constexpr char kXpsEntry[] = "GetThumbFile";
constexpr char kTabuloModule[] = "Tabulo.dll";
constexpr char kTabuloEntry[] = "TB_GetPageThumbDIB";
constexpr long kTabuloSuccess = 0;  // TBERR_SUCCESS
constexpr char kViewerTitle[] = "InsoThumb";
constexpr UINT kViewerCtrlId = 1234;
constexpr DWORD kChildStyle = 0x40000000;  // WS_CHILD
// The XPS image's short path goes into a buffer of MAX_PATH bytes.
constexpr DWORD kXpsShortPathBuffer = 260;

typedef BOOL (*PFN_GETTHUMBFILE)(const char* lpszDocument, char* lpszBuffer, int nReserved);
typedef long (*PFN_TB_GETPAGETHUMBDIB)(LPCSTR lpszPath, HGLOBAL* phDib, int nReserved);

void Log(CThumThreadWnd& wnd, LPCTSTR lpszText) { WriteThumbLog(kSource, &wnd, lpszText, 0); }

void LogText(CThumThreadWnd& wnd, LPCTSTR lpszFormat, LPCTSTR lpszText) {
  CString strLine;
  strLine.Format(lpszFormat, lpszText);
  Log(wnd, strLine);
}

void MainLog(LPCTSTR lpszText) { WriteLog(kSource, 0, lpszText, 0); }

// The file's own size, resolution and colour type, as the user is shown
// them (the source information, not the reduced image's), and the bit
// count of that type.
void FillInfo(const ImgoImage& image, long& lWidth, long& lHeight, long& lDPIX, long& lDPIY, short& nBitCount,
              short& nImageType) {
  lWidth = image.GetSourceWidth();
  lHeight = image.GetSourceHeight();
  lDPIX = (long)image.GetDpmX();
  lDPIY = (long)image.GetDpmY();
  nImageType = (short)image.GetSourceType();
  nBitCount = CThumThreadWnd::BitCountOfType(image.GetSourceType());
}

// A process-wide handle of a named manual-reset event, opened, or created
// in `bInitialState`, at first use and kept for the process: the event
// must outlive every single render, or "left reset" would end with the
// last handle. NULL when the event can be neither opened nor created.
HANDLE SharedEvent(const char* pszName, BOOL bInitialState, HANDLE& hHeld, std::mutex& lock) {
  std::lock_guard<std::mutex> guard(lock);
  if (hHeld == NULL) {
    hHeld = OpenEvent(EVENT_ALL_ACCESS, FALSE, pszName);
    if (hHeld == NULL) hHeld = CreateEvent(NULL, TRUE, bInitialState, pszName);
  }
  return hHeld;
}

HANDLE PdfBusyEvent() {
  static std::mutex lock;
  static HANDLE hEvent = NULL;  // guarded by lock
  return SharedEvent(kPdfBusyEvent, FALSE, hEvent, lock);
}

HANDLE PdfThumbEvent() {
  static std::mutex lock;
  static HANDLE hEvent = NULL;  // guarded by lock
  return SharedEvent(kPdfThumbEvent, TRUE, hEvent, lock);
}

// The forms library, loaded once and never released (as the system keeps
// it); NULL while it cannot be loaded, in which case each file tries anew.
HMODULE TabuloModule() {
  static std::mutex lock;
  static HMODULE hTabulo = NULL;  // guarded by lock
  std::lock_guard<std::mutex> guard(lock);
  if (hTabulo == NULL) hTabulo = LoadLibrary(kTabuloModule);
  return hTabulo;
}

// ---------------------------------------------------------------------------
// The host's hand-over table

// The host's table, when it offers hand-overs at all (counter not 0).
ThumbHandOver* HostTable(CThumThreadWnd& wnd) {
  ThumbHandOver* st = NULL;
  HWND hHost = FindWindow(wnd.m_strHostWndClass, NULL);
  if (hHost != NULL) st = reinterpret_cast<ThumbHandOver*>(SendMessage(hHost, WM_QD_THUMB_HANDOVER, 0, 0));
  return st != NULL && st->arithmometer != 0 ? st : NULL;
}

// Walks the table for lpszPath: bMatched when a name equals it, and the
// image filed under that name's key (NULL when none). The walk follows the
// maps' own chains; a table the host left inconsistent ends the walk (the
// class library throws on it), and counts as no match rather than taking
// the worker down.
ImgoImage* LookUpHandOver(ThumbHandOver* st, LPCTSTR lpszPath, BOOL& bMatched, CThumThreadWnd* pLogWnd) {
  bMatched = FALSE;
  DWORD Key = 0;
  ImgoImage* destIsm = NULL;
  BOOL bFound = FALSE;
  try {
    // The path as written first; one differing in letter case only when
    // the host gave none of exactly this path and the two are not case
    // twins (on a case-sensitive file system A.jpg and a.jpg are two files
    // with two pictures).
    const CString strPath(lpszPath);
    CString strFolded;
    POSITION pos = st->nameMap.GetStartPosition();
    while (pos != NULL) {
      DWORD dwKey = 0;
      CString itemName;
      st->nameMap.GetNextAssoc(pos, dwKey, itemName);
      if (itemName == strPath) {
        bMatched = TRUE;
        Key = dwKey;
        break;
      }
      if (strFolded.IsEmpty() && itemName.CompareNoCase(strPath) == 0) {
        strFolded = itemName;
        Key = dwKey;
      }
    }
    if (!bMatched && !strFolded.IsEmpty())
      bMatched = !CItemFolderDisk::AreCaseTwins(_GetPathName(strPath), _GetNoPathName(strPath), _GetNoPathName(strFolded));
    if (bMatched && pLogWnd != NULL) Log(*pLogWnd, "itemName==lpszPath : CThumThreadWnd::OpenImage()");
    if (bMatched) bFound = st->thumbMap.Lookup(Key, destIsm);
  } catch (CException* e) {
    e->Delete();
    bFound = FALSE;
  }
  return bFound ? destIsm : NULL;
}

// The image the host hands over for lpszPath, or NULL. Logs the decision.
ImgoImage* TakeFromHost(CThumThreadWnd& wnd, LPCTSTR lpszPath) {
  ThumbHandOver* st = HostTable(wnd);
  if (st == NULL) {
    Log(wnd, "Not st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()");
    return NULL;
  }
  Log(wnd, "st != 0 && st->arithmometer != 0 : CThumThreadWnd::OpenImage()");

  BOOL bMatched = FALSE;
  ImgoImage* destIsm = LookUpHandOver(st, lpszPath, bMatched, &wnd);
  if (bMatched && destIsm != NULL) {
    Log(wnd, "bMatched && st->thumbMap.Lookup(Key, destIsm) : CThumThreadWnd::OpenImage()");
    --st->arithmometer;
    Log(wnd, "End: CThumThreadWnd::OpenImage()\r\n");
    return destIsm;
  }
  Log(wnd, "Not bMatched && st->thumbMap.Lookup(Key, destIsm) : CThumThreadWnd::OpenImage()");
  return NULL;
}

// ---------------------------------------------------------------------------
// The branches. Each returns the source image for the common step (NULL
// for none) and may set the bitmap block to release after it; `bDone` is
// set when the branch has already given the final answer (its result).

// A temporary name of its own for the PDF renderer's bitmap: GetTempFileName
// reserves "<temp>\pdf<n>.TMP" (left in place until the render is read, so
// no other caller takes the number), and the bitmap goes beside it as
// "<temp>\pdf<n>.bmp". A fixed name per document would let a stale file of
// that name - an earlier crash, a PDF of the same name elsewhere, the other
// worker - pass for this document's page. FALSE when no name can be had.
BOOL MakePdfBitmapName(CString& strReserved, CString& strBitmap) {
  char szTemp[QD_MAX_PATH] = {0};
  char szReserved[QD_MAX_PATH] = {0};
  if (GetTempPath(QD_MAX_PATH, szTemp) == 0) return FALSE;
  if (GetTempFileName(szTemp, "pdf", 0, szReserved) == 0) return FALSE;
  strReserved = szReserved;
  strBitmap = ReplaceFileExt(szReserved, ".bmp");
  // The reservation covers the .TMP name only; a .bmp left by a crash of
  // an earlier process with the same number goes before the render.
  DeleteFile(strBitmap);
  return TRUE;
}

ImgoImage* PdfBranch(CThumThreadWnd& wnd, char* szShortPath, BOOL& bDone) {
  Log(wnd, "Format is PDF_CREATE : CThumThreadWnd::OpenImage()");
  HANDLE hHand = PdfBusyEvent();
  if (hHand != NULL && WaitForSingleObject(hHand, 0) == WAIT_OBJECT_0) {
    Log(wnd, "::WaitForSingleObject (hHand,0)==WAIT_OBJECT_0 : CThumThreadWnd::OpenImage()");
    bDone = TRUE;
    return NULL;
  }
  HANDLE hCreating = PdfThumbEvent();
  if (hCreating != NULL) ResetEvent(hCreating);

  CString strReserved, strThumbFile;
  const BOOL bNamed = MakePdfBitmapName(strReserved, strThumbFile);

  if (wnd.m_pPdfWnd == NULL) wnd.m_pPdfWnd = new CPDFWindow(wnd.GetSafeHwnd() != NULL ? &wnd : NULL);
  CPDFWindow* pPdfWnd = static_cast<CPDFWindow*>(wnd.m_pPdfWnd);

  LONG lResult = -3;
  LogText(wnd, "strFilename=%s and start m_pdfWnd create thumb. : CThumThreadWnd::OpenImage()", szShortPath);
  if (pPdfWnd != NULL) {
    Log(wnd, "m_pdfWnd ok. : CThumThreadWnd::OpenImage()");
    if (bNamed) {
      char szEmpty[1] = "";
      CString strTarget = strThumbFile;  // the renderer takes modifiable texts
      lResult = pPdfWnd->CreateThumnail(szShortPath, szEmpty, strTarget.GetBuffer(), 0);
      strTarget.ReleaseBuffer();
    }
  }
  CString strLine;
  strLine.Format("CreateThumnail() lResult=%ld. strThumbFile=%s. : CThumThreadWnd::OpenImage()", (long)lResult,
                 (LPCTSTR)strThumbFile);
  Log(wnd, strLine);

  ImgoImage* poSrcImage = NULL;
  if (bNamed && _IsFileExist(strThumbFile, 0)) {
    Log(wnd, "_IsFileExist(szThumbFile). : CThumThreadWnd::OpenImage()");
    poSrcImage = new ImgoImage;
    IMGO_OpenImage2IMGO(strThumbFile, poSrcImage, 15, 0);
    DeleteFile(strThumbFile);
  } else if (lResult == PDFSNAP_LOCKED) {
    Log(wnd, "lResult == -2. : CThumThreadWnd::OpenImage()");
    char szProgram[QD_MAX_PATH] = {0};
    GetCurrentPath(szProgram);
    CString strLockBmp;
    strLockBmp.Format("%s%s", szProgram, kLockPicture);
    LogText(wnd, "strLockBmp=%s. : CThumThreadWnd::OpenImage()", strLockBmp);
    if (_IsFileExist(strLockBmp, 0)) {
      Log(wnd, "_IsFileExist(strLockBmp). : CThumThreadWnd::OpenImage()");
      poSrcImage = new ImgoImage;
      IMGO_OpenImage2IMGO(strLockBmp, poSrcImage, 15, 0);
    }
  } else {
    Log(wnd, "lResult!=-2 and return FALSE. : CThumThreadWnd::OpenImage()");
    bDone = TRUE;
  }
  if (bNamed) DeleteFile(strReserved);
  return poSrcImage;
}

ImgoImage* XpsBranch(CThumThreadWnd& wnd, LPCTSTR lpszPath, BOOL& bDone) {
  Log(wnd, "Format is XPS_CREATE : CThumThreadWnd::OpenImage()");
  char szThumbFileName[QD_MAX_PATH] = {0};
  HMODULE hXps = LoadLibrary(kXpsModule);
  PFN_GETTHUMBFILE pfnGetThumbFile =
      hXps != NULL ? reinterpret_cast<PFN_GETTHUMBFILE>(GetProcAddress(hXps, kXpsEntry)) : NULL;
  if (pfnGetThumbFile == NULL) {
    if (hXps != NULL) FreeLibrary(hXps);
    bDone = TRUE;
    return NULL;
  }
  pfnGetThumbFile(lpszPath, szThumbFileName, 0);
  FreeLibrary(hXps);
  szThumbFileName[QD_MAX_PATH - 1] = '\0';  // the buffer is the module's to fill; never read past it
  LogText(wnd, "szThumbFileName=%s. : CThumThreadWnd::OpenImage()", szThumbFileName);

  char szShort[kXpsShortPathBuffer] = {0};
  const DWORD nShort = GetShortPathName(szThumbFileName, szShort, kXpsShortPathBuffer);
  // A name that does not fit leaves the buffer untouched: no path either.
  if (nShort == 0 || nShort >= kXpsShortPathBuffer) {
    Log(wnd, "::GetShortPathName()==0 and return NULL : CThumThreadWnd::OpenImage()");
    // The module's file is ours to delete; a name too long for the short
    // buffer must not leave it behind in the temporary directory.
    if (szThumbFileName[0] != '\0') DeleteFile(szThumbFileName);
    bDone = TRUE;
    return NULL;
  }
  ImgoImage* poSrcImage = new ImgoImage;
  IMGO_OpenImage2IMGO(szShort, poSrcImage, 15, 0);
  DeleteFile(szShort);
  return poSrcImage;
}

ImgoImage* ViewerBranch(CThumThreadWnd& wnd, LPCTSTR szShortPath, HGLOBAL& hDib, BOOL& bDone) {
  Log(wnd, "Format is HTML_CREATE or INSO_CREATE : CThumThreadWnd::OpenImage()");
  ImgoImage* poSrcImage = new ImgoImage;
  InitINSO(wnd);  // the viewer renders with or without its window
  hDib = QDINSO_Ordinal5(szShortPath, 0, 0);
  if (hDib == NULL) {
    Log(wnd, "hDib == NULL and return NULL. : CThumThreadWnd::OpenImage()");
    delete poSrcImage;
    bDone = TRUE;
    return NULL;
  }
  poSrcImage->Attach(hDib);
  return poSrcImage;
}

ImgoImage* TabuloBranch(CThumThreadWnd& wnd, LPCTSTR szShortPath, HGLOBAL& hDib) {
  Log(wnd, "Format is TABULO_CREATE : CThumThreadWnd::OpenImage()");
  HMODULE hTabulo = TabuloModule();
  if (hTabulo == NULL) return NULL;
  Log(wnd, "LoadLibrary(Tabulo.dll) OK. : CThumThreadWnd::OpenImage()");
  PFN_TB_GETPAGETHUMBDIB pfnGetPageThumbDIB =
      reinterpret_cast<PFN_TB_GETPAGETHUMBDIB>(GetProcAddress(hTabulo, kTabuloEntry));
  if (pfnGetPageThumbDIB == NULL) return NULL;
  HGLOBAL hBlock = NULL;
  if (pfnGetPageThumbDIB(szShortPath, &hBlock, 0) != kTabuloSuccess || hBlock == NULL) {
    // A block set despite the failure is still the caller's to free.
    if (hBlock != NULL) GlobalFree(hBlock);
    return NULL;
  }
  Log(wnd, "GetPageThumbDIB==TBERR_SUCCESS. : CThumThreadWnd::OpenImage()");
  hDib = hBlock;
  ImgoImage* poSrcImage = new ImgoImage;
  poSrcImage->Attach(hDib);
  return poSrcImage;
}

// ---------------------------------------------------------------------------
// The common step: 24-bit colour reduced into the render box. Takes the
// source image and the block (either may be NULL) and frees both.
ImgoImage* CommonStep(CThumThreadWnd& wnd, ImgoImage* poSrcImage, HGLOBAL hDib) {
  // Attach copied the block: it can go whatever happens next.
  auto releaseBlock = [&]() {
    if (hDib != NULL) GlobalFree(hDib);
    hDib = NULL;
  };
  if (poSrcImage == NULL) {
    Log(wnd, "NULL == poSrcImage : CThumThreadWnd::OpenImage()");
    releaseBlock();
    return NULL;
  }
  if (poSrcImage->GetImageType() != IT_TRUECLR && !IMGO_ConvertImage(poSrcImage, IT_TRUECLR)) {
    Log(wnd,
        "poImage->GetImageType() != IT_TRUECLR &&!IMGO_ConvertImage(poImage, IT_TRUECLR)  : "
        "CThumThreadWnd::OpenImage()");
    delete poSrcImage;
    releaseBlock();
    return NULL;
  }
  ImgoImage* pResult = new ImgoImage;
  int nBoxWidth = QD_THUMB_RENDER_WIDTH, nBoxHeight = QD_THUMB_RENDER_HEIGHT;
  if (IMGO_RescaleFromIMGO2IMGO(poSrcImage, pResult, &nBoxWidth, &nBoxHeight)) {
    releaseBlock();
    delete poSrcImage;
    Log(wnd, "End: CThumThreadWnd::OpenImage()\r\n");
    return pResult;
  }
  Log(wnd, "IMGO_RescaleFromIMGO2IMGO is FALSE : CThumThreadWnd::OpenImage()");
  delete poSrcImage;
  delete pResult;
  releaseBlock();
  return NULL;
}

// The picture decode of the image and picture branches: the pool's result
// when it decoded the file ahead, else the decode here and now. Never NULL;
// bDecoded is the decoder's answer.
ImgoImage* DecodePicture(CThumThreadWnd& wnd, LPCTSTR lpszPath, LPCTSTR szShortPath, BOOL& bDecoded) {
  ImgoImage* pImage = NULL;
  if (wnd.m_pRenderAhead != NULL && wnd.m_pRenderAhead->Take(lpszPath, &pImage, bDecoded)) return pImage;
  pImage = new ImgoImage;
  bDecoded = IMGO_FioGetThumbnail(pImage, szShortPath, QD_THUMB_RENDER_WIDTH, QD_THUMB_RENDER_HEIGHT);
  return pImage;
}

}  // namespace

BOOL DecodePictureAhead(const CString& strPath, ImgoImage& image) {
  char szShortPath[QD_MAX_PATH] = {0};
  const DWORD nShort = GetShortPathName(strPath, szShortPath, QD_MAX_PATH);
  if (nShort == 0 || nShort >= QD_MAX_PATH) return FALSE;
  return IMGO_FioGetThumbnail(&image, szShortPath, QD_THUMB_RENDER_WIDTH, QD_THUMB_RENDER_HEIGHT);
}

BOOL IsRenderedAhead(LPCTSTR lpszFileName) {
  const int nFormat = IsSupportFormat(lpszFileName);
  return nFormat == 2 || nFormat == 4;
}

BOOL HostOffersThumbnail(CThumThreadWnd& wnd, LPCTSTR lpszPath) {
  if (lpszPath == NULL) return FALSE;
  ThumbHandOver* st = HostTable(wnd);
  if (st == NULL) return FALSE;
  BOOL bMatched = FALSE;
  return LookUpHandOver(st, lpszPath, bMatched, NULL) != NULL ? TRUE : FALSE;
}

ImgoImage* RenderByFormat(CThumThreadWnd& wnd, LPCTSTR lpszPath, long& lWidth, long& lHeight, long& lDPIX,
                          long& lDPIY, short& nBitCount, short& nImageType) {
  if (lpszPath == NULL) lpszPath = "";
  Log(wnd, "Begin: CThumThreadWnd::OpenImage()");
  LogText(wnd, "lpszPath=%s. : CThumThreadWnd::OpenImage()", lpszPath);

  if (ImgoImage* pHanded = TakeFromHost(wnd, lpszPath)) return pHanded;

  if (strlen(lpszPath) > QD_MAX_PATH) {
    Log(wnd, "strlen(lpszPath) >QD_MAX_PATH : CThumThreadWnd::OpenImage()");
    return NULL;
  }
  // Only a file is rendered. A FIFO, socket or device named like a document
  // (the directory search marks them as devices) would hold a renderer
  // that reads it for ever, and no branch may open one; a renderer loaded
  // by name (forms) would not check for itself. A missing file goes on to
  // fail at its short path, as it always has.
  const DWORD dwAttributes = GetFileAttributes(lpszPath);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES &&
      (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    LogText(wnd, "%s is no regular file, not rendered : CThumThreadWnd::OpenImage()", lpszPath);
    return NULL;
  }
  const int nFormat = IsSupportFormat(_GetNoPathName(lpszPath));
  char szShortPath[QD_MAX_PATH] = {0};
  // A path of exactly QD_MAX_PATH bytes passes the test above but not into
  // the buffer, which the call then leaves empty: no short path either.
  const DWORD nShort = GetShortPathName(lpszPath, szShortPath, QD_MAX_PATH);
  if (nShort == 0 || nShort >= QD_MAX_PATH) {
    Log(wnd, "::GetShortPathName(strPath, szShortPath, QD_MAX_PATH) == 0 : CThumThreadWnd::OpenImage()");
    return NULL;
  }

  ImgoImage* poSrcImage = NULL;
  HGLOBAL hDib = NULL;
  BOOL bDone = FALSE;
  switch (nFormat) {
    case 2: {
      Log(wnd, "Format is IMGO_CREATE : CThumThreadWnd::OpenImage()");
      BOOL bDecoded = FALSE;
      ImgoImage* pImage = DecodePicture(wnd, lpszPath, szShortPath, bDecoded);
      if (!bDecoded) {
        Log(wnd, "!IMGO_FioGetThumbnail() : CThumThreadWnd::OpenImage()");
        delete pImage;
        return NULL;
      }
      FillInfo(*pImage, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType);
      Log(wnd, "End: CThumThreadWnd::OpenImage()\r\n");
      return pImage;
    }
    case 5:
      poSrcImage = PdfBranch(wnd, szShortPath, bDone);
      break;
    case 9:
      // The XPS module is the one renderer given the long path.
      poSrcImage = XpsBranch(wnd, lpszPath, bDone);
      break;
    case 3:
    case 8:
      poSrcImage = ViewerBranch(wnd, szShortPath, hDib, bDone);
      break;
    case 4:
      Log(wnd, "Format is GDIPLUS_CREATE : CThumThreadWnd::OpenImage()");
      // Read as its thumbnail, reduced into the render box while its rows
      // are decoded, not whole: a picture that declares a huge size (an
      // icon holding a 16384 x 16384 PNG) costs no more memory than a small
      // one, and the common step's reduction becomes a copy. The source
      // information still gives the file's own size and type. An image
      // that failed to load is empty; the common step fails on it.
      {
        BOOL bDecoded = FALSE;
        poSrcImage = DecodePicture(wnd, lpszPath, szShortPath, bDecoded);
      }
      FillInfo(*poSrcImage, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType);
      break;
    case 10:
      poSrcImage = TabuloBranch(wnd, szShortPath, hDib);
      break;
    case 1:
    case 6:
    case 11:
    case 12:
    case 13:
      Log(wnd, "Format is DOCNOINSO_CREATE : CThumThreadWnd::OpenImage()");
      return NULL;
    default:
      return NULL;
  }
  if (bDone) {
    delete poSrcImage;
    if (hDib != NULL) GlobalFree(hDib);
    return NULL;
  }
  return CommonStep(wnd, poSrcImage, hDib);
}

// ---------------------------------------------------------------------------
// The viewer's start and the release of the renderers

BOOL InitINSO(CThumThreadWnd& wnd) {
  if (wnd.m_pInsoWnd != NULL) return TRUE;

  MainLog("Begin: CThumThreadWnd::InitINSO()-LoadLibrary");
  // The viewer's window class is registered for this library's module.
  HMODULE hSelf = GetLibraryModule();
  if (hSelf == NULL) hSelf = qd::win32::ModuleOfAddress(reinterpret_cast<const void*>(&InitINSO));
  wnd.m_hInsoLib = QDINSO_Ordinal1(hSelf);
  MainLog("End: CThumThreadWnd::InitINSO()-LoadLibrary\r\n");
  if (wnd.m_hInsoLib == NULL) return FALSE;

  MainLog("Begin: CThumThreadWnd::InitINSO()-Create INSO Wnd");
  CWnd* pInsoWnd = new CWnd;
  const RECT rcEmpty = {0, 0, 0, 0};
  if (!pInsoWnd->Create(QDINSO_VIEWER_CLASS, kViewerTitle, kChildStyle, rcEmpty, &wnd, kViewerCtrlId)) {
    delete pInsoWnd;
    // Nothing of the attempt is kept: the next file starts the viewer anew
    // instead of taking a reference more each time.
    FreeLibrary(wnd.m_hInsoLib);
    wnd.m_hInsoLib = NULL;
    return FALSE;
  }
  wnd.m_pInsoWnd = pInsoWnd;
  INSO_SetTempWndHandle(pInsoWnd->GetSafeHwnd());
  MainLog("End: CThumThreadWnd::InitINSO()-Create INSO Wnd\r\n");
  return TRUE;
}

void ReleaseRenderers(CThumThreadWnd& wnd) {
  delete wnd.m_pPdfWnd;
  wnd.m_pPdfWnd = NULL;
  if (wnd.m_pInsoWnd != NULL) {
    // The viewer keeps the window's handle: take it back before it goes.
    if (INSO_GetTempWndHandle() == wnd.m_pInsoWnd->GetSafeHwnd()) INSO_SetTempWndHandle(NULL);
    delete wnd.m_pInsoWnd;  // destroys the window when on its thread
    wnd.m_pInsoWnd = NULL;
  }
  if (wnd.m_hInsoLib != NULL) {
    FreeLibrary(wnd.m_hInsoLib);
    wnd.m_hInsoLib = NULL;
  }
}
