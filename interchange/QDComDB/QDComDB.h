// QDComDB: the common-form module, QDComDB.so, loaded by name
// (LoadLibrary("QDComDB.dll")) by the library's import and by qdhost.
//
// Entry points, all extern "C", host's thread only:
//
//   int ShowPromptDlg(CString& strFolder, LONG& lAskAgain)
//     Asks the user, through the user-interface driver, whether the
//     catalogue data of the folder may be replaced: a dialog (template
//     kPromptDialogID) showing the folder, with Yes, No and the check box
//     "the same for the following folders". Non-zero for Yes. When the box
//     is checked as Yes or No ends the dialog, lAskAgain becomes 0. A
//     cancelled dialog, or one whose run throws, answers No and leaves the
//     flag alone.
//
//   int QDComDB_WriteForm(CCommonContext& context, CString& strError)
//     Writes the context as "<directory>\Common.json" beside ANNODB and
//     WAVEDB: the side-file counter, and each folder record under its key
//     with every field by name and its items, stacks and pages. A string
//     that is not UTF-8 is written as {"bytes": "<base64>"} and read back
//     byte for byte. The file is written beside and renamed into place, so
//     a failed write leaves the earlier form whole. 1, or 0 with one line
//     in strError naming the file and the cause.
//
//   int QDComDB_ReadForm(CCommonContext& context, CString& strError)
//     Reads "<directory>\Common.json" into the context: the counter, and
//     each record made by its class name. A form that is no JSON, holds a
//     value of the wrong type, a number beyond 32 bits, nesting deeper than
//     kMaxFormDepth, an unknown class, or is larger than kMaxFormBytes gives
//     0 with one line naming the file and the place ("/folders/2/record/
//     zoom_size"), and the context is left as it was. 1 otherwise, the
//     folder records then being the caller's.
#pragma once

#include "platform/mfc/Afx.h"

class CCommonContext;

namespace qdcomdb {

inline constexpr UINT kPromptDialogID = 0x6A01;
inline constexpr UINT kIdSameForFollowing = 0x6A02;  // the check box
inline constexpr UINT kIdFolderText = 0x6A03;        // the folder's path
inline constexpr const char* kFormFileName = "Common.json";
inline constexpr unsigned long long kMaxFormBytes = 256ull << 20;
inline constexpr int kMaxFormDepth = 64;

typedef int (*PFN_WRITEFORM)(CCommonContext& context, CString& strError);
typedef int (*PFN_READFORM)(CCommonContext& context, CString& strError);

}  // namespace qdcomdb
