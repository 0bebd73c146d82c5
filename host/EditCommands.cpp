// qdhost's editing commands (see EditCommands.h). In this file: what they
// share (opening the folder, resolving names, the wait and the listing
// afterwards), then one function per command.
//
// Every check that can fail runs before the first change; a change the
// library refuses or fails leaves nothing changed, as the library undoes
// its own part and the commands undo theirs (files moved to or from the
// trash go back).
#include "host/EditCommands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/FolderReport.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/PathCommands.h"
#include "host/Progress.h"
#include "host/Trash.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// Carries out the commands that change a folder's order, its stacks, its trash or a category. A
// command checks its arguments, then hands RunEdit a function that makes the change; RunEdit
// starts the session, opens the folder, calls that function and turns false or a CException into a
// message and a failure exit. After a successful change it prints the caller's report or waits for
// the thumbnails and prints the new order. The flag below is shared by that wait and the signal
// handler, hence its type.
volatile std::sig_atomic_t g_editInterrupted = 0;

// Does nothing but set the flag, because very little else is allowed inside a signal handler; the
// wait is handed the flag's address.
extern "C" void OnEditSignal(int) { g_editInterrupted = 1; }


// Takes the whole text as one decimal number or refuses it: "12x" fails because strtol stops at
// the x, and an overflow shows in errno, which is why errno is cleared first. The empty text needs
// its own test, as strtol would end at the terminator and yield 0. lValue is untouched on failure.
bool ParseLong(const std::string& text, long lMin, long lMax, long& lValue) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lMin || v > lMax) return false;
  lValue = v;
  return true;
}

// Names given twice (ignoring case): the first repeated one, or empty.
std::string RepeatedName(const std::vector<std::string>& names) {
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    // Both sides are compared folded, but the name is returned as it was typed: for a.png, b.png,
    // A.PNG the result is A.PNG.
    const std::string folded = qd::FoldCase(name);
    for (const std::string& s : seen)
      if (s == folded) return name;
    seen.push_back(folded);
  }
  return std::string();
}

// The item of a file name (a page is itself); NULL with `error` set.
CItemFile* ItemNamed(EditFolder& f, const std::string& name, std::string& error) {
  CItemFile* pItem = f.pFolder->GetItemFile(CString(name.c_str()), FALSE);
  if (pItem == nullptr) error = name + ": no such file in the order of " + f.strHostPath;
  return pItem;
}

// The host path of an item's file.
bool HostPathOf(CItemFile* pItem, std::string& path, std::string& error) {
  const std::string strWin = (const char*)pItem->GetFullPathFileName();
  if (!qd::win32::ToHostPath(strWin, path)) {
    error = strWin + ": no drive of the drive map holds this file";
    return false;
  }
  return true;
}

// The start is clamped to the length, so a list that is too short gives an empty result instead of
// an iterator past the end.
std::vector<std::string> Tail(const std::vector<std::string>& args, size_t from) {
  return std::vector<std::string>(args.begin() + (long)std::min(from, args.size()), args.end());
}

}  // namespace

// The edit returns false with the error set, or throws; both end in the same failure exit.
// Whatever it has done outside the folder, such as moving files, it must undo itself before that,
// because nothing is rolled back here. A report, when given, replaces the wait and the listing.
int RunEdit(const Invocation& inv, const std::string& dirArg, bool bCategoryOnly, const EditStep& edit,
            const EditReport& report) {
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  EditFolder f;
  f.pSession = &session;
  f.strHostPath = AbsoluteHostPath(dirArg);
  std::string error;
  if (!DirectoryToWindowsPath(f.strHostPath, f.strWinPath, error)) {
    Fail(error);
    return kExitFailure;
  }
  CString strPath(f.strWinPath.c_str());
  f.bCategory = _IsCategoryFolder(strPath) != FALSE;
  if (bCategoryOnly && !f.bCategory) {
    CString strRoot;
    std::string strHostRoot;
    // When the root cannot be mapped to a host path, the message falls back on its Windows form.
    if (!GetQDFilePath(8, strRoot) || !qd::win32::ToHostPath((const char*)strRoot, strHostRoot))
      strHostRoot = (const char*)strRoot;
    Fail(f.strHostPath + ": not a category folder (categories are the folders below " + strHostRoot + ")");
    return kExitFailure;
  }
  try {
    QDDB_GetFolderInfo(strPath, f.pFolder, session.MainWnd(), FALSE);
  } catch (CException* e) {
    Fail(f.strHostPath + ": " + Describe(e));
    return kExitFailure;
  }
  // The call can also return without throwing and still leave no usable folder, so both pointers
  // are tested before an edit may use them.
  if (f.pFolder == nullptr || f.pFolder->GetDBManager() == nullptr) {
    Fail(f.strHostPath + ": no catalogue could be opened for this folder");
    return kExitFailure;
  }
  bool bDone = false;
  try {
    // An exception leaves bDone false, so it takes the same way out as an edit that refused.
    bDone = edit(f, error);
  } catch (CException* e) {
    error = f.strHostPath + ": " + Describe(e);
  }
  if (!bDone) {
    QDDB_ExitThumbnailThread();
    Fail(error);
    return kExitFailure;
  }
  if (report) {
    // An answer, not the order: nothing waits for the thumbnails.
    QDDB_ExitThumbnailThread();
    const std::string answer = report(f);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    if (std::fflush(stdout) != 0) {
      Fail("cannot write the answer to standard output");
      return kExitFailure;
    }
    return kExitOk;
  }

  // The edit restarted the worker on the folder; the listing waits for it.
  struct sigaction sa {};
  // The handlers are installed after the edit, so the flag tells only of an interrupted wait.
  // sa_flags stays zero: without SA_RESTART a blocking system call can return early with EINTR.
  sa.sa_handler = OnEditSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  double timeout = 300;
  if (inv.Has("timeout")) timeout = std::strtod(inv.Value("timeout").c_str(), nullptr);
  ProgressStyle style;
  const bool bBar = ProgressWanted(stderr, inv.Has("quiet"), style);
  CProgressBar bar(stderr, bBar, style);
  session.MainWnd()->ResetCounts();
  FolderReport listing;
  listing.stats = session.WaitForThumbnails(f.pFolder, timeout, bar, &g_editInterrupted);
  // An interrupt gives up the listing only; the edit has been made by now and stays.
  if (listing.stats.bInterrupted) {
    Fail("interrupted");
    return kExitFailure;
  }
  listing.strHostPath = f.strHostPath;
  listing.strWindowsPath = f.strWinPath;
  listing.nSortType = f.pFolder->GetSortType();
  listing.items = SnapshotFolder(f.pFolder, f.strHostPath);
  const std::string text = inv.Has("json") ? RenderJson(listing) : RenderText(listing);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    Fail("cannot write the listing to standard output");
    return kExitFailure;
  }
  // A timeout is reported after the listing has been written, so the caller gets the new order as
  // well as the failure exit.
  if (listing.stats.bTimedOut) {
    char line[160];
    std::snprintf(line, sizeof(line), "thumbnails: the worker had not finished after %.0f s", listing.stats.dSeconds);
    Fail(line);
    return kExitFailure;
  }
  return kExitOk;
}

// ---- move ----------------------------------------------------------------------------

int RunMove(const Invocation& inv) {
  long lTarget = 0;
  // Halving the limits leaves room to add to the place without overflow. Negative numbers pass
  // here; whether a place is valid is left to MoveItemToIndex.
  if (!inv.Has("to") || !ParseLong(inv.Value("to"), LONG_MIN / 2, LONG_MAX / 2, lTarget)) {
    Fail("'move' takes --to N, N a place of the order (0 is the first)");
    return kExitUsage;
  }
  const std::string name = inv.args.at(1);
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    CItemFile* pItem = ItemNamed(f, name, error);
    if (pItem == nullptr) return false;
    if (!f.pFolder->MoveItemToIndex(pItem, lTarget, inv.Has("after"))) {
      error = name + ": cannot move to " + std::to_string(lTarget) + " (the places are 0 to " +
              std::to_string(f.pFolder->GetFileCount()) + ")";
      return false;
    }
    return true;
  });
}

// ---- stack / unstack --------------------------------------------------------------------

int RunStack(const Invocation& inv) {
  const std::vector<std::string> names = Tail(inv.args, 1);
  if (const std::string twice = RepeatedName(names); !twice.empty()) {
    Fail(twice + ": named twice");
    return kExitFailure;
  }
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    CPtrList list(10);
    std::vector<CItemFile*> entries;
    for (const std::string& name : names) {
      CItemFile* pItem = ItemNamed(f, name, error);
      if (pItem == nullptr) return false;
      list.AddTail(pItem);
      // ItemNamed yields the page itself, while the direct lookup yields the entry of the order
      // that holds it. Two pages of one stack therefore share an entry, which is collected once.
      CItemFile* pEntry = f.pFolder->GetItemFileDirect(CString(name.c_str()), FALSE);
      if (std::find(entries.begin(), entries.end(), pEntry) == entries.end()) entries.push_back(pEntry);
    }
    // Pages a and b of the same stack give one entry and are refused; a, b and a single file c
    // give two and go on.
    if (entries.size() < 2) {
      error = "the names are all in one stack already";
      return false;
    }
    if (f.pFolder->StackFile(&list) == nullptr) {
      error = "the folder refused to stack these files";
      return false;
    }
    return true;
  });
}

// Any page's name identifies its stack. With --page that page alone is taken out, otherwise the
// whole stack is broken up.
int RunUnstack(const Invocation& inv) {
  const std::string name = inv.args.at(1);
  const bool bPage = inv.Has("page");
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    CItemFile* pItem = ItemNamed(f, name, error);
    if (pItem == nullptr) return false;
    // The entry that holds the page decides: data type 1 is a stack, and the name of a single file
    // leads to an entry of another type and is refused.
    CItemFile* pStack = f.pFolder->GetItemFileDirect(CString(name.c_str()), FALSE);
    if (pStack == nullptr || pStack->GetDataType() != 1) {
      error = name + ": not a page of a stack";
      return false;
    }
    if (bPage) {
      f.pFolder->UnStackCurrentPage(pStack, pItem);
    } else if (!f.pFolder->UnStack(pStack)) {
      error = name + ": the folder refused to break its stack up";
      return false;
    }
    return true;
  });
}

// ---- sort ---------------------------------------------------------------------------------

int RunSort(const Invocation& inv) {
  long lSort = 0;
  // The range is that of short, so the casts below lose nothing; 40000, for instance, would
  // otherwise turn into -25536.
  if (!ParseLong(inv.args.at(1), SHRT_MIN, SHRT_MAX, lSort)) {
    Fail("'sort' takes a sort type N from " + std::to_string(SHRT_MIN) + " to " + std::to_string(SHRT_MAX));
    return kExitUsage;
  }
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    f.pFolder->SetSortType((short)lSort);
    // Reading the type back is how a failure to store it is noticed.
    if (f.pFolder->GetSortType() != (short)lSort) {
      error = f.strHostPath + ": the sort type could not be stored";
      return false;
    }
    return true;
  });
}

// ---- trash / untrash ----------------------------------------------------------------------

int RunTrash(const Invocation& inv) {
  const std::vector<std::string> names = Tail(inv.args, 1);
  if (const std::string twice = RepeatedName(names); !twice.empty()) {
    Fail(twice + ": named twice");
    return kExitFailure;
  }
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    // names, items, paths and later trashed are filled in the same order, so one index means the
    // same file in all of them. Every name is resolved before the first file moves.
    std::vector<CItemFile*> items;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      CItemFile* pItem = ItemNamed(f, name, error);
      if (pItem == nullptr) return false;
      std::string path;
      if (!HostPathOf(pItem, path, error)) return false;
      items.push_back(pItem);
      paths.push_back(path);
    }
    // The files first: when one cannot go, the ones already trashed return.
    std::vector<TrashEntry> trashed;
    // Puts back the trashed files from the given index on. Failures here are dropped so that the
    // error which caused the undo remains the one reported.
    auto giveBack = [&](size_t from) {
      for (size_t i = from; i < trashed.size(); ++i) {
        std::string ignored;
        RestoreFromTrash(trashed[i], ignored);
      }
    };
    // If the third of three files cannot go, trashed holds the first two and both are returned;
    // the order has not been touched yet.
    for (const std::string& path : paths) {
      TrashEntry entry;
      if (!MoveToTrash(path, entry, error)) {
        giveBack(0);
        return false;
      }
      trashed.push_back(entry);
    }
    CPtrList list(10);
    for (CItemFile* pItem : items) list.AddTail(pItem);
    // The exception is passed on after the files are back, and RunEdit puts it into words.
    try {
      f.pFolder->DeleteItem(&list);
    } catch (CException*) {
      giveBack(0);
      throw;
    }
    // An item whose row could not leave the order (reported by the library)
    // keeps its file.
    for (size_t i = 0; i < names.size(); ++i) {
      // The names are looked up afresh instead of using the item pointers, which may not outlive
      // DeleteItem. Not finding a name means its removal succeeded. If several are still there,
      // each gets its file back and the last one is named in the error.
      if (f.pFolder->GetItemFile(CString(names[i].c_str()), FALSE) == nullptr) continue;
      std::string ignored;
      RestoreFromTrash(trashed[i], ignored);
      error = names[i] + ": could not be taken out of the order; the file stays";
    }
    return error.empty();
  });
}

// Works in three steps: find every file in the trash and check that its old place is free, bring
// the files back to disk, then have the folder restore their entries. The disk comes first, so the
// files are in place when UndoDelete runs.
int RunUntrash(const Invocation& inv) {
  const std::vector<std::string> names = Tail(inv.args, 1);
  if (const std::string twice = RepeatedName(names); !twice.empty()) {
    Fail(twice + ": named twice");
    return kExitFailure;
  }
  return RunEdit(inv, inv.args.at(0), false, [&](EditFolder& f, std::string& error) {
    std::vector<TrashEntry> entries;
    for (const std::string& name : names) {
      if (f.pFolder->GetItemFile(CString(name.c_str()), FALSE) != nullptr) {
        error = name + ": the folder holds a file of that name";
        return false;
      }
      TrashEntry entry;
      // A category's members come from anywhere; a folder's from itself.
      if (!FindInTrash(f.strHostPath, name, entry, f.bCategory)) {
        error = name + ": not in the trash" + (f.bCategory ? std::string() : " as a file of " + f.strHostPath);
        return false;
      }
      // The link itself is looked at, not what it points to, so even a dangling link occupies the
      // name.
      if (fs::exists(fs::symlink_status(entry.strOriginal))) {
        error = entry.strOriginal + ": a file of that name is there already";
        return false;
      }
      entries.push_back(entry);
    }
    std::vector<std::string> restored;
    for (const TrashEntry& entry : entries) {
      // The files restored so far go back to the trash, under new entries, and the error of the
      // failed one is kept.
      if (!RestoreFromTrash(entry, error)) {
        for (const std::string& path : restored) {
          TrashEntry again;
          std::string ignored;
          MoveToTrash(path, again, ignored);
        }
        return false;
      }
      restored.push_back(entry.strOriginal);
    }
    // Each name a group of its own, or all of them one stack.
    std::vector<CStringList*> lists;
    CPtrList groups(10);
    for (size_t i = 0; i < names.size(); ++i) {
      // Names a, b and c give three lists of one name each; with --stack only the first round
      // makes a list, and it takes all three.
      if (i == 0 || !inv.Has("stack")) {
        lists.push_back(new CStringList(10));
        groups.AddTail(lists.back());
      }
      lists.back()->AddTail(CString(names[i].c_str()));
    }
    // The group list holds plain pointers and does not own the string lists, so they are deleted
    // here on both ways out.
    try {
      f.pFolder->UndoDelete(&groups);
    } catch (CException*) {
      for (CStringList* p : lists) delete p;
      throw;
    }
    for (CStringList* p : lists) delete p;
    for (const std::string& name : names) {
      // UndoDelete's work is judged by looking each name up again. A missing one does not stop the
      // loop, so the remaining files of a plain folder still get their chance to join the order.
      if (f.pFolder->GetItemFile(CString(name.c_str()), FALSE) != nullptr) continue;
      // The catalogue kept no removed row of it (never catalogued, or
      // trashed by another program before the folder was opened): a file of
      // the folder joins its order as a new one; a category cannot tell
      // which membership it had.
      if (!f.bCategory && f.pFolder->GetItemFile(CString(name.c_str()), TRUE) != nullptr) continue;
      error = name + ": back on disk, but the catalogue has no removed entry to restore";
    }
    return error.empty();
  });
}

// ---- category ---------------------------------------------------------------------------------

bool FolderHoldsFile(CItemFolder* pFolder, const std::string& strWinPath) {
  const long n = pFolder->GetFileCount();
  // Indexes may have gaps, so the loop counts the items it meets: with three items at 0, 2 and 5
  // it runs up to index 5. The upper bound ends it when the count promises more items than can be
  // found.
  for (long i = 0, met = 0; met < n && i < n + 100000; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == nullptr) continue;
    ++met;
    std::vector<CItemFile*> files = {pItem};
    // For a stack its pages are compared in place of the entry, so a file inside a stack is found
    // too.
    if (pItem->GetDataType() == 1) {
      files.clear();
      for (int k = 0; k < pItem->GetStackCount(); ++k) files.push_back(pItem->GetStackFile(k));
    }
    for (CItemFile* p : files)
      if (p != nullptr && qd::FoldCase((const char*)p->GetFullPathFileName()) == qd::FoldCase(strWinPath)) return true;
  }
  return false;
}

// Adding and removing by path are passed on, while clear and drop are edits of the category folder
// made here. All of drop's file arguments are mapped and checked before a session is started.
int RunCategory(const Invocation& inv) {
  const std::string action = inv.args.at(0);
  if (action == "add" || action == "remove") return RunCategoryByPath(inv);
  if (action == "clear") {
    if (inv.args.size() != 2) {
      Fail("'category clear' takes CATDIR");
      return kExitUsage;
    }
    return RunEdit(inv, inv.args.at(1), true, [&](EditFolder& f, std::string& error) {
      f.pFolder->RemoveAllItem();
      if (f.pFolder->GetFileCount() != 0) {
        error = f.strHostPath + ": the category could not be emptied";
        return false;
      }
      return true;
    });
  }
  if (action != "drop") {
    Fail("'category' takes drop CATDIR FILE..., clear CATDIR, add CATDIR FILE... or remove CATDIR FILE..., not '" +
         action + "'");
    return kExitUsage;
  }
  // The action, the category and at least one file make three arguments.
  if (inv.args.size() < 3) {
    Fail("'category drop' takes CATDIR FILE...");
    return kExitUsage;
  }
  const std::vector<std::string> files = Tail(inv.args, 2);
  std::vector<std::string> hostFiles, winFiles;
  for (const std::string& file : files) {
    const std::string strHost = AbsoluteHostPath(file);
    std::string strWin, error;
    if (!LibraryFileToWindowsPath(strHost, strWin, error)) {
      Fail(error);
      return kExitFailure;
    }
    // The comparison uses the mapped paths, so two arguments spelled differently count as one file
    // when they lead to the same Windows path, apart from case.
    for (const std::string& w : winFiles)
      if (qd::FoldCase(w) == qd::FoldCase(strWin)) {
        Fail(strHost + ": named twice");
        return kExitFailure;
      }
    hostFiles.push_back(strHost);
    winFiles.push_back(strWin);
  }
  return RunEdit(inv, inv.args.at(1), true, [&](EditFolder& f, std::string& error) {
    auto isMember = [&](const std::string& strWin) { return FolderHoldsFile(f.pFolder, strWin); };
    // This loop only checks, and covers all the files before the next one adds the first.
    for (size_t i = 0; i < winFiles.size(); ++i) {
      if (isMember(winFiles[i])) {
        error = hostFiles[i] + ": a member of the category already";
        return false;
      }
      // Only a file of a catalogued folder can be a member.
      CString strDir = _GetPathName(CString(winFiles[i].c_str()));
      DelLastBackslash(strDir);
      CItemFolder* pDir = NULL;
      // The folder is opened just to learn whether it has a catalogue, and is released at once.
      QDDB_CreateFolder(strDir, pDir, FALSE, FALSE);
      const bool bCatalogued = pDir != NULL;
      QDDB_FreeFolder(pDir);
      if (!bCatalogued) {
        error = hostFiles[i] + ": its folder has no catalogue yet (qdhost show it first)";
        return false;
      }
    }
    for (size_t i = 0; i < winFiles.size(); ++i) {
      f.pFolder->AddFileToCategory(CString(winFiles[i].c_str()));
      // The same membership test that had to fail before must now succeed; it is how a refused
      // file is noticed.
      if (!isMember(winFiles[i])) {
        error = hostFiles[i] + ": the category did not take it";
        return false;
      }
    }
    return true;
  });
}

}  // namespace qdhost
