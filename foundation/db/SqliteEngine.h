// The embedded engine behind the wrapper (SqliteEngine.cpp): its result
// codes mapped onto the wrapper's, and its handle for the few callers
// (file-level tools and tests) that work on a catalogue file themselves.
#pragma once

#include "foundation/db/Engine.h"
#include "platform/base/WinTypes.h"

struct sqlite3;

namespace qd::db {

// The code for an SQLite result (extended codes accepted) and its message.
// An SQLite result the table does not know is logged once and gives kErrFail.
HRESULT MapEngineResult(int nResult, const char* pszMessage);

// Throws _com_error(MapEngineResult(nResult, pszMessage), kEngineSource,
// pszMessage); for kErrLocked the description is kBusyDescription and then
// pszMessage in parentheses.
[[noreturn]] void ThrowEngineError(int nResult, const char* pszMessage);

// Throws the engine error of `db` for result `rc` (message from the handle).
[[noreturn]] void ThrowFromHandle(sqlite3* db, int rc);

// The SQLite handle of an engine, or nullptr when pEngine is another engine.
sqlite3* SqliteHandleOf(Engine* pEngine);

}  // namespace qd::db
