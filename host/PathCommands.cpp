// qdhost's commands over the exports by path (see PathCommands.h). In this
// file: the paths a user types turned into the library's, then one function
// per command. Every check that can fail runs before the export; after it,
// what the folder shows is checked against what was asked, so a change the
// library left undone is said, not printed as done.
#include "host/PathCommands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/EditCommands.h"
#include "host/Failure.h"
#include "host/FolderReport.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/List.h"
#include "platform/mfc/Map.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// A file the user named: its absolute host path, its Windows path, the
// host directory holding it and its name there.
struct NamedFile {
  std::string strHost, strWin, strHostDir, strWinDir, strName;
};

// An existing file of a mapped drive; false with `error` otherwise.
bool ExistingFile(const std::string& typed, NamedFile& file, std::string& error) {
  file.strHost = AbsoluteHostPath(typed);
  if (!LibraryFileToWindowsPath(file.strHost, file.strWin, error)) return false;
  file.strHostDir = fs::path(file.strHost).parent_path().string();
  file.strName = fs::path(file.strHost).filename().string();
  file.strWinDir = (const char*)_GetPathName(CString(file.strWin.c_str()));
  return true;
}

// Every argument from `from` on as an existing file, in order.
bool ExistingFiles(const Invocation& inv, size_t from, std::vector<NamedFile>& files, std::string& error) {
  for (size_t i = from; i < inv.args.size(); ++i) {
    NamedFile file;
    if (!ExistingFile(inv.args[i], file, error)) return false;
    files.push_back(file);
  }
  return true;
}

CStringList* ListOf(const std::vector<NamedFile>& files, CStringList& list) {
  for (const NamedFile& file : files) list.AddTail(CString(file.strWin.c_str()));
  return &list;
}

// The state of `check --state N`: a 16-bit value, as the catalogue keeps it.
bool ParseState(const std::string& text, int& nState) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < SHRT_MIN || v > SHRT_MAX) return false;
  nState = (int)v;
  return true;
}

// The mark of the shown folder's item of a name (a page is itself); -1
// when the folder has no such item.
long MarkOf(EditFolder& f, const std::string& name) {
  CItemFile* pItem = f.pFolder->GetItemFile(CString(name.c_str()), FALSE);
  return pItem ? pItem->IsFileUnchecked() : -1;
}

}  // namespace

// ---- front ------------------------------------------------------------------------------

int RunFront(const Invocation& inv) {
  NamedFile file;
  std::string error;
  if (!ExistingFile(inv.args.at(0), file, error)) {
    Fail(error);
    return kExitFailure;
  }
  return RunEdit(inv, file.strHostDir, false, [&](EditFolder& f, std::string& err) {
    CString strPath(file.strWin.c_str());
    if (!QDDB_SetItemToFirstPos(strPath)) {
      err = file.strHost + ": not a file of the order of " + f.strHostPath;
      return false;
    }
    return true;
  });
}

// ---- stack-onto ----------------------------------------------------------------------------

int RunStackOnto(const Invocation& inv) {
  NamedFile target;
  std::string error;
  if (!ExistingFile(inv.args.at(0), target, error)) {
    Fail(error);
    return kExitFailure;
  }
  // The sources are found by name in the target's folder, wherever their
  // paths say they were (the host copies or moves them there first).
  std::vector<NamedFile> sources;
  for (size_t i = 1; i < inv.args.size(); ++i) {
    NamedFile source;
    source.strHost = AbsoluteHostPath(inv.args[i]);
    source.strName = fs::path(source.strHost).filename().string();
    if (!qd::win32::ToWindowsPath(source.strHost, source.strWin)) {
      Fail(source.strHost + ": no drive of the drive map (QDDB_DRIVES) holds this file");
      return kExitFailure;
    }
    sources.push_back(source);
  }
  return RunEdit(inv, target.strHostDir, false, [&](EditFolder& f, std::string& err) {
    for (const NamedFile& source : sources) {
      std::string strFound;
      std::error_code ec;
      const bool bOnDisk = qd::win32::ToHostPath(f.strWinPath + "\\" + source.strName, strFound) &&
                           fs::is_regular_file(strFound, ec);
      if (!bOnDisk && f.pFolder->GetItemFile(CString(source.strName.c_str()), FALSE) == nullptr) {
        err = source.strHost + ": " + f.strHostPath + " holds no file " + source.strName + " to stack";
        return false;
      }
    }
    CStringList list(10);
    CString strTarget(target.strWin.c_str());
    QDDB_AddFileToStackFolder(*ListOf(sources, list), strTarget);
    // Every source is a page of the target's entry now.
    CItemFile* pEntry = f.pFolder->GetItemFileDirect(CString(target.strName.c_str()), FALSE);
    for (const NamedFile& source : sources) {
      CItemFile* pItem = f.pFolder->GetItemFile(CString(source.strName.c_str()), FALSE);
      CItemFile* pHolder = f.pFolder->GetItemFileDirect(CString(source.strName.c_str()), FALSE);
      if (pEntry == nullptr || pItem == nullptr || pHolder != pEntry) {
        err = source.strHost + ": the folder did not stack it onto " + target.strHost;
        return false;
      }
    }
    return true;
  });
}

// ---- top ----------------------------------------------------------------------------------

int RunTop(const Invocation& inv) {
  NamedFile file;
  std::string error;
  if (!ExistingFile(inv.args.at(0), file, error)) {
    Fail(error);
    return kExitFailure;
  }
  return RunEdit(
      inv, file.strHostDir, false, [](EditFolder&, std::string&) { return true; },
      [&](EditFolder&) {
        CString strPath(file.strWin.c_str()), strTop;
        long lTop = -1;
        QDDB_GetStackTopFile(strPath, strTop, lTop);
        const std::string top = strTop.IsEmpty() ? std::string() : HostPathOf(strTop.str());
        if (!inv.Has("json")) return top.empty() ? std::string() : top + " " + std::to_string(lTop) + "\n";
        JsonWriter w;
        w.BeginObject();
        w.Key("top");
        if (top.empty()) {
          w.Null();
        } else {
          w.String(top);
          w.Key("stack_index");
          w.Number(lTop);
        }
        w.EndObject();
        return w.Text();
      });
}

// ---- uncheck / check / checked ---------------------------------------------------------------

int RunUncheck(const Invocation& inv) {
  std::vector<NamedFile> files;
  std::string error;
  if (!ExistingFiles(inv, 0, files, error)) {
    Fail(error);
    return kExitFailure;
  }
  // One list per directory, keyed by the directory.
  std::vector<std::unique_ptr<CStringList>> lists;
  CMapStringToOb map(10);
  for (const NamedFile& file : files) {
    CObject* pList = nullptr;
    if (!map.Lookup(file.strWinDir.c_str(), pList)) {
      lists.push_back(std::make_unique<CStringList>(10));
      pList = lists.back().get();
      map.SetAt(file.strWinDir.c_str(), pList);
    }
    static_cast<CStringList*>(pList)->AddTail(CString(file.strWin.c_str()));
  }
  return RunEdit(inv, files.front().strHostDir, false, [&](EditFolder& f, std::string& err) {
    QDDB_SetFileCheckState(map);
    for (const NamedFile& file : files) {
      if (!qd::EqualFolded(file.strWinDir, f.strWinPath) || MarkOf(f, file.strName) == 1) continue;
      err = file.strHost + ": not a file of the order of " + f.strHostPath;
      return false;
    }
    return true;
  });
}

int RunCheck(const Invocation& inv) {
  int nState = 0;
  if (inv.Has("state") && !ParseState(inv.Value("state"), nState)) {
    Fail("'check' takes --state N, N from " + std::to_string(SHRT_MIN) + " to " + std::to_string(SHRT_MAX) +
         " (0 checked)");
    return kExitUsage;
  }
  CStringList folders(10);
  for (const std::string& arg : inv.args) {
    std::string win, error;
    if (!DirectoryToWindowsPath(AbsoluteHostPath(arg), win, error)) {
      Fail(error);
      return kExitFailure;
    }
    folders.AddTail(CString(win.c_str()));
  }
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& err) {
    QDDB_SetFileCheckStateForFolder(folders, nState);
    for (const ItemRow& row : SnapshotFolder(f.pFolder, f.strHostPath)) {
      const std::vector<ItemRow> files = row.bStack ? row.pages : std::vector<ItemRow>{row};
      for (const ItemRow& file : files) {
        if (MarkOf(f, file.strName) == nState) continue;
        err = f.strHostPath + ": the mark of " + file.strName + " was not stored";
        return false;
      }
    }
    return true;
  });
}

int RunChecked(const Invocation& inv) {
  return RunEdit(
      inv, inv.args.at(0), false, [](EditFolder&, std::string&) { return true; },
      [&](EditFolder& f) {
        CString strPath(f.strWinPath.c_str());
        const bool bUnchecked = QDDB_GetAllCheckStateForFolder(strPath) != FALSE;
        if (!inv.Has("json")) return std::string(bUnchecked ? "some entries are unchecked\n" : "every entry is checked\n");
        JsonWriter w;
        w.BeginObject();
        w.Key("folder");
        w.String(f.strHostPath);
        w.Key("unchecked");
        w.Bool(bUnchecked);
        w.EndObject();
        return w.Text();
      });
}

// ---- category add / remove ---------------------------------------------------------------------

int RunCategoryByPath(const Invocation& inv) {
  const std::string action = inv.args.at(0);
  const bool bAdd = action == "add";
  if (inv.args.size() < 3) {
    Fail("'category " + action + "' takes CATDIR FILE...");
    return kExitUsage;
  }
  std::vector<NamedFile> files;
  std::string error;
  if (!ExistingFiles(inv, 2, files, error)) {
    Fail(error);
    return kExitFailure;
  }
  return RunEdit(inv, inv.args.at(1), true, [&](EditFolder& f, std::string& err) {
    CStringList list(10);
    CString strCategory(f.strWinPath.c_str());
    const BOOL bDone = bAdd ? QDDB_SetCategoryType(strCategory, *ListOf(files, list))
                            : QDDB_RemoveCategoryType(strCategory, *ListOf(files, list));
    if (!bDone) {
      err = f.strHostPath + ": the category has no row in the catalogue and none can be made";
      return false;
    }
    // The category folder as it is now, for the listing.
    CString strPath(f.strWinPath.c_str());
    QDDB_GetFolderInfo(strPath, f.pFolder, f.pSession->MainWnd(), FALSE);
    if (f.pFolder == nullptr) {
      err = f.strHostPath + ": the category folder could not be opened again";
      return false;
    }
    for (const NamedFile& file : files) {
      if (FolderHoldsFile(f.pFolder, file.strWin) == bAdd) continue;
      err = file.strHost + (bAdd ? ": the category did not take it" : ": still a member of the category");
      return false;
    }
    return true;
  });
}

}  // namespace qdhost
