// QDDB_Create75WrapperDB and QDDB_RestoreWrapper: wrapper catalogue
// packages (see Wrapper.h).
#include "backup/Wrapper.h"

#include "backup/WorkCatalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADOTransaction.h"
#include "foundation/db/SafeCopy.h"
#include "items/FolderEdit.h"
#include "items/FolderNameIndex.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/ItemFolderDisk.h"
#include "platform/base/CaseFold.h"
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

// The names the package directory held when the restore listed it,
// folded: a side file of none of them is known missing without a look at
// the disk (most package files have no side files).
class CPackageNames {
 public:
  explicit CPackageNames(const CStringList& listFiles) {
    for (POSITION pos = listFiles.GetHeadPosition(); pos != NULL;)
      m_names.insert(qd::FoldCase(_GetNoPathName(listFiles.GetNext(pos)).str()));
  }
  // TRUE when strPath, a path in the package directory, names a plain file.
  BOOL HasFile(const CString& strPath) const {
    return m_names.count(qd::FoldCase(_GetNoPathName(strPath).str())) != 0 && IsPlainFile(strPath);
  }

 private:
  std::unordered_set<std::string> m_names;
};

// One side file of the package onto the target's, replacing it; only a
// plain file that exists is taken, and only into a path that fits.
BOOL CopySideFile(const CPackageNames& package, const CString& strFrom, const CString& strTo) {
  if (strTo.IsEmpty() || !FitsBuffer(strFrom) || !FitsBuffer(strTo) || !package.HasFile(strFrom)) return FALSE;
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

// A package row to be: its work file's name, its name in the package and
// its source's name (the label's mark).
struct PackageEntry {
  CString strWorkName;
  CString strPackageName;
  CString strSourceName;
};

// The second pass of the package: each row takes its package name and its
// source's mark. All of them are one transaction, one commit instead of two
// per row; a failure takes every one back and goes on to the caller.
void NameEntries(CItemFolder& wrapper, const std::vector<PackageEntry>& entries) {
  CADORecordsetFileInfo* pRs = CFolderEntries::FileInfoOf(wrapper);
  if (pRs == NULL) return;
  CFolderNameIndex items(&wrapper);
  CSingleLock lock(&pRs->m_cs, TRUE);
  CADOTransaction trans(*pRs);
  trans.Begin();
  for (const PackageEntry& entry : entries) {
    CItemFile* pItem = items.Find(entry.strWorkName);
    if (pItem == NULL) continue;
    pItem->SetFileName(entry.strPackageName);
    pItem->SetBackupLabel(entry.strSourceName);
  }
  trans.Commit();
}

// The side-file directories of the package catalogue's work copy, made
// empty where the package has none: every item's side files are looked for
// there, and a path whose directories are all there is found missing at
// once, where a missing directory is looked for ignoring case, component by
// component, for each file. Only inside the work copy.
void MakeSideFileDirectories(CItemFolder* pWrapper, const CString& strWork) {
  const std::vector<CItemFile*> files = PackageFiles(pWrapper);
  if (files.empty()) return;
  for (const CString& strPath : {files.front()->GetAnnotation(), files.front()->GetOcr(), files.front()->GetWave()}) {
    const CString strDir = _GetPathName(strPath);
    if (strDir.GetLength() > strWork.GetLength() && strDir.Left(strWork.GetLength() + 1).CompareNoCase(strWork + "\\") == 0)
      MakeFullDirPath(strDir);
  }
}

// The rows of the files the first pass laid in a destination that had none
// of them: one load of the destination makes them all in one transaction
// (AddFile would make them one by one, each reading the folder's rows
// again), then they take, among the places they got, the package's order,
// the order AddFile would have given them. A failure leaves the rows to
// AddFile.
void MakeRowsOfNewTargets(CItemFolder& dest, CPairRecords& newTargets) {
  auto* pDisk = dynamic_cast<CItemFolderDisk*>(&dest);
  if (pDisk == NULL || newTargets.IsEmpty()) return;
  try {
    pDisk->UpdateFolder(TRUE, FALSE, TRUE, FALSE);
    pDisk->ArrangeCopies(newTargets.List());
  } catch (CException* e) {
    e->Delete();
  }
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

  // Each record's work file bears a name of its own (same extension), so two
  // sources of one name from different directories never share one. The
  // names are the record numbers, zero-padded: a directory lists them in
  // record order, so the wrapper folder's load below gives the package rows
  // in the order of the list.
  std::vector<PackageEntry> entries;
  std::set<std::string> packageNames;
  CPairRecords pairs;
  // The folders made for the sources live until their items have given
  // their data (AddFile): a pair must never point into a released folder.
  std::vector<std::unique_ptr<COwnedFolder>> madeFolders;
  std::unique_ptr<CFolderNameIndex> pSourceFolder;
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
    strWorkName.Format("%09d%s", nRecord, (LPCTSTR)_GetFileExtName(strName));
    const CString strWorkFile = work.Path() + "\\" + strWorkName;
    if (!FitsBuffer(strWorkFile) || !LayWorkFile(pRecord->strSourcePath, strWorkFile)) continue;

    if (!bHaveDir || strDir.CompareNoCase(strLastDir) != 0) {
      pSourceFolder.reset();
      // The host's folder lends its items only when it is this directory.
      CItemFolder* pShown = g_pCurDBManager != NULL ? g_pCurDBManager->m_pCurFolder : NULL;
      CString strShown = pShown != NULL ? pShown->GetFolderPath() : CString();
      DelLastBackslash(strShown);
      CItemFolder* pFolder = NULL;
      if (pShown != NULL && strShown.CompareNoCase(strDir) == 0) {
        pFolder = pShown;
      } else {
        madeFolders.push_back(std::make_unique<COwnedFolder>());
        QDDB_CreateFolder(strDir, madeFolders.back()->Ref(), TRUE, TRUE);
        pFolder = madeFolders.back()->Get();
      }
      if (pFolder != NULL) {
        pSourceFolder = std::make_unique<CFolderNameIndex>(pFolder);
        strLastDir = strDir;
        bHaveDir = TRUE;
      }
    }
    CItemFile* pSource = pSourceFolder != nullptr ? pSourceFolder->Find(strName) : NULL;
    if (pSource == NULL) {
      // No row of the package may stand for a file without a source item.
      DeleteFile(strWorkFile);
      continue;
    }
    pairs.Add(pSource, strWorkName);
    entries.push_back({strWorkName, strPackageName, strName});
    packageNames.insert(strFolded.str());
  }

  // The wrapper folder is loaded once its work files lie there: its load
  // makes all their rows in one transaction, where making them one by one
  // in AddFile would commit and read the folder's rows again for each.
  COwnedFolder wrapper;
  manager.GetFolderInfoEx(work.Path(), wrapper.Ref(), TRUE, TRUE, 0, FALSE);
  if (wrapper.Get() == NULL) return FALSE;
  if (!pairs.IsEmpty()) wrapper.Get()->AddFile(pairs.List());
  madeFolders.clear();
  NameEntries(*wrapper.Get(), entries);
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

  const CPackageNames package(listPackage);
  COwnedFolder wrapper, dest;
  pManager->GetFolderInfoEx(strPackage, wrapper.Ref(), TRUE, TRUE, nLoad, TRUE);
  if (wrapper.Get() == NULL) return FALSE;
  MakeSideFileDirectories(wrapper.Get(), work.Path());
  QDDB_CreateFolder(strDest, dest.Ref(), TRUE, TRUE);
  if (dest.Get() == NULL) return FALSE;

  CPairRecords pairs;
  CPairRecords newTargets;  // the pairs whose target was not there before
  std::unordered_set<std::string> restored;  // the restored names, folded
  for (CItemFile* pFile : PackageFiles(wrapper.Get())) {
    const CString strName = pFile->GetFileName();
    const CString strLabel = pFile->GetBackupLabel();
    if (strLabel.IsEmpty()) continue;
    const CString strTargetName = StripMarks(strLabel);
    if (!IsBareRestoreName(strName) || !IsBareRestoreName(strTargetName)) continue;
    const CString strSource = strPackage + "\\" + strName;
    const CString strTarget = strDest + "\\" + strTargetName;
    if (!FitsBuffer(strSource) || !FitsBuffer(strTarget) || !IsPlainFile(strSource)) continue;
    const BOOL bExisted = _IsFileExist(strTarget, 1);
    if (bExisted) {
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
    if (!bExisted) newTargets.Add(pFile, strTargetName);
    restored.insert(qd::FoldCase(strTargetName.str()));
  }

  if (!pairs.IsEmpty()) {
    MakeRowsOfNewTargets(*dest.Get(), newTargets);
    dest.Get()->AddFile(pairs.List());
  }

  CFolderNameIndex targets(dest.Get());
  for (CItemFile* pFile : PackageFiles(wrapper.Get())) {
    const CString strName = pFile->GetFileName();
    const CString strTargetName = StripMarks(pFile->GetBackupLabel());
    if (strTargetName.IsEmpty() || !IsBareRestoreName(strName) || !IsBareRestoreName(strTargetName)) continue;
    if (restored.count(qd::FoldCase(strTargetName.str())) == 0) continue;
    CItemFile* pTarget = targets.Find(strTargetName);
    if (pTarget == NULL) continue;
    const CString strSource = strPackage + "\\" + strName;
    const BOOL bTif = _GetExtName(strSource).CompareNoCase("TIF") == 0;
    const CString strAnno = ReplaceFileExt(strSource, "ano");
    const CString strTargetAnno = pTarget->GetAnnotation();
    CopySideFile(package, strAnno, strTargetAnno);
    if (bTif) {
      // Every page after the first may carry one; a page without is passed over.
      const int nPages = IMGO_GetImagePageCount(strSource);
      for (int k = 1; k < nPages; ++k) CopySideFile(package, PagePath(strAnno, k), PagePath(strTargetAnno, k));
    }
    const CString strOcr = ReplaceFileExt(strSource, "ifo");
    const CString strTargetOcr = pTarget->GetOcr();
    CopySideFile(package, strOcr, strTargetOcr);
    if (bTif)
      for (int k = 1; package.HasFile(PagePath(strOcr, k)); ++k)
        CopySideFile(package, PagePath(strOcr, k), PagePath(strTargetOcr, k));
    CopySideFile(package, ReplaceFileExt(strSource, "wav"), pTarget->GetWave());
  }

  dest.Free();
  wrapper.Free();
  pManager.reset();
  return TRUE;
}
