// The engine-code table: SQLite results to the codes the wrapper reports.
#include "foundation/ADOErrors.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ADOException.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/com/ComError.h"

namespace qd::db {
namespace {

struct EngineCode {
  int nPrimary;       // SQLite primary result code
  HRESULT hr;         // what the wrapper reports
};

// One line per SQLite primary result. SQLITE_ERROR is split further by its
// message below, because "no such table" and "no such column" are the ones
// callers and users need told apart.
constexpr EngineCode kEngineCodes[] = {
    {SQLITE_ERROR, kErrCommand},
    {SQLITE_INTERNAL, kErrUnexpected},
    {SQLITE_PERM, kErrAccessDenied},
    {SQLITE_ABORT, kErrAbort},
    {SQLITE_BUSY, kErrLocked},
    {SQLITE_LOCKED, kErrLocked},
    {SQLITE_NOMEM, kErrOutOfMemory},
    {SQLITE_READONLY, kErrReadOnlyFile},
    {SQLITE_INTERRUPT, kErrCanceled},
    {SQLITE_IOERR, kErrWriteFault},
    {SQLITE_CORRUPT, kErrCorrupt},
    {SQLITE_FULL, kErrDiskFull},
    {SQLITE_CANTOPEN, kErrFileNotFound},
    {SQLITE_PROTOCOL, kErrLocked},
    {SQLITE_TOOBIG, kErrDataOverflow},
    {SQLITE_CONSTRAINT, kErrIntegrity},
    {SQLITE_MISMATCH, kErrCantConvert},
    {SQLITE_MISUSE, kErrUnexpected},
    {SQLITE_AUTH, kErrReadOnlyFile},
    {SQLITE_RANGE, kErrInvalidArg},
    {SQLITE_NOTADB, kErrNotDatabase},
};

std::atomic<bool> g_bUnknownLogged{false};

}  // namespace

HRESULT MapEngineResult(int nResult, const char* pszMessage) {
  const int nPrimary = nResult & 0xFF;
  if (nPrimary == SQLITE_ERROR && pszMessage != nullptr) {
    if (std::strstr(pszMessage, "no such table") != nullptr) return kErrNoTable;
    if (std::strstr(pszMessage, "no such column") != nullptr) return kErrUnknownName;
  }
  if (nResult == SQLITE_IOERR_READ || nResult == SQLITE_IOERR_SHORT_READ) return kErrReadFault;
  for (const EngineCode& entry : kEngineCodes)
    if (entry.nPrimary == nPrimary) return entry.hr;
  if (!g_bUnknownLogged.exchange(true)) {
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "Unknown engine result %d (%s) reported as 0x80004005 : MapEngineResult()",
                  nResult, pszMessage ? pszMessage : "");
    WriteLog("", nullptr, szLine, 0);
  }
  return kErrFail;
}

void ThrowEngineError(int nResult, const char* pszMessage) {
  const HRESULT hr = MapEngineResult(nResult, pszMessage);
  if (hr == kErrLocked) {
    std::string strText = kBusyDescription;
    if (pszMessage != nullptr && *pszMessage != '\0') strText += std::string(" (") + pszMessage + ")";
    throw _com_error(hr, kEngineSource, strText.c_str());
  }
  throw _com_error(hr, kEngineSource, pszMessage ? pszMessage : "");
}

void ThrowError(HRESULT hr, const char* pszDescription, const char* pszSource) {
  throw _com_error(hr, pszSource, pszDescription);
}

void ThrowAdoException(const _com_error& e, const std::string& strFile) {
  CADOException* pError = new CADOException((int)e.Error(), e.Source(), e.Description());
  pError->SetFile(strFile.c_str());
  throw pError;
}

namespace {

struct FailureText {
  HRESULT hr;
  const char* pszWhat;  // follows the file's name
};

// What a user is told, by code. The engine's own description follows in
// parentheses, so an unusual cause is never hidden behind a general word.
constexpr FailureText kFailureTexts[] = {
    {kErrDiskFull, "could not be written: the disk is full"},
    {kErrWriteFault, "could not be written: input/output error"},
    {kErrReadFault, "could not be read: input/output error"},
    {kErrReadOnlyFile, "cannot be written: the file or its directory is read-only"},
    {kErrAccessDenied, "cannot be used: permission denied"},
    {kErrCorrupt, "is damaged"},
    {kErrNotDatabase, "is not a catalogue database"},
    {kErrFileNotFound, "cannot be found or opened"},
    {kErrPathNotFound, "lies on a path that cannot be reached"},
    {kErrNoTable, "lacks a table of the catalogue"},
    {kErrUnknownName, "lacks a column of the catalogue"},
    {kErrOutOfMemory, "could not be handled: out of memory"},
    {kErrRowChanged, "holds a row that another program changed meanwhile"},
    {kErrConnectionClosed, "is not open"},
    {kErrAbort, "lost a change: the engine rolled the transaction back"},
    {kErrIntegrity, "refused a change that breaks its rules"},
    {kErrDataOverflow, "refused a value too large for its column"},
    {kErrNoTransaction, "has no transaction to end"},
};

}  // namespace

std::string DescribeFailure(HRESULT hr, const std::string& strFile, const std::string& strDescription) {
  std::string strText = strFile.empty() ? std::string("the catalogue") : strFile;
  // A busy engine's description says it all already (kBusyDescription).
  if (hr == kErrLocked) return strText + ": " + (strDescription.empty() ? std::string(kBusyDescription) : strDescription);
  const char* pszWhat = "failed";
  for (const FailureText& entry : kFailureTexts)
    if (entry.hr == hr) pszWhat = entry.pszWhat;
  strText += ' ';
  strText += pszWhat;
  if (!strDescription.empty()) strText += " (" + strDescription + ")";
  return strText;
}

}  // namespace qd::db
