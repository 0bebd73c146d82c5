// qdhost's commands that edit a folder's order: move, stack, unstack, sort,
// trash, untrash and category (drop, clear; add and remove are the exports'
// commands of PathCommands.h). Each opens the folder through
// the library (a disk folder or a category folder), makes its change
// through the folder's operations, waits for the thumbnails and prints the
// order afterwards as `show` does (`--json` alike).
//
// Names of files are the folder's own, compared ignoring letter case. A
// name the folder does not know or that is taken, a refusal of the library
// or an exception ends the command with one line on standard error and
// exit status 1, before anything changed.
#pragma once

#include <functional>
#include <string>

#include "host/CommandLine.h"

class CItemFolder;

namespace qdhost {

class CHostSession;

// A folder opened for an edit.
struct EditFolder {
  CHostSession* pSession = nullptr;
  std::string strHostPath;
  std::string strWinPath;
  CItemFolder* pFolder = nullptr;  // the manager's current folder
  bool bCategory = false;
};

// An edit: false with `error` (one line) when refused; a CException passes.
typedef std::function<bool(EditFolder& folder, std::string& error)> EditStep;
// What a command prints instead of the order afterwards.
typedef std::function<std::string(EditFolder& folder)> EditReport;

// Opens the folder DIR for the host as `show` does (the manager's current
// folder; bCategoryOnly: refused unless it is a category folder), runs the
// edit, then prints what `report` gives, or (no report) waits for the
// thumbnails and prints the order as `show` does (--json alike). A refusal
// or a CException of the edit: one line on standard error, exit 1.
int RunEdit(const Invocation& inv, const std::string& dirArg, bool bCategoryOnly, const EditStep& edit,
            const EditReport& report = EditReport());

// TRUE when an entry of the folder, or a page of one of its stacks, is the
// file at strWinPath (compared ignoring letter case). Every entry is met,
// whatever its place.
bool FolderHoldsFile(CItemFolder* pFolder, const std::string& strWinPath);

int RunMove(const Invocation& inv);
int RunStack(const Invocation& inv);
int RunUnstack(const Invocation& inv);
int RunSort(const Invocation& inv);
int RunTrash(const Invocation& inv);
int RunUntrash(const Invocation& inv);
int RunCategory(const Invocation& inv);

}  // namespace qdhost
