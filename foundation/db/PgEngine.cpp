// The database-server engine: libpq. In order: the checks of a target, the
// result-code table, the statement, the connection and its transactions,
// and making and removing a catalogue's schema.
#include "foundation/db/PgEngine.h"

#include <libpq-fe.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/ADOErrors.h"
#include "foundation/db/CatalogueSchema.h"
#include "foundation/db/PgSql.h"
#include "platform/com/ComError.h"
#include "platform/base/CaseFold.h"
#include "platform/win32/EnvSettings.h"

namespace qd::db {
namespace {

// Type numbers of the server's built-in types that the catalogue uses.
enum : Oid {
  // The server gives its built-in types the same numbers in every database, so they can be
  // compiled in and compared with what PQftype and PQparamtype return.
  kBoolOid = 16, kByteaOid = 17, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25,
  kOidOid = 26, kTidOid = 27, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043,
};

// The keys a catalogue pointer may use: where the server is, who connects,
// and how the link is secured. Anything that reads a password, picks a
// service entry or runs something is left out.
constexpr const char* kAllowedKeys[] = {
    "host", "hostaddr", "port", "dbname", "user", "sslmode", "sslrootcert", "sslcert", "sslkey", "sslcrl",
    "sslcompression", "sslsni", "requiressl", "connect_timeout", "application_name", "keepalives", "keepalives_idle",
    "keepalives_interval", "keepalives_count", "tcp_user_timeout", "gssencmode", "krbsrvname", "target_session_attrs",
};

// Splits at any one of the separator characters and drops empty items, so "a,, b" with the
// separators ", " gives "a" and "b". Callers can therefore read the first character of an item
// without a length check. The loop ends because the last item sets i to one past the size.
std::vector<std::string> SplitList(const std::string& s, const char* pszSeparators) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find_first_of(pszSeparators, i);
    if (j == std::string::npos) j = s.size();
    std::string item = s.substr(i, j - i);
    if (!item.empty()) out.push_back(item);
    i = j + 1;
  }
  return out;
}

[[noreturn]] void Throw(HRESULT hr, const std::string& text) { throw _com_error(hr, kServerSource, text.c_str()); }

// The wrapper's code for a server error, by its SQL state.
HRESULT MapState(const char* pszState) {
  // A missing state becomes "", which matches no prefix and ends as kErrFail.
  const std::string s = pszState ? pszState : "";
  struct Entry {
    const char* pszPrefix;
    HRESULT hr;
  };
  static const Entry kStates[] = {
      {"42P01", kErrNoTable},      {"3F000", kErrNoTable},        {"42703", kErrUnknownName},
      {"42501", kErrAccessDenied}, {"28", kErrAccessDenied},      {"23", kErrIntegrity},
      {"55P03", kErrLocked},       {"40P01", kErrLocked},         {"40001", kErrRowChanged},
      {"25006", kErrReadOnlyFile}, {"25P02", kErrAbort},          {"53100", kErrDiskFull},
      {"53200", kErrOutOfMemory},  {"57014", kErrCanceled},       {"22003", kErrDataOverflow},
      {"22001", kErrDataOverflow}, {"22P02", kErrCantConvert},    {"22021", kErrCantConvert},
      {"42804", kErrCantConvert},  {"08", kErrPathNotFound},      {"57P", kErrPathNotFound},
      {"42", kErrCommand},         {"XX001", kErrCorrupt},        {"58", kErrWriteFault},
  };
  // The first matching prefix wins, so full states must stand in the table before the class they
  // belong to. "42P01" finds kErrNoTable on its own row, while "42601" has no row and falls
  // through to "42", kErrCommand. Moving "42" to the top would hide every longer 42 entry.
  for (const Entry& e : kStates)
    if (s.compare(0, std::strlen(e.pszPrefix), e.pszPrefix) == 0) return e.hr;
  return kErrFail;
}

std::string Trimmed(const char* p) {
  std::string s = p ? p : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Takes the words from the result when it has any, otherwise from the connection, since a failed
// send may leave no result at all. res still belongs to the caller: text is a copy, so the
// caller's Result can clear it while the exception unwinds.
[[noreturn]] void ThrowResult(PGconn* conn, const PGresult* res) {
  const char* pszState = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = Trimmed(res ? PQresultErrorMessage(res) : nullptr);
  if (text.empty()) text = Trimmed(PQerrorMessage(conn));
  // A connection that broke has no state to tell.
  HRESULT hr = (pszState == nullptr && PQstatus(conn) != CONNECTION_OK) ? kErrPathNotFound : MapState(pszState);
  // Lock failures (55P03 and 40P01) get the wrapper's common busy wording in front, with the
  // server's own words kept in brackets.
  if (hr == kErrLocked) text = std::string(kBusyDescription) + " (" + text + ")";
  Throw(hr, text);
}

// Results are allocated by libpq and must go back through PQclear, not delete. Holding each one in
// a Result also frees it on the paths that throw.
struct ResultDeleter {
  void operator()(PGresult* p) const { PQclear(p); }
};
typedef std::unique_ptr<PGresult, ResultDeleter> Result;

// Every other status counts as a failure, an empty query or the start of a COPY included.
bool Succeeded(const PGresult* res) {
  const ExecStatusType st = PQresultStatus(res);
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// The connection a statement runs on, and what it knows of the schema.
struct Session {
  // Not owned here: PgEngine, or the function that made the Session, closes it with PQfinish.
  PGconn* conn = nullptr;
  std::string strSchema;
  pg::Schema schema;
  std::map<Oid, std::string> tableByOid;                       // the schema's tables
  std::map<std::pair<Oid, int>, std::string> columnByPlace;    // (table, attnum) -> column
  int64_t nChanges = 0;
  // Only ever counts up, so a statement name such as qd_s7 is not used twice in a session, even
  // after its statement is gone.
  unsigned long nNextName = 0;
  unsigned long nGeneration = 1;  // bumped by a reconnect: prepared statements are gone

  // For SQL made in this file or already translated. PQexec returns its values as text, unlike
  // PgStatement, which asks for binary, so readers of this result parse digits and letters.
  Result Exec(const std::string& sql) {
    Result res(PQexec(conn, sql.c_str()));
    if (!res || !Succeeded(res.get())) ThrowResult(conn, res.get());
    return res;
  }

  // The schema's tables and columns by their numbers on the server.
  void LoadTables() {
    // Only ordinary tables (relkind 'r') are taken. Numbers above 0 leave out the system columns,
    // and dropped columns are skipped because the server keeps their rows in pg_attribute.
    const std::string sql =
        "SELECT c.oid, c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_attribute a ON a.attrelid = c.oid WHERE n.nspname = " +
        pg::QuoteLiteral(strSchema) + " AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped";
    Result res = Exec(sql);
    // Both maps are rebuilt from nothing, so a table or column that has gone since the last load
    // leaves no stale entry behind.
    tableByOid.clear();
    columnByPlace.clear();
    for (int r = 0; r < PQntuples(res.get()); ++r) {
      const Oid oid = (Oid)std::strtoul(PQgetvalue(res.get(), r, 0), nullptr, 10);
      tableByOid[oid] = PQgetvalue(res.get(), r, 1);
      columnByPlace[{oid, std::atoi(PQgetvalue(res.get(), r, 2))}] = PQgetvalue(res.get(), r, 3);
    }
  }
};

// The server sends binary numbers with the high byte first. The bytes are copied out with memcpy
// because a value inside a result need not be aligned for its type.
uint16_t Be16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return ntohs(v);
}
uint32_t Be32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}
// The high half comes first: the bytes 00 00 00 01 00 00 00 02 give 1 * 2^32 + 2 = 4294967298.
uint64_t Be64(const char* p) { return ((uint64_t)Be32(p) << 32) | Be32(p + 4); }

// ---------------------------------------------------------------------------
// The statement

class PgStatement final : public EngineStatement {
 public:
  PgStatement(Session& session, pg::Translated translated, bool bCached)
      : m_session(session), m_tr(std::move(translated)), m_bCached(bCached) {
    m_values.resize((size_t)m_tr.nParams);
    // Every parameter starts as NULL, so one that is never bound is sent as NULL. Reset returns to
    // the same state.
    m_null.assign((size_t)m_tr.nParams, 1);
    Prepare();
  }
  // The server keeps a prepared statement until the session ends, so it is released here. After a
  // reconnect the name belongs to a session that is gone, and on a broken or busy connection
  // nothing can be sent. The result is not looked at, because a destructor must not throw.
  ~PgStatement() override {
    if (m_session.nGeneration == m_nGeneration && PQstatus(m_session.conn) == CONNECTION_OK &&
        PQtransactionStatus(m_session.conn) != PQTRANS_ACTIVE) {
      Result res(PQexec(m_session.conn, ("DEALLOCATE " + m_strName).c_str()));
    }
  }

  void BindNull(int n) override { Slot(n, nullptr, 0, true); }
  void BindInt64(int n, int64_t v) override {
    const std::string s = std::to_string(v);
    Slot(n, s.data(), s.size(), false);
  }
  void BindDouble(int n, double d) override {
    char buf[40];
    // Seventeen significant digits are enough to bring any double back to the same bits: 0.1 goes
    // out as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    Slot(n, buf, std::strlen(buf), false);
  }
  // The bCopy flag has no effect here, because Slot copies the bytes in every case.
  void BindText(int n, const char* p, size_t nLength, bool) override { Slot(n, p, nLength, false); }
  void BindBlob(int n, const void* p, size_t nLength, bool) override { Slot(n, (const char*)p, nLength, false); }

  // An empty m_result means the statement has not run since it was made or reset. The first call
  // runs it and fetches all rows at once; later calls only move m_nRow. With two rows the calls
  // return true, true, false, the last one leaving m_nRow at 2.
  bool Step() override {
    if (!m_result) {
      Run();
      m_nRow = 0;
    } else {
      ++m_nRow;
    }
    return m_nRow < PQntuples(m_result.get());
  }
  void Reset() override {
    m_result.reset();
    m_nRow = -1;
    for (auto& v : m_values) v.clear();
    m_null.assign(m_null.size(), 1);
  }

  // Answered from the description made in Prepare, so the columns are known before the first Step.
  int ColumnCount() override { return PQnfields(m_describe.get()); }
  // Finds the table and column by the numbers the server reports, then takes the declared type
  // from the schema. Expressions, and tables outside the schema, keep strTable and strOrigin
  // empty, and their type is named after the server's: count(*) gives "BIGINT".
  ColumnSource DescribeColumn(int i) override {
    ColumnSource source;
    const char* pName = PQfname(m_describe.get(), i);
    source.strName = pName ? pName : "";
    const Oid table = PQftable(m_describe.get(), i);
    const int place = PQftablecol(m_describe.get(), i);
    // A table made since the session began.
    if (table != InvalidOid && m_session.tableByOid.find(table) == m_session.tableByOid.end()) m_session.LoadTables();
    auto t = m_session.tableByOid.find(table);
    auto c = m_session.columnByPlace.find({table, place});
    if (t != m_session.tableByOid.end() && c != m_session.columnByPlace.end()) {
      source.strTable = t->second;
      source.strOrigin = c->second;
      const pg::SchemaTable* pTable = m_session.schema.Find(t->second);
      const pg::SchemaColumn* pCol = pTable ? pTable->Find(c->second) : nullptr;
      if (pCol != nullptr) source.strDeclType = pCol->strDeclType;
    }
    if (source.strDeclType.empty()) source.strDeclType = DeclaredTypeOf(PQftype(m_describe.get(), i));
    return source;
  }
  // Goes by the type of the result column, not by the schema file. Types not listed here are
  // reported as text.
  StoredType ColumnType(int i) override {
    if (PQgetisnull(m_result.get(), m_nRow, i)) return StoredType::Null;
    switch (PQftype(m_result.get(), i)) {
      // A row's place on the server is no key the cursor can keep.
      case kTidOid: return StoredType::Null;
      case kBoolOid: case kInt2Oid: case kInt4Oid: case kInt8Oid: case kOidOid: return StoredType::Integer;
      case kFloat4Oid: case kFloat8Oid: return StoredType::Real;
      case kByteaOid: return StoredType::Blob;
      default: return StoredType::Text;
    }
  }
  // Run asks for binary results, so each number is decoded at the width of its column type: two
  // bytes for int2, eight for int8. The casts to signed types restore negative values, while an
  // oid stays unsigned. Text columns are parsed as decimal digits, and NULL reads as 0.
  int64_t ColumnInt64(int i) override {
    const char* p = PQgetvalue(m_result.get(), m_nRow, i);
    if (PQgetisnull(m_result.get(), m_nRow, i)) return 0;
    switch (PQftype(m_result.get(), i)) {
      case kBoolOid: return p[0] != 0;
      case kInt2Oid: return (int16_t)Be16(p);
      case kInt4Oid: return (int32_t)Be32(p);
      case kOidOid: return Be32(p);
      case kInt8Oid: return (int64_t)Be64(p);
      case kFloat4Oid: case kFloat8Oid: return (int64_t)ColumnDouble(i);
      default: return std::strtoll(p, nullptr, 10);
    }
  }
  double ColumnDouble(int i) override {
    const char* p = PQgetvalue(m_result.get(), m_nRow, i);
    if (PQgetisnull(m_result.get(), m_nRow, i)) return 0;
    switch (PQftype(m_result.get(), i)) {
      case kFloat8Oid: {
        // The server sends the bits of the IEEE number in network order, so they are put in host
        // order as an integer first and then copied unchanged into the double.
        const uint64_t bits = Be64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      case kFloat4Oid: {
        const uint32_t bits = Be32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case kBoolOid: case kInt2Oid: case kInt4Oid: case kInt8Oid: case kOidOid: return (double)ColumnInt64(i);
      default: return std::strtod(p, nullptr);
    }
  }
  const char* ColumnText(int i) override { return PQgetvalue(m_result.get(), m_nRow, i); }
  const void* ColumnBlob(int i) override { return PQgetvalue(m_result.get(), m_nRow, i); }
  size_t ColumnBytes(int i) override { return (size_t)PQgetlength(m_result.get(), m_nRow, i); }
  bool IsReadOnly() override { return m_tr.bReadOnly; }

 private:
  static std::string DeclaredTypeOf(Oid type) {
    switch (type) {
      case kBoolOid: return "BOOLEAN";
      case kInt2Oid: return "SMALLINT";
      case kInt4Oid: return "INTEGER";
      case kInt8Oid: return "BIGINT";
      case kFloat4Oid: case kFloat8Oid: return "DOUBLE";
      case kByteaOid: return "BLOB";
      case kTextOid: case kVarcharOid: case kBpcharOid: case kNameOid: return "TEXT";
      default: return "";
    }
  }

  // Parameter numbers start at 1 and the vectors at 0. The value is stored as the statement's own
  // copy, so the caller's buffer is free again when the bind returns. NULL is kept as a separate
  // flag, which is what tells it from a zero-length value.
  void Slot(int n, const char* p, size_t nLength, bool bNull) {
    if (n < 1 || n > m_tr.nParams) Throw(kErrInvalidArg, "column index out of range");
    m_values[(size_t)n - 1].assign(p ? p : "", nLength);
    m_null[(size_t)n - 1] = bNull ? 1 : 0;
  }

  // Called by the constructor, and again by Run after a reconnect. It takes a fresh name each time
  // and notes the generation the name belongs to. Bound values are left alone, so a statement
  // prepared again runs with the same parameters.
  void Prepare() {
    m_strName = "qd_s" + std::to_string(++m_session.nNextName);
    m_nGeneration = m_session.nGeneration;
    // No parameter types are given, so the server infers them from the SQL. The description
    // fetched next tells which types it chose.
    Result res(PQprepare(m_session.conn, m_strName.c_str(), m_tr.strSql.c_str(), 0, nullptr));
    if (!res || !Succeeded(res.get())) ThrowResult(m_session.conn, res.get());
    m_describe.reset(PQdescribePrepared(m_session.conn, m_strName.c_str()));
    if (!m_describe || !Succeeded(m_describe.get())) ThrowResult(m_session.conn, m_describe.get());
    m_formats.assign((size_t)m_tr.nParams, 0);
    // Parameters go out as text for the server to parse, except bytea, which goes as binary so
    // that zero bytes and backslashes arrive unchanged.
    for (int i = 0; i < m_tr.nParams && i < PQnparams(m_describe.get()); ++i)
      if (PQparamtype(m_describe.get(), i) == kByteaOid) m_formats[(size_t)i] = 1;
  }

  void Run() {
    // A connection made again has none of the statements prepared before.
    if (m_nGeneration != m_session.nGeneration) Prepare();
    std::vector<const char*> values((size_t)m_tr.nParams);
    std::vector<int> lengths((size_t)m_tr.nParams);
    for (size_t i = 0; i < values.size(); ++i) {
      // libpq takes a null pointer as NULL. An empty string still has a non-null c_str(), so a
      // zero-length value stays a value.
      values[i] = m_null[i] ? nullptr : m_values[i].c_str();
      lengths[i] = (int)m_values[i].size();
    }
    // The last argument, 1, asks for every result column in binary. ColumnInt64 and ColumnDouble
    // depend on it.
    m_result.reset(PQexecPrepared(m_session.conn, m_strName.c_str(), m_tr.nParams, values.data(), lengths.data(),
                                  m_formats.data(), 1));
    if (!m_result || !Succeeded(m_result.get())) {
      // The failed result is taken out of m_result before throwing. Left there, it would make the
      // next Step move on through a result without rows instead of running the statement again.
      Result failed(m_result.release());
      ThrowResult(m_session.conn, failed.get());
    }
    const char* pszTuples = PQcmdTuples(m_result.get());
    if (pszTuples != nullptr && *pszTuples != '\0') m_session.nChanges = std::strtoll(pszTuples, nullptr, 10);
    if (m_tr.bInsertsKey) BumpKeySequence();
  }

  // A row inserted with its key given: the key's sequence moves past it,
  // so the next key the server gives is new (as the embedded engine's
  // autonumber does).
  void BumpKeySequence() {
    const pg::SchemaTable* table = m_session.schema.Find(m_tr.strInsertTable);
    // An insert into a table the session's schema does not know leaves every sequence as it is.
    if (table == nullptr) return;
    const std::string key = pg::QuoteName(table->KeyColumn());
    const std::string name = pg::QuoteName(table->strName);
    // With 500 as the highest key the sequence is set to 500 and next gives 501. An empty table
    // would yield 0, which a sequence starting at 1 refuses, hence greatest(..., 1). The server
    // parses the table argument as an identifier, so that name is quoted before it becomes a
    // literal; the column argument is taken letter for letter.
    m_session.Exec("SELECT setval(pg_get_serial_sequence(" + pg::QuoteLiteral(name) + ", " +
                   pg::QuoteLiteral(table->KeyColumn()) + "), greatest(coalesce(max(" + key + "), 0), 1)) FROM " + name);
  }

  // A reference to the engine's own Session, which the destructor still reads, so a statement must
  // be destroyed before its engine.
  Session& m_session;
  pg::Translated m_tr;
  bool m_bCached;
  std::string m_strName;
  unsigned long m_nGeneration = 0;
  Result m_describe;
  Result m_result;
  int m_nRow = -1;
  std::vector<std::string> m_values;
  std::vector<uint8_t> m_null;
  std::vector<int> m_formats;
};

// ---------------------------------------------------------------------------
// The connection

const pg::Schema& CatalogueSchema() {
  // Parsed once, at the first use, and then shared. Each PgEngine copies it into its Session, so
  // tables added by Execute are known to that connection alone.
  static const pg::Schema schema = pg::ParseSchema(CatalogueSchemaText(), true);
  return schema;
}

using pg::Lower;

// A row's place (block, item) as one number.
constexpr char kPlaceAsNumber[] =
    "(split_part(trim(both '()' from ctid::text), ',', 1)::bigint * 65536 + "
    "split_part(trim(both '()' from ctid::text), ',', 2)::bigint)";

// Checks the target before anything is sent. When the setting is absent an empty list is passed
// on, which CheckServerCatalogue refuses. The connection returned belongs to the caller, who must
// close it with PQfinish.
PGconn* Connect(const ServerCatalogue& target) {
  const std::optional<std::string> allowed = qd::win32::GetEnvSetting(kAllowedServersSetting);
  const std::string why = CheckServerCatalogue(target, allowed ? *allowed : std::string());
  if (!why.empty()) Throw(kErrAccessDenied, why);
  PGconn* conn = PQconnectdb(target.strConnection.c_str());
  if (conn == nullptr) Throw(kErrOutOfMemory, "no memory for a server connection");
  if (PQstatus(conn) != CONNECTION_OK) {
    // PQconnectdb returns an object even when connecting failed. Its message is copied first,
    // because PQfinish frees it.
    std::string text = Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    Throw(kErrPathNotFound, "the catalogue server cannot be reached: " + text);
  }
  PQsetClientEncoding(conn, "UTF8");
  return conn;
}

class PgEngine final : public Engine {
 public:
  PgEngine(PGconn* conn, ServerCatalogue target, int nBusyTimeoutMs) : m_target(std::move(target)) {
    m_session.conn = conn;
    m_session.strSchema = m_target.strSchema;
    m_session.schema = CatalogueSchema();
    m_nBusyTimeoutMs = nBusyTimeoutMs;
    try {
      Configure();
    } catch (...) {
      // A constructor that throws gets no destructor call, so the connection has to be closed
      // here.
      PQfinish(conn);
      throw;
    }
  }
  ~PgEngine() override { PQfinish(m_session.conn); }

  const char* SourceName() const override { return kServerSource; }

  // The translation is kept under the exact SQL text, so the same query prepared again skips the
  // translator. The statement receives its own copy and is not affected when Execute clears the
  // map.
  std::unique_ptr<EngineStatement> Prepare(const std::string& sql, bool bCached, bool& bTrailing) override {
    EnsureConnected();
    auto it = m_translations.find(sql);
    if (it == m_translations.end()) {
      try {
        it = m_translations.emplace(sql, pg::Translate(sql, m_session.schema)).first;
      } catch (const std::runtime_error& e) {
        Throw(kErrCommand, e.what());
      }
    }
    bTrailing = it->second.bTrailing;
    if (it->second.bEmpty) return nullptr;
    return std::make_unique<PgStatement>(m_session, it->second, bCached);
  }

  void Execute(const char* sql) override {
    EnsureConnected();
    // A table or index made through the wrapper is made as the schema
    // file's are, and its declared types are known from then on.
    std::vector<std::string> statements;
    pg::Schema made;
    try {
      if (pg::IsTableStatement(sql)) {
        made = pg::ParseSchema(sql, false);
        statements = pg::TableStatements(made, m_target.strSchema, m_session.schema);
      } else {
        const pg::Translated tr = pg::Translate(sql, m_session.schema);
        if (tr.bTrailing) Throw(kErrCommand, "one statement at a time");
        statements.push_back(tr.strSql);
      }
    } catch (const std::runtime_error& e) {
      Throw(kErrCommand, e.what());
    }
    Result res;
    for (const std::string& one : statements) res = m_session.Exec(one);
    // The new tables join the session's schema only after every statement has succeeded, so a
    // failed CREATE leaves no table known that the server does not have.
    for (auto& entry : made.tables) m_session.schema.tables[entry.first] = entry.second;
    // Translations depend on the schema that was known when they were made, so all of them are
    // dropped and made again on demand.
    m_translations.clear();
    const char* pszTuples = PQcmdTuples(res.get());
    if (pszTuples != nullptr && *pszTuples != '\0') m_session.nChanges = std::strtoll(pszTuples, nullptr, 10);
  }

  int64_t Changes() override { return m_session.nChanges; }

  void Begin() override {
    EnsureConnected();
    m_session.Exec("BEGIN");
  }
  void Commit(int) override {
    Result res(PQexec(m_session.conn, "COMMIT"));
    if (res && PQresultStatus(res.get()) == PGRES_COMMAND_OK) {
      // A transaction the server had already given up is rolled back by
      // COMMIT, without an error: the caller must hear of it.
      const char* pszStatus = PQcmdStatus(res.get());
      if (pszStatus != nullptr && std::strcmp(pszStatus, "ROLLBACK") == 0)
        Throw(kErrAbort, "the server rolled the transaction back after an earlier error");
      return;
    }
    // The error is taken before the ROLLBACK below, which would replace the connection's message
    // with its own.
    const _com_error error = ErrorOf(res.get());
    if (PQstatus(m_session.conn) == CONNECTION_OK && PQtransactionStatus(m_session.conn) != PQTRANS_IDLE) {
      Result undo(PQexec(m_session.conn, "ROLLBACK"));
    }
    throw error;
  }
  void Rollback() override { m_session.Exec("ROLLBACK"); }
  void Savepoint(long n) override { m_session.Exec("SAVEPOINT qd_level_" + std::to_string(n)); }
  void ReleaseSavepoint(long n) override { m_session.Exec("RELEASE SAVEPOINT qd_level_" + std::to_string(n)); }
  void RollbackToSavepoint(long n) override { m_session.Exec("ROLLBACK TO SAVEPOINT qd_level_" + std::to_string(n)); }
  bool InAutocommit() override {
    // A broken connection holds no transaction any more.
    if (PQstatus(m_session.conn) != CONNECTION_OK) return true;
    const PGTransactionStatusType st = PQtransactionStatus(m_session.conn);
    // Only PQTRANS_IDLE and PQTRANS_UNKNOWN count as outside. A transaction that has failed but
    // not ended (PQTRANS_INERROR) is still open and needs its rollback.
    return st == PQTRANS_IDLE || st == PQTRANS_UNKNOWN;
  }

  void SetBusyTimeout(int nMilliseconds) override {
    m_nBusyTimeoutMs = nMilliseconds;
    if (PQstatus(m_session.conn) == CONNECTION_OK && PQtransactionStatus(m_session.conn) == PQTRANS_IDLE)
      m_session.Exec("SET lock_timeout = " + std::to_string(nMilliseconds));
  }

  // The schema answers first, without a trip to the server. Otherwise the server is asked for a
  // primary key of one column whose type is int2, int4 or int8. to_regclass yields NULL for an
  // unknown table, so that case finds no row and returns "".
  std::string IntegerKeyOf(const std::string& strTable) override {
    const pg::SchemaTable* table = m_session.schema.Find(Lower(strTable));
    if (table != nullptr) return table->KeyColumn();
    // A table the schema file does not make: its one-column integer
    // primary key, as the server knows it.
    Result res = m_session.Exec(
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
        "WHERE i.indisprimary AND i.indnatts = 1 AND a.atttypid IN (21, 23, 20) AND i.indrelid = to_regclass(" +
        pg::QuoteLiteral(pg::QuoteName(m_target.strSchema) + "." + pg::QuoteName(Lower(strTable))) + ")");
    return PQntuples(res.get()) == 1 ? std::string(PQgetvalue(res.get(), 0, 0)) : std::string();
  }

  // For a table without a key, the place (12,5) becomes 12 * 65536 + 5 = 786437. The item number
  // fits in 16 bits, so two places never share a number.
  std::string RowIdExpression(const std::string& strKeyColumn) const override {
    // Every catalogue table but backup_info has its key; a row of that one
    // is named by its place on the server as a number, which changes with
    // every write of the row, so a row another user wrote meanwhile is
    // missed, as the embedded engine's row id of a changed row is.
    return strKeyColumn.empty() ? std::string(kPlaceAsNumber) : pg::QuoteName(strKeyColumn);
  }
  std::string ExactlyEquals(const std::string& strQuotedColumn) const override {
    // A plain = gives NULL, not true, when both sides are NULL, and the row would not be found.
    return strQuotedColumn + " IS NOT DISTINCT FROM ?";
  }

 private:
  // Turns what ThrowResult throws into a value, so Commit can finish its clean-up before throwing
  // it.
  _com_error ErrorOf(const PGresult* res) {
    try {
      ThrowResult(m_session.conn, res);
    } catch (const _com_error& e) {
      return e;
    }
  }

  // Settings of every session, and what the statements need to know of
  // the schema's tables.
  void Configure() {
    // Statements name their tables without a schema, so this path decides which catalogue they
    // reach. The server accepts a path to a schema that does not exist; that case shows up below,
    // when LoadTables finds no tables.
    m_session.Exec("SET search_path TO " + pg::QuoteName(m_target.strSchema));
    m_session.Exec("SET lock_timeout = " + std::to_string(m_nBusyTimeoutMs));
    m_session.Exec("SET standard_conforming_strings = on");
    // Letter case is folded by the server's lower(): a database whose
    // locale folds only ASCII would disagree with the catalogue's folding
    // (and with the unique keys) on every other letter.
    Result fold = m_session.Exec("SELECT lower('\xC3\x84\xC3\x89\xD0\x96') = '\xC3\xA4\xC3\xA9\xD0\xB6'");
    // Exec returns text, so a true comparison arrives as the letter t.
    if (PQntuples(fold.get()) != 1 || PQgetvalue(fold.get(), 0, 0)[0] != 't')
      Throw(kErrNotSupported, "the server's database does not fold letters as the catalogue does (it needs a UTF-8 "
                              "encoding and locale, such as C.UTF-8)");
    m_session.LoadTables();
    if (m_session.tableByOid.empty())
      Throw(kErrNoTable, "the server holds no catalogue in schema " + m_target.strSchema);
  }

  // A connection the server dropped is made again before the next
  // statement outside a transaction; inside one, the work is lost and the
  // caller hears so.
  void EnsureConnected() {
    // Costs nothing while libpq believes the connection is up: the status is local, and no query
    // is sent to test it.
    if (PQstatus(m_session.conn) == CONNECTION_OK) return;
    PQreset(m_session.conn);
    if (PQstatus(m_session.conn) != CONNECTION_OK)
      Throw(kErrPathNotFound, "the catalogue server cannot be reached: " + Trimmed(PQerrorMessage(m_session.conn)));
    PQsetClientEncoding(m_session.conn, "UTF8");
    // Marks the statements of the old session as gone. Run sees the difference and prepares again,
    // and the destructor skips its DEALLOCATE.
    ++m_session.nGeneration;
    Configure();
  }

  ServerCatalogue m_target;
  Session m_session;
  int m_nBusyTimeoutMs = 10000;
  std::map<std::string, pg::Translated> m_translations;  // by the wrapper's text
};

}  // namespace

// Returns "" when the target may be used and otherwise the reason it may not, for the caller to
// put into an error. It only parses the string and never connects.
std::string CheckServerCatalogue(const ServerCatalogue& target, const std::string& strAllowedHosts) {
  if (!pg::IsSchemaName(target.strSchema))
    return "the schema name \"" + target.strSchema + "\" is not a plain lower-case identifier";
  const std::vector<std::string> allowed = SplitList(strAllowedHosts, ", \t");
  if (allowed.empty())
    return std::string("no catalogue server is allowed (the setting ") + kAllowedServersSetting + " names none)";
  char* pszError = nullptr;
  PQconninfoOption* options = PQconninfoParse(target.strConnection.c_str(), &pszError);
  if (options == nullptr) {
    // libpq leaves pszError null when it had no memory for a message, hence the stock words.
    std::string text = pszError ? Trimmed(pszError) : std::string("cannot be read");
    PQfreemem(pszError);
    return "the server's connection string " + text;
  }
  std::string why;
  std::vector<std::string> hosts;
  for (PQconninfoOption* o = options; o->keyword != nullptr && why.empty(); ++o) {
    // libpq lists every key it knows, with a null value for those the string does not set, so only
    // keys that are really given are checked.
    if (o->val == nullptr || *o->val == '\0') continue;
    bool bKnown = false;
    for (const char* key : kAllowedKeys) bKnown = bKnown || std::strcmp(key, o->keyword) == 0;
    if (!bKnown) {
      why = std::string("the server's connection string may not set ") + o->keyword;
    } else if (std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0) {
      // host and hostaddr may each hold several names separated by commas, and every one of them
      // is collected for the check below.
      for (const std::string& h : SplitList(o->val, ",")) hosts.push_back(h);
    }
  }
  PQconninfoFree(options);
  if (!why.empty()) return why;
  if (hosts.empty()) return "the server's connection string names no host";
  for (const std::string& h : hosts) {
    if (h[0] == '/' || h[0] == '@' || h.find('/') != std::string::npos)
      return "the server's connection string names a local socket (" + h + "), not a network host";
    bool bListed = false;
    // Each host must be listed, not just one. With "DB1, db3" allowed, "host=db1,db2" passes db1,
    // since letter case is ignored, and is refused for db2.
    for (const std::string& a : allowed) bListed = bListed || qd::EqualFolded(a, h);
    if (!bListed)
      return "the host " + h + " is not one of the catalogue servers the setting " + kAllowedServersSetting + " allows";
  }
  return std::string();
}

std::unique_ptr<Engine> OpenPgEngine(const ServerCatalogue& target, bool bReadOnly, int nBusyTimeoutMs) {
  PGconn* conn = Connect(target);
  // The engine owns the connection from here on. If its set-up fails, the constructor has already
  // closed it.
  auto engine = std::make_unique<PgEngine>(conn, target, nBusyTimeoutMs);
  if (bReadOnly) engine->Execute("SET default_transaction_read_only = on");
  return engine;
}

void CreateServerCatalogue(const ServerCatalogue& target) {
  PGconn* conn = Connect(target);
  Session session;
  session.conn = conn;
  try {
    Result exists = session.Exec("SELECT 1 FROM pg_namespace WHERE nspname = " + pg::QuoteLiteral(target.strSchema));
    if (PQntuples(exists.get()) > 0) Throw(kErrIntegrity, "the server holds a schema " + target.strSchema + " already");
    // All tables are made in one transaction, so a failure part of the way leaves no half-made
    // schema. No ROLLBACK is needed in the handler: closing the connection makes the server
    // discard the open transaction.
    session.Exec("BEGIN");
    for (const std::string& sql : pg::SchemaStatements(CatalogueSchema(), target.strSchema)) session.Exec(sql);
    session.Exec("COMMIT");
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  PQfinish(conn);
}

void DropServerCatalogue(const ServerCatalogue& target) {
  PGconn* conn = Connect(target);
  Session session;
  session.conn = conn;
  try {
    // A schema that does not exist is no error. CASCADE removes everything in the schema, tables
    // made later through Execute included.
    session.Exec("DROP SCHEMA IF EXISTS " + pg::QuoteName(target.strSchema) + " CASCADE");
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  PQfinish(conn);
}

}  // namespace qd::db
