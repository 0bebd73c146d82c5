// The shared helpers of the file-operation exports (see FileOpsSupport.h):
// path rules first, then the folder of a file, then the catalogues of a
// tree.
#include "fileops/FileOpsSupport.h"

#include <algorithm>
#include <string>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/TableSupport.h"
#include "items/ItemFolder.h"
#include "items/ListedNames.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"

namespace qd::fileops {

// ---- Paths ------------------------------------------------------------------------

CString ResolvePath(const CString& strPath) {
  std::string path = strPath.str();
  std::replace(path.begin(), path.end(), '/', '\\');
  std::string root;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    root = path.substr(0, 2);
    pos = 2;
  } else if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\') {
    // "\\server\share": both belong to the root; ".." never climbs into it.
    size_t serverEnd = path.find('\\', 2);
    if (serverEnd == std::string::npos) return CString(path.c_str());
    size_t shareEnd = path.find('\\', serverEnd + 1);
    root = path.substr(0, shareEnd);
    pos = shareEnd == std::string::npos ? path.size() : shareEnd;
  } else {
    return CString();
  }
  std::vector<std::string> parts;
  while (pos < path.size()) {
    size_t next = path.find('\\', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return CString();
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (const std::string& part : parts) out += "\\" + part;
  return CString(out.c_str());
}

BOOL IsRootPath(const CString& strResolved) {
  if (strResolved.IsEmpty()) return TRUE;
  if (strResolved.GetLength() <= 2) return TRUE;  // "C:"
  if (strResolved.Left(2) == "\\\\") {
    // "\\server" or "\\server\share", nothing below.
    const int nServerEnd = strResolved.Find('\\', 2);
    return nServerEnd < 0 || strResolved.Find('\\', nServerEnd + 1) < 0;
  }
  return FALSE;
}

BOOL IsSameOrBeneath(const CString& strPath, const CString& strRoot) { return qdtab::IsInTree(strPath, strRoot); }

BOOL IsBelowCategoryRoot(const CString& strPath) {
  CString strRoot;
  if (!GetQDFilePath(8, strRoot)) return FALSE;
  const CString strResolved = ResolvePath(strPath);
  const CString strRootResolved = ResolvePath(strRoot);
  return strResolved.GetLength() > strRootResolved.GetLength() && IsSameOrBeneath(strResolved, strRootResolved);
}

BOOL IsCatalogueName(const CString& strName) {
  if (strName.IsEmpty() || strName == "." || strName == "..") return FALSE;
  for (int i = 0; i < strName.GetLength(); ++i) {
    const unsigned char ch = (unsigned char)strName[i];
    if (ch < 0x20 || ch == 0x7f) return FALSE;
    if (std::string_view("\\/:*?\"<>|").find((char)ch) != std::string_view::npos) return FALSE;
  }
  return TRUE;
}

BOOL SplitFilePath(const CString& strFilePath, CString& strDir, CString& strName, CListedNames* pDirectories) {
  if (strFilePath.IsEmpty()) return FALSE;
  const char chLast = strFilePath[strFilePath.GetLength() - 1];
  if (chLast == '\\' || chLast == '/') return FALSE;
  strDir = _GetPathName(strFilePath);
  strName = _GetNoPathName(strFilePath);
  if (strDir.IsEmpty() || !IsCatalogueName(strName)) return FALSE;
  DelLastBackslash(strDir);
  // A directory is no file of its parent: building the parent's folder for
  // it would only make rows.
  return (pDirectories != NULL && !pDirectories->MayExist(strFilePath)) || !_IsDirectory(strFilePath);
}

// ---- The folder of a file ---------------------------------------------------------

CFolderOfFile::CFolderOfFile(CDBManager* pOwner, const CString& strDir, BOOL bCreate) {
  CItemFolder* pShown = pOwner != NULL ? pOwner->m_pCurFolder : NULL;
  if (pShown != NULL && pShown->GetFolderPath().CompareNoCase(strDir) == 0) {
    m_pFolder = pShown;
    return;
  }
  CString strPath = strDir;
  CItemFolder* pBuilt = NULL;
  // QDDB_CreateFolder only hands a folder back once it is loaded; a load
  // that throws has released it already.
  QDDB_CreateFolder(strPath, pBuilt, bCreate, TRUE);
  m_pFolder = pBuilt;
  m_bBuilt = pBuilt != NULL;
}

CFolderOfFile::~CFolderOfFile() {
  if (m_bBuilt) QDDB_FreeFolder(m_pFolder);
}

// ---- The catalogues of a tree -----------------------------------------------------

std::vector<CDBManager*> CataloguesOfTree(const CString& strRoot) {
  std::vector<CDBManager*> managers;
  auto add = [&](CDBManager* pManager) {
    if (pManager != NULL && std::find(managers.begin(), managers.end(), pManager) == managers.end())
      managers.push_back(pManager);
  };
  add(GetDBManagerByPath(strRoot, FALSE));
  add(GetDefaultDBManager());
  // One walk of the tree's files finds every catalogue file in it: cheaper
  // than asking each folder of the walk for one by path.
  CStringList files;
  if (_MakeAllFileToList(strRoot, files, TRUE, FALSE, FALSE)) {
    for (POSITION pos = files.GetHeadPosition(); pos != NULL;) {
      const CString strFile = files.GetNext(pos);
      if (_GetNoPathName(strFile).CompareNoCase("QD70.mdb") == 0) add(GetDBManagerByPath(_GetPathName(strFile), FALSE));
    }
  }
  return managers;
}

}  // namespace qd::fileops
