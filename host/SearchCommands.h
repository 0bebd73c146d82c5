// qdhost's search commands: `search` (QDDB_SearchEx over a folder tree),
// `backup-search` (QDDB_BackUpSearch of the default catalogue) and `props`
// (QDDB_GetKeyAuthorMemo, and setting the three values through the file's
// item), with the pieces of them that are tested on their own.
#pragma once

#include <string>
#include <vector>

#include "host/CommandLine.h"

namespace qdhost {

int RunSearch(const Invocation& inv);
int RunBackupSearch(const Invocation& inv);
int RunProps(const Invocation& inv);

// A date typed as YYYY/MM/DD or YYYY-MM-DD, naming a day of the calendar,
// in the library's form "YYYY/MM/DD". False for anything else.
bool ParseSearchDate(const std::string& typed, std::string& out);

// One entry of QDDB_BackUpSearch, "<folder>\<name> (<marks>&&<set names>)",
// taken apart. The marks part is the first " (" that is followed by marks
// ("$$label$$"..., or none) and "&&", so a file name holding " (" stays
// whole.
struct BackupEntry {
  std::string strPath;                 // folder and file name, as the library wrote them
  std::string strMarks;                // the file's backup_label as stored
  std::vector<std::string> labels;     // the labels of the marks, in order
  std::string strNames;                // the set names as the library joined them
  std::vector<std::string> sets;       // the same, split at " | "
};
// False when the text is not of that form.
bool SplitBackupEntry(const std::string& entry, BackupEntry& out);

// Whether `--content` reads the file: a format whose bytes are text (plain
// text, CSV, HTML and MHT, RTF, e-mail, SVG).
bool IsTextFormat(const std::string& fileName);

// Host test B of `search --content`: whether the text occurs in the bytes
// of the file (a text format only), byte for byte when bMatchCase, else
// both folded. The path is the library's Windows path.
bool ContentHolds(const std::string& winPath, const std::string& text, bool bMatchCase);

}  // namespace qdhost
