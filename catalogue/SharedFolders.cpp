// QDDB_ShareFolder: a folder given a catalogue of its own (QD70.mdb and the
// side-file directories under WORK, all hidden and system) with its tree's
// data copied there from the catalogue that served it, and back.
//
// The switch is all or nothing: every path it touches is checked before the
// first write; a share that fails takes away what it made and puts back a
// catalogue it set aside; an unshare removes the folder's catalogue only
// once its data is back in the catalogue above. Links, FIFOs and the like
// where a catalogue or its directories belong are never followed or written
// through. Managers open on a catalogue that goes or is replaced are let go
// (LetGoOfCatalogue), so the next request opens the catalogue now in force.
//
// Host's thread only.
#include "catalogue/QDDB.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/db/CataloguePointer.h"
#include "foundation/db/PgEngine.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "platform/com/ComError.h"
#include "platform/win32/EnvSettings.h"
#include "items/ItemFolder.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"
#include "thumbnails/ThumManager.h"

namespace {

constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr const char* kSideDirs[] = {"ANNODB", "WAVEDB", "DATDB"};
// Where a catalogue that a share replaces waits until the share succeeded.
constexpr const char* kSetAsideName = "QD70.mdb.replaced";
// The server and schema a share puts the folder's catalogue on (QDDB.h).
constexpr const char* kShareServerSetting = "QDDB_SHARE_SERVER";
constexpr const char* kShareSchemaSetting = "QDDB_SHARE_SCHEMA";

void Log(const CString& strText) { WriteLog("", 0, strText, 0); }

enum class Kind { kMissing, kFile, kDirectory, kLink, kOther, kUnreachable };

// What a Windows path names on disk, its last component not followed.
Kind KindOf(const CString& strPath) {
  std::string host;
  if (!qd::win32::ToHostPath(strPath.str(), host)) return Kind::kUnreachable;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::kMissing : Kind::kUnreachable;
  if (S_ISLNK(st.st_mode)) return Kind::kLink;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  return Kind::kOther;
}

// Removes a link itself, never what it points at.
BOOL RemoveLink(const CString& strPath) {
  std::string host;
  return qd::win32::ToHostPath(strPath.str(), host) && unlink(host.c_str()) == 0;
}

BOOL IsSameOrBeneath(const CString& strPath, const CString& strRoot) {
  if (strRoot.IsEmpty() || strPath.GetLength() < strRoot.GetLength()) return FALSE;
  if (strPath.Left(strRoot.GetLength()).CompareNoCase(strRoot) != 0) return FALSE;
  return strPath.GetLength() == strRoot.GetLength() || strPath[strRoot.GetLength()] == '\\';
}

// The folder a caller names, as "X:\a\b": '/' read as '\', repeated and
// trailing separators dropped, a path on a share of this machine turned into
// its local path. Empty for an empty, relative or over-long path, a drive
// root, one with a "." or ".." component, or another server's path.
CString ShareFolderPath(const CString& strIn) {
  if (strIn.IsEmpty() || strIn.GetLength() >= QD_MAX_PATH) return CString();
  std::string path = strIn.str();
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.size() > 1 && path[0] == '\\' && path[1] == '\\') {
    CString strLocal;
    if (!ServerPathToLocalPath(path.c_str(), strLocal)) return CString();
    path = strLocal.str();
  }
  if (path.size() < 3 || !isalpha((unsigned char)path[0]) || path[1] != ':' || path[2] != '\\') return CString();
  std::string out = path.substr(0, 2);
  size_t pos = 3;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return CString();
    out += "\\" + part;
  }
  if (out.size() <= 2) return CString();  // a drive root
  return CString(out.c_str());
}

// TRUE when the folder is, holds or lies in one of the product's own
// directories (data, disc staging, category root), or is an FTP folder.
BOOL IsProductPath(const CString& strFolder) {
  if (_IsFtpFolderEx(strFolder)) return TRUE;
  for (int nKind : {0, 5, 8}) {
    CString strDir;
    if (!GetQDFilePath(nKind, strDir)) continue;
    DelLastBackslash(strDir);
    if (IsSameOrBeneath(strFolder, strDir) || IsSameOrBeneath(strDir, strFolder)) return TRUE;
  }
  return FALSE;
}

// The side-file directories of a folder's catalogue: WORK, then its three.
struct CSideDirs {
  explicit CSideDirs(const CString& strFolder) {
    paths.push_back(strFolder + "\\WORK");
    for (const char* pszName : kSideDirs) paths.push_back(paths[0] + "\\" + pszName);
  }
  // FALSE when one of them is a file, FIFO, device or cannot be looked at;
  // bLinksToo: a link is refused too.
  BOOL AreUsable(BOOL bLinksToo) const {
    for (const CString& strDir : paths) {
      const Kind kind = KindOf(strDir);
      if (kind == Kind::kFile || kind == Kind::kOther || kind == Kind::kUnreachable) return FALSE;
      if (bLinksToo && kind == Kind::kLink) return FALSE;
      // Below a link or a missing WORK nothing is looked at.
      if (strDir == paths[0] && kind != Kind::kDirectory) break;
    }
    return TRUE;
  }
  std::vector<CString> paths;
};

// The process-wide thumbnail worker stopped for the length of the change, so
// that no pass writes into a catalogue being copied; restarted afterwards
// only on a folder whose manager is still registered (one let go meanwhile
// keeps its folder for the host, who asks again).
class CWorkerPause {
 public:
  CWorkerPause() {
    if (g_pThumManager != NULL) g_pThumManager->Stop();
  }
  ~CWorkerPause() {
    if (g_pThumManager == NULL || g_pThumManager->m_pItemFolder == NULL) return;
    CDBManager* pOwner = g_pThumManager->m_pItemFolder->GetDBManager();
    POSITION pos = g_mapDBManager.GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      void* pValue = NULL;
      g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
      if (pValue == pOwner) {
        g_pThumManager->Start();
        return;
      }
    }
  }
  CWorkerPause(const CWorkerPause&) = delete;
  CWorkerPause& operator=(const CWorkerPause&) = delete;
};

// The share-change bracket of a folder, closed however the change ends.
class CShareChange {
 public:
  explicit CShareChange(const CString& strFolder) : m_strFolder(strFolder) { _BeginFolderShareChange(strFolder); }
  ~CShareChange() { _EndFolderShareChange(m_strFolder); }
  CShareChange(const CShareChange&) = delete;
  CShareChange& operator=(const CShareChange&) = delete;

 private:
  CString m_strFolder;
};

// The tree's data from one catalogue directory into the other. A database
// error is reported here, once, and counts as a failed copy.
BOOL CopyTreeData(CString strFolder, CString strDest, CString strSource) {
  CString strLabel, strName;
  try {
    return QDDB_CopyDataToDB(strFolder, strDest, strSource, 0, strLabel, strName);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    return FALSE;
  }
}

// TRUE when the catalogue file in the folder holds the folder's live row: the
// folder is shared already.
BOOL OwnCatalogueServesFolder(const CString& strFolder) {
  try {
    std::unique_ptr<CDBManager> pOwn(OpenCatalogueManager(strFolder));
    return pOwn != nullptr && pOwn->IsUsable() && pOwn->IsFolderCatalogued(strFolder);
  } catch (CException* e) {
    e->Delete();
    return FALSE;
  }
}

// Makes the server's schema and the pointer to it; FALSE (logged) when
// either fails, with nothing left on the server.
BOOL MakeServerCatalogue(const CString& strCatalogue, const qd::db::ServerCatalogue& server, CString& strWhy) {
  std::string strHost;
  if (!qd::win32::ToHostPath(strCatalogue.str(), strHost)) return FALSE;
  try {
    qd::db::CreateServerCatalogue(server);
  } catch (const _com_error& e) {
    strWhy = "the server catalogue could not be made (" + e.Description() + ")";
    Log(strWhy + " : QDDB_ShareFolder()");
    return FALSE;
  }
  try {
    qd::db::WriteCataloguePointer(strHost, server);
  } catch (const _com_error& e) {
    strWhy = "the catalogue pointer could not be written (" + e.Description() + ")";
    Log(strWhy + " : QDDB_ShareFolder()");
    try {
      qd::db::DropServerCatalogue(server);
    } catch (const _com_error&) {
    }
    return FALSE;
  }
  return TRUE;
}

// The server catalogue a folder's catalogue file points at, if it is a pointer.
bool PointerOf(const CString& strCatalogue, qd::db::ServerCatalogue& server) {
  std::string strHost;
  if (!qd::win32::ToHostPath(strCatalogue.str(), strHost)) return false;
  try {
    return qd::db::ReadCataloguePointerFile(strHost, server);
  } catch (const _com_error&) {
    return false;
  }
}

BOOL Share(const CString& strFolder, const qd::db::ServerCatalogue* pServer = nullptr, CString* pWhy = nullptr) {
  CString strIgnored;
  CString& strWhy = pWhy != nullptr ? *pWhy : strIgnored;
  const CString strCatalogue = strFolder + "\\QD70.mdb";
  const CString strAside = strFolder + "\\" + kSetAsideName;
  const Kind catalogue = KindOf(strCatalogue);
  const CSideDirs dirs(strFolder);
  if (catalogue == Kind::kDirectory || catalogue == Kind::kOther || catalogue == Kind::kUnreachable ||
      !dirs.AreUsable(FALSE)) {
    Log("The folder's catalogue or WORK is no file or directory of its kind: " + strFolder + " : QDDB_ShareFolder()");
    return FALSE;
  }
  if (!_IsPathWriteable(strFolder)) {
    Log("The folder cannot be written: " + strFolder + " : QDDB_ShareFolder()");
    return FALSE;
  }
  if (pServer != nullptr && catalogue != Kind::kMissing) {
    // Its data would have to come out of its own catalogue first.
    strWhy = "it has a catalogue of its own already; unshare it first";
    Log("The folder has a catalogue of its own already; unshare it first: " + strFolder +
        " : QDDB_ShareFolder()");
    return FALSE;
  }
  if (catalogue == Kind::kFile && OwnCatalogueServesFolder(strFolder)) return TRUE;
  const Kind aside = KindOf(strAside);
  if (aside != Kind::kMissing && aside != Kind::kFile) return FALSE;

  CWorkerPause pause;
  CShareChange change(strFolder);
  // Nothing may keep the old file open while it is set aside.
  LetGoOfCatalogue(strFolder);
  BOOL bOk = TRUE;
  BOOL bSetAside = FALSE;
  if (catalogue == Kind::kLink) {
    bOk = RemoveLink(strCatalogue);
  } else if (catalogue == Kind::kFile) {
    bOk = bSetAside = MoveFileEx(strCatalogue, strAside, MOVEFILE_REPLACE_EXISTING);
  }
  // The directories the share makes, in the order made.
  std::vector<CString> made;
  for (size_t i = 0; bOk && i < dirs.paths.size(); ++i) {
    const CString& strDir = dirs.paths[i];
    const Kind kind = KindOf(strDir);
    if (kind == Kind::kDirectory) continue;
    if (kind == Kind::kLink && !RemoveLink(strDir)) bOk = FALSE;
    if (bOk && !CreateDirectory(strDir, NULL)) bOk = FALSE;
    if (bOk) {
      made.push_back(strDir);
      SetFileAttributes(strDir, kHiddenSystem);
    }
  }
  // The serving catalogue is named before the pointer exists, which would
  // otherwise take the folder over.
  const CString strServing = bOk ? _GetDBPath(strFolder) : CString();
  BOOL bServerMade = FALSE;
  if (bOk && pServer != nullptr) bOk = bServerMade = MakeServerCatalogue(strCatalogue, *pServer, strWhy);
  if (bOk) {
    bOk = !strServing.IsEmpty() && CopyTreeData(strFolder, strFolder, strServing) &&
          KindOf(strCatalogue) == Kind::kFile;
  }
  if (bOk) {
    SetFileAttributes(strCatalogue, kHiddenSystem);
    if (bSetAside) DeleteFile(strAside);
    return TRUE;
  }
  // Undone: the folder is served as before.
  Log("The share failed and is undone: " + strFolder + " : QDDB_ShareFolder()");
  LetGoOfCatalogue(strFolder);
  if (KindOf(strCatalogue) == Kind::kFile) DeleteFile(strCatalogue);
  if (bServerMade) {
    try {
      qd::db::DropServerCatalogue(*pServer);
    } catch (const _com_error& e) {
      Log("The server catalogue could not be removed (" + e.Description() + ") : QDDB_ShareFolder()");
    }
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) DelWholeDir(*it, 0);
  if (bSetAside) MoveFileEx(strAside, strCatalogue, MOVEFILE_REPLACE_EXISTING);
  return FALSE;
}

BOOL Unshare(const CString& strFolder) {
  const CString strCatalogue = strFolder + "\\QD70.mdb";
  const Kind catalogue = KindOf(strCatalogue);
  if (catalogue == Kind::kMissing) return TRUE;  // not shared: nothing to do
  const CSideDirs dirs(strFolder);
  if (catalogue != Kind::kFile || !dirs.AreUsable(TRUE)) {
    Log("The folder's catalogue or WORK is no file or directory of its kind: " + strFolder + " : QDDB_ShareFolder()");
    return FALSE;
  }
  if (!_IsPathWriteable(strFolder)) {
    Log("The folder cannot be written: " + strFolder + " : QDDB_ShareFolder()");
    return FALSE;
  }
  CWorkerPause pause;
  CShareChange change(strFolder);
  LetGoOfCatalogue(strFolder);
  qd::db::ServerCatalogue server;
  const bool bOnServer = PointerOf(strCatalogue, server);
  const CString strServing = _GetDBPath(strFolder);
  if (strServing.IsEmpty() || !CopyTreeData(strFolder, strServing, strFolder)) {
    Log("The folder's data could not be copied back; its catalogue is kept: " + strFolder +
        " : QDDB_ShareFolder()");
    return FALSE;
  }
  LetGoOfCatalogue(strFolder);
  if (!DeleteFile(strCatalogue)) {
    Log("The folder's catalogue could not be removed: " + strFolder + " : QDDB_ShareFolder()");
    return FALSE;
  }
  // The data is back; the server's copy goes with the pointer.
  if (bOnServer) {
    try {
      qd::db::DropServerCatalogue(server);
    } catch (const _com_error& e) {
      Log("The server catalogue " + CString(server.strSchema.c_str()) + " could not be removed (" + e.Description() +
          ") : QDDB_ShareFolder()");
    }
  }
  for (size_t i = dirs.paths.size(); i-- > 1;)
    if (KindOf(dirs.paths[i]) == Kind::kDirectory) DelWholeDir(dirs.paths[i], 0);
  // WORK goes only when nothing of the user's is left in it.
  if (KindOf(dirs.paths[0]) == Kind::kDirectory) RemoveDirectory(dirs.paths[0]);
  return TRUE;
}

// A share onto the database server the settings name. A refusal that
// concerns the server is thrown with its cause (see QDDB.h).
BOOL ShareOnServer(const CString& strFolder, const std::string& strConnection) {
  const std::optional<std::string> schema = qd::win32::GetEnvSetting(kShareSchemaSetting);
  const qd::db::ServerCatalogue server{strConnection, schema ? *schema : std::string()};
  const std::optional<std::string> allowed = qd::win32::GetEnvSetting(qd::db::kAllowedServersSetting);
  std::string strRefusal = qd::db::CheckServerCatalogue(server, allowed ? *allowed : std::string());
  CString strWhy;
  if (strRefusal.empty() && Share(strFolder, &server, &strWhy)) return TRUE;
  if (strRefusal.empty()) strRefusal = strWhy.str();
  if (strRefusal.empty()) return FALSE;
  Log(CString(("Not shared on the server: " + strRefusal).c_str()) + " : QDDB_ShareFolder()");
  throw new CADOException((int)qd::db::kErrAccessDenied, qd::db::kServerSource, strRefusal.c_str());
}

}  // namespace

extern "C" QDDB_API BOOL QDDB_ShareFolder(CString& strPath, BOOL bShare) {
  const CString strFolder = ShareFolderPath(strPath);
  if (strFolder.IsEmpty() || IsProductPath(strFolder)) {
    Log("Not a folder that can be shared: " + strPath + " : QDDB_ShareFolder()");
    return FALSE;
  }
  const Kind kind = KindOf(strFolder);
  // A path naming nothing: there is nothing to switch.
  if (kind == Kind::kMissing) return TRUE;
  if (!_IsDirectory(strFolder)) {
    Log("Not a directory: " + strPath + " : QDDB_ShareFolder()");
    return FALSE;
  }
  if (!bShare) return Unshare(strFolder);
  const std::optional<std::string> server = qd::win32::GetEnvSetting(kShareServerSetting);
  if (!server || server->empty()) return Share(strFolder);
  return ShareOnServer(strFolder, *server);
}
