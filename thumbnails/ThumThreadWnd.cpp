// CThumThreadWnd (see ThumThreadWnd.h). Parts: construction and the cache's
// opening; the message handlers; the pass; one file; the image rendering.
#include "thumbnails/ThumThreadWnd.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "catalogue/DBManager.h"
#include "catalogue/LibraryEntry.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADOTransaction.h"
#include "thumbnails/ADORecordsetThumbnailInfo.h"
#include "thumbnails/DesktopThumbnails.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/win32/Events.h"
#include "platform/win32/Files.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Profile.h"
#include "platform/win32/PathMap.h"
#include "thumbnails/RenderAhead.h"
#include "thumbnails/RenderByFormat.h"
#include "thumbnails/ThumManager.h"
#include "thumbnails/ThumThread.h"
#include "thumbnails/ThumbnailCacheFile.h"

namespace {

constexpr char kConnectionFormat[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s";
constexpr char kHostWndClassPrefix[] = "TamberqdMainWndClass-";
// The product version is read into a buffer of 20: at most 19 characters.
constexpr DWORD kProductVersionBuffer = 20;

// What the pass's stack walk throws when a Stop arrives: a plain class
// library exception, so the pass's one handler ends it like any other.
class CThumStopException : public CException {
 public:
  CThumStopException() = default;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the cache

CThumThreadWnd::CThumThreadWnd(CThumManager* pManager, HANDLE hIdleEvent, HANDLE hStopEvent)
    : m_pThumManager(pManager),
      m_pPdfWnd(NULL),
      m_bReady(TRUE),
      m_pThumbnailInfo(NULL),
      m_pThumbnailDB(NULL),
      m_ThumbnailSize{0, 0},
      m_bSizeChange(FALSE),
      m_hIdleEvent(hIdleEvent),
      m_hStopEvent(hStopEvent),
      m_pInsoWnd(NULL),
      m_hInsoLib(NULL),
      m_bCacheReadOnly(FALSE),
      m_bJournalKept(FALSE),
      m_pRenderAhead(NULL),
      m_lFullScanned(0) {
  if (m_hIdleEvent != NULL) SetEvent(m_hIdleEvent);

  m_strHostWndClass = kHostWndClassPrefix;
  char szIni[QD_MAX_PATH] = {0};
  if (GetQDINIFileNameEx(0, szIni, sizeof(szIni))) {
    char szVersion[kProductVersionBuffer] = {0};
    GetPrivateProfileString("ProductInfo", "ProductVersion", "", szVersion, kProductVersionBuffer, szIni);
    m_strHostWndClass += szVersion;
  }

  OpenThumbnailDB();

  // The worker is one of the render threads; the others decode ahead.
  const int nThreads = CRenderAhead::ConfiguredThreads();
  if (nThreads > 1)
    m_pRenderAhead = new CRenderAhead(nThreads - 1, CRenderAhead::WindowFor(nThreads), &DecodePictureAhead);
}

CThumThreadWnd::~CThumThreadWnd() {
  delete m_pRenderAhead;
  m_pRenderAhead = NULL;
  ReleaseRenderers(*this);
  CloseThumbnailDB();
}

void CThumThreadWnd::OpenThumbnailDB() {
  CString strDataDir;
  if (!GetQDFilePath(0, strDataDir)) {
    Log("GetQDFilePath(0) failed, no cache : CThumThreadWnd::OpenThumbnailDB()");
    return;
  }
  m_strThumbnailDBPath = strDataDir + "\\Thumbnail.mdb";
  if (!PrepareThumbnailCache(m_strThumbnailDBPath, m_bCacheReadOnly)) return;

  if (!m_bCacheReadOnly) CADORecordsetThumbnailInfo::UpgradeKeys(m_strThumbnailDBPath);
  CString strConnection;
  strConnection.Format(kConnectionFormat, (LPCTSTR)m_strThumbnailDBPath);
  m_pThumbnailDB = new CADODataBase;
  if (!m_pThumbnailDB->Open(strConnection, "", "")) {
    CString strLine;
    strLine.Format("m_pThumbnailDB->Open() failed for %s (%s), no cache : CThumThreadWnd::OpenThumbnailDB()",
                   (LPCTSTR)m_strThumbnailDBPath, (LPCTSTR)m_pThumbnailDB->GetErrorDescription());
    Log(strLine);
    delete m_pThumbnailDB;
    m_pThumbnailDB = NULL;
    return;
  }
  if (!m_bCacheReadOnly) KeepJournalFile();
  m_pThumbnailInfo = new CADORecordsetThumbnailInfo(m_pThumbnailDB);
  BOOL bOpened = FALSE;
  try {
    bOpened = m_pThumbnailInfo->Open("", 0);
  } catch (CException* e) {
    e->Delete();
  }
  if (!bOpened) {
    Log("m_pThumbnailInfo->Open() failed, no cache : CThumThreadWnd::OpenThumbnailDB()");
    CloseThumbnailDB();
  }
}

void CThumThreadWnd::SetJournalMode(const char* pszMode) {
  CString strSql;
  strSql.Format("PRAGMA journal_mode=%s", pszMode);
  CADOConnection* pConnection = m_pThumbnailDB->GetActiveConnection();
  auto lock = pConnection->Lock();
  try {
    pConnection->Execute(strSql);
  } catch (CException* e) {
    e->Delete();
  }
}

void CThumThreadWnd::KeepJournalFile() {
  // Every stored thumbnail is a commit of its own, and a rollback journal
  // made and deleted for each is a file created and removed per thumbnail,
  // which on a busy file system costs more than the commit's writes. The
  // cache's journal is emptied instead (still a rollback journal, still
  // synced: a commit is on disk before the pass goes on) until the worker
  // closes the cache, which deletes it (no side file stays beside the cache
  // once no worker has it open). Without it the cache works as before.
  SetJournalMode("TRUNCATE");
  m_bJournalKept = TRUE;
}

void CThumThreadWnd::CloseThumbnailDB() {
  if (m_bJournalKept && m_pThumbnailDB != NULL && m_pThumbnailDB->IsOpen()) SetJournalMode("DELETE");
  m_bJournalKept = FALSE;
  delete m_pThumbnailInfo;
  m_pThumbnailInfo = NULL;
  delete m_pThumbnailDB;
  m_pThumbnailDB = NULL;
}

// ---------------------------------------------------------------------------
// Messages

LRESULT CThumThreadWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QD_THUMB_START: {
      // The handshake resets the stop event, unless a Stop has cancelled
      // this start meanwhile (then the worker stays idle). A start while a
      // pass runs (a renderer's nested message loop) is ignored.
      CThumThread* pThread = m_pThumManager != NULL ? m_pThumManager->m_pThumThread : NULL;
      if (pThread == NULL) {
        if (m_bReady) {
          ResetEvent(m_hStopEvent);
          CreateThumFun();
        }
      } else if (pThread->BeginPass(m_bReady)) {
        CreateThumFun();
      }
      return 0;
    }
    case WM_QD_THUMB_READY:
      m_bReady = TRUE;
      return 0;
    case WM_QD_THUMB_ITEM:
      if (wParam != 0) {
        try {
          CreateThum(reinterpret_cast<CItemFile*>(wParam), TRUE);
        } catch (CException* e) {
          Log("catch (CException * pEx) : CThumThreadWnd::OnCreateThumbnail()");
          e->Delete();
        }
        // Its chores (the desktop's files) are done when the message is.
        if (m_pRenderAhead != NULL) m_pRenderAhead->FinishChores();
      }
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void CThumThreadWnd::OnDestroy() {
  delete m_pRenderAhead;
  m_pRenderAhead = NULL;
  ReleaseRenderers(*this);
  CloseThumbnailDB();
  CWnd::OnDestroy();
}

// ---------------------------------------------------------------------------
// The pass

BOOL CThumThreadWnd::IsStop() { return WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0; }

void CThumThreadWnd::EndThumFun() {
  // No decode outlives its pass: the host may free the folder once idle.
  if (m_pRenderAhead != NULL) m_pRenderAhead->Drain();
  ForgetRenderAhead();
  m_bReady = TRUE;
  SetEvent(m_hIdleEvent);
  m_bSizeChange = FALSE;
}

void CThumThreadWnd::CreateThumFun() {
  Log("Begin: CThumThreadWnd::CreateThumFun()");
  m_bReady = FALSE;
  if (m_pThumManager == NULL) {
    Log("m_pThumManager == NULL: CThumThreadWnd::CreateThumFun()");
    EndThumFun();
    return;
  }
  if (IsStop()) {
    Log("IsStop(): CThumThreadWnd::CreateThumFun()");
    EndThumFun();
    return;
  }
  if (m_ThumbnailSize.cx != m_pThumManager->m_nWidth || m_ThumbnailSize.cy != m_pThumManager->m_nHeight) {
    Log("m_ThumbnailSize != size: CThumThreadWnd::CreateThumFun()");
    m_ThumbnailSize.cx = m_pThumManager->m_nWidth;
    m_ThumbnailSize.cy = m_pThumManager->m_nHeight;
    m_bSizeChange = TRUE;
  }
  CItemFolder* pItemFolder = m_pThumManager->m_pItemFolder;
  if (pItemFolder == NULL) {
    Log("pItemFolder == NULL: CThumThreadWnd::CreateThumFun()");
    EndThumFun();
    return;
  }

  ForgetRenderAhead();
  if (m_pRenderAhead != NULL) {
    // One read at a time where parallel reads would seek or wait on a
    // network (the folder's own directory decides for the pass).
    std::string strHostDir;
    const BOOL bSlow = qd::win32::ToHostPath(std::string((LPCTSTR)pItemFolder->GetFolderPath()), strHostDir) &&
                       CRenderAhead::IsSlowMedia(strHostDir);
    m_pRenderAhead->SetOneAtATime(bSlow);
  }
  PassPosition pos;

  try {
    CString strLine;
    strLine.Format("lCount=%ld. : CThumThreadWnd::CreateThumFun()", (long)pItemFolder->GetFileCount());
    Log(strLine);
    BOOL bEndLoop = FALSE;
    long lBegin = 0, lEnd = 0;
    pItemFolder->GetThumbnailRange(lBegin, lEnd);
    strLine.Format("lBegin=%ld. lEnd=%ld. : CThumThreadWnd::CreateThumFun()", (long)lBegin, (long)lEnd);
    Log(strLine);

    // The items the host shows, first; left as soon as the host moves the
    // range, which the next turn of the full pass then takes up.
    auto visiblePass = [&]() {
      Log("bEndLoop == FALSE: CThumThreadWnd::CreateThumFun()");
      for (int64_t j = lBegin; j <= (int64_t)lEnd; ++j) {
        if (IsStop()) {
          Log("bEndLoop == FALSE: CThumThreadWnd::CreateThumFun()");
          break;
        }
        CItemFile* pVisible = pItemFolder->GetItemFile((long)j);
        if (pVisible != NULL) {
          LogName("lg loop: pItemFile->GetFileName()=%s. : CThumThreadWnd::CreateThumFun()",
                  pVisible->GetFileName());
          pos.lVisible = (long)j + 1;
          pos.lVisibleEnd = lEnd;
          FeedRenderAhead(pItemFolder, pos, pVisible);
          CreateThum(pVisible, TRUE);
        }
        long lNewBegin = 0, lNewEnd = 0;
        pItemFolder->GetThumbnailRange(lNewBegin, lNewEnd);
        if (lNewBegin != lBegin || lNewEnd != lEnd) {
          Log("lg loop: (lNewBegin != lBegin) || (lNewEnd != lEnd): CThumThreadWnd::CreateThumFun()");
          break;
        }
      }
      bEndLoop = TRUE;
      pos.lVisible = -1;
    };

    for (long i = 0; i < pItemFolder->GetFileCount(); ++i) {
      long lNewBegin = 0, lNewEnd = 0;
      pItemFolder->GetThumbnailRange(lNewBegin, lNewEnd);
      if (lNewBegin != lBegin || lNewEnd != lEnd) {
        strLine.Format(
            "(lNewBegin != lBegin) || (lNewEnd != lEnd):lNewBegin=%ld. lNewEnd=%ld. : "
            "CThumThreadWnd::CreateThumFun()",
            (long)lNewBegin, (long)lNewEnd);
        Log(strLine);
        lBegin = lNewBegin;
        lEnd = lNewEnd;
        visiblePass();
      } else if (!bEndLoop) {
        visiblePass();
      }
      if (IsStop()) {
        Log("IsStop(): CThumThreadWnd::CreateThumFun()\r\n");
        break;
      }
      CItemFile* pItemFile = pItemFolder->GetItemFile(i);
      if (pItemFile != NULL) {
        LogName("pItemFile->GetFileName()=%s. : CThumThreadWnd::CreateThumFun()", pItemFile->GetFileName());
        pos.lFull = i + 1;
        FeedRenderAhead(pItemFolder, pos, pItemFile);
        CreateThum(pItemFile, TRUE);
      }
    }
    pos.lFull = pItemFolder->GetFileCount();
    CreateStackThumbnails();
  } catch (CException* pEx) {
    Log("catch (CException * pEx) : CThumThreadWnd::CreateThumFun()");
    ReportPassFault(pEx);
    pEx->Delete();
  }
  EndThumFun();
  Log("End: CThumThreadWnd::CreateThumFun()\r\n");
}

void CThumThreadWnd::CreateStackThumbnails() {
  Log("Begin: CThumThreadWnd::CreateStackThumbnails()");
  CItemFolder* pItemFolder = m_pThumManager != NULL ? m_pThumManager->m_pItemFolder : NULL;
  if (pItemFolder == NULL) {
    Log("Begin: CThumThreadWnd::CreateStackThumbnails()");
    return;
  }
  const long lCount = pItemFolder->GetFileCount();
  CString strLine;
  strLine.Format("lCount=%d. : CThumThreadWnd::CreateStackThumbnails()", (int)lCount);
  Log(strLine);
  for (long i = 0; i < lCount; ++i) {
    CItemFile* pItemFile = pItemFolder->GetItemFile(i);
    if (pItemFile == NULL || pItemFile->GetDataType() != 1) continue;
    const int nStackCount = pItemFile->GetStackCount();
    strLine.Format("pItemFile=%s. Stack cout=%d. : CThumThreadWnd::CreateStackThumbnails()",
                   (LPCTSTR)pItemFile->GetFileName(), nStackCount);
    Log(strLine);
    for (int j = 0; j < nStackCount; ++j) {
      if (IsStop()) throw new CThumStopException;
      CItemFile* pStackFile = pItemFile->GetStackFile(j);
      if (pStackFile != NULL) {
        LogName("pStackFile=%s need create thumb. : CThumThreadWnd::CreateStackThumbnails()",
                pStackFile->GetFileName());
        PassPosition pos;
        pos.lFull = lCount;
        pos.lStackItem = i;
        pos.nStackMember = j + 1;
        FeedRenderAhead(pItemFolder, pos, pStackFile);
        CreateThum(pStackFile, FALSE);
      }
    }
  }
  Log("End: CThumThreadWnd::CreateStackThumbnails()\r\n");
}

// ---------------------------------------------------------------------------
// Rendering ahead

void CThumThreadWnd::ForgetRenderAhead() {
  m_reached.clear();
  m_aheadFull.clear();
  m_lFullScanned = 0;
}

BOOL CThumThreadWnd::WillRenderAhead(CItemFile* pItemFile) {
  if (pItemFile->GetThumbnail() != NULL && !m_bSizeChange) return FALSE;
  // Image data stored: rendered before, so the cache is the likely source
  // (a cached pass decodes nothing ahead). A file changed since then is
  // rendered by the pass itself.
  if (pItemFile->GetImageWidth() != 0) return FALSE;
  return IsRenderedAhead(pItemFile->GetFileName());
}

void CThumThreadWnd::FeedRenderAhead(CItemFolder* pFolder, const PassPosition& pos, CItemFile* pItemFile) {
  if (m_pRenderAhead == NULL) return;
  const size_t nWindow = m_pRenderAhead->Window();
  // Bounded work per item: a folder whose next files are all cached looks
  // at a few, not at the whole rest of the folder, before each item.
  size_t nLooked = 0;
  const size_t nLookLimit = nWindow * 2;
  std::vector<CString> wanted;
  wanted.reserve(nWindow);
  auto room = [&]() { return wanted.size() < nWindow && nLooked < nLookLimit; };
  auto consider = [&](CItemFile* pNext) {
    if (!room()) return false;
    ++nLooked;
    if (pNext == NULL || m_reached.count(pNext) != 0 || !WillRenderAhead(pNext)) return false;
    wanted.push_back(pNext->GetFullPathFileName());
    return true;
  };
  // The item taken up now comes first: its result, ready or in flight, is
  // the one about to be taken. From then on it is never wanted again.
  consider(pItemFile);
  m_reached.insert(pItemFile);

  const long lCount = pFolder->GetFileCount();
  if (pos.lVisible >= 0)
    for (long j = pos.lVisible; j <= pos.lVisibleEnd && j < lCount && room(); ++j) consider(pFolder->PeekItemFile(j));
  // The full pass's files: those found by earlier feeds and not reached yet,
  // then a scan on from where the last one stopped, so that each item is
  // examined once per pass.
  while (!m_aheadFull.empty() && m_aheadFull.front().first < pos.lFull) m_aheadFull.pop_front();
  for (const auto& [lIndex, pAhead] : m_aheadFull) {
    if (wanted.size() >= nWindow) break;
    if (m_reached.count(pAhead) == 0) wanted.push_back(pAhead->GetFullPathFileName());
  }
  long i = std::max(pos.lFull, m_lFullScanned);
  for (; i < lCount && room(); ++i) {
    CItemFile* pNext = pFolder->PeekItemFile(i);
    if (consider(pNext)) m_aheadFull.emplace_back(i, pNext);
  }
  m_lFullScanned = std::max(m_lFullScanned, i);
  if (i >= lCount) {
    for (long k = pos.lStackItem; k < lCount && room(); ++k) {
      CItemFile* pStack = pFolder->PeekItemFile(k);
      if (pStack == NULL || pStack->GetDataType() != 1) continue;
      const int nMembers = pStack->GetStackCount();
      for (int j = k == pos.lStackItem ? pos.nStackMember : 0; j < nMembers && room(); ++j)
        consider(pStack->GetStackFile(j));
    }
  }
  m_pRenderAhead->Feed(wanted);
}

// ---------------------------------------------------------------------------
// One file

COleDateTime CThumThreadWnd::GetFileModifyTime(LPCTSTR lpszPath, long& lSize) {
  COleDateTime dtModify(0.0);
  lSize = 0;
  WIN32_FIND_DATA data;
  HANDLE hFind = FindFirstFile(lpszPath, &data);
  if (hFind == INVALID_HANDLE_VALUE) return dtModify;
  FindClose(hFind);
  FILETIME ftLocal;
  SYSTEMTIME st;
  // Local time with the current offset, then whole seconds (the date-time
  // from a SYSTEMTIME drops the milliseconds): what the cache stores, so an
  // unchanged file compares equal, and a changed offset compares unequal.
  if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &ftLocal) && FileTimeToSystemTime(&ftLocal, &st))
    dtModify = COleDateTime(st);
  lSize = (long)data.nFileSizeLow;
  return dtModify;
}

void CThumThreadWnd::CreateThum(CItemFile* pItemFile, BOOL bNotify) {
  Log("Begin: CThumThreadWnd::CreateThum()");
  const CString strFileName = pItemFile->GetFileName();
  const CString strPath = pItemFile->GetFullPathFileName();
  LogName("strFileName=%s. : CThumThreadWnd::CreateThum()", strPath);

  long lFileSize = 0;
  const COleDateTime dtFile = GetFileModifyTime(strPath, lFileSize);

  COleDateTime dtCached(0.0);
  ImgoImage* pImgo = NULL;
  if (m_pThumbnailInfo != NULL)
    pImgo = m_pThumbnailInfo->FindThumbnail(strFileName, pItemFile->GetLocalFolderID(), dtCached, pItemFile->GetPath());

  // Equal in value and in validity (COleDateTime's comparison takes both).
  if (!(dtCached == dtFile)) {
    Log("OldModifyTimeInDB != FileModifyTime : CThumThreadWnd::CreateThum()");
    if (pImgo != NULL) {
      Log("Old pImgo will be delete.: CThumThreadWnd::CreateThum()");
      delete pImgo;
      pImgo = NULL;
    }
    ImgoImage* pOld = pItemFile->GetThumbnail();
    if (pOld != NULL) {
      Log("New pImgo will be set.: CThumThreadWnd::CreateThum()");
      pItemFile->SetThumbnail(NULL, FALSE);
      delete pOld;
    }
  }

  if (pItemFile->GetThumbnail() == NULL || m_bSizeChange) {
    Log("!pItemFile->GetThumbnail() || m_bSizeChange.: CThumThreadWnd::CreateThum()");
    if (pImgo != NULL) {
      Log("pImgo. : CThumThreadWnd::CreateThum()");
      ImgoImage* pNew = new ImgoImage;
      if (RescalImgo(pImgo, pNew, m_ThumbnailSize.cx, m_ThumbnailSize.cy)) {
        Log("RescalImgo(). : CThumThreadWnd::CreateThum()");
        ImgoImage* pOld = pItemFile->GetThumbnail();
        pItemFile->SetThumbnail(pNew, bNotify);
        delete pImgo;
        delete pOld;
      } else {
        delete pImgo;
        delete pNew;
      }
    } else {
      Log("!pImgo. : CThumThreadWnd::CreateThum()");
      long lWidth = 0, lHeight = 0, lDPIX = 0, lDPIY = 0;
      short nBitCount = 0, nImageType = 0;
      // OpenImage, unless the desktop's thumbnail cache holds the file.
      ImgoImage* pThumbnail =
          RenderWithDesktopCache(*this, pItemFile, strPath, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType, TRUE);
      if (pThumbnail != NULL) {
        Log("pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()");
        try {
          // A cache that cannot be written still serves lookups; the
          // thumbnail goes to the item all the same.
          if (m_pThumbnailInfo != NULL && !m_bCacheReadOnly)
            m_pThumbnailInfo->SaveThumbnail(strFileName, pItemFile->GetLocalFolderID(), pThumbnail, dtFile);
          StoreImageData(pItemFile, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType, dtFile, lFileSize);
        } catch (...) {
          // The pass ends through its handler; the rendering is nobody's.
          delete pThumbnail;
          throw;
        }
        ImgoImage* pTem = pItemFile->GetThumbnail();
        if (pTem != NULL) {
          Log("pTem will be delete. : CThumThreadWnd::CreateThum()");
          delete pTem;
        }
        pItemFile->SetThumbnail(pThumbnail, bNotify);
      }
    }
  } else {
    delete pImgo;
  }
  Log("End: CThumThreadWnd::CreateThum()\r\n");
}

void CThumThreadWnd::StoreImageData(CItemFile* pItemFile, long lWidth, long lHeight, long lDPIX, long lDPIY,
                                    short nBitCount, short nImageType, const COleDateTime& dtModify,
                                    long lSize) {
  // One transaction for the eight writes instead of eight commits, under
  // the lock of the folder's file recordset that every setter takes anyway
  // (it is recursive). The lock keeps the host's own multi-row changes of
  // the file table, which hold it throughout, from interleaving with this
  // transaction on the shared connection. It is taken only now, after the
  // rendering, so the host never waits for a render. A read-only catalogue
  // refuses the first write before the engine is touched: no transaction.
  CADORecordsetFileInfo* pFileInfo = pItemFile->GetFileInfo();
  CItemFolder* pFolder = pItemFile->GetFolder();
  CDBManager* pManager = pFolder != NULL ? pFolder->GetDBManager() : NULL;
  const BOOL bBatch = pFileInfo != NULL && pManager != NULL && !pManager->m_bReadOnly;
  std::optional<CSingleLock> lock;
  std::optional<CADOTransaction> trans;
  if (bBatch) {
    lock.emplace(&pFileInfo->m_cs, TRUE);
    trans.emplace(*pFileInfo);
    try {
      trans->Begin();
    } catch (CADOException* e) {
      // Without a transaction each write commits on its own.
      LogEngineError("BeginTrans failed, image data written row by row", e);
    }
  }
  // A batch that is undone leaves the item's fields as its row holds them:
  // the setters changed the fields as each write went through.
  auto undo = [&]() {
    if (!trans || !trans->IsActive()) return;
    trans->Rollback();
    pItemFile->ReloadImageData();
  };
  try {
    pItemFile->SetImageWidth(lWidth);
    pItemFile->SetImageHeight(lHeight);
    pItemFile->SetImageDPIX(lDPIX);
    pItemFile->SetImageDPIY(lDPIY);
    pItemFile->SetImageBitCount((int)nBitCount);
    pItemFile->SetImageType((int)nImageType);
    pItemFile->SetModifyTime(dtModify);
    pItemFile->SetImageSize(lSize);
  } catch (CADOException* e) {
    undo();
    if ((HRESULT)e->GetErrorCode() == qd::db::kErrRowChanged) {
      // Another worker (another process on the same folder) stored the
      // file's image data since this one read the row: the item shows what
      // the row holds now, and the pass goes on with the thumbnail.
      LogEngineError("Row changed by another writer, its image data kept", e);
      return;
    }
    if (e->GetErrorCode() != CADOException::kReadOnly) throw;
    // A read-only catalogue keeps none of the image data; the thumbnail
    // itself is no part of the catalogue and still goes to the item.
    Log("Read-only catalogue, image data not stored : CThumThreadWnd::CreateThum()");
    e->Delete();
    return;
  } catch (...) {
    undo();
    throw;
  }
  if (!trans || !trans->IsActive()) return;
  try {
    trans->Commit();
  } catch (CADOException* e) {
    // The connection has rolled the batch back; the pass goes on with the
    // next file, and the item shows what the catalogue still holds.
    ReportPassFault(e);
    LogEngineError("CommitTrans failed, image data not stored", e);
    pItemFile->ReloadImageData();
  }
}

void CThumThreadWnd::ReportPassFault(CException* e) {
  // A stop is no fault, and a read-only catalogue is expected to keep
  // nothing; anything else means thumbnails or image data the user will
  // miss, and nobody else would tell them.
  if (dynamic_cast<CThumStopException*>(e) != NULL) return;
  if (auto* pAdo = dynamic_cast<CADOException*>(e); pAdo != NULL && pAdo->GetErrorCode() == CADOException::kReadOnly)
    return;
  char szText[1024] = {0};
  if (!e->GetErrorMessage(szText, sizeof szText) || szText[0] == '\0') return;
  CString strText;
  strText.Format("thumbnails: %s", szText);
  ReportStorageFault(strText);
}

void CThumThreadWnd::LogEngineError(LPCTSTR lpszWhat, CADOException* e) {
  CString strLine;
  strLine.Format("%s (0x%08lX %s) : CThumThreadWnd::StoreImageData()", lpszWhat,
                 (unsigned long)(DWORD)e->GetErrorCode(), (LPCTSTR)e->GetDescription());
  e->Delete();
  Log(strLine);
}

BOOL CThumThreadWnd::RescalImgo(ImgoImage* pSource, ImgoImage* pTarget, int nWidth, int nHeight) {
  if (pSource == NULL || pTarget == NULL) return FALSE;
  const int nSrcWidth = pSource->GetImageWidth();
  const int nSrcHeight = pSource->GetImageHeight();
  if (nSrcWidth <= nWidth && nSrcHeight <= nHeight) return pTarget->CopyObject(pSource);
  if (nSrcWidth <= 0 || nSrcHeight <= 0) return FALSE;
  // Single-precision quotients, as the system computes them: 182 / 250 is
  // just below 0.728, so a 250-pixel side comes out at 181.
  const float fWidthRatio = (float)nWidth / (float)nSrcWidth;
  const float fHeightRatio = (float)nHeight / (float)nSrcHeight;
  const float fRatio = fHeightRatio < fWidthRatio ? fHeightRatio : fWidthRatio;
  // Each product is exact in double precision; truncated toward zero, but
  // never below one pixel: a picture one pixel high (a rule, a 161 x 1
  // strip) keeps a row instead of failing to be made on every later pass.
  const int nNewWidth = std::max(1, (int)((double)nSrcWidth * (double)fRatio));
  const int nNewHeight = std::max(1, (int)((double)nSrcHeight * (double)fRatio));
  if (!pTarget->CreateImage(pSource->GetBI(), nNewWidth, nNewHeight, pSource->GetImageType(), 15, 0, 0))
    return FALSE;
  return pTarget->RescaleImage(pSource, NULL, 0, 100);
}

// ---------------------------------------------------------------------------
// Rendering

short CThumThreadWnd::BitCountOfType(int nImageType) {
  switch (nImageType) {
    case IT_BW: return 1;
    case IT_16CLR: case IT_16GRAY: return 4;
    case IT_256CLR: case IT_256GRAY: return 8;
    case IT_32KCLR: case IT_64KCLR: case IT_16BITGRAY: return 16;
    case IT_TRUECLR: return 24;
    case IT_32BITCLR: return 32;
    case IT_48BITCLR: return 48;
    default: return 0;
  }
}

ImgoImage* CThumThreadWnd::OpenImage(LPCTSTR lpszPath, long& lWidth, long& lHeight, long& lDPIX, long& lDPIY,
                                     short& nBitCount, short& nImageType) {
  return RenderByFormat(*this, lpszPath, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType);
}

BOOL CThumThreadWnd::InitINSO() { return ::InitINSO(*this); }

// ---------------------------------------------------------------------------
// Logs

void CThumThreadWnd::Log(LPCTSTR lpszText) { WriteThumbLog("", this, lpszText, 0); }

void CThumThreadWnd::LogName(LPCTSTR lpszFormat, const CString& strName) {
  CString strLine;
  strLine.Format(lpszFormat, (LPCTSTR)strName);
  Log(strLine);
}
