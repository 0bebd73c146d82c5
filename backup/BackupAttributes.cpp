// SaveOrLoadAttributes (see BackupAttributes.h): the walk of one folder, the
// archive of its map written or read, and the stored bits applied.
#include "backup/BackupAttributes.h"

#include <unordered_set>

#include "backup/AttrData.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

constexpr char kAttrFileName[] = "QDBackup.attr";
constexpr char kWhere[] = " : SaveOrLoadAttributes()";
constexpr UINT kArchiveBuffer = 4096;
// The bits a restore gives back; anything else a file may claim (directory,
// device, all bits set) is no attribute a file can be given.
constexpr DWORD kAppliedBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

void Log(LPCTSTR pszWhat, const CString& strPath, DWORD dwError = 0) {
  CString strLine;
  strLine.Format("%s %s%s", pszWhat, (LPCTSTR)strPath, kWhere);
  WriteLog("", 0, strLine, dwError);
}

// Owns the CAttrData records of one folder's map; each is freed once.
class CAttrMap {
 public:
  CAttrMap() = default;
  ~CAttrMap() {
    POSITION pos = m_map.GetStartPosition();
    while (pos != NULL) {
      CString strName;
      CObject* pOb = NULL;
      m_map.GetNextAssoc(pos, strName, pOb);
      delete pOb;
    }
    m_map.RemoveAll();
  }
  CAttrMap(const CAttrMap&) = delete;
  CAttrMap& operator=(const CAttrMap&) = delete;

  // Takes pAttr (NULL: a name without attributes); a name given twice keeps
  // the later record and frees the earlier.
  void Put(const CString& strName, CAttrData* pAttr) {
    CObject* pOld = NULL;
    if (m_map.Lookup(strName, pOld)) delete pOld;
    m_map.SetAt(strName, pAttr);
  }
  CAttrData* Get(const CString& strName) const {
    CObject* pOb = NULL;
    return m_map.Lookup(strName, pOb) ? static_cast<CAttrData*>(pOb) : NULL;
  }
  void Store(CArchive& ar) { m_map.Serialize(ar); }

  // Reads entries until the count is reached or the archive ends or turns
  // out damaged; every value must be a CAttrData object of its own (another
  // class, or a reference back to a record read before, ends the read).
  void Load(CArchive& ar) {
    std::unordered_set<const CObject*> seen;
    try {
      for (DWORD n = ar.ReadCount(); n > 0; --n) {
        CString strName;
        ar >> strName;
        CObject* pOb = ar.ReadObject(RUNTIME_CLASS(CAttrData));
        // A back-reference would put one record under two names.
        if (pOb != NULL && !seen.insert(pOb).second) break;
        Put(strName, static_cast<CAttrData*>(pOb));
      }
    } catch (CException* e) {
      // Damage: what was read stays and is applied.
      e->Delete();
    }
  }

 private:
  CMapStringToOb m_map;  // file name -> CAttrData* (owned) or NULL
};

BOOL IsLinked(DWORD dwAttributes) {
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// An existing directory of the set that is no link.
BOOL IsPlainDirectory(const CString& strPath) {
  const DWORD dw = GetFileAttributes(strPath);
  return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLinked(dw);
}

BOOL WriteAttrFile(const CString& strAttrFile, CAttrMap& map) {
  // A read-only file left by an earlier backup would refuse the delete; a
  // link is only removed, never changed through.
  const DWORD dwOld = GetFileAttributes(strAttrFile);
  if (dwOld != INVALID_FILE_ATTRIBUTES && !IsLinked(dwOld) && (dwOld & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributes(strAttrFile, FILE_ATTRIBUTE_NORMAL);
  DeleteFile(strAttrFile);
  CFile file;
  CFileException fe;
  if (!file.Open(strAttrFile, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &fe)) {
    Log("QDBackup.attr cannot be created:", strAttrFile, (DWORD)fe.m_lOsError);
    return FALSE;
  }
  try {
    CArchive ar(&file, CArchive::store, kArchiveBuffer);
    ar.m_strFileName = strAttrFile;
    map.Store(ar);
    ar.Close();
    file.Close();
  } catch (CException* e) {
    // A short write (a full disk) leaves a file that would restore less
    // than it was given: the backup must hear of it.
    e->Delete();
    Log("QDBackup.attr cannot be written:", strAttrFile, GetLastError());
    return FALSE;
  }
  return TRUE;
}

void ReadAttrFile(const CString& strAttrFile, CAttrMap& map) {
  CFile file;
  if (!file.Open(strAttrFile, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
    Log("QDBackup.attr cannot be read:", strAttrFile, GetLastError());
    return;
  }
  try {
    CArchive ar(&file, CArchive::load, kArchiveBuffer);
    ar.m_strFileName = strAttrFile;
    map.Load(ar);
    ar.Abort();
  } catch (CException* e) {
    e->Delete();
  }
}

BOOL Walk(const CString& strFolder, const CString& strAttrDir, BOOL bStore) {
  const CString strAttrFile = strAttrDir + "\\" + kAttrFileName;
  if (bStore) {
    if (!MakeFullDirPath(strAttrDir) || !IsPlainDirectory(strAttrDir)) {
      Log("Attribute directory cannot be made:", strAttrDir, GetLastError());
      return FALSE;
    }
  } else {
    const DWORD dwFile = GetFileAttributes(strAttrFile);
    if (!IsPlainDirectory(strAttrDir) || dwFile == INVALID_FILE_ATTRIBUTES || IsLinked(dwFile) ||
        (dwFile & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      Log("QDBackup.attr is missing (or a link):", strAttrFile);
      return FALSE;
    }
  }

  CAttrMap map;
  CStringList listNames;  // loading: the files of the folder, by their listed names
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strFolder + "\\*.*", &fd);
  if (hFind != INVALID_HANDLE_VALUE) {
    do {
      const CString strName = fd.cFileName;
      if (strName == "." || strName == "..") continue;
      if (!_IsValidFileName(strName)) continue;
      const DWORD dw = fd.dwFileAttributes;
      if (dw & FILE_ATTRIBUTE_DIRECTORY) {
        if (IsLinked(dw)) continue;
        const CString strSubAttr = strAttrDir + "\\" + strName;
        if (strSubAttr.GetLength() > kBackupMaxPath) {
          Log("Path too long:", strSubAttr);
          FindClose(hFind);
          return FALSE;
        }
        if (!Walk(strFolder + "\\" + strName, strSubAttr, bStore)) {
          FindClose(hFind);
          return FALSE;
        }
        continue;
      }
      const CString strPath = strFolder + "\\" + strName;
      if (strPath.GetLength() > kBackupMaxPath) {
        Log("Path too long:", strPath);
        FindClose(hFind);
        return FALSE;
      }
      if (bStore) {
        // A link reads as what it leads to, with the link bit; without the
        // bit a plain link to a plain file is normal again.
        const DWORD dwStored = dw & ~FILE_ATTRIBUTE_REPARSE_POINT;
        map.Put(strName, new CAttrData(dwStored != 0 ? dwStored : FILE_ATTRIBUTE_NORMAL));
      }
      else if (!IsLinked(dw) && (dw & FILE_ATTRIBUTE_DEVICE) == 0)
        listNames.AddTail(strName);
    } while (FindNextFile(hFind, &fd));
    FindClose(hFind);
  }

  if (bStore) return WriteAttrFile(strAttrFile, map);
  ReadAttrFile(strAttrFile, map);
  for (POSITION pos = listNames.GetHeadPosition(); pos != NULL;) {
    const CString& strName = listNames.GetNext(pos);
    const CAttrData* pAttr = map.Get(strName);
    if (pAttr == NULL) continue;
    const DWORD dwApply = pAttr->m_dwAttributes & kAppliedBits;
    const CString strPath = strFolder + "\\" + strName;
    if (!SetFileAttributes(strPath, dwApply != 0 ? dwApply : FILE_ATTRIBUTE_NORMAL))
      Log("Attributes cannot be set:", strPath, GetLastError());
  }
  return TRUE;
}

}  // namespace

BOOL SaveOrLoadAttributes(const CString& strFolder, const CString& strAttrDir, BOOL bStore) {
  if (strFolder.IsEmpty() || strAttrDir.IsEmpty()) return FALSE;
  CString strSource = strFolder;
  CString strAttr = strAttrDir;
  DelLastBackslash(strSource);
  DelLastBackslash(strAttr);
  return Walk(strSource, strAttr, bStore);
}
