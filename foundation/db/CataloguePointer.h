// A catalogue pointer: a catalogue directory's QD70.mdb that holds, instead
// of the catalogue's tables, one row naming the database server and schema
// that keep them. It is a small file of the embedded engine, so everything
// that asks whether a folder has its own catalogue still finds one.
//
// The row holds the server's libpq connection string without a password
// (passwords come from libpq's own means: ~/.pgpass, Kerberos) and the
// schema name; both are checked (PgEngine.h) before any connection is made.
#pragma once

#include <string>

#include "foundation/db/PgEngine.h"

struct sqlite3;

namespace qd::db {

// The pointer's one table.
inline constexpr char kPointerTable[] = "qd_catalogue_server";

// TRUE when the open embedded engine's file is a catalogue pointer; its row
// is read into target. A pointer table with no row, or more than one, is
// kErrCorrupt (thrown as _com_error).
bool ReadCataloguePointer(Engine& engine, ServerCatalogue& target);
// The same for a bare handle (the file tools of this folder).
bool IsCataloguePointer(sqlite3* db);

// Opens the file strHostPath (never creating it) and reads its pointer row:
// false when it is a catalogue but no pointer. Throws _com_error.
bool ReadCataloguePointerFile(const std::string& strHostPath, ServerCatalogue& target);

// Writes a new pointer file strHostPath (which must not exist) naming
// target, refusing a connection string with a password. Throws _com_error.
void WriteCataloguePointer(const std::string& strHostPath, const ServerCatalogue& target);

}  // namespace qd::db
