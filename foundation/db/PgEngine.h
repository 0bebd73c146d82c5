// The database-server engine behind the wrapper (PgEngine.cpp): a
// catalogue kept as one schema of a PostgreSQL database, reached with
// libpq. Which server and schema serve a catalogue is said by its catalogue
// pointer (CataloguePointer.h).
#pragma once

#include <string>

#include "foundation/db/Engine.h"

namespace qd::db {

// A catalogue on a server: the libpq connection string (never with a
// password) and the schema that holds its tables.
struct ServerCatalogue {
  std::string strConnection;
  std::string strSchema;
};

// The setting that lists the hosts a catalogue pointer may name, separated
// by commas or blanks; empty or unset: no catalogue is served by a server.
inline constexpr char kAllowedServersSetting[] = "QDDB_CATALOGUE_SERVERS";

// Why the connection string or schema must not be used, or "" when they may
// be: the schema name is checked as an identifier; the string may name only
// the keys a catalogue needs (host, hostaddr, port, dbname, user, sslmode,
// the TLS files, connect_timeout, application_name, keepalives,
// gssencmode, krbsrvname); no password or password file, no service; every
// host it names must be a network host listed in strAllowedHosts (never a
// socket directory), and it must name one.
std::string CheckServerCatalogue(const ServerCatalogue& target, const std::string& strAllowedHosts);

// Opens the catalogue's schema on its server, after CheckServerCatalogue
// against the setting. Throws _com_error: kErrAccessDenied for a target the
// checks refuse, kErrPathNotFound when the server cannot be reached,
// kErrNoTable when the schema holds no catalogue.
// bReadOnly: every transaction of the session is read-only.
std::unique_ptr<Engine> OpenPgEngine(const ServerCatalogue& target, bool bReadOnly, int nBusyTimeoutMs);

// Makes the catalogue's schema, with the tables of the empty catalogue, on
// the server (checked as OpenPgEngine does). Throws _com_error; an existing
// schema of that name is kErrIntegrity and is left alone.
void CreateServerCatalogue(const ServerCatalogue& target);

// Removes the catalogue's schema and everything in it; no schema of that
// name is no error. Throws _com_error.
void DropServerCatalogue(const ServerCatalogue& target);

}  // namespace qd::db
