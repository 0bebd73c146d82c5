// Catalogues on a database server for the tests: the test program's own
// PostgreSQL server (PgServer.h), and a fresh catalogue schema on it behind
// a catalogue pointer file.
//
// QDDB_TEST_ENGINE=postgresql makes every catalogue that CatalogueFixture
// gives a test a server catalogue, so the tests of the wrapper, the tables
// and everything above them run against the server too. The server is the
// one QDDB_TEST_PG_CONNECTION names (a run of many test programs can share
// one) or else one this test program starts itself.
//
// Header only.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/db/CataloguePointer.h"
#include "foundation/db/PgEngine.h"
#include "platform/com/ComError.h"
#include "testsupport/PgServer.h"

namespace qd::test {

// True when the suite runs against the server engine.
inline bool TestsUseServer() {
  const char* p = std::getenv("QDDB_TEST_ENGINE");
  return p != nullptr && std::string(p) == "postgresql";
}

}  // namespace qd::test

// At the top of a test of what only the embedded engine's file has (its
// journal, its file locks, its file permissions, its raw handle): the test
// is skipped when the suite runs against the database server.
#define QD_EMBEDDED_ENGINE_ONLY()                                                        \
  do {                                                                                   \
    if (qd::test::TestsUseServer()) GTEST_SKIP() << "a property of the embedded engine"; \
  } while (0)

namespace qd::test {

// The server of this test program, started on first use.
inline PgServer& TestPgServer() {
  static PgServer server;
  return server;
}

// The connection string of the test server, started when needed; empty
// (and why set) when there is none.
inline std::string TestServerConnection(std::string& why) {
  if (const char* p = std::getenv("QDDB_TEST_PG_CONNECTION"); p != nullptr && *p != '\0') return p;
  PgServer& server = TestPgServer();
  if (!server.Start()) {
    why = server.Why();
    return std::string();
  }
  return server.Connection();
}

// A new schema name, unique in this run.
inline std::string NewTestSchema() {
  static std::atomic<int> n{0};
  return "qdtest_" + std::to_string((long)getpid()) + "_" + std::to_string(++n);
}

// Makes a fresh catalogue schema on the test server and a pointer to it at
// strHostPath (replacing any file there). The hosts the pointer may name
// are allowed for this process. False, with why, when that fails.
inline bool MakeServerCatalogue(const std::string& strHostPath, std::string& why,
                                qd::db::ServerCatalogue* pTarget = nullptr) {
  const std::string conn = TestServerConnection(why);
  if (conn.empty()) return false;
  setenv(qd::db::kAllowedServersSetting, "127.0.0.1,localhost", 1);
  qd::db::ServerCatalogue target{conn, NewTestSchema()};
  try {
    qd::db::CreateServerCatalogue(target);
    std::error_code ec;
    std::filesystem::remove(strHostPath, ec);
    qd::db::WriteCataloguePointer(strHostPath, target);
  } catch (const _com_error& e) {
    why = "the server catalogue could not be made: " + e.Description().str();
    return false;
  }
  if (pTarget != nullptr) *pTarget = target;
  return true;
}

}  // namespace qd::test
