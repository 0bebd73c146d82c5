// CThumThreadWnd: the hidden worker window of a thumbnail worker. Every
// thumbnail pass runs in its message handlers on the worker thread:
//   0x464  start a pass (CreateThumFun), when no pass runs already
//   0x465  the worker is ready (ready flag TRUE)
//   0xbda  build the thumbnail of the file item in wParam at once
//   0x10   close: the window goes, and with it the cache and the thread
//
// The window owns the thumbnail cache (Thumbnail.mdb in the product data
// directory, through its own connection) from construction to destruction.
//
// The file holds the class: construction and the cache's opening; the
// message handlers; the pass (CreateThumFun, CreateStackThumbnails,
// EndThumFun); one file (CreateThum, RescalImgo); and OpenImage.
//
// OpenImage and InitINSO are the rendering by document format
// (RenderByFormat.h): the host's hand-over table, then one renderer per
// format class, into 180 x 250. The window owns the renderers' objects
// (PDF window, viewer window and library) and releases them when it goes.
//
// Threads: constructed, used and destroyed on the worker thread only. The
// folder and its items belong to the host, which stops the worker before it
// changes or frees them; item setters write through the folder's file
// recordset under that recordset's lock.
#pragma once

#include <deque>
#include <unordered_set>
#include <utility>

#include "platform/mfc/Afx.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/Geometry.h"

class CADODataBase;
class CADOException;
class CException;
class CADORecordsetThumbnailInfo;
class CItemFile;
class CItemFolder;
class CRenderAhead;
class CThumManager;
class ImgoImage;

// The worker window's messages.
#define WM_QD_THUMB_START 0x464   // start a pass; also the items' "thumbnail ready" to the host
#define WM_QD_THUMB_READY 0x465   // the worker is ready
#define WM_QD_THUMB_ITEM  0xbda   // wParam: a CItemFile* to build at once

// The box of the thumbnails that OpenImage renders; the cache keeps them at
// this size and each pass rescales them into the manager's size.
#define QD_THUMB_RENDER_WIDTH 180
#define QD_THUMB_RENDER_HEIGHT 250

class CThumThreadWnd : public CWnd {
 public:
  // Keeps the manager and the thread's events (not owned), signals the idle
  // event, builds the host window class name ("TamberqdMainWndClass-" and at
  // most 19 characters of "ProductVersion" in "ProductInfo" of the settings
  // file of kind 0) and opens the cache. On the worker thread.
  CThumThreadWnd(CThumManager* pManager, HANDLE hIdleEvent, HANDLE hStopEvent);
  // Closes the cache if the window's destruction has not (recordset first,
  // then the connection).
  ~CThumThreadWnd() override;

  // One pass over the manager's folder: the visible range first (again in
  // full whenever the host moves it, re-read after every item), then every
  // item in order, then the members of stacks. Ends through EndThumFun.
  void CreateThumFun();
  // Makes sure one item holds a current thumbnail of the manager's size:
  // from the cache when the file's last-write time equals the stored one,
  // else rendered (OpenImage) and stored. bNotify: SetThumbnail tells the
  // host. CException* from the cache or the catalogue passes out, except
  // the read-only refusal of the image-data setters, after which the
  // thumbnail still reaches the item.
  void CreateThum(CItemFile* pItemFile, BOOL bNotify);
  // pTarget := pSource fitted into nWidth x nHeight with the system's
  // single-precision arithmetic (see ThumThreadWnd.cpp); a source that fits
  // is copied unchanged. FALSE when the target cannot be made.
  static BOOL RescalImgo(ImgoImage* pSource, ImgoImage* pTarget, int nWidth, int nHeight);
  // The stack pass: each member of each stack of the folder, without a
  // message to the host. Throws a new CException when a Stop arrives.
  void CreateStackThumbnails();
  // Back to idle: ready flag TRUE, idle event signalled, no size change.
  void EndThumFun();
  // TRUE when the stop event is signalled (tested without waiting).
  BOOL IsStop();

  // A new thumbnail of the file at lpszPath owned by the caller, or NULL.
  // The out values (set to 0 by the caller) receive the file's size,
  // resolution (dots per metre), bit count and colour type where the
  // format gives them (RenderByFormat).
  ImgoImage* OpenImage(LPCTSTR lpszPath, long& lWidth, long& lHeight, long& lDPIX, long& lDPIY,
                       short& nBitCount, short& nImageType);
  // Starts the document viewer once (RenderByFormat.h's InitINSO).
  BOOL InitINSO();

  // The bit count of an IT_ colour type (1 black and white, 4 for 16
  // colours or greys, 8 for 256, 16, 24 or 32 for the direct types, 48 for
  // 16-bit samples); 0 for an unknown type.
  static short BitCountOfType(int nImageType);

  // The file's last-write time as the cache compares it: local time with
  // the current offset, whole seconds; 0.0 (valid) and size 0 when the file
  // cannot be found. nSize receives the low 32 bits of the size.
  static COleDateTime GetFileModifyTime(LPCTSTR lpszPath, long& lSize);

  // Where the cache lives and whether it is open (for the manager's callers
  // and the tests).
  const CString& GetCachePath() const { return m_strThumbnailDBPath; }
  BOOL HasCache() const { return m_pThumbnailInfo != NULL; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Closes the cache before the window goes, on the worker thread, where the
  // connection initialised COM.
  void OnDestroy() override;

 private:
  // Opening the cache (see the cache recordset's header for the table):
  // Thumbnail.mdb in the product data directory, made good first by
  // PrepareThumbnailCache (a damaged file moved aside and rebuilt; a missing
  // one restored from Thumbnail.bak or the empty template beside the
  // library). Without a file, or when it cannot be opened, the worker runs
  // without a cache; one that cannot be written is only read.
  void OpenThumbnailDB();
  void CloseThumbnailDB();
  // The cache's rollback journal is kept as an empty file between commits
  // rather than made and deleted for each; CloseThumbnailDB deletes it.
  void KeepJournalFile();
  void SetJournalMode(const char* pszMode);
  // The eight image-data setters of a freshly rendered item, batched in one
  // transaction of the folder's catalogue; a read-only catalogue's refusal
  // is swallowed (logged) so the thumbnail still reaches the item.
  void StoreImageData(CItemFile* pItemFile, long lWidth, long lHeight, long lDPIX, long lDPIY,
                      short nBitCount, short nImageType, const COleDateTime& dtModify, long lSize);
  // Where the pass stands, for the files it renders next.
  struct PassPosition {
    long lVisible = -1;     // the visible pass's next item; -1 outside it
    long lVisibleEnd = -1;  // the visible range's last item
    long lFull = 0;         // the full pass's next item
    long lStackItem = 0;    // the stack pass's next stack
    int nStackMember = 0;   // and its next member
  };
  // Before the pass takes up pItemFile (which it then never feeds again):
  // hands the render-ahead pool the next files, from `pos` on in the pass's
  // order, that the pass will render (see the pool's header). Nothing
  // without a pool.
  void FeedRenderAhead(CItemFolder* pFolder, const PassPosition& pos, CItemFile* pItemFile);
  // TRUE when the pass is about to render the item's file with the picture
  // decoder the pool runs: no thumbnail yet (or a new size), no image data
  // stored yet (a file catalogued and rendered before is served by the
  // cache), and a picture format.
  BOOL WillRenderAhead(CItemFile* pItemFile);
  // A pass begins or ends: nothing reached, nothing found ahead.
  void ForgetRenderAhead();
  void Log(LPCTSTR lpszText);
  // Logs "<what> (<code> <description>)" of an engine error and deletes it.
  void LogEngineError(LPCTSTR lpszWhat, CADOException* e);
  // Tells the host (ReportStorageFault) of a failure that cost the user
  // thumbnails or image data; not of a stop or a read-only catalogue. The
  // exception stays the caller's.
  void ReportPassFault(CException* e);
  void LogName(LPCTSTR lpszFormat, const CString& strName);

 public:
  // Fields in the system's order.
  CThumManager* m_pThumManager;            // not owned; the owner's manager
  CWnd* m_pPdfWnd;                         // owned; the PDF renderer's window, made on first use
  BOOL m_bReady;                           // worker thread only: FALSE while a pass runs
  CADORecordsetThumbnailInfo* m_pThumbnailInfo;  // owned; NULL without a cache
  CADODataBase* m_pThumbnailDB;            // owned; NULL without a cache
  SIZE m_ThumbnailSize;                    // worker thread only: size of the last pass
  CString m_strThumbnailDBPath;            // the cache file
  BOOL m_bSizeChange;                      // worker thread only: this pass found a new size
  HANDLE m_hIdleEvent;                     // not owned; the thread's
  HANDLE m_hStopEvent;                     // not owned; the thread's
  CString m_strHostWndClass;               // "TamberqdMainWndClass-" + product version
  CWnd* m_pInsoWnd;                        // owned; the document viewer's window, made on first use
  HMODULE m_hInsoLib;                      // owned; the document viewer's library, loaded on first use

  // Beyond the system's fields.
  BOOL m_bCacheReadOnly;                   // worker thread only: the cache is looked up, never written
  BOOL m_bJournalKept;                     // worker thread only: the cache's journal is truncated, not deleted
  CRenderAhead* m_pRenderAhead;            // owned; the pass's render-ahead pool, NULL with one render thread
  std::unordered_set<const CItemFile*> m_reached;  // worker thread only: items the running pass has taken up
  std::deque<std::pair<long, CItemFile*>> m_aheadFull;  // worker thread only: full-pass files found to render, by index
  long m_lFullScanned;                     // worker thread only: the full pass's items below it were examined
};
