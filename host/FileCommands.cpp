// qdhost's rename, rm and sidefiles (see FileCommands.h). In this file: the
// checks every path passes (kind of entry, drive roots and the product's own
// directories), then one function per command.
#include "host/FileCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/DiskMove.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "host/ProtectedPaths.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// A path given to one of the commands, resolved.
struct Target {
  std::string strHost;   // absolute host path as typed
  std::string strWin;    // its Windows path
  bool bFolder = false;  // a directory (a link to one counts as one)
};

// The outcome of one path, for the text and JSON reports.
struct Outcome {
  std::string strPath;
  std::string strResult;  // "renamed to ..." / "removed"; empty on failure
  // Filled by a rename only; Report leaves the new path out of both renderings while this is
  // empty.
  std::string strNewPath;
  // Decides the outcome: Report treats a non-empty text as a failure, whatever the other fields
  // hold.
  std::string strError;
};

// Resolves a typed path to an existing file or folder the catalogue can
// keep. False with `error` one line.
bool ResolveTarget(const std::string& typed, Target& t, std::string& error) {
  // Set before the first check because each message below begins with this absolute path.
  t.strHost = AbsoluteHostPath(typed);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present here. The kind check below then turns it down with a message that mentions broken
  // links, instead of "no such file or folder".
  const fs::file_status link = fs::symlink_status(t.strHost, ec);
  if (ec || !fs::exists(link)) {
    error = t.strHost + ": no such file or folder";
    return false;
  }
  // This call follows links: a link to a folder sets bFolder, and a link to a regular file passes
  // as a file. For a broken link both tests fail.
  const fs::file_status st = fs::status(t.strHost, ec);
  t.bFolder = fs::is_directory(st);
  if (!t.bFolder && !fs::is_regular_file(st)) {
    error = t.strHost + ": not a regular file or a folder (a FIFO, socket, device or broken link is no catalogue entry)";
    return false;
  }
  // Has to come before the protection check, which works on the Windows path filled in here.
  if (!qd::win32::ToWindowsPath(t.strHost, t.strWin)) {
    error = t.strHost + ": no drive of the drive map (QDDB_DRIVES) holds it";
    return false;
  }
  // An empty reason means the path may be changed. The text returned otherwise becomes the end of
  // the one-line error.
  if (const std::string why = ProtectedReason(t.strWin); !why.empty()) {
    error = t.strHost + ": refused, " + why;
    return false;
  }
  return true;
}

// Shared ending of rename and rm. Failures go to standard error in both output forms, so with
// --json a failed path shows up there and in the array as well. One failure among many successes
// is enough for kExitFailure.
int Report(const Invocation& inv, const std::vector<Outcome>& outcomes) {
  int rc = kExitOk;
  for (const Outcome& o : outcomes)
    if (!o.strError.empty()) {
      Fail(o.strError);
      rc = kExitFailure;
    }
  // The result is an array even for rename, which has a single outcome, so a reader can handle
  // both commands alike.
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const Outcome& o : outcomes) {
      json.BeginObject();
      json.Key("path");
      json.String(o.strPath);
      if (!o.strError.empty()) {
        json.Key("error");
        json.String(o.strError);
      } else {
        json.Key("result");
        json.String(o.strResult);
        if (!o.strNewPath.empty()) {
          json.Key("new_path");
          json.String(o.strNewPath);
        }
      }
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    // Successes only, since failures were written above. A rename prints "/p/a.jpg: renamed to
    // /p/Front.jpg"; a removal ends after "removed". The joined temporary string lives until
    // printf returns, so its c_str() stays valid for the call.
    for (const Outcome& o : outcomes)
      if (o.strError.empty())
        std::printf("%s: %s%s\n", o.strPath.c_str(), o.strResult.c_str(),
                    o.strNewPath.empty() ? "" : (" " + o.strNewPath).c_str());
  }
  // Output is buffered, so a full disk or closed pipe may show only when it is flushed. Doing that
  // here lets the exit code still tell of it.
  if (std::fflush(stdout) != 0) {
    Fail("cannot write to standard output");
    rc = kExitFailure;
  }
  return rc;
}

// Opens the folder as the host's folder (QDDB_GetFolderInfo) and stops its
// thumbnail worker: the folder's items may then be changed. NULL with
// `error` when no folder could be had.
CItemFolder* OpenHostFolder(CHostSession& session, const std::string& strWinDir, std::string& error) {
  CString strPath(strWinDir.c_str());
  // Starts as NULL because the pointer, not a return value, tells below whether a folder was had.
  CItemFolder* pFolder = NULL;
  try {
    QDDB_GetFolderInfo(strPath, pFolder, session.MainWnd(), FALSE);
  } catch (CException* e) {
    // Describe deletes the exception, so e must not be touched after this line.
    error = HostPathOf(strWinDir) + ": " + Describe(e);
    return NULL;
  }
  QDDB_ExitThumbnailThread();
  // Both NULL returns leave a text in error, which callers pass on as the outcome's message.
  if (pFolder == NULL) error = HostPathOf(strWinDir) + ": no catalogue could be opened for this folder";
  return pFolder;
}

// TRUE when a fresh look at the folder's rows holds strName and not strOld.
bool CatalogueHolds(const std::string& strWinDir, const std::string& strName, const std::string& strOld) {
  CString strPath(strWinDir.c_str());
  CItemFolder* pFolder = NULL;
  if (!QDDB_CreateFolder(strPath, pFolder, FALSE, TRUE) || pFolder == NULL) return false;
  // Two conditions: the new name is found, and the old one is not. If the names differ in letter
  // case only, as in a.jpg to A.jpg, the second lookup is skipped, because both names then stand
  // for the same entry.
  const bool bHolds = pFolder->GetItemFile(CString(strName.c_str()), FALSE) != NULL &&
                      (qd::EqualFolded(strName, strOld) || pFolder->GetItemFile(CString(strOld.c_str()), FALSE) == NULL);
  // The folder was created for this look alone. The answer is worked out first, since the lookups
  // need the folder alive.
  QDDB_FreeFolder(pFolder);
  return bHolds;
}

// ---- rename -----------------------------------------------------------------------------

Outcome RenameOne(CHostSession& session, const std::string& typed, const std::string& newName) {
  Outcome o;
  Target t;
  o.strPath = AbsoluteHostPath(typed);
  if (!ResolveTarget(typed, t, o.strError)) return o;
  const std::string strWinDir = (const char*)_GetPathName(CString(t.strWin.c_str()));
  const std::string strOldName = (const char*)_GetNoPathName(CString(t.strWin.c_str()));
  // The new path is built twice: in Windows form for the move and the catalogue, and in host form
  // for messages and the report.
  const std::string strNewWin = strWinDir + "\\" + newName;
  const std::string strNewHost = fs::path(t.strHost).parent_path() / newName;
  // An exact comparison, so a change of letter case only goes on as a real rename.
  if (newName == strOldName) {
    o.strError = t.strHost + ": it has that name already";
    return o;
  }
  // ResolveTarget vetted the old path only; the new name could itself land on a protected place.
  if (const std::string why = ProtectedReason(strNewWin); !why.empty()) {
    o.strError = strNewHost + ": refused, " + why;
    return o;
  }
  // Valid only after MoveOnDisk has succeeded, as it moves the new path back to the old one. It
  // also writes the whole error: the cause, then either that the name was given back or why that
  // failed and where the entry now lies.
  auto undo = [&](const std::string& why) {
    std::string undoError;
    o.strError = t.strHost + ": " + why + "; ";
    if (MoveOnDisk(strNewWin, t.strWin, undoError))
      o.strError += "its name was given back";
    else
      o.strError += "and giving its name back failed (" + undoError + "): it is now " + strNewHost;
  };
  std::string error;
  if (t.bFolder) {
    // A folder (a category too): the disk, then the catalogue's rows.
    if (!MoveOnDisk(t.strWin, strNewWin, error)) {
      // The disk did not change, so there is nothing to undo and the catalogue is not asked.
      o.strError = t.strHost + ": cannot rename to " + newName + ": " + error;
      return o;
    }
    CString strOld(t.strWin.c_str()), strNew(strNewWin.c_str());
    BOOL bRenamed = FALSE;
    // The catalogue can fail in two ways, by an exception or by returning FALSE. Each leads to
    // undo, since the disk already has the new name.
    try {
      bRenamed = QDDB_RenamePath(strOld, strNew);
    } catch (CException* e) {
      undo("the catalogue failed: " + Describe(e));
      return o;
    }
    if (!bRenamed) {
      undo("the catalogue refused the rename (read-only, busy, or its rows are in another folder's catalogue)");
      return o;
    }
  } else {
    // A file: its item takes the name in its folder, keeping its place,
    // stack and data.
    CItemFolder* pFolder = OpenHostFolder(session, strWinDir, error);
    // The folder is opened before the disk move, so a failure here leaves the file under its old
    // name.
    if (pFolder == NULL) {
      o.strError = error;
      return o;
    }
    // Looked up under the old name while the file still has it. NULL means the catalogue has no
    // item for the file; the rename then concerns the disk alone.
    CItemFile* pItem = pFolder->GetItemFile(CString(strOldName.c_str()), FALSE);
    if (!MoveOnDisk(t.strWin, strNewWin, error)) {
      o.strError = t.strHost + ": cannot rename to " + newName + ": " + error;
      return o;
    }
    if (pItem != NULL) {
      try {
        pItem->SetFileName(CString(newName.c_str()));
      } catch (CException* e) {
        undo("the catalogue failed: " + Describe(e));
        return o;
      }
      // SetFileName gives no result that is used here, so success is judged by reading the folder
      // again through a second folder object.
      if (!CatalogueHolds(strWinDir, newName, strOldName)) {
        // The item in the open folder takes its old name again before undo moves the file back, so
        // that both name the same file.
        pItem->SetFileName(CString(strOldName.c_str()));
        undo("the catalogue did not take the new name");
        return o;
      }
    }
  }
  o.strResult = "renamed to";
  o.strNewPath = strNewHost;
  return o;
}

// ---- rm ----------------------------------------------------------------------------------

// A name for the file while its entry leaves the catalogue: beside it (so
// the move is a rename), not taken, hidden from the folder's listing, and
// short whatever the file's own name.
std::string AsideName(const std::string& strWinDir) {
  // Takes the first free number: if .qdhost-rm-0 exists in the folder, the answer is .qdhost-rm-1.
  for (int n = 0;; ++n) {
    const std::string candidate = strWinDir + "\\.qdhost-rm-" + std::to_string(n);
    if (!_IsFileExist(candidate.c_str(), 1)) return candidate;
  }
}

Outcome RemoveFile(CHostSession& session, const Target& t) {
  Outcome o;
  o.strPath = t.strHost;
  const std::string strWinDir = (const char*)_GetPathName(CString(t.strWin.c_str()));
  std::string error;
  // Only the effects of the call matter here: the folder is open and its thumbnail worker stopped
  // before the entry goes. The pointer itself is not needed.
  if (OpenHostFolder(session, strWinDir, error) == NULL) {
    o.strError = error;
    return o;
  }
  // The file steps aside first: its entry leaves the catalogue as the
  // entry of a file that is gone, and only then does the file go. A
  // catalogue that refuses (read-only) gets the file back in place.
  const std::string strAside = AsideName(strWinDir);
  // A failure at this point leaves the catalogue untouched, so no step has to be taken back.
  if (!MoveOnDisk(t.strWin, strAside, error)) {
    o.strError = t.strHost + ": cannot remove: " + error;
    return o;
  }
  CString strFile(t.strWin.c_str());
  try {
    // Gets the original path, under which the catalogue knows the file, although the file now lies
    // under the aside name.
    QDDB_DeleteFileData(strFile);
  } catch (CException* e) {
    const std::string why = Describe(e);
    std::string undoError;
    o.strError = t.strHost + ": the catalogue refused to let its entry go (" + why + "); ";
    // The message depends on whether the move back worked; only then may it say that the file
    // stays.
    o.strError += MoveOnDisk(strAside, t.strWin, undoError) ? "the file stays"
                                                            : "and putting it back failed (" + undoError + ")";
    return o;
  }
  std::error_code ec;
  std::string strAsideHost;
  // Three ways to fail: the path has no host form, remove reports an error, or remove finds
  // nothing. Only the second sets ec; for the other two the text in brackets is "gone".
  if (!qd::win32::ToHostPath(strAside, strAsideHost) || !fs::remove(strAsideHost, ec)) {
    o.strError = t.strHost + ": its entry left the catalogue, but the file could not be deleted (" +
                 (ec ? ec.message() : std::string("gone")) + "); it is " + HostPathOf(strAside);
    return o;
  }
  // Reached only once the file is deleted; the failure return above skips it.
  QDDB_ClearFileData(strFile);
  o.strResult = "removed";
  return o;
}

// RemoveTreeAndMark answers with an error text, and an empty one means success. It takes both
// forms of the path and needs no session object.
Outcome RemoveFolder(const Target& t) {
  Outcome o;
  o.strPath = t.strHost;
  o.strError = RemoveTreeAndMark(t.strHost, t.strWin);
  if (o.strError.empty()) o.strResult = "removed";
  return o;
}

}  // namespace

int RunRename(const Invocation& inv) {
  const std::string newName = inv.args.at(1);
  // Checked before a session is opened, so a bad name ends with the usage code and neither disk
  // nor catalogue has been touched.
  if (!_IsValidFileName(newName.c_str())) {
    Fail("'" + newName + "': NEWNAME must be a bare name Windows can hold (no \\ / : * ? \" < > |, no device "
         "name, no trailing dot or blank)");
    return kExitUsage;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  return Report(inv, {RenameOne(session, inv.args.at(0), newName)});
}

int RunRm(const Invocation& inv) {
  // One session serves all paths of the command.
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  std::vector<Outcome> outcomes;
  // A path that fails does not stop the others. Each round adds exactly one outcome, so the report
  // follows the order of the arguments.
  for (const std::string& typed : inv.args) {
    Outcome o;
    Target t;
    o.strPath = AbsoluteHostPath(typed);
    if (!ResolveTarget(typed, t, o.strError)) {
      outcomes.push_back(o);
      continue;
    }
    // Refused before any change; the folder's contents stay as they are.
    if (t.bFolder && !inv.Has("recursive")) {
      o.strError = t.strHost + ": a folder (-r removes it with everything it holds)";
      outcomes.push_back(o);
      continue;
    }
    outcomes.push_back(t.bFolder ? RemoveFolder(t) : RemoveFile(session, t));
  }
  return Report(inv, outcomes);
}

// Does its own path checks instead of calling ResolveTarget, so protected places are not refused
// here, and a folder or special file is turned down.
int RunSideFiles(const Invocation& inv) {
  Target t;
  t.strHost = AbsoluteHostPath(inv.args.at(0));
  std::string error;
  if (!FileToWindowsPath(t.strHost, t.strWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  std::error_code ec;
  if (!fs::is_regular_file(t.strHost, ec)) {
    Fail(t.strHost + ": not a regular file (a FIFO, socket or device has no side files)");
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  CString strFile(t.strWin.c_str()), strAno, strOcr, strWav;
  BOOL bServed = FALSE;
  try {
    bServed = QDDB_GetAnnoWavFilePath(strFile, strAno, strOcr, strWav);
  } catch (CException* e) {
    Fail(t.strHost + ": " + Describe(e));
    return kExitFailure;
  }
  // Two different answers are kept apart: FALSE means that no catalogue serves the folder, while
  // success with three empty paths means that the file is not in it.
  if (!bServed) {
    Fail(t.strHost + ": no catalogue serves its folder");
    return kExitFailure;
  }
  if (strAno.IsEmpty() && strOcr.IsEmpty() && strWav.IsEmpty()) {
    Fail(t.strHost + ": not in the catalogue (a format it does not keep, or a read-only catalogue that never saw it)");
    return kExitFailure;
  }
  struct Side {
    const char* pszName;
    std::string strPath;
  };
  // An empty voice path is kept empty and not converted, because emptiness is what the output
  // below shows as null or "(none: ...)".
  const Side sides[] = {{"annotation", HostPathOf(strAno.str())},
                        {"text", HostPathOf(strOcr.str())},
                        {"voice", strWav.IsEmpty() ? std::string() : HostPathOf(strWav.str())}};
  // Uses the error_code form, so a path that cannot be examined counts as absent instead of
  // throwing.
  auto exists = [](const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
  };
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginObject();
    json.Key("path");
    json.String(t.strHost);
    for (const Side& s : sides) {
      json.Key(s.pszName);
      json.BeginObject();
      json.Key("path");
      // With no path the object holds "path": null and "exists": false, so each side has the same
      // two keys.
      if (s.strPath.empty())
        json.Null();
      else
        json.String(s.strPath);
      json.Key("exists");
      json.Bool(exists(s.strPath));
      json.EndObject();
    }
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    // The first column is ten wide, the length of "annotation", so the paths line up. "(not
    // there)" follows a path without a file; a side without a path gets only the "(none: ...)"
    // text.
    for (const Side& s : sides)
      std::printf("%-10s  %s%s\n", s.pszName, s.strPath.empty() ? "(none: the voice note is a file of its own)" : s.strPath.c_str(),
                  s.strPath.empty() ? "" : (exists(s.strPath) ? "" : "  (not there)"));
  }
  if (std::fflush(stdout) != 0) {
    Fail("cannot write to standard output");
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qdhost
