// qdhost's pack and unpack (see PackageCommands.h).
#include "host/PackageCommands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/DiskMove.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/imgo/QDImgo.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"

namespace fs = std::filesystem;

namespace qdhost {

namespace {

constexpr const char* kCatalogueNames[] = {"QD70.mdb", "QD70.bak", "QD70_bak.mdb", "QD75Wrapper.mdb",
                                           "Thumbnail.mdb", "Thumbnail.bak", "Thumbnail_bak.mdb"};

// One source argument of RunPack. An empty strError after the laying loop means the file was laid,
// and both reports rely on that.
struct PackFile {
  std::string strHost;     // the source as typed, made absolute
  std::string strWin;      // its Windows path
  std::string strName;     // its name in the package
  std::string strError;    // why it was not laid
};

// A separator or colon is refused so that the name, appended to the package directory, stays a
// direct entry of it: sub/a.jpg and C:a.jpg both fail, and so does qd75wrapper.MDB through the
// list.
bool IsPackageName(const std::string& strName) {
  if (strName.find_first_of("\\/:") != std::string::npos || !_IsValidFileName(strName.c_str())) return false;
  for (const char* pszName : kCatalogueNames)
    if (CString(strName.c_str()).CompareNoCase(pszName) == 0) return false;
  return true;
}

// Gives the key under which names differing only in case count as one; RunPack's duplicate test
// and the directory listings of CSideFileNames both need the same folding.
std::string Folded(const std::string& s) {
  CString str(s.c_str());
  str.MakeLower();
  return str.str();
}

// Puts the page number before the extension: 12.ano with page 2 gives 12-2.ano in the same
// directory. The callers number from 1, the plain name standing for the first page.
CString PagePath(const CString& strPath, int nPage) {
  CString strPage;
  strPage.Format("%s\\%s-%d.%s", (LPCTSTR)_GetPathName(strPath), (LPCTSTR)_GetNoPathName(_GetNoExtName(strPath)),
                 nPage, (LPCTSTR)_GetExtName(strPath));
  return strPage;
}

bool IsRegular(const CString& strWin) {
  // lstat looks at the entry itself, so a symbolic link does not count as regular. An empty host
  // path makes lstat fail and gives false.
  const std::string strHost = HostPathOf(strWin.str());
  struct stat st;
  return lstat(strHost.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}


// The file under another format, through QDSave (as the restore converts).
bool Convert(const CString& strSource, const CString& strTarget, std::string& error) {
  // The library is loaded for each conversion and freed below whether or not the entry was found
  // or the save succeeded.
  HMODULE hModule = LoadLibrary("QDSave.dll");
  if (hModule == NULL) {
    error = "QDSave.so cannot be loaded, so no file is converted";
    return false;
  }
  typedef BOOL (*SaveAsFn)(void*, int, char*, int, int, int);
  SaveAsFn pfn = reinterpret_cast<SaveAsFn>(GetProcAddress(hModule, "QDSAVE_SaveAs"));
  bool bOk = false;
  if (pfn == NULL) {
    error = "QDSave.so has no entry QDSAVE_SaveAs";
  } else if (strSource.GetLength() >= 520 || strTarget.GetLength() >= 520) {
    error = "path too long to convert";
  } else {
    // The source path stands at the start of a zero-filled block and the target in a zero-filled
    // array. The length test above keeps each to 519 characters at most, so a terminating zero
    // always follows.
    std::vector<char> block(1304, 0);
    memcpy(block.data(), strSource.GetString(), (size_t)strSource.GetLength());
    char szDest[520] = {0};
    memcpy(szDest, strTarget.GetString(), (size_t)strTarget.GetLength());
    // The output format comes from the target's extension, that is, from the name chosen for the
    // package.
    bOk = pfn(block.data(), ExtToFormat(_GetFileExtName(strTarget)), szDest, 15, 1, -1) != FALSE;
    if (!bOk) error = "cannot be converted to " + _GetExtName(strTarget).str() + " (not a picture this system reads?)";
  }
  FreeLibrary(hModule);
  return bOk;
}

// The side-file paths of the files to pack, as QDDB_GetAnnoWavFilePath
// names them, from one folder item for each source directory: asking the
// export for each file would load the whole directory's folder again for
// every file of it (a host asks of the folder it shows).
class CSideFileNames {
 public:
  CSideFileNames() = default;
  ~CSideFileNames() {
    for (auto& [dir, folder] : m_folders)
      if (folder.pFolder != NULL) QDDB_FreeFolder(folder.pFolder);
  }
  CSideFileNames(const CSideFileNames&) = delete;
  CSideFileNames& operator=(const CSideFileNames&) = delete;

  // FALSE when the file's catalogue names no side files for it.
  bool Of(const CString& strFile, CString& strAno, CString& strOcr, CString& strWav) {
    // The key drops a trailing backslash and case, so two spellings of one directory share one
    // loaded folder.
    CString strDir = _GetPathName(strFile);
    DelLastBackslash(strDir);
    CString strKey = strDir;
    strKey.MakeLower();
    auto it = m_folders.find(strKey.str());
    // A directory that could not be loaded is stored as well, with no items; its files then all
    // take the export's path below, and the load is not tried again.
    if (it == m_folders.end()) it = m_folders.emplace(strKey.str(), Load(strDir)).first;
    const auto named = it->second.items.find(_GetNoPathName(strFile).str());
    if (named == it->second.items.end()) {
      // What the folder does not hold by that exact name, the export
      // answers on its own (a read-only catalogue, a file not loaded).
      CString strPath = strFile;
      return QDDB_GetAnnoWavFilePath(strPath, strAno, strOcr, strWav) != FALSE;
    }
    strAno = named->second->GetAnnotation();
    strOcr = named->second->GetOcr();
    strWav = named->second->GetWave();
    return true;
  }

  // TRUE when strWin names a plain file. Each side-file directory is
  // listed once: a name it did not hold is not looked up on disk (most
  // files have no side files, and looking up a missing one resolves its
  // path ignoring case, component by component).
  bool Exists(const CString& strWin) {
    // The listing is taken at the first question about a directory and not refreshed, so a file
    // created there later is not seen.
    CString strKey = _GetPathName(strWin);
    DelLastBackslash(strKey);
    strKey.MakeLower();
    auto it = m_listed.find(strKey.str());
    if (it == m_listed.end()) {
      std::set<std::string> names;
      // With the error code, a directory that cannot be opened gives an empty listing instead of
      // an exception, and its names count as absent.
      std::error_code ec;
      const std::string strHost = HostPathOf(_GetPathName(strWin).str());
      if (!strHost.empty())
        for (const auto& entry : fs::directory_iterator(strHost, ec)) names.insert(Folded(entry.path().filename().string()));
      it = m_listed.emplace(strKey.str(), std::move(names)).first;
    }
    // The folded listing only rules names out; a name found there is still checked on disk, since
    // it may be a directory or a link.
    return it->second.count(Folded(_GetNoPathName(strWin).str())) != 0 && IsRegular(strWin);
  }

  // A missing side file is normal and skipped silently. The FALSE lets the copy overwrite a file
  // already in the package.
  void CopySide(const CString& strFrom, const CString& strTo) {
    if (Exists(strFrom)) CopyFile(strFrom, strTo, FALSE);
  }

 private:
  // The items are borrowed from pFolder and are valid only until it is freed. Copies of this
  // struct share the pointer, so the freeing is left to the destructor of CSideFileNames alone.
  struct Folder {
    CItemFolder* pFolder = NULL;
    std::map<std::string, CItemFile*> items;  // by exact name, stack members too
  };

  static Folder Load(CString strDir) {
    Folder folder;
    // An exception here must not stop the pack: with no folder the result is empty, and Of turns
    // to the export instead.
    try {
      if (!strDir.IsEmpty()) QDDB_CreateFolder(strDir, folder.pFolder, TRUE, TRUE);
    } catch (CException* e) {
      e->Delete();
    }
    if (folder.pFolder == NULL) return folder;
    const long nCount = folder.pFolder->GetFileCount();
    for (long i = 0; i < nCount; ++i) {
      CItemFile* pItem = folder.pFolder->GetItemFile(i);
      if (pItem == NULL) continue;
      // An item of data type 1 is a stack: its members are entered under their own names and the
      // stack itself is not. emplace keeps the first item when a name comes twice.
      if (pItem->GetDataType() != 1) {
        folder.items.emplace(pItem->GetFileName().str(), pItem);
        continue;
      }
      for (POSITION pos = pItem->GetStackHeadPositon(); pos != NULL;)
        if (CItemFile* pMember = pItem->GetStackNext(pos)) folder.items.emplace(pMember->GetFileName().str(), pMember);
    }
    return folder;
  }

  std::map<std::string, Folder> m_folders;
  std::map<std::string, std::set<std::string>> m_listed;  // directory -> its names, folded
};

// The package file and its side files beside the package catalogue.
bool LayFile(const PackFile& f, const std::string& strPackageWin, CSideFileNames& sides, std::string& error) {
  // Lays the picture first and its side files after it, so a picture that cannot be copied or
  // converted leaves no side files from this call. Only the picture decides the result.
  const CString strSource(f.strWin.c_str());
  const CString strTarget = CString(strPackageWin.c_str()) + "\\" + f.strName.c_str();
  // Extensions are compared without case: a.JPG packed as b.jpg is a plain copy, while a.tif
  // packed as b.jpg goes through Convert.
  if (_GetExtName(strSource).CompareNoCase(_GetExtName(strTarget)) == 0) {
    if (!CopyFile(strSource, strTarget, FALSE)) {
      error = "cannot be copied into the package: " + LastErrorText();
      return false;
    }
  } else if (!Convert(strSource, strTarget, error)) {
    return false;
  }
  CString strAno, strOcr, strWav;
  // A file without side files is still laid in full, so this is a success.
  if (!sides.Of(strSource, strAno, strOcr, strWav)) return true;
  // The side files take the package name, not the catalogue's: for scan.jpg they become scan.ano,
  // scan.ifo and scan.wav, whatever the source side files were called.
  const CString strPkgAno = ReplaceFileExt(strTarget, "ano"), strPkgOcr = ReplaceFileExt(strTarget, "ifo");
  sides.CopySide(strAno, strPkgAno);
  sides.CopySide(strOcr, strPkgOcr);
  if (!strWav.IsEmpty()) sides.CopySide(strWav, ReplaceFileExt(strTarget, "wav"));
  // Further pages have side files of their own, which are carried over only when the package file
  // is a TIF too.
  if (_GetExtName(strTarget).CompareNoCase("TIF") == 0 && !strAno.IsEmpty()) {
    // For a source of 3 pages k runs over 1 and 2, and a page without annotations is skipped. A
    // count of 1 or less copies nothing here.
    const int nPages = IMGO_GetImagePageCount(strSource);
    for (int k = 1; k < nPages; ++k) sides.CopySide(PagePath(strAno, k), PagePath(strPkgAno, k));
    // This loop goes by the files present, not by the page count, and ends at the first gap: with
    // -1, -2 and -4 on disk, -4 is not copied.
    for (int k = 1; !strOcr.IsEmpty() && sides.Exists(PagePath(strOcr, k)); ++k)
      sides.CopySide(PagePath(strOcr, k), PagePath(strPkgOcr, k));
  }
  return true;
}

// What a directory holds, for telling which names a restore wrote: every
// file written there is renamed into place, so its inode changes.
std::map<std::string, std::pair<ino_t, long long>> Snapshot(const std::string& strDir) {
  // Each name is paired with its inode and its modification time in nanoseconds: 5 s and 20 ns
  // give 5000000020. The time helps where the file system hands a freed inode number to the new
  // file.
  std::map<std::string, std::pair<ino_t, long long>> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(strDir, ec)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) == 0)
      entries[entry.path().filename().string()] = {st.st_ino, (long long)st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL};
  }
  return entries;
}

// Answers every overwrite question Yes; everything else goes to the
// terminal driver.
class CReplaceDriver : public CUiDriver {
 public:
  // Holds only a reference, so the wrapped driver must outlive this object.
  explicit CReplaceDriver(CUiDriver& next) : m_next(next) {}
  int MessageBox(const QDMessageBoxRequest& request) override {
    // The low four bits of uType hold the button set, the icon and default button lie above them:
    // MB_YESNO with a question icon is 0x24, and masking leaves 4. A Yes/No/Cancel box does not
    // match and is passed on.
    if ((request.uType & 0xf) == MB_YESNO) return IDYES;
    return m_next.MessageBox(request);
  }
  void RunModal(CDialog& dlg) override { m_next.RunModal(dlg); }
  BOOL BrowseForFolder(const QDFolderPickerRequest& r, CString& s) override { return m_next.BrowseForFolder(r, s); }
  BOOL GetSaveFileName(const QDSaveFileRequest& r, CString& s) override { return m_next.GetSaveFileName(r, s); }

 private:
  CUiDriver& m_next;
};

}  // namespace

// Works in stages: check all arguments, make the package directory, write the catalogue, then lay
// the files. A bad argument ends the run before anything is written, but every argument is checked
// first so that all the complaints come at once.
int RunPack(const Invocation& inv) {
  const std::string strPackage = AbsoluteHostPath(inv.args.at(0));
  std::vector<PackFile> files;
  std::set<std::string> names;
  bool bBad = false;
  for (size_t i = 1; i < inv.args.size(); ++i) {
    const std::string& arg = inv.args[i];
    // The last equals sign splits source from name: a=b.jpg=c.jpg packs a=b.jpg as c.jpg. A source
    // with such a sign in its own name therefore needs an explicit name after it, or its tail is
    // taken for one.
    const size_t nEq = arg.rfind('=');
    PackFile f;
    f.strHost = AbsoluteHostPath(nEq == std::string::npos ? arg : arg.substr(0, nEq));
    f.strName = nEq == std::string::npos ? fs::path(f.strHost).filename().string() : arg.substr(nEq + 1);
    std::string error;
    struct stat st;
    // lstat refuses a symbolic link even when it points to a regular file.
    if (lstat(f.strHost.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Fail(f.strHost + ": not a regular file");
      bBad = true;
    } else if (!FileToWindowsPath(f.strHost, f.strWin, error)) {
      Fail(error);
      bBad = true;
    } else if (!IsPackageName(f.strName)) {
      Fail(f.strHost + ": '" + f.strName + "' is no bare file name a package may hold");
      // The insertion comes last in the chain, so only an argument that passed the other checks
      // claims its name. A.jpg and a.jpg clash, since the package is addressed by Windows paths.
      bBad = true;
    } else if (!names.insert(Folded(f.strName)).second) {
      Fail(f.strHost + ": the package holds '" + f.strName + "' already");
      bBad = true;
    }
    files.push_back(f);
  }
  if (bBad) return kExitUsage;
  std::error_code ec;
  fs::create_directories(strPackage, ec);
  std::string strPackageWin, error;
  if (!DirectoryToWindowsPath(strPackage, strPackageWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  // Declared ahead of sides, so it is destroyed after it: the folders are freed while the session
  // still stands.
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  // The list carries bare pointers and the vector owns the records. Each record has its own
  // allocation, so its address holds while the vector grows, and the vector outlives the list.
  std::vector<std::unique_ptr<QDWrapperRecord>> records;
  CPtrList list(10);
  for (const PackFile& f : files) {
    records.push_back(std::make_unique<QDWrapperRecord>(
        QDWrapperRecord{CString(f.strWin.c_str()), CString(strPackageWin.c_str()) + "\\" + f.strName.c_str()}));
    list.AddTail(records.back().get());
  }
  CString strCatalogue = CString(strPackageWin.c_str()) + "\\QD75Wrapper.mdb";
  try {
    // The catalogue lists all the files before any is laid; if it cannot be written, no file is
    // copied.
    if (!QDDB_Create75WrapperDB(strCatalogue, &list)) {
      Fail(HostPathOf(strCatalogue.str()) + ": the package catalogue cannot be written");
      return kExitFailure;
    }
  } catch (CException* e) {
    Fail(HostPathOf(strCatalogue.str()) + ": " + Describe(e));
    return kExitFailure;
  }
  bool bFailed = false;
  CSideFileNames sides;
  // One file's failure does not stop the rest. The loop takes f by reference because the reports
  // below read the strError set here.
  for (PackFile& f : files) {
    bool bLaid = false;
    try {
      bLaid = LayFile(f, strPackageWin, sides, f.strError);
    } catch (CException* e) {
      // An exception counts against this file only, with its text as the reason.
      f.strError = Describe(e);
    }
    if (!bLaid) {
      Fail(f.strHost + ": " + f.strError);
      bFailed = true;
    }
  }
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    // The JSON lists every file, each with either its target or its error; the plain output lists
    // only the files laid, the failures having gone through Fail already.
    for (const PackFile& f : files) {
      json.BeginObject();
      json.Key("from");
      json.String(f.strHost);
      if (f.strError.empty()) {
        json.Key("to");
        json.String((fs::path(strPackage) / f.strName).string());
      } else {
        json.Key("error");
        json.String(f.strError);
      }
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const PackFile& f : files)
      if (f.strError.empty()) std::printf("%s -> %s\n", f.strHost.c_str(), (fs::path(strPackage) / f.strName).c_str());
  }
  return bFailed ? kExitFailure : kExitOk;
}

// Learns what was restored by comparing the destination before and after the call, as
// QDDB_RestoreWrapper is asked only for success or failure.
int RunUnpack(const Invocation& inv) {
  const std::string strPackage = AbsoluteHostPath(inv.args.at(0)), strDest = AbsoluteHostPath(inv.args.at(1));
  std::string strPackageWin, strDestWin, error;
  if (!DirectoryToWindowsPath(strPackage, strPackageWin, error) || !DirectoryToWindowsPath(strDest, strDestWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  struct stat st;
  const std::string strCatalogue = (fs::path(strPackage) / "QD75Wrapper.mdb").string();
  // Checked before the session is opened, so a directory that is no package is refused early. A
  // link in the catalogue's place is refused too.
  if (lstat(strCatalogue.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(strCatalogue + ": no package catalogue (not a regular file)");
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  // Built in any case but installed only with the replace option; without it the overwrite
  // questions reach the current driver. It lives on this stack frame, so the previous driver must
  // be back in place before the function returns.
  CReplaceDriver replace(qd::ui::GetDriver());
  CUiDriver* pPrevious = inv.Has("replace") ? qd::ui::SetDriver(&replace) : nullptr;
  // Must be taken before the restore, or no name would show as changed.
  const auto before = Snapshot(strDest);
  CString strA(strPackageWin.c_str()), strB(strDestWin.c_str());
  BOOL bOk = FALSE;
  try {
    bOk = QDDB_RestoreWrapper(strA, strB);
  } catch (CException* e) {
    error = Describe(e);
  }
  // The option decides here, not pPrevious, which is also null when nothing was installed.
  if (inv.Has("replace")) qd::ui::SetDriver(pPrevious);
  std::vector<std::string> restored;
  // A name counts as restored when it is new or when its inode or time differs. Names come out in
  // the map's sorted order, and an entry that has vanished is not reported.
  for (const auto& [name, id] : Snapshot(strDest)) {
    auto it = before.find(name);
    if (it == before.end() || it->second != id) restored.push_back(name);
  }
  // The list is printed before the result is judged, so a restore that stopped halfway still shows
  // what it wrote.
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const std::string& name : restored) json.String(name);
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const std::string& name : restored) std::printf("%s\n", (fs::path(strDest) / name).c_str());
  }
  // An exception leaves bOk FALSE and its description in error; a plain FALSE leaves error empty,
  // and the general sentence is used.
  if (!bOk) {
    Fail(strPackage + ": " + (error.empty() ? std::string("the package could not be restored whole (its catalogue "
                                                          "damaged, or QDSave.so missing for a conversion)")
                                            : error));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qdhost
