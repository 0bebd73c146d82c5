// qdhost's commands and its entry: the command table, `show`, `thumbs`,
// and what they share (opening a folder through the library and waiting
// for its thumbnails).
#include "host/ShareCommands.h"
#include "host/Commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "catalogue/QDDB.h"
#include "platform/imgo/Imgo.h"
#include "host/BackupCommands.h"
#include "host/RestoreCommands.h"
#include "host/ContactSheet.h"
#include "host/CopyMoveCommands.h"
#include "host/PackageCommands.h"
#include "host/EditCommands.h"
#include "host/PathCommands.h"
#include "host/FileCommands.h"
#include "host/Failure.h"
#include "host/FolderReport.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/InterchangeCommands.h"
#include "host/OcrCommand.h"
#include "host/Progress.h"
#include "host/RunWatchdog.h"
#include "host/SearchCommands.h"
#include "host/ViewCommand.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/DriveMap.h"

#ifndef QDHOST_PRODUCT_VERSION
// Main parses the command line against CommandTable(), sets up the session options and signal
// handlers, and calls the function of the chosen entry. The two commands written out here, show
// and thumbs, share OpenAndWait, which loads a folder under one deadline and waits for its
// thumbnails. A time-out there is no error at once: the command writes what it has, and
// ReportTimeOut then turns the exit code into a failure. An interrupt ends the command before it
// writes its results. Results such as listings go to standard output, messages to standard error.
#define QDHOST_PRODUCT_VERSION "7.0"
#endif

namespace qdhost {

namespace {

// Set by the signal handler and read through the pointer that OpenAndWait gives to
// WaitForThumbnails. The type is one that a handler may write, and volatile makes the waiting code
// read it afresh. Nothing here sets it back to 0, so one signal counts for the rest of the run.
volatile std::sig_atomic_t g_interrupted = 0;

// Only stores the flag: a handler may interrupt the program inside an allocation or a print, so
// reporting is left to OpenAndWait.
extern "C" void OnSignal(int) { g_interrupted = 1; }


// Prints each storage fault the library reported and not yet printed;
// whether there was one.
bool ReportStorageFaults() {
  CStringList faults;
  if (TakeStorageFaults(faults) == 0) return false;
  // GetNext returns the current entry and moves pos on, to NULL after the last one, which is why
  // the loop has no step of its own.
  for (POSITION pos = faults.GetHeadPosition(); pos != NULL;) Fail(faults.GetNext(pos).str());
  return true;
}
// The time-out as given (the default when none was), and in seconds.
std::string TimeoutText(const Invocation& inv) { return inv.Has("timeout") ? inv.Value("timeout") : "300"; }
// Without the option this reads the default "300" and gives 300.0. The conversion reports no error
// of its own, because the parser has already refused values such as "soon" and "0" as usage
// errors.
double TimeoutSeconds(const Invocation& inv) { return std::strtod(TimeoutText(inv).c_str(), nullptr); }

// A folder opened for a command: the session, the folder the library built
// (owned by its catalogue manager until the session ends) and the result of
// the wait for thumbnails.
struct OpenFolder {
  // Absolute form of the argument; messages and reports name the folder by it.
  std::string strHostPath;
  // The same folder as a Windows path, the form the library is called with.
  std::string strWinPath;
  // Borrowed: the commands read items and thumbnails through it but must not delete it.
  CItemFolder* pFolder = nullptr;
  ThumbnailStats stats;
};

// Opens the folder at the invocation's first argument and waits for its
// thumbnails. kExitOk, or the exit code of the failure (already reported).
int OpenAndWait(CHostSession& session, const Invocation& inv, OpenFolder& out) {
  // The constructor of the session has no return value, so a failed start shows only here, and
  // nothing of the library may be used before this check.
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  // The table asks for at least one argument for show and thumbs, so at(0) finds one. A command
  // with a minimum of 0 must check before it calls this.
  out.strHostPath = AbsoluteHostPath(inv.args.at(0));
  std::string error;
  if (!DirectoryToWindowsPath(out.strHostPath, out.strWinPath, error)) {
    Fail(error);
    return kExitFailure;
  }
  // The time-out bounds the folder's load and its thumbnails together,
  // from here; the watchdog ends the run should a render hold either past
  // it (a hanging renderer, a file system that stops answering).
  const auto start = CRunWatchdog::Clock::now();
  const double timeout = TimeoutSeconds(inv);
  // Takes the same start as the subtraction further down, so the watchdog and the wait count from
  // one moment. The text is passed beside the number so that the time-out can be named as the user
  // typed it.
  CRunWatchdog watchdog(start, timeout, TimeoutText(inv));
  watchdog.SetPhase("reading the folder");
  CString strPath(out.strWinPath.c_str());
  try {
    // The folder comes back through the second argument. Failure has two forms, an exception and a
    // pointer left null, and each gets its own message.
    QDDB_GetFolderInfo(strPath, out.pFolder, session.MainWnd(), FALSE);
  } catch (CException* e) {
    Fail(out.strHostPath + ": " + Describe(e));
    return kExitFailure;
  }
  if (out.pFolder == nullptr) {
    Fail(out.strHostPath + ": no catalogue could be opened for this folder");
    return kExitFailure;
  }
  ProgressStyle style;
  const bool bBar = ProgressWanted(stderr, inv.Has("quiet"), style);
  CProgressBar bar(stderr, bBar, style);
  // The wait itself ends at the deadline; the watchdog fires only after it,
  // when the worker's stop is held by a render that does not return.
  watchdog.SetPhase("stopping the thumbnail worker: a render did not return");
  // Time the load has used up. With a time-out of 300 s and a load of 12 s, the wait below gets
  // 288 s; a load that used more than the whole gives 0 rather than a negative wait.
  const double spent = std::chrono::duration<double>(CRunWatchdog::Clock::now() - start).count();
  out.stats = session.WaitForThumbnails(out.pFolder, std::max(0.0, timeout - spent), bar, &g_interrupted);
  // From here on the deadline no longer ends the run, so the caller can print and write files for
  // as long as that takes.
  watchdog.Disarm();
  // Adds the load time, so that the seconds in the time-out message count from the same start as
  // the time-out itself.
  out.stats.dSeconds += spent;
  // An interrupt stops the command here, before any output. A time-out is left in the stats and
  // still returns kExitOk, so the caller can use the thumbnails that are done.
  if (out.stats.bInterrupted) {
    Fail("interrupted");
    return kExitFailure;
  }
  return kExitOk;
}

// The thumbnail that stands for an item in a sheet: a stack's is its top
// page's.
ImgoImage* PictureOf(CItemFile* pItem) {
  // An item's own thumbnail comes first, also for a stack; the top page is asked only when there
  // is none.
  if (ImgoImage* p = pItem->GetThumbnail()) return p;
  // Data type 1 marks a stack, whose pages are numbered from 0 with the top page first. The count
  // is checked before page 0 is asked for.
  if (pItem->GetDataType() == 1 && pItem->GetStackCount() > 0)
    if (CItemFile* pTop = pItem->GetStackFile(0)) return pTop->GetThumbnail();
  // Null is a valid answer: DrawContactSheet puts a grey box in place of the picture.
  return nullptr;
}

// Called at the end of a command, after its output, so that a partial result is kept and the exit
// code still says it is partial. A caller must let a result other than kExitOk replace its own
// code, as show and thumbs do.
int ReportTimeOut(const Invocation& inv, const OpenFolder& f) {
  if (!f.stats.bTimedOut) return kExitOk;
  char text[200];
  // Gives for example "--timeout 300: the thumbnail worker had not finished after 300 s (40 of 120
  // done)". The time-out text comes from the user and may be long; snprintf cuts the message to
  // the buffer.
  std::snprintf(text, sizeof(text), "--timeout %s: the thumbnail worker had not finished after %.0f s (%ld of %ld done)",
                TimeoutText(inv).c_str(), f.stats.dSeconds, f.stats.lDone, f.stats.lTotal);
  Fail(text);
  return kExitFailure;
}

// Prints the listing first and draws the sheet after it, so a sheet that fails does not cost the
// listing. Both are made from the same snapshot and therefore agree in order and names.
int RunShow(const Invocation& inv) {
  std::string sheetPath, sheetWin, error;
  if (inv.Has("sheet")) {
    sheetPath = AbsoluteHostPath(inv.Value("sheet"));
    // Checked before any work, so a typo does not cost a thumbnail pass.
    if (!OutputFileToWindowsPath(sheetPath, sheetWin, error)) {
      Fail(error);
      return kExitFailure;
    }
  }
  // Created here and not in OpenAndWait, because the folder and its thumbnails are used until the
  // end of the command and do not outlive the session.
  CHostSession session;
  OpenFolder f;
  if (int rc = OpenAndWait(session, inv, f); rc != kExitOk) return rc;

  FolderReport report;
  report.strHostPath = f.strHostPath;
  report.strWindowsPath = f.strWinPath;
  report.stats = f.stats;
  report.nSortType = f.pFolder->GetSortType();
  // Copies what the listing and the sheet need into rows. Each row keeps the item's index in the
  // folder, by which the sheet finds the item again for its picture.
  report.items = SnapshotFolder(f.pFolder, f.strHostPath);
  const std::string text = inv.Has("json") ? RenderJson(report) : RenderText(report);
  // Written by length, so the output does not depend on a terminating zero.
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Output may still sit in the buffer after fwrite; the flush brings out an error such as a full
  // disk while the exit code can still tell of it.
  if (std::fflush(stdout) != 0) {
    Fail("cannot write the listing to standard output");
    return kExitFailure;
  }

  // From here on a failure is noted and the command goes on, so a sheet error and a time-out can
  // both be reported in one run.
  int rc = kExitOk;
  // The path is filled only when --sheet was given, so it also serves as the switch for this part.
  if (!sheetPath.empty()) {
    std::vector<SheetCell> cells;
    for (const ItemRow& row : report.items) {
      SheetCell cell;
      // An index without an item leaves the picture null, but the cell is still added with its
      // caption, so the sheet has one cell for each row of the listing.
      if (CItemFile* pItem = f.pFolder->GetItemFile(row.lIndex)) cell.pThumbnail = PictureOf(pItem);
      cell.strCaption = row.strName;
      // A stack shows its page count, as in "stack of 3 pages", where a single file shows its
      // size.
      cell.strNote = row.bStack ? "stack of " + std::to_string(row.pages.size()) + " pages" : row.strSizeText;
      cells.push_back(cell);
    }
    const std::string title = f.strHostPath + "  -  " + std::to_string(report.items.size()) + " items";
    ImgoImage sheet;
    // The file is written only after the drawing has succeeded. Only WriteJpeg fills in an error
    // text, so the drawing failure needs a message of its own.
    if (!DrawContactSheet(title, cells, SheetLayout(), &sheet)) {
      Fail(sheetPath + ": cannot draw the contact sheet");
      rc = kExitFailure;
    } else if (!WriteJpeg(&sheet, sheetPath, error)) {
      Fail(error);
      rc = kExitFailure;
    } else {
      // Goes to standard error so that standard output holds nothing but the listing and its JSON
      // stays parseable.
      std::fprintf(stderr, "qdhost: contact sheet written to %s\n", sheetPath.c_str());
    }
  }
  if (int t = ReportTimeOut(inv, f); t != kExitOk) rc = t;
  return rc;
}

// Writes one JPEG for each file and each stack page that has a thumbnail. It settles the output
// directory before the session starts, collects the files with their places, and then names and
// writes them one by one. A file that cannot be written makes the exit code a failure but does not
// stop the others.
int RunThumbs(const Invocation& inv) {
  // The table can describe an option but does not mark one as required, so the command checks it
  // and returns the usage code itself.
  if (!inv.Has("out")) {
    std::fprintf(stderr, "qdhost: 'thumbs' needs --out DIR\n");
    return kExitUsage;
  }
  const std::string outDir = AbsoluteHostPath(inv.Value("out"));
  std::error_code ec;
  // This overload does not throw. Its error code is not read: the path conversion that follows
  // decides whether the command goes on.
  std::filesystem::create_directories(outDir, ec);
  std::string outWin, error;
  if (!DirectoryToWindowsPath(outDir, outWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  OpenFolder f;
  if (int rc = OpenAndWait(session, inv, f); rc != kExitOk) return rc;

  // Every file of the order and every page of a stack, each under its own
  // name; two names equal but for letter case are one file to the drive
  // map, so the second gets its place added.
  std::vector<std::pair<CItemFile*, std::string>> files;
  const long n = f.pFolder->GetFileCount();
  // Indexes may have gaps, so the loop counts the items it meets and not the indexes it tries.
  // With three items at 0, 2 and 5 it ends after index 5, when met is 3. The second bound ends the
  // loop if the folder reports more items than can be reached: at most n + 100000 indexes are
  // tried.
  for (long i = 0, met = 0; met < n && i < n + 100000; ++i) {
    CItemFile* pItem = f.pFolder->GetItemFile(i);
    if (pItem == nullptr) continue;
    ++met;
    // A stack adds its pages and not itself. The stack at index 4 gives the places "4.0" and "4.1"
    // for its first two pages, while a single file there has the place "4". Places are thus
    // unique, which the renaming further down relies on.
    if (pItem->GetDataType() == 1) {
      for (int j = 0; j < pItem->GetStackCount(); ++j)
        if (CItemFile* pPage = pItem->GetStackFile(j)) files.push_back({pPage, std::to_string(i) + "." + std::to_string(j)});
    } else {
      files.push_back({pItem, std::to_string(i)});
    }
  }
  // Output names fit one name of the file system (a 255-byte name gains
  // ".jpg") and the Windows path the imaging library is given.
  const size_t pathRoom = qd::win32::kMaxWindowsPath > outWin.size() + 1 ? qd::win32::kMaxWindowsPath - outWin.size() - 1 : 0;
  // The room is the path limit less the directory and one separator, so a directory of 40
  // characters leaves the limit less 41. The sizes are unsigned, hence the comparison before the
  // subtraction: a directory that is too long must give 0 and not a huge number. The smaller of
  // the two limits holds.
  const size_t maxName = std::min(kMaxFileNameBytes, pathRoom);
  // Below this length a name cannot be shortened and still keep what the shortening needs, so the
  // command stops before it writes a file.
  if (maxName < kMinShortenedNameBytes) {
    Fail(outDir + ": the directory's path is too long to hold the thumbnails' names");
    return kExitFailure;
  }
  // Holds the names given out in this run, case-folded. Files that were in the directory before
  // are not in it, so it settles clashes only among the thumbnails written now.
  std::set<std::string> used;
  long written = 0, missing = 0;
  int rc = kExitOk;
  for (auto& [pItem, place] : files) {
    ImgoImage* pThumb = pItem->GetThumbnail();
    const std::string name = (const char*)pItem->GetFileName();
    // A file without a thumbnail is named and counted, but it does not by itself make the exit
    // code a failure.
    if (pThumb == nullptr) {
      ++missing;
      std::fprintf(stderr, "qdhost: %s: no thumbnail\n", name.c_str());
      continue;
    }
    std::string base = ThumbnailFileName(name, ".jpg", maxName);
    // insert reports whether the folded name was new, and by that also reserves it. With "a.jpg"
    // at place 0 and "A.jpg" at place 3, the second is taken after folding and is tried again as
    // "A.jpg-3"; should that be taken too, "A.jpg-3-1" and "A.jpg-3-2" follow. Each try goes
    // through ThumbnailFileName again, so the longer name still fits maxName. This n counts the
    // tries and hides the item count of the same name.
    for (int n = 0; !used.insert(qd::FoldCase(base)).second; ++n)
      base = ThumbnailFileName(name + "-" + place + (n ? "-" + std::to_string(n) : std::string()), ".jpg", maxName);
    const std::string target = outDir + "/" + base;
    // One file that fails, for instance because its target is a directory, is reported and
    // skipped; written counts only the files that succeeded.
    if (!WriteJpeg(pThumb, target, error)) {
      Fail(error);
      rc = kExitFailure;
      continue;
    }
    ++written;
  }
  // The line is put together from up to three prints; the part about missing thumbnails appears
  // only when there are some.
  std::fprintf(stderr, "qdhost: %ld thumbnails written to %s", written, outDir.c_str());
  if (missing) std::fprintf(stderr, "; %ld files have none", missing);
  std::fprintf(stderr, "\n");
  if (int t = ReportTimeOut(inv, f); t != kExitOk) rc = t;
  return rc;
}

}  // namespace

// Built once, at the first call, and returned by reference, so entries keep their addresses and an
// Invocation can point at its command for the whole run. An entry holds the name, the argument
// pattern, a summary, the options, the least and the greatest number of arguments, and the
// function to run. An option holds its long name, its letter or 0, the placeholder of its value or
// nullptr for a flag, and its help text.
const std::vector<CommandSpec>& CommandTable() {
  // The counts cover all arguments that are not options. For stack, 3 and SIZE_MAX mean the
  // directory and at least two names with no upper limit; 0 and 0, as for recorders, refuse any
  // argument; view takes 0 or 1 because its directory may be left out. The count cannot express
  // finer rules, such as the sub-commands of category, so those are left to the command's
  // function.
  static const std::vector<CommandSpec> table = {
      {"show", "DIR", "list the folder's catalogue in its order, once every thumbnail is made",
       {{"json", 0, nullptr, "print the listing as JSON (a path that is no UTF-8 also as path_bytes, base64)"},
        {"sheet", 0, "FILE.jpg", "also write a contact sheet of the thumbnails"}},
       1, 1, RunShow},
      {"thumbs", "DIR", "write every item's thumbnail as a JPEG file",
       {{"out", 'o', "DIR2", "directory to write into (made when missing); names too long are cut to fit"}},
       1, 1, RunThumbs},
      {"move", "DIR NAME --to N", "move a file (a page: its stack) before the entry at place N",
       {{"to", 0, "N", "the place to move to (0 is the first; the count moves nothing)"},
        {"after", 0, nullptr, "after the entry at N instead of before it"},
        {"json", 0, nullptr, "print the order afterwards as JSON"}},
       2, 2, RunMove},
      {"stack", "DIR NAME NAME...", "stack the files at the place of the first; the last named is page 0",
       {{"json", 0, nullptr, "print the order afterwards as JSON"}}, 3, SIZE_MAX, RunStack},
      {"unstack", "DIR NAME", "break up the stack that holds the file NAME",
       {{"page", 0, nullptr, "take only the page NAME out, to the place after its stack"},
        {"json", 0, nullptr, "print the order afterwards as JSON"}},
       2, 2, RunUnstack},
      {"sort", "DIR N", "store the folder's sort type N (show prints it)",
       {{"json", 0, nullptr, "print the order afterwards as JSON"}}, 2, 2, RunSort},
      {"trash", "DIR NAME...", "move the files to the desktop trash and out of the folder's order",
       {{"json", 0, nullptr, "print the order afterwards as JSON"}}, 2, SIZE_MAX, RunTrash},
      {"untrash", "DIR NAME...", "bring files back from the desktop trash into the order, each on its own",
       {{"stack", 0, nullptr, "bring them back as one stack, the first named page 0"},
        {"json", 0, nullptr, "print the order afterwards as JSON"}},
       2, SIZE_MAX, RunUntrash},
      {"category", "drop CATDIR FILE... | clear CATDIR | add|remove CATDIR FILE...",
       "add files to a category folder, or empty it; add or remove them by path as the desktop does",
       {{"json", 0, nullptr, "print the category's order afterwards as JSON"}}, 2, SIZE_MAX, RunCategory},
      {"front", "FILE", "move the file (a page: its stack) to the first place of its folder's order",
       {{"json", 0, nullptr, "print the order afterwards as JSON"}}, 1, 1, RunFront},
      {"stack-onto", "TARGET SOURCE...",
       "stack the sources (found by name in TARGET's folder) onto TARGET at its place; the last is page 0",
       {{"json", 0, nullptr, "print the order afterwards as JSON"}}, 2, SIZE_MAX, RunStackOnto},
      {"top", "FILE", "print the top page of the stack whose lower page FILE is, and its stack index",
       {{"json", 0, nullptr, "print the answer as JSON (top null when FILE is no lower page)"}}, 1, 1, RunTop},
      {"uncheck", "FILE...", "clear the check mark of each file (grouped by directory)",
       {{"json", 0, nullptr, "print the order of the first file's folder afterwards as JSON"}}, 1, SIZE_MAX,
       RunUncheck},
      {"check", "DIR...", "give every file of the folders, stack pages included, the check state",
       {{"state", 0, "N", "the state to store (0 checked, the default; any other value unchecked)"},
        {"json", 0, nullptr, "print the order of the first folder afterwards as JSON"}},
       1, SIZE_MAX, RunCheck},
      {"checked", "DIR", "say whether any entry of the folder is unchecked (a stack by its top page)",
       {{"json", 0, nullptr, "print the answer as JSON"}}, 1, 1, RunChecked},
      {"rename", "PATH NEWNAME", "rename a file, folder or category on disk and in the catalogue (undone when the catalogue refuses)",
       {{"json", 0, nullptr, "print the outcome as JSON"}}, 2, 2, RunRename},
      {"rm", "PATH...", "delete files (entry, side files and values go too), or folder trees with -r",
       {{"recursive", 'r', nullptr, "remove folders with everything they hold; each is marked deleted in its catalogue"},
        {"json", 0, nullptr, "print the outcome of each path as JSON"}},
       1, SIZE_MAX, RunRm},
      {"sidefiles", "FILE", "print where the file's annotation, recognised text and voice note lie, and if they exist",
       {{"json", 0, nullptr, "print the paths as JSON"}}, 1, 1, RunSideFiles},
      {"cp", "SRC... DEST", "copy files (folders with -r) on disk; each copy's entry takes its source's data",
       {{"recursive", 'r', nullptr, "copy folders with everything they hold"},
        {"force", 'f', nullptr, "replace a target that is there already"},
        {"json", 0, nullptr, "print from and to (or error) of each source as JSON"}},
       2, SIZE_MAX, RunCp},
      {"mv", "SRC... DEST", "move files and folders on disk; the entries and their data follow",
       {{"force", 'f', nullptr, "replace a target that is there already (a folder only when empty)"},
        {"json", 0, nullptr, "print from and to (or error) of each source as JSON"}},
       2, SIZE_MAX, RunMv},
      {"ocr", "PATH...", "recognise the text of catalogued images and PDF pages (a folder: its files) into their side files",
       {{"lang", 0, "LANGS", "Tesseract's languages, joined by + (default eng; eng+deu needs tesseract-ocr-deu)"},
        {"force", 0, nullptr, "recognise again also files whose side file is newer than the file"},
        {"jobs", 'j', "N", "pages recognised at once (default: one per core)"},
        {"json", 0, nullptr, "print the outcome of each file as JSON"}},
       1, SIZE_MAX, RunOcr},
      {"pack", "PKGDIR FILE[=NAME]...", "write a wrapper package: QD75Wrapper.mdb with the files' data, each file (converted to NAME's format) and its side files beside it",
       {{"json", 0, nullptr, "print from and to (or error) of each file as JSON"}},
       2, SIZE_MAX, RunPack},
      {"unpack", "PKGDIR DEST", "restore a wrapper package into DEST: each file under its source name and format, with its data and side files",
       {{"replace", 0, nullptr, "replace files that are there already without asking"},
        {"json", 0, nullptr, "print the names restored as JSON"}},
       2, 2, RunUnpack},
      {"search", "ROOT [TEXT]", "list the catalogued files below ROOT whose name or values hold TEXT",
       {{"name", 0, nullptr, "TEXT in the file name (the default when no field is given)"},
        {"key", 0, nullptr, "TEXT in the key"},
        {"author", 0, nullptr, "TEXT in the author"},
        {"memo", 0, nullptr, "TEXT in the memo"},
        {"content", 0, nullptr, "TEXT in the bytes of a text file, or in the recognised text of an image or PDF (qdhost ocr)"},
        {"case", 0, nullptr, "letter case counts"},
        {"from", 0, "DATE", "created on or after DATE (YYYY/MM/DD or YYYY-MM-DD)"},
        {"to", 0, "DATE", "created on or before DATE"},
        {"json", 0, nullptr, "print the paths as a JSON array; with --content, objects with the pages and word boxes of hits in recognised text"}},
       1, 2, RunSearch},
      {"backup-search", "TEXT", "list the backed-up files of the default catalogue that TEXT finds",
       {{"name", 0, nullptr, "TEXT in the file name (the default when no field is given)"},
        {"key", 0, nullptr, "TEXT in the key"},
        {"author", 0, nullptr, "TEXT in the author"},
        {"memo", 0, nullptr, "TEXT in the memo"},
        {"label", 0, nullptr, "TEXT in the backup marks too, letter case counting"},
        {"from", 0, "DATE", "created on or after DATE (YYYY/MM/DD or YYYY-MM-DD)"},
        {"to", 0, "DATE", "created on or before DATE"},
        {"json", 0, nullptr, "print path, marks and set names of each as JSON"}},
       1, 1, RunBackupSearch},
      {"backup", "DIR", "back DIR up into a backup set (SourceFiles, AttributeFiles, DBfiles, BackupInfo.ini), answering the Backup Setting dialog from the options; a set on a disc recorder is staged and burnt by Kilnset. Sets are not encrypted: a password only guards the restore through this library",
       {{"dest", 0, "DIR2", "the destination directory (Browse...); default: the dialog's default destination"},
        {"name", 0, "SET", "the set's directory name; without it the dialog goes to the terminal"},
        {"label", 0, "L", "the backup label (default: Backup and today's date)"},
        {"memo", 0, "TEXT", "the memo (line breaks are kept as blanks)"},
        {"password-file", 0, "FILE", "set the password to the one line FILE holds (it guards the restore only; the files are not encrypted)"},
        {"overwrite", 0, nullptr, "answer Yes when a set of that name exists (files replaced, others kept)"},
        {"json", 0, nullptr, "print the set, label, total bytes, files copied and skipped as JSON"}},
       1, 1, RunBackup},
      {"backup-info", "", "say whether any backup is recorded (shared folders' catalogues first, then the default) and print the Backup Information tree: label, backed-up folder, sub-folders, files",
       {{"json", 0, nullptr, "print the library's answer and the tree as JSON"}}, 0, 0, RunBackupInfo},
      {"restore", "DEST", "restore a backup set below DEST: its folder with the files and their attributes, its catalogue data at the new place",
       {{"set", 0, "SETDIR", "the backup set to open (the Restore Setting dialog's Open)"},
        {"password-file", 0, "FILE", "the set's password: the first line of FILE"},
        {"replace", 0, nullptr, "replace a folder of that name in DEST (without it, and without a terminal, it is kept)"},
        {"json", 0, nullptr, "print the target, the files restored and the files of the set skipped as JSON"}},
       1, 1, RunRestore},
      {"recorders", "", "list the optical drives vtCDVD reports: device, type, letter, whether a backup can burn to it",
       {{"json", 0, nullptr, "print the drives as JSON"}}, 0, 0, RunRecorders},
      {"share", "DIR", "give the folder a catalogue of its own, kept in it, holding its tree's data",
       {{"as", 0, "NAME", "also name it \\\\localhost\\NAME in the share table"},
        {"server", 0, "CONNINFO", "keep its catalogue on a PostgreSQL server (a libpq connection string without password; its hosts must be in QDDB_CATALOGUE_SERVERS)"},
        {"schema", 0, "NAME", "the server schema for it (default qd_ and the folder's name)"},
        {"json", 0, nullptr, "print the catalogue, its side-file directories and the folders it serves as JSON"}},
       1, 1, RunShare},
      {"unshare", "DIR", "move the folder's data back and remove its own catalogue and its share-table entries",
       {{"json", 0, nullptr, "print the outcome as JSON"}}, 1, 1, RunUnshare},
      {"shares", "", "list the share table, each share with whether its folder has a catalogue of its own",
       {{"json", 0, nullptr, "print the shares as JSON"}}, 0, 0, RunShares},
      {"props", "FILE", "print the key, author and memo of a file; set those given",
       {{"key", 0, "TEXT", "set the key"},
        {"author", 0, "TEXT", "set the author"},
        {"memo", 0, "TEXT", "set the memo"},
        {"json", 0, nullptr, "print the values as JSON"}},
       1, 1, RunProps},
      {"export", "OUTDIR", "write the catalogue as a common form (Common.json, ANNODB, WAVEDB) into OUTDIR",
       {{"catalogue", 0, "DIR", "the catalogue in DIR (a directory holding QD70.mdb) instead of the default one"},
        {"force", 'f', nullptr, "replace the form OUTDIR holds (nothing else is replaced)"},
        {"json", 0, nullptr, "print the counts of folders, files and side files as JSON"}},
       1, 1, RunExport},
      {"import", "FORMDIR", "write the folders of the common form in FORMDIR into their catalogues",
       {{"replace", 0, nullptr, "replace the data of every folder a catalogue holds already, unasked"},
        {"keep", 0, nullptr, "keep the data of every folder a catalogue holds already, unasked"},
        {"json", 0, nullptr, "print each folder with written, kept or skipped as JSON"}},
       1, 1, RunImport},
      {"view", "[DIR]",
       "show the folder (default: the current directory) in a window: thumbnails filled visible-first, the folder "
       "tree, drag to reorder, stacks, check marks, delete to the trash with undo, sort, backup and restore",
       {}, 0, 1, RunView},
  };
  return table;
}

// Usage errors, help and the version are answered before any session option or signal handler is
// set, so they work without the library being started. Only kRun goes on past the switch, and then
// pCommand points at the entry to run.
int Main(int argc, const char* const* argv) {
  const std::vector<CommandSpec>& table = CommandTable();
  Invocation inv;
  std::string error;
  switch (ParseCommandLine(argc, argv, table, inv, error)) {
    case ParseOutcome::kUsageError:
      std::fprintf(stderr, "qdhost: %s (qdhost --help lists the commands)\n", error.c_str());
      return kExitUsage;
    case ParseOutcome::kHelp: {
      // pCommand is null when help was asked for without a command, and the text then covers the
      // whole table. Help that was asked for is a result, so it goes to standard output with a
      // success code, unlike the usage error above.
      const std::string text = inv.pCommand ? CommandHelpText(*inv.pCommand) : UsageText(table);
      std::fputs(text.c_str(), stdout);
      return kExitOk;
    }
    case ParseOutcome::kVersion:
      // Prints "7.0" unless the build defines QDHOST_PRODUCT_VERSION itself.
      std::printf("qdhost %s\n", QDHOST_PRODUCT_VERSION);
      return kExitOk;
    case ParseOutcome::kRun:
      break;
  }
  SessionOptions options;
  // The options ui, quiet and timeout stand in no command's list in the table; they are read from
  // the invocation whichever command runs. Without --ui the value is "terminal".
  options.strUi = inv.Value("ui", "terminal");
  options.bQuiet = inv.Has("quiet");
  // An empty string means the value is accepted. Any other text is the reason, and it ends the run
  // in the same way as an error of the parser.
  const std::string strUiError = CheckUiOption(options.strUi);
  if (!strUiError.empty()) {
    std::fprintf(stderr, "qdhost: %s (qdhost --help lists the commands)\n", strUiError.c_str());
    return kExitUsage;
  }
  // Kept for the process, because a command's function receives only the Invocation and creates
  // its session without arguments. It must therefore come before run.
  SetSessionOptions(options);
  // The common-form module sits in a directory of its own beside the
  // program, after any stand-in already on the path.
  AppendComDBToPluginPath();
  // The empty braces zero the flags. A blocking call that a signal breaks into is thus not
  // restarted but returns early, and the handler stays in place after the first signal.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // While these handlers stand, Ctrl-C and a termination request no longer end the process by
  // themselves; they only set g_interrupted, and work that does not look at the flag runs on.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Starts as a failure, so that an exception out of run leaves the right code without a further
  // assignment.
  int rc = kExitFailure;
  try {
    // show and thumbs keep their session as a local variable, so it is shut down before run
    // returns. That is why the storage faults are collected after this call: what the shut-down
    // itself could not store is then included.
    rc = inv.pCommand->run(inv);
  } catch (CException* e) {
    Fail(Describe(e));
  }
  // What the library could not store while nobody was asking (the worker's
  // cache and image data, the shut-down's safety copies), once each.
  if (ReportStorageFaults() && rc == kExitOk) rc = kExitFailure;
  // A storage fault changes only a success into a failure; a code the command has already set,
  // such as the usage code, is kept.
  return rc;
}

}  // namespace qdhost
