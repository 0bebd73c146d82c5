// QDDB_Create75WrapperDB and QDDB_RestoreWrapper: wrapper catalogue
// packages (see Wrapper.h).
#include "backup/Wrapper.h"

#include "backup/WorkCatalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "foundation/db/SafeCopy.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/imgo/QDImgo.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"
#include "platform/win32/PathMap.h"

namespace qd::backup {

namespace {

constexpr int kPathBuffer = 520;     // the path buffers of the package operations
constexpr int kConversionBlock = 1304;
constexpr short kStackType = 1;

// Names a package must never lay in a destination: they are the catalogue's
// own files, and one planted there would turn the folder into a catalogue
// directory of its own.
constexpr const char* kCatalogueNames[] = {"QD70.mdb", "QD70.bak", "QD70_bak.mdb", "QD75Wrapper.mdb",
                                           "Thumbnail.mdb", "Thumbnail.bak", "Thumbnail_bak.mdb"};

BOOL FitsBuffer(const CString& strPath) { return strPath.GetLength() < kPathBuffer; }

// A work file of the source: a hard link where the file system allows one
// (the same size and times, so the reconcile of the work folder reads the
// source's), else a copy with its times.
BOOL LayWorkFile(const CString& strSource, const CString& strWork) {
  const std::string strFrom = HostPathOf(strSource), strTo = HostPathOf(strWork);
  if (!strFrom.empty() && !strTo.empty() && IsPlainFile(strSource) && link(strFrom.c_str(), strTo.c_str()) == 0)
    return TRUE;
  return CopyFile(strSource, strWork, FALSE);
}

// The copy pair records of one operation, deleted with the object.
class CPairRecords {
 public:
  void Add(CItemFile* pSource, const CString& strName) {
    m_records.push_back(std::make_unique<QDCopyPair>(QDCopyPair{pSource, strName}));
    m_list.AddTail(m_records.back().get());
  }
  CPtrList* List() { return &m_list; }
  BOOL IsEmpty() const { return m_records.empty(); }

 private:
  std::vector<std::unique_ptr<QDCopyPair>> m_records;
  CPtrList m_list;
};

// A folder item released with the object (QDDB_FreeFolder).
class COwnedFolder {
 public:
  COwnedFolder() = default;
  ~COwnedFolder() { Free(); }
  COwnedFolder(const COwnedFolder&) = delete;
  COwnedFolder& operator=(const COwnedFolder&) = delete;
  CItemFolder*& Ref() { return m_pFolder; }
  CItemFolder* Get() const { return m_pFolder; }
  void Free() {
    if (m_pFolder != NULL) QDDB_FreeFolder(m_pFolder);
    m_pFolder = NULL;
  }

 private:
  CItemFolder* m_pFolder = NULL;
};

// The file items of a package folder in the restore's order: each item, a
// stack by its members in stack order.
std::vector<CItemFile*> PackageFiles(CItemFolder* pFolder) {
  std::vector<CItemFile*> files;
  const long nCount = pFolder->GetFileCount();
  for (long i = 0; i < nCount; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == NULL) continue;
    if (pItem->GetDataType() == kStackType) {
      POSITION pos = pItem->GetStackHeadPositon();
      while (pos != NULL) {
        CItemFile* pMember = pItem->GetStackNext(pos);
        if (pMember != NULL) files.push_back(pMember);
      }
    } else {
      files.push_back(pItem);
    }
  }
  return files;
}

// The page form of a side-file path: "<dir>\<name>-<page>.<ext>".
CString PagePath(const CString& strPath, int nPage) {
  CString strPage;
  strPage.Format("%s\\%s-%d.%s", (LPCTSTR)_GetPathName(strPath), (LPCTSTR)_GetNoPathName(_GetNoExtName(strPath)),
                 nPage, (LPCTSTR)_GetExtName(strPath));
  return strPage;
}

// One side file of the package onto the target's, replacing it; only a
// plain file that exists is taken, and only into a path that fits.
BOOL CopySideFile(const CString& strFrom, const CString& strTo) {
  if (strTo.IsEmpty() || !FitsBuffer(strFrom) || !FitsBuffer(strTo) || !IsPlainFile(strFrom)) return FALSE;
  MakeFullDirPath(_GetPathName(strTo));
  return CopyFile(strFrom, strTo, FALSE);
}

// Converts S into T through QDSave.dll. -1: the module cannot be loaded;
// 1: T holds the complete result; 0: nothing was written (no entry, or the
// conversion failed; the module never leaves part of a file at T).
int ConvertThroughQDSave(const CString& strSource, const CString& strTarget) {
  HMODULE hModule = LoadLibrary("QDSave.dll");
  if (hModule == NULL) return -1;
  typedef BOOL (*SaveAsFn)(void*, int, char*, int, int, int);
  SaveAsFn pfnSaveAs = reinterpret_cast<SaveAsFn>(GetProcAddress(hModule, "QDSAVE_SaveAs"));
  int nResult = 0;
  if (pfnSaveAs != NULL) {
    std::vector<char> block(kConversionBlock, 0);
    memcpy(block.data(), strSource.GetString(), (size_t)strSource.GetLength());
    char szDest[kPathBuffer] = {0};
    memcpy(szDest, strTarget.GetString(), (size_t)strTarget.GetLength());
    const int nFormat = ExtToFormat(_GetFileExtName(strTarget));
    if (pfnSaveAs(block.data(), nFormat, szDest, 15, 1, -1) && IsPlainFile(strTarget)) nResult = 1;
  }
  FreeLibrary(hModule);
  return nResult;
}

BOOL InList(const CStringList& list, const CString& strName) {
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;)
    if (list.GetNext(pos).CompareNoCase(strName) == 0) return TRUE;
  return FALSE;
}

}  // namespace

CString StripMarks(const CString& strLabel) {
  CString strName = strLabel;
  if (strName.GetLength() >= 2 && strName.Left(2) == "$$") strName = strName.Mid(2);
  if (strName.GetLength() >= 2 && strName.Right(2) == "$$") strName = strName.Left(strName.GetLength() - 2);
  return strName;
}

BOOL IsBareRestoreName(const CString& strName) {
  if (strName.Find('\\') >= 0 || strName.Find('/') >= 0 || strName.Find(':') >= 0) return FALSE;
  if (!_IsValidFileName(strName)) return FALSE;
  for (const char* pszName : kCatalogueNames)
    if (strName.CompareNoCase(pszName) == 0) return FALSE;
  return TRUE;
}

BOOL IsSymbolicLink(const CString& strPath) {
  const std::string strHost = HostPathOf(strPath);
  struct stat st;
  return !strHost.empty() && lstat(strHost.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace qd::backup

using namespace qd::backup;

BOOL QDDB_Create75WrapperDB(CString& strCatalogueFile, CPtrList* pRecords) {
  if (pRecords == NULL || pRecords->GetCount() == 0 || strCatalogueFile.IsEmpty()) return FALSE;
  if (!_IsFileExist(strCatalogueFile, 1)) {
    const CString strTemplate = FindCatalogueTemplate();
    if (strTemplate.IsEmpty() || !CopyFile(strTemplate, strCatalogueFile, FALSE)) return FALSE;
  }
  CDBManager manager(strCatalogueFile, NULL);
  if (!manager.IsUsable()) return FALSE;
  CWorkDirectory work(TempDirectory("WrapperTemp"));
  if (!FreshDirectory(work.Path())) return FALSE;

  COwnedFolder wrapper;
  manager.GetFolderInfoEx(work.Path(), wrapper.Ref(), TRUE, TRUE, 0, FALSE);
  if (wrapper.Get() == NULL) return FALSE;

  // Each record's work file bears a name of its own (same extension), so two
  // sources of one name from different directories never share one.
  struct Entry {
    CString strWorkName;
    CString strPackageName;
    CString strSourceName;
  };
  std::vector<Entry> entries;
  std::set<std::string> packageNames;
  CPairRecords pairs;
  // The folders made for the sources live until their items have given
  // their data (AddFile): a pair must never point into a released folder.
  std::vector<std::unique_ptr<COwnedFolder>> madeFolders;
  CItemFolder* pSourceFolder = NULL;
  CString strLastDir;
  BOOL bHaveDir = FALSE;
  int nRecord = 0;
  for (POSITION pos = pRecords->GetHeadPosition(); pos != NULL; ++nRecord) {
    const QDWrapperRecord* pRecord = static_cast<const QDWrapperRecord*>(pRecords->GetNext(pos));
    if (pRecord == NULL || !FitsBuffer(pRecord->strSourcePath) || !FitsBuffer(pRecord->strPackagePath)) continue;
    const CString strName = _GetNoPathName(pRecord->strSourcePath);
    CString strDir = _GetPathName(pRecord->strSourcePath);
    const CString strPackageName = _GetNoPathName(pRecord->strPackagePath);
    if (strName.IsEmpty() || strDir.IsEmpty() || !_IsValidFileName(strPackageName)) continue;
    CString strFolded = strPackageName;
    strFolded.MakeLower();
    if (packageNames.count(strFolded.str()) != 0) continue;  // a second file under one package name

    CString strWorkName;
    strWorkName.Format("%d%s", nRecord, (LPCTSTR)_GetFileExtName(strName));
    const CString strWorkFile = work.Path() + "\\" + strWorkName;
    if (!FitsBuffer(strWorkFile) || !LayWorkFile(pRecord->strSourcePath, strWorkFile)) continue;

    if (!bHaveDir || strDir.CompareNoCase(strLastDir) != 0) {
      pSourceFolder = NULL;
      // The host's folder lends its items only when it is this directory.
      CItemFolder* pShown = g_pCurDBManager != NULL ? g_pCurDBManager->m_pCurFolder : NULL;
      CString strShown = pShown != NULL ? pShown->GetFolderPath() : CString();
      DelLastBackslash(strShown);
      if (pShown != NULL && strShown.CompareNoCase(strDir) == 0) {
        pSourceFolder = pShown;
      } else {
        madeFolders.push_back(std::make_unique<COwnedFolder>());
        QDDB_CreateFolder(strDir, madeFolders.back()->Ref(), TRUE, TRUE);
        pSourceFolder = madeFolders.back()->Get();
      }
      if (pSourceFolder == NULL) continue;
      strLastDir = strDir;
      bHaveDir = TRUE;
    }
    CItemFile* pSource = pSourceFolder->GetItemFile(strName, TRUE);
    if (pSource == NULL) continue;
    pairs.Add(pSource, strWorkName);
    entries.push_back({strWorkName, strPackageName, strName});
    packageNames.insert(strFolded.str());
  }

  if (!pairs.IsEmpty()) wrapper.Get()->AddFile(pairs.List());
  madeFolders.clear();
  for (const Entry& entry : entries) {
    CItemFile* pItem = wrapper.Get()->GetItemFile(entry.strWorkName, TRUE);
    if (pItem == NULL) continue;
    pItem->SetFileName(entry.strPackageName);
    pItem->SetBackupLabel(entry.strSourceName);
  }
  return TRUE;
}

BOOL QDDB_RestoreWrapper(CString& strPackageDir, CString& strDestFolder) {
  CString strPackage = strPackageDir, strDest = strDestFolder;
  DelLastBackslash(strPackage);
  DelLastBackslash(strDest);
  const CString strCatalogue = strPackage + "\\" + kWrapperCatalogue;
  if (!_IsDirectory(strPackage) || !_IsDirectory(strDest) || !_IsFileExist(strCatalogue)) return FALSE;
  if (!IsPlainFile(strCatalogue)) return FALSE;

  // The library works on a copy of the package catalogue and its side
  // files: a package on read-only media restores, a damaged catalogue is
  // refused without being moved aside, and nothing of the package changes.
  CString strWorkName;
  strWorkName.Format("WrapperRestore-%d", (int)getpid());
  CWorkDirectory work(TempDirectory(strWorkName));
  if (!FreshDirectory(work.Path())) return FALSE;
  const CString strWorkCatalogue = work.Path() + "\\" + kWrapperCatalogue;
  if (!CopyFile(strCatalogue, strWorkCatalogue, FALSE)) return FALSE;
  if (_IsDirectory(strPackage + "\\Work") && !IsSymbolicLink(strPackage + "\\Work"))
    CopyWholeDir(strPackage + "\\Work", work.Path() + "\\Work");
  if (ExamineDatabaseFile(strWorkCatalogue, FindCatalogueTemplate(), NULL).eCheck !=
      DatabaseCheck::Sound)
    return FALSE;
  if (!DisarmCatalogue(strWorkCatalogue)) return FALSE;

  auto pManager = std::make_unique<CDBManager>(strWorkCatalogue, nullptr);
  if (!pManager->IsUsable() || CDBManager::IsMadeFromTemplate(strWorkCatalogue)) {
    CDBManager::ForgetMadeFromTemplate(strWorkCatalogue);
    return FALSE;
  }

  int nLoad = 0;
  CStringList listPackage;
  _MakeAllFileToList(strPackage, listPackage, FALSE, FALSE, FALSE);
  for (POSITION pos = listPackage.GetHeadPosition(); pos != NULL;)
    if (IsSupportFormat(_GetNoPathName(listPackage.GetNext(pos))) == 3) {
      nLoad = 1;
      break;
    }

  COwnedFolder wrapper, dest;
  pManager->GetFolderInfoEx(strPackage, wrapper.Ref(), TRUE, TRUE, nLoad, TRUE);
  if (wrapper.Get() == NULL) return FALSE;
  QDDB_CreateFolder(strDest, dest.Ref(), TRUE, TRUE);
  if (dest.Get() == NULL) return FALSE;

  CPairRecords pairs;
  CStringList listRestored;
  for (CItemFile* pFile : PackageFiles(wrapper.Get())) {
    const CString strName = pFile->GetFileName();
    const CString strLabel = pFile->GetBackupLabel();
    if (strLabel.IsEmpty()) continue;
    const CString strTargetName = StripMarks(strLabel);
    if (!IsBareRestoreName(strName) || !IsBareRestoreName(strTargetName)) continue;
    const CString strSource = strPackage + "\\" + strName;
    const CString strTarget = strDest + "\\" + strTargetName;
    if (!FitsBuffer(strSource) || !FitsBuffer(strTarget) || !IsPlainFile(strSource)) continue;
    if (_IsFileExist(strTarget, 1)) {
      if (_IsDirectory(strTarget) || IsSymbolicLink(strTarget)) continue;
      CString strText;
      strText.Format(LoadStringFromFile("QDDB", "IDS_ERR_FILEEXIST", "%s already exists. Do you want to replace it?"),
                     (LPCTSTR)strTargetName);
      const CString strCaption = LoadStringFromFile("QDDB", "IDS_NOTE", "Note");
      if (MessageBox(NULL, strText, strCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) continue;
    }
    if (_GetExtName(strSource).CompareNoCase(_GetExtName(strTarget)) == 0) {
      if (!CopyFile(strSource, strTarget, FALSE)) continue;
    } else {
      const int nConverted = ConvertThroughQDSave(strSource, strTarget);
      if (nConverted < 0) return FALSE;  // files already laid stay; no catalogue data is taken over
      if (nConverted == 0) continue;
    }
    pairs.Add(pFile, strTargetName);
    listRestored.AddHead(strTargetName);
  }

  if (!pairs.IsEmpty()) dest.Get()->AddFile(pairs.List());

  for (CItemFile* pFile : PackageFiles(wrapper.Get())) {
    const CString strName = pFile->GetFileName();
    const CString strTargetName = StripMarks(pFile->GetBackupLabel());
    if (strTargetName.IsEmpty() || !IsBareRestoreName(strName) || !IsBareRestoreName(strTargetName)) continue;
    if (!InList(listRestored, strTargetName)) continue;
    CItemFile* pTarget = dest.Get()->GetItemFile(strTargetName, TRUE);
    if (pTarget == NULL) continue;
    const CString strSource = strPackage + "\\" + strName;
    const BOOL bTif = _GetExtName(strSource).CompareNoCase("TIF") == 0;
    const CString strAnno = ReplaceFileExt(strSource, "ano");
    const CString strTargetAnno = pTarget->GetAnnotation();
    CopySideFile(strAnno, strTargetAnno);
    if (bTif) {
      // Every page after the first may carry one; a page without is passed over.
      const int nPages = IMGO_GetImagePageCount(strSource);
      for (int k = 1; k < nPages; ++k) CopySideFile(PagePath(strAnno, k), PagePath(strTargetAnno, k));
    }
    const CString strOcr = ReplaceFileExt(strSource, "ifo");
    const CString strTargetOcr = pTarget->GetOcr();
    CopySideFile(strOcr, strTargetOcr);
    if (bTif)
      for (int k = 1; IsPlainFile(PagePath(strOcr, k)); ++k) CopySideFile(PagePath(strOcr, k), PagePath(strTargetOcr, k));
    CopySideFile(ReplaceFileExt(strSource, "wav"), pTarget->GetWave());
  }

  dest.Free();
  wrapper.Free();
  pManager.reset();
  return TRUE;
}
