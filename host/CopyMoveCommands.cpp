// qdhost's cp and mv (see CopyMoveCommands.h). In this file: the plan of a
// run (each source checked, its target worked out), a tree's folders, the
// catalogue's part, and the two commands. The disk's copies are DiskCopy's,
// its moves DiskMove's.
#include "host/CopyMoveCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/DiskCopy.h"
#include "host/DiskMove.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "host/ProtectedPaths.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// One source and where it goes.
struct Job {
  std::string strFromHost, strFromWin;
  std::string strToHost, strToWin;
  bool bFolder = false;
  std::string strError;  // set when the job is refused or failed
  // Files moved across file systems: copied now, removed after the
  // catalogue followed.
  bool bRemoveSourceLater = false;
};

struct Options {
  bool bMove = false;
  bool bRecursive = false;
  bool bForce = false;
};

// ---- The plan -------------------------------------------------------------------------

// The first entry of a folder tree that is no file or folder, or a name no
// Windows path holds; empty when there is none.
std::string TreeRefusal(const std::string& strRoot) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(strRoot, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const std::string strName = it->path().filename().string();
    if (!_IsValidFileName(strName.c_str())) return it->path().string() + ": a name no Windows path holds";
    if (!fs::is_regular_file(st) && !fs::is_directory(st))
      return it->path().string() + ": not a file or a folder (a FIFO, socket, device or link is not copied)";
  }
  if (ec) return strRoot + ": cannot read the folder: " + ec.message();
  return std::string();
}

// Works out the job of one source; false with job.strError.
bool PlanJob(const std::string& typed, const std::string& strDestHost, bool bDestIsDir, const Options& opt,
             Job& job) {
  job.strFromHost = AbsoluteHostPath(typed);
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(job.strFromHost, ec);
  if (ec || !fs::exists(link)) {
    job.strError = job.strFromHost + ": no such file or folder";
    return false;
  }
  if (fs::is_symlink(link)) {
    job.strError = job.strFromHost + ": a link (copy what it points at instead)";
    return false;
  }
  job.bFolder = fs::is_directory(link);
  if (!job.bFolder && !fs::is_regular_file(link)) {
    job.strError = job.strFromHost + ": not a regular file or a folder (a FIFO, socket or device is no catalogue entry)";
    return false;
  }
  if (job.bFolder && !opt.bMove && !opt.bRecursive) {
    job.strError = job.strFromHost + ": a folder (-r copies it with everything it holds)";
    return false;
  }
  if (!qd::win32::ToWindowsPath(job.strFromHost, job.strFromWin)) {
    job.strError = job.strFromHost + ": no drive of the drive map (QDDB_DRIVES) holds it";
    return false;
  }
  if (const std::string why = ProtectedReason(job.strFromWin); !why.empty()) {
    job.strError = job.strFromHost + ": refused, " + why;
    return false;
  }
  job.strToHost = bDestIsDir ? (fs::path(strDestHost) / fs::path(job.strFromHost).filename()).string() : strDestHost;
  const fs::path to(job.strToHost);
  const std::string strName = to.filename().string();
  if (!_IsValidFileName(strName.c_str())) {
    job.strError = job.strToHost + ": '" + strName + "' is a name no Windows path holds";
    return false;
  }
  if (!fs::is_directory(to.parent_path(), ec)) {
    job.strError = job.strToHost + ": the folder " + to.parent_path().string() + " does not exist";
    return false;
  }
  if (!qd::win32::ToWindowsPath(job.strToHost, job.strToWin)) {
    job.strError = job.strToHost + ": no drive of the drive map (QDDB_DRIVES) holds it";
    return false;
  }
  if (const std::string why = ProtectedReason(job.strToWin); !why.empty()) {
    job.strError = job.strToHost + ": refused, " + why;
    return false;
  }
  // Onto or into itself, whatever the spelling (letter case, links on the way).
  const fs::path fromReal = fs::weakly_canonical(job.strFromHost, ec);
  const fs::path toReal = fs::weakly_canonical(job.strToHost, ec);
  if (fs::exists(to, ec) && fs::equivalent(job.strFromHost, to, ec)) {
    job.strError = job.strFromHost + ": cannot be copied or moved onto itself";
    return false;
  }
  if (job.bFolder) {
    const std::string strFrom = fromReal.string(), strTo = toReal.string();
    if (strTo.size() > strFrom.size() && strTo.compare(0, strFrom.size(), strFrom) == 0 && strTo[strFrom.size()] == '/') {
      job.strError = job.strFromHost + ": cannot be copied or moved into itself (" + job.strToHost + ")";
      return false;
    }
  }
  const fs::file_status target = fs::symlink_status(to, ec);
  if (fs::exists(target)) {
    const bool bTargetDir = fs::is_directory(target);
    if (!opt.bForce) {
      job.strError = job.strToHost + ": exists already (-f replaces it)";
      return false;
    }
    if (bTargetDir != job.bFolder || (!bTargetDir && !fs::is_regular_file(target))) {
      job.strError = job.strToHost + ": exists and is " + (bTargetDir ? "a folder" : "no folder") +
                     "; -f replaces only the same kind";
      return false;
    }
    if (bTargetDir && opt.bMove && !fs::is_empty(to, ec)) {
      job.strError = job.strToHost + ": a folder that is not empty (mv replaces only an empty one)";
      return false;
    }
  }
  if (job.bFolder)
    if (std::string why = TreeRefusal(job.strFromHost); !why.empty()) {
      job.strError = job.strFromHost + ": refused, " + why;
      return false;
    }
  return true;
}

// ---- The disk ---------------------------------------------------------------------------

// The folder and every folder beneath it (Windows paths), parents first.
std::vector<std::string> FoldersOfTree(const std::string& strHostRoot) {
  std::vector<std::string> folders;
  std::string strWin;
  if (qd::win32::ToWindowsPath(strHostRoot, strWin)) folders.push_back(strWin);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(strHostRoot, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_directory(ec) && qd::win32::ToWindowsPath(it->path().string(), strWin)) folders.push_back(strWin);
  return folders;
}

// ---- The catalogue -----------------------------------------------------------------------

// The library takes the file pairs done on disk. Empty, or why it failed.
std::string CatalogueFiles(const std::vector<Job*>& done, bool bMove) {
  if (done.empty()) return std::string();
  CStringList listDest, listSource;
  for (const Job* pJob : done) {
    listDest.AddTail(CString(pJob->strToWin.c_str()));
    listSource.AddTail(CString(pJob->strFromWin.c_str()));
  }
  try {
    QDDB_CopyCutDB(listDest, listSource, bMove ? TRUE : FALSE);
  } catch (CException* e) {
    return Describe(e);
  }
  return std::string();
}

// The catalogue takes a copied tree's data (bMove: and lets the source's
// go). Empty, or why it failed.
std::string CatalogueTree(const Job& job, bool bMove) {
  const std::vector<std::string> folders = FoldersOfTree(job.strFromHost);
  const CString strSourceRoot(job.strFromWin.c_str());
  const CString strTargetName = _GetNoPathName(CString(job.strToWin.c_str()));
  try {
    if (strTargetName == _GetNoPathName(strSourceRoot)) {
      CString strParent = _GetPathName(CString(job.strToWin.c_str()));
      CString strRoot = strSourceRoot;
      CStringList list;
      for (const std::string& f : folders) list.AddTail(CString(f.c_str()));
      QDDB_CopyCutFoldersDB(strParent, strRoot, list, bMove ? TRUE : FALSE);
    } else {
      // A copy under another name: each folder's files go to the folder
      // of the same place beneath the target.
      for (const std::string& f : folders) {
        CString strDest = CString(job.strToWin.c_str()) + CString(f.substr(job.strFromWin.size()).c_str());
        CStringList files;
        _MakeAllFileToList(f.c_str(), files, 0, 1, 1);
        if (!files.IsEmpty()) QDDB_CopyCutFilesDB(strDest, files, bMove ? TRUE : FALSE);
      }
    }
  } catch (CException* e) {
    return Describe(e);
  }
  return std::string();
}

// ---- The runs ---------------------------------------------------------------------------------

// A folder moved: renamed on disk with its rows following (QDDB_RenamePath,
// which also carries the catalogues of shared folders in the tree); across
// file systems, or when the catalogue cannot rename the rows (they are in
// another catalogue than the new path's), copied, its data moved by the
// catalogue, and the source removed.
void MoveFolder(Job& job) {
  std::string error;
  std::error_code ec;
  // rename(2) replaces an empty folder target; the platform's MoveFile
  // refuses one that exists.
  const bool bEmptyTarget = fs::is_directory(job.strToHost, ec);
  if (bEmptyTarget) fs::remove(job.strToHost, ec);
  std::string why;
  if (MoveOnDisk(job.strFromWin, job.strToWin, error)) {
    CString strOld(job.strFromWin.c_str()), strNew(job.strToWin.c_str());
    BOOL bRenamed = FALSE;
    bool bFailed = false;
    try {
      bRenamed = QDDB_RenamePath(strOld, strNew);
    } catch (CException* e) {
      why = "the catalogue failed: " + Describe(e);
      bFailed = true;
    }
    if (bRenamed) return;
    std::string undoError;
    if (!MoveOnDisk(job.strToWin, job.strFromWin, undoError)) {
      job.strError = job.strFromHost + ": " + (bFailed ? why : "the catalogue refused the rename") +
                     "; moving it back failed (" + undoError + "): it is now " + job.strToHost;
      return;
    }
    if (bFailed) {
      job.strError = job.strFromHost + ": " + why + "; it was moved back";
      if (bEmptyTarget) fs::create_directory(job.strToHost, ec);
      return;
    }
    // Refused: the rows are another catalogue's, or the catalogue is busy or
    // read-only; the copy below lets the catalogue say which.
  } else if (!LastErrorWasOtherDevice()) {
    job.strError = job.strFromHost + ": cannot move to " + job.strToHost + ": " + error;
    if (bEmptyTarget) fs::create_directory(job.strToHost, ec);
    return;
  }
  if (!CopyTreeKeeping(job.strFromHost, job.strToHost, error)) {
    fs::remove_all(job.strToHost, ec);
    job.strError = job.strFromHost + ": " + error + " (the source stays)";
    return;
  }
  if (std::string failed = CatalogueTree(job, true); !failed.empty()) {
    // The copy goes again; the source and its rows stay.
    fs::remove_all(job.strToHost, ec);
    job.strError = job.strFromHost + ": the catalogue failed (" + failed + "); the source stays";
    return;
  }
  if (std::string left = RemoveTreeAndMark(job.strFromHost, job.strFromWin); !left.empty()) job.strError = left;
}

int Report(const Invocation& inv, const std::vector<Job>& jobs) {
  int rc = kExitOk;
  for (const Job& job : jobs)
    if (!job.strError.empty()) {
      Fail(job.strError);
      rc = kExitFailure;
    }
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const Job& job : jobs) {
      json.BeginObject();
      json.Key("from");
      json.String(job.strFromHost);
      if (job.strError.empty()) {
        json.Key("to");
        json.String(job.strToHost);
      } else {
        json.Key("error");
        json.String(job.strError);
      }
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
    std::fputs("\n", stdout);
  } else {
    for (const Job& job : jobs)
      if (job.strError.empty()) std::printf("%s -> %s\n", job.strFromHost.c_str(), job.strToHost.c_str());
  }
  if (std::fflush(stdout) != 0) {
    Fail("cannot write to standard output");
    rc = kExitFailure;
  }
  return rc;
}

int RunCopyOrMove(const Invocation& inv, const Options& opt) {
  const std::vector<std::string> sources(inv.args.begin(), inv.args.end() - 1);
  const std::string strDestHost = AbsoluteHostPath(inv.args.back());
  std::error_code ec;
  const bool bDestIsDir = fs::is_directory(strDestHost, ec);
  if (sources.size() > 1 && !bDestIsDir) {
    Fail(strDestHost + ": not a folder (several sources go into an existing folder)");
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  std::vector<Job> jobs(sources.size());
  std::vector<std::string> targets;  // folded, to refuse a target met twice
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!PlanJob(sources[i], strDestHost, bDestIsDir, opt, jobs[i])) continue;
    const std::string folded = qd::FoldCase(jobs[i].strToWin);
    if (std::find(targets.begin(), targets.end(), folded) != targets.end()) {
      jobs[i].strError = jobs[i].strFromHost + ": another source goes to " + jobs[i].strToHost + " already";
      continue;
    }
    targets.push_back(folded);
  }

  // Files: the disk, then the catalogue hears of the pairs done, in one call.
  std::vector<Job*> filesDone;
  for (Job& job : jobs) {
    if (!job.strError.empty() || job.bFolder) continue;
    std::string error;
    if (opt.bMove) {
      fs::rename(job.strFromHost, job.strToHost, ec);
      if (ec == std::errc::cross_device_link) {
        if (!CopyFileKeeping(job.strFromHost, job.strToHost, error)) {
          job.strError = job.strFromHost + ": " + error + " (the source stays)";
          continue;
        }
        job.bRemoveSourceLater = true;
      } else if (ec) {
        job.strError = job.strFromHost + ": cannot move to " + job.strToHost + ": " + ec.message();
        continue;
      }
    } else if (!CopyFileKeeping(job.strFromHost, job.strToHost, error)) {
      job.strError = job.strFromHost + ": " + error;
      continue;
    }
    filesDone.push_back(&job);
  }
  if (std::string why = CatalogueFiles(filesDone, opt.bMove); !why.empty()) {
    for (Job* pJob : filesDone) {
      std::string undo;
      if (opt.bMove && !pJob->bRemoveSourceLater) {
        fs::rename(pJob->strToHost, pJob->strFromHost, ec);
        undo = ec ? "; moving it back failed (" + ec.message() + "): it is " + pJob->strToHost : "; it was moved back";
      } else if (opt.bMove) {
        fs::remove(pJob->strToHost, ec);
        undo = "; the source stays";
        pJob->bRemoveSourceLater = false;
      } else {
        undo = "; the copy is there, without the source's catalogue data";
      }
      pJob->strError = pJob->strFromHost + ": the catalogue failed (" + why + ")" + undo;
    }
  }
  for (Job* pJob : filesDone)
    if (pJob->bRemoveSourceLater && !fs::remove(pJob->strFromHost, ec))
      pJob->strError = pJob->strFromHost + ": copied to " + pJob->strToHost + ", but the source could not be removed (" +
                       (ec ? ec.message() : std::string("gone")) + ")";

  // Folders, one at a time.
  for (Job& job : jobs) {
    if (!job.strError.empty() || !job.bFolder) continue;
    if (opt.bMove) {
      MoveFolder(job);
      continue;
    }
    std::string error;
    if (!CopyTreeKeeping(job.strFromHost, job.strToHost, error)) {
      job.strError = job.strFromHost + ": " + error;
      continue;
    }
    if (std::string why = CatalogueTree(job, false); !why.empty())
      job.strError = job.strFromHost + ": copied, but the catalogue failed (" + why + ")";
  }
  return Report(inv, jobs);
}

}  // namespace

int RunCp(const Invocation& inv) {
  Options opt;
  opt.bRecursive = inv.Has("recursive");
  opt.bForce = inv.Has("force");
  return RunCopyOrMove(inv, opt);
}

int RunMv(const Invocation& inv) {
  Options opt;
  opt.bMove = true;
  opt.bForce = inv.Has("force");
  return RunCopyOrMove(inv, opt);
}

}  // namespace qdhost
