// Engine faults for the tests of every layer that writes through the
// database wrapper: a reader that keeps another connection from committing,
// write failures of the engine's own file I/O, and a statement the engine
// refuses. Each counts what it did, so a test can fail when its fault never
// happened.
//
// Header only: the test programs link the engine through foundation.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "foundation/ADOConnection.h"

namespace qd::testsupport {

// A second connection, of its own, that holds a lock on the file until it
// ends (the object or Release), as another process would:
//  - a read lock (a read transaction left open): no other connection can
//    commit a write to the file, the engine answers busy;
//  - the write lock (BEGIN IMMEDIATE): every other connection's write
//    transaction waits for it and, past its busy time-out, fails busy (the
//    wrapper's kErrLocked), as when another process loads a big folder.
class EngineLockHolder {
 public:
  enum class Lock { Read, Write };
  EngineLockHolder(const std::string& strHostPath, Lock eLock) {
    const bool bWrite = eLock == Lock::Write;
    if (sqlite3_open_v2(strHostPath.c_str(), &m_pDb, bWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "the lock holder cannot open " << strHostPath;
      return;
    }
    const char* pszTake = bWrite ? "BEGIN IMMEDIATE" : "BEGIN; SELECT count(*) FROM sqlite_master;";
    if (sqlite3_exec(m_pDb, pszTake, nullptr, nullptr, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "the lock holder holds no " << (bWrite ? "write" : "read") << " lock: " << sqlite3_errmsg(m_pDb);
  }
  ~EngineLockHolder() { Release(); }
  EngineLockHolder(const EngineLockHolder&) = delete;
  EngineLockHolder& operator=(const EngineLockHolder&) = delete;
  void Release() {
    if (m_pDb == nullptr) return;
    sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
  }

 private:
  sqlite3* m_pDb = nullptr;  // owned
};

// The two kinds by name.
class EngineReader : public EngineLockHolder {
 public:
  explicit EngineReader(const std::string& strHostPath) : EngineLockHolder(strHostPath, Lock::Read) {}
};
class EngineWriter : public EngineLockHolder {
 public:
  explicit EngineWriter(const std::string& strHostPath) : EngineLockHolder(strHostPath, Lock::Write) {}
};

// While it lives, the next nTimes writes of the engine's file layer (every
// connection of the process) fail with errno nErr: EIO is an I/O error,
// ENOSPC a full disk. The engine's own table of system calls is replaced, so
// nothing outside the engine is touched.
class EngineWriteFault {
 public:
  explicit EngineWriteFault(int nErr, int nTimes = 1) {
    s_nErr = nErr;
    s_nLeft = nTimes;
    s_nFired = 0;
    m_pVfs = sqlite3_vfs_find(nullptr);
    if (m_pVfs == nullptr || m_pVfs->iVersion < 3 || m_pVfs->xGetSystemCall == nullptr) {
      ADD_FAILURE() << "the engine's file layer has no table of system calls";
      return;
    }
    Replace("write", (sqlite3_syscall_ptr)&FaultyWrite, s_pWrite);
    Replace("pwrite", (sqlite3_syscall_ptr)&FaultyPwrite, s_pPwrite);
    Replace("pwrite64", (sqlite3_syscall_ptr)&FaultyPwrite64, s_pPwrite64);
  }
  ~EngineWriteFault() {
    if (m_pVfs != nullptr && m_pVfs->xSetSystemCall != nullptr) m_pVfs->xSetSystemCall(m_pVfs, nullptr, nullptr);
    s_nLeft = 0;
  }
  EngineWriteFault(const EngineWriteFault&) = delete;
  EngineWriteFault& operator=(const EngineWriteFault&) = delete;
  // Writes that failed so far.
  int Fired() const { return s_nFired; }

 private:
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
  template <class Fn>
  void Replace(const char* pszName, sqlite3_syscall_ptr pNew, Fn& pOriginal) {
    sqlite3_syscall_ptr p = m_pVfs->xGetSystemCall(m_pVfs, pszName);
    if (p == nullptr) return;  // not used by this build of the engine
    pOriginal = reinterpret_cast<Fn>(p);
    m_pVfs->xSetSystemCall(m_pVfs, pszName, pNew);
  }
  static bool Fire() {
    int n = s_nLeft.load();
    while (n > 0)
      if (s_nLeft.compare_exchange_weak(n, n - 1)) {
        ++s_nFired;
        errno = s_nErr;
        return true;
      }
    return false;
  }
  static ssize_t FaultyWrite(int fd, const void* p, size_t n) { return Fire() ? -1 : s_pWrite(fd, p, n); }
  static ssize_t FaultyPwrite(int fd, const void* p, size_t n, off_t o) {
    return Fire() ? -1 : s_pPwrite(fd, p, n, o);
  }
  static ssize_t FaultyPwrite64(int fd, const void* p, size_t n, off_t o) {
    return Fire() ? -1 : s_pPwrite64(fd, p, n, o);
  }

  sqlite3_vfs* m_pVfs = nullptr;  // not owned: the engine's default file layer
  static inline std::atomic<int> s_nErr{0};
  static inline std::atomic<int> s_nLeft{0};
  static inline std::atomic<int> s_nFired{0};
  static inline WriteFn s_pWrite = nullptr;
  static inline PwriteFn s_pPwrite = nullptr;
  static inline PwriteFn s_pPwrite64 = nullptr;
};

// The connection refuses, once, to run the next statement of a kind: a
// transaction statement ("COMMIT", "BEGIN", "ROLLBACK") or a save point
// statement ("RELEASE" of a save point). The refusal happens where the
// engine prepares the statement, as an access check would refuse it.
class StatementDenial {
 public:
  StatementDenial(CADOConnection* pConn, const char* pszOperation) : m_pConn(pConn), m_strOperation(pszOperation) {
    auto lock = m_pConn->Lock();
    sqlite3_set_authorizer(m_pConn->Handle(), &StatementDenial::Authorize, this);
  }
  ~StatementDenial() {
    auto lock = m_pConn->Lock();
    if (m_pConn->IsOpen()) sqlite3_set_authorizer(m_pConn->Handle(), nullptr, nullptr);
  }
  StatementDenial(const StatementDenial&) = delete;
  StatementDenial& operator=(const StatementDenial&) = delete;
  int Fired() const { return m_nFired; }

 private:
  static int Authorize(void* pArg, int nAction, const char* psz1, const char*, const char*, const char*) {
    auto* self = static_cast<StatementDenial*>(pArg);
    if (self->m_nFired > 0 || psz1 == nullptr) return SQLITE_OK;
    if (nAction != SQLITE_TRANSACTION && nAction != SQLITE_SAVEPOINT) return SQLITE_OK;
    if (strcasecmp(psz1, self->m_strOperation.c_str()) != 0) return SQLITE_OK;
    ++self->m_nFired;
    return SQLITE_DENY;
  }

  CADOConnection* m_pConn;  // not owned
  std::string m_strOperation;
  int m_nFired = 0;         // the connection's lock serialises the callback
};

}  // namespace qd::testsupport
