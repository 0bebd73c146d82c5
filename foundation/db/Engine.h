// The engine boundary under CADOConnection and CADOCursor: what the wrapper
// needs of a relational engine, and nothing of how an engine does it.
//
// Two engines stand behind it: the embedded one (SqliteEngine.cpp), which
// serves every catalogue file by default, and the database server
// (PgEngine.cpp), which serves a catalogue whose file is a catalogue pointer
// (CataloguePointer.h). Each engine's library is called from its own file
// alone.
//
// Every failure leaves an engine as _com_error carrying one of the codes of
// ADOErrors.h (the engine's own result mapped once, in its own file), the
// engine's source name and its words. Neither class is thread-safe: the
// CADOConnection that owns the engine serialises every use under its lock,
// statements included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qd::db {

// How a value is stored in a result column of the current row.
enum class StoredType : uint8_t { Null, Integer, Real, Text, Blob };

// Where a result column comes from.
struct ColumnSource {
  std::string strName;      // as the query names it
  std::string strDeclType;  // the column's declared type in the schema file ("SMALLINT"); "" for an expression
  std::string strTable;     // the table of the catalogue it comes from; "" for an expression or another schema
  std::string strOrigin;    // the column of that table
};

// One prepared statement. Parameters count from 1, result columns from 0.
class EngineStatement {
 public:
  virtual ~EngineStatement() = default;

  virtual void BindNull(int nParam) = 0;
  virtual void BindInt64(int nParam, int64_t nValue) = 0;
  virtual void BindDouble(int nParam, double dValue) = 0;
  // bCopy false: the bytes stay valid, unchanged, until the next Reset.
  virtual void BindText(int nParam, const char* p, size_t nLength, bool bCopy = true) = 0;
  // A zero-length value stays a zero-length value, never NULL.
  virtual void BindBlob(int nParam, const void* p, size_t nLength, bool bCopy = true) = 0;

  // Runs the statement on to its next row: true when a row stands, false
  // when it has finished. Throws the mapped engine error.
  virtual bool Step() = 0;
  // Makes the statement ready to run again and clears its bindings.
  virtual void Reset() = 0;

  virtual int ColumnCount() = 0;
  virtual ColumnSource DescribeColumn(int nCol) = 0;
  virtual StoredType ColumnType(int nCol) = 0;
  virtual int64_t ColumnInt64(int nCol) = 0;
  virtual double ColumnDouble(int nCol) = 0;
  // Text and bytes of the current row, valid until the next Step or Reset.
  virtual const char* ColumnText(int nCol) = 0;
  virtual const void* ColumnBlob(int nCol) = 0;
  virtual size_t ColumnBytes(int nCol) = 0;

  // True when running the statement can change nothing.
  virtual bool IsReadOnly() = 0;
};

// One open connection to one catalogue.
class Engine {
 public:
  virtual ~Engine() = default;

  // The name the engine's errors carry as their source.
  virtual const char* SourceName() const = 0;

  // Prepares one statement. bCached: the statement is kept for many runs.
  // bTrailing is set when anything but blanks and ";" follows the first
  // statement of sql. nullptr when sql holds no statement at all.
  virtual std::unique_ptr<EngineStatement> Prepare(const std::string& sql, bool bCached, bool& bTrailing) = 0;
  // Runs statements that return no rows.
  virtual void Execute(const char* sql) = 0;
  // Rows the last INSERT, UPDATE or DELETE changed.
  virtual int64_t Changes() = 0;

  // Transactions. Begin and Commit are the outermost ones; the save points
  // nest inside (nLevel counts from 2). Commit that fails ends the
  // transaction, rolling it back, before it throws.
  virtual void Begin() = 0;
  virtual void Commit(int nBusyTimeoutMs) = 0;
  virtual void Rollback() = 0;
  virtual void Savepoint(long nLevel) = 0;
  virtual void ReleaseSavepoint(long nLevel) = 0;
  virtual void RollbackToSavepoint(long nLevel) = 0;
  // False while the engine holds a transaction open.
  virtual bool InAutocommit() = 0;

  virtual void SetBusyTimeout(int nMilliseconds) = 0;

  // The one integer key column of a catalogue table, "" when it has none.
  virtual std::string IntegerKeyOf(const std::string& strTable) = 0;

  // ---- the few statements the cursor writes differently on each engine --
  // The expression naming a row by its integer key, in a table whose key
  // column is strKeyColumn ("" when the table has none).
  virtual std::string RowIdExpression(const std::string& strKeyColumn) const = 0;
  // "The column still holds the bound value as read": an exact comparison,
  // letter case included, NULL equal to NULL.
  virtual std::string ExactlyEquals(const std::string& strQuotedColumn) const = 0;
};

// The engine of a catalogue file on disk or on a share. strHostPath is the
// file on this host; strWinPath names it in errors. Never creates a file.
// bReadOnly: the file is never written.
std::unique_ptr<Engine> OpenSqliteEngine(const std::string& strHostPath, const std::string& strWinPath, bool bReadOnly,
                                         int nBusyTimeoutMs);

}  // namespace qd::db
