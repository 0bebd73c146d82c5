// CADODataBase: one connection to one catalogue database file.
//
// The connection string is "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s"
// with the file's Windows path; the engine (SQLite) takes the path, turned
// into a host path by the platform's drive map, and ignores the provider.
// User name and password are ignored. Open never creates a missing file and
// fails for a file that is not a database, so the catalogue manager can
// recover from a damaged catalogue.
#pragma once

#include "foundation/ADOConnection.h"
#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

class CADODataBase {
 public:
  // Initialises COM for the calling thread and creates the connection.
  CADODataBase();
  // Closes, releases the connection, clears the strings and the error code
  // and undoes the constructor's COM initialisation.
  virtual ~CADODataBase();
  CADODataBase(const CADODataBase&) = delete;
  CADODataBase& operator=(const CADODataBase&) = delete;

  // Closes first when open. An empty connection string reuses the stored
  // one; a non-empty one is stored. TRUE when the file was opened. On
  // failure: FALSE, and the last error code, description and text are set
  // ("Connection String = ..." then the "CADODataBase Error" block); nothing
  // is thrown, shown or logged.
  BOOL Open(LPCTSTR lpszConnection = "", LPCTSTR lpszUserID = "", LPCTSTR lpszPassword = "");
  BOOL IsOpen();
  void Close();
  CString GetConnectionString() { return m_strConnection; }

  // The shared connection (not owned by the caller; a recordset that keeps
  // it calls AddRef).
  CADOConnection* GetActiveConnection() { return m_pConnection; }

  // Transactions of the connection (see CADOConnection).
  long BeginTrans() { return m_pConnection->BeginTrans(); }
  HRESULT CommitTrans() { return m_pConnection->CommitTrans(); }
  HRESULT RollbackTrans() { return m_pConnection->RollbackTrans(); }

  DWORD GetLastError() const { return m_dwLastError; }
  CString GetLastErrorString() const { return m_strLastError; }
  CString GetErrorDescription() const { return m_strErrorDescription; }

 protected:
  CADOConnection* m_pConnection;   // owned (one reference); created by the constructor
  CString m_strConnection;         // the last non-empty string passed to Open
  CString m_strLastError;          // filled when Open fails
  CString m_strErrorDescription;   // the engine's description of that failure
  DWORD m_dwLastError;             // the engine's code of that failure, 0 until one happens

 private:
  BOOL m_bComInitialised;          // CoInitialize succeeded, so the destructor undoes it
};
