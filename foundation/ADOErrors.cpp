// The errors of the wrapper: thrown, carried above foundation, and told to
// a user. Each engine maps its own results in its own file.
#include "foundation/ADOErrors.h"

#include <string>

#include "foundation/ADOException.h"
#include "platform/com/ComError.h"

namespace qd::db {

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
