// The pieces both conversions share: form directory and side-file names,
// unique keys, the release of the managers a conversion made, and the
// common-form module's prompt.
#include "interchange/CommonConversion.h"

#include <algorithm>

#include "catalogue/DBManagerRegistry.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"

namespace qdcf {

CString FormDirectory(const CString& strDirectory) {
  CString strDir(strDirectory);
  while (strDir.GetLength() > 3 && (strDir.Right(1) == "\\" || strDir.Right(1) == "/")) DelLastBackslash(strDir);
  const bool bDrive = strDir.GetLength() >= 3 && isalpha((unsigned char)strDir[0]) && strDir[1] == ':' &&
                      (strDir[2] == '\\' || strDir[2] == '/');
  const bool bServer = strDir.GetLength() > 2 && strDir.Left(2) == "\\\\";
  if (!bDrive && !bServer) strDir.Empty();
  return strDir;
}

CString FormSideFile(const CString& strDir, long lNumber, BOOL bVoice) {
  CString strPath;
  if (bVoice)
    strPath.Format("%s\\WAVEDB\\%d.wav", (LPCTSTR)strDir, (int)lNumber);
  else
    strPath.Format("%s\\ANNODB\\%d.ano", (LPCTSTR)strDir, (int)lNumber);
  return strPath;
}

BOOL IsPlainFile(const CString& strPath) {
  if (strPath.IsEmpty() || IsSymbolicLinkPath(strPath)) return FALSE;
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strPath, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
         CString(fd.cFileName).CompareNoCase(_GetNoPathName(strPath)) == 0;
}

CDirNames::CDirNames(const CString& strDir) {
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strDir + "\\*.*", &fd);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    m_names.insert(qd::FoldCase(fd.cFileName));
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
}

BOOL CDirNames::Has(const CString& strName) const { return m_names.count(qd::FoldCase(strName.str())) != 0; }

void CDirNames::Add(const CString& strName) { m_names.insert(qd::FoldCase(strName.str())); }

CDirNames& CDirCache::NamesOf(const CString& strDir) {
  std::unique_ptr<CDirNames>& pNames = m_dirs[qd::FoldCase(strDir.str())];
  if (!pNames) pNames = std::make_unique<CDirNames>(strDir);
  return *pNames;
}

BOOL CDirCache::MayExist(const CString& strPath) {
  return !strPath.IsEmpty() && NamesOf(_GetPathName(strPath)).Has(_GetNoPathName(strPath));
}

void CDirCache::Added(const CString& strPath) { NamesOf(_GetPathName(strPath)).Add(_GetNoPathName(strPath)); }

CString PutUnique(CMapStringToOb& map, const CString& strKey, long nPlace, CObject* pValue) {
  CObject* pHeld = NULL;
  CString strUsed(strKey);
  for (long n = nPlace; map.Lookup(strUsed, pHeld); ++n) strUsed.Format("%s:%d", (LPCTSTR)strKey, (int)n);
  map.SetAt(strUsed, pValue);
  return strUsed;
}

namespace {

std::vector<CDBManager*> RegisteredManagers() {
  std::vector<CDBManager*> managers;
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    managers.push_back((CDBManager*)pValue);
  }
  return managers;
}

}  // namespace

CManagersMade::CManagersMade() : m_before(RegisteredManagers()) {}

CManagersMade::~CManagersMade() { Release(); }

void CManagersMade::Release() {
  for (CDBManager* pManager : RegisteredManagers()) {
    if (std::find(m_before.begin(), m_before.end(), pManager) == m_before.end()) RemoveDBManager(pManager);
  }
}

CComDBPrompt::~CComDBPrompt() {
  if (m_hModule != NULL) FreeLibrary(m_hModule);
}

BOOL CComDBPrompt::IsAvailable() {
  if (!m_bTried) {
    m_bTried = TRUE;
    m_hModule = LoadLibrary("QDComDB.dll");
    if (m_hModule != NULL) {
      m_pfnPrompt = (PFN_SHOWPROMPTDLG)GetProcAddress(m_hModule, "ShowPromptDlg");
      if (m_pfnPrompt == NULL) WriteLog("", 0, "ShowPromptDlg == NULL : CComDBPrompt::IsAvailable()", 0);
    } else {
      WriteLog("", 0, "QDComDB.dll not loaded : CComDBPrompt::IsAvailable()", 0);
    }
  }
  return m_pfnPrompt != NULL;
}

int CComDBPrompt::Ask(CString& strFolder, LONG& lAskAgain) {
  if (!IsAvailable()) return 0;
  try {
    return m_pfnPrompt(strFolder, lAskAgain);
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  WriteLog("", 0, "ShowPromptDlg threw : CComDBPrompt::Ask()", 0);
  return 0;
}

}  // namespace qdcf
