// The error codes the database wrapper reports. Each engine maps its own
// results onto them in its own file (db/SqliteEngine.cpp, db/PgEngine.cpp).
//
// Inside foundation every failure leaves the engine layer as the platform's
// _com_error, thrown by value, carrying an HRESULT-style code, a source and a
// description. The recordset, the connection's transactions and the
// database turn it into a CADOException with the same code, source and
// description before it leaves foundation (ThrowAdoException), so the layers
// above catch one kind of engine error. The codes are the ones the system's callers know
// from the platform's data access, so code written against them (the
// "row changed by another user" code above all) keeps working.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

class _com_error;

namespace qd::db {

// ---- codes the engines' results map to ----------------------------------
inline constexpr HRESULT kErrNoTable = (HRESULT)0x80040E37;          // no such table
inline constexpr HRESULT kErrUnknownName = (HRESULT)0x80040E10;      // no such column in a statement
inline constexpr HRESULT kErrCommand = (HRESULT)0x80040E14;          // syntax or other statement error
inline constexpr HRESULT kErrIntegrity = (HRESULT)0x80040E2F;        // constraint violated
inline constexpr HRESULT kErrLocked = (HRESULT)0x80030021;           // busy / locked by another process
inline constexpr HRESULT kErrReadOnlyFile = (HRESULT)0x80040E09;     // database file cannot be written
inline constexpr HRESULT kErrNotDatabase = (HRESULT)0x800300FB;      // file is not a database
inline constexpr HRESULT kErrCorrupt = (HRESULT)0x80030109;          // database file damaged
inline constexpr HRESULT kErrFileNotFound = (HRESULT)0x80030002;     // missing or unopenable file
inline constexpr HRESULT kErrPathNotFound = (HRESULT)0x80030003;     // path cannot be mapped
inline constexpr HRESULT kErrAccessDenied = (HRESULT)0x80030005;     // permission refused
inline constexpr HRESULT kErrDiskFull = (HRESULT)0x80030070;         // medium full
inline constexpr HRESULT kErrWriteFault = (HRESULT)0x8003001D;       // I/O error
inline constexpr HRESULT kErrReadFault = (HRESULT)0x8003001E;        // I/O error while reading
inline constexpr HRESULT kErrOutOfMemory = (HRESULT)0x8007000E;
inline constexpr HRESULT kErrCanceled = (HRESULT)0x80040E4E;         // interrupted
inline constexpr HRESULT kErrAbort = (HRESULT)0x80004004;
inline constexpr HRESULT kErrDataOverflow = (HRESULT)0x80040E57;     // value too big for its column
inline constexpr HRESULT kErrCantConvert = (HRESULT)0x80040E07;      // value of the wrong type
inline constexpr HRESULT kErrInvalidArg = (HRESULT)0x80070057;
inline constexpr HRESULT kErrUnexpected = (HRESULT)0x8000FFFF;       // engine misuse / internal
inline constexpr HRESULT kErrFail = (HRESULT)0x80004005;             // anything else (logged once)

// ---- codes of the cursor itself -------------------------------------------
// The row was changed or removed by another recordset or process since this
// one read it: the optimistic update matched no row.
inline constexpr HRESULT kErrRowChanged = (HRESULT)0x80040E38;
inline constexpr HRESULT kErrNoCurrentRow = (HRESULT)0x800A0BCD;     // at BOF or EOF
inline constexpr HRESULT kErrDeletedRow = (HRESULT)0x80040E23;       // the current row was deleted
inline constexpr HRESULT kErrItemNotFound = (HRESULT)0x800A0CC1;     // no column of that name
inline constexpr HRESULT kErrNotSupported = (HRESULT)0x800A0CB3;     // cursor is read-only / forward-only
inline constexpr HRESULT kErrCantScrollBack = (HRESULT)0x80040E24;   // forward-only cursor moved back
inline constexpr HRESULT kErrObjectClosed = (HRESULT)0x800A0E78;     // recordset not open
inline constexpr HRESULT kErrConnectionClosed = (HRESULT)0x800A0E7D; // connection closed or missing
inline constexpr HRESULT kErrBadArgument = (HRESULT)0x800A0BB9;      // filter / criterion outside the forms
inline constexpr HRESULT kErrNoTransaction = (HRESULT)0x8004D00E;    // commit or rollback without begin

// The description of every kErrLocked error, followed by the engine's own
// words in parentheses: "database is locked" alone does not say that the
// wait for another writer ran out, nor that nothing is wrong with the file.
inline constexpr char kBusyDescription[] =
    "busy: another process or connection kept the database locked past the busy time-out";

// Source names carried by the errors.
inline constexpr char kEngineSource[] = "SQLite";
inline constexpr char kServerSource[] = "PostgreSQL";
inline constexpr char kCursorSource[] = "QDDB.Recordset";
inline constexpr char kConnectionSource[] = "QDDB.Connection";

// Throws _com_error(hr, pszSource, pszDescription).
[[noreturn]] void ThrowError(HRESULT hr, const char* pszDescription, const char* pszSource = kCursorSource);
// Throws the engine error on as the error the layers above foundation
// catch: new CADOException with its code, source and description, and the
// host path of the database file it concerns (empty when unknown).
[[noreturn]] void ThrowAdoException(const _com_error& e, const std::string& strFile = std::string());

// The one text a user reads for an engine failure: what happened to which
// file, then the engine's own words. "<file> could not be written: the disk
// is full (database or disk is full)"; without a file "the catalogue ..." is
// said instead. Used by CADOException::GetErrorMessage, so the library's
// reports and the host's last line say the same.
std::string DescribeFailure(HRESULT hr, const std::string& strFile, const std::string& strDescription);

}  // namespace qd::db
