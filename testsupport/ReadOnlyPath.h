// ReadOnlyPath: makes a file or directory unwritable for a test, also when
// the test runs as the super-user (CI does), whom permission bits do not
// stop.
//   - First the write bits are cleared, and the mode is put back at the
//     end. That is all an ordinary user needs.
//   - When the path is still writable then (the super-user), the calling
//     thread moves into a private mount namespace of its own, where the
//     path is bind-mounted onto itself read-only: every write to it, and
//     every creation in it, fails with EROFS. The destructor removes the
//     mount and returns the thread to the namespace it came from. Other
//     threads and processes never see the mount, so the code under test
//     must write on the calling thread.
// Ready() is false, with Reason() telling why, when the machine allows
// neither (a container without the right to make mount namespaces); the
// test then skips with that reason:
//
//   qd::test::ReadOnlyPath ro(hostDir);
//   if (!ro.Ready()) GTEST_SKIP() << ro.Reason();
//
// Test machinery, not an abstraction of the system: it calls the host
// system directly (mount namespaces have no place in the platform layer)
// and goes through no layer's code, so the tests of every layer may use it.
#pragma once

#include <sys/types.h>

#include <string>

namespace qd::test {

class ReadOnlyPath {
 public:
  explicit ReadOnlyPath(const std::string& hostPath);
  ~ReadOnlyPath();
  ReadOnlyPath(const ReadOnlyPath&) = delete;
  ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

  bool Ready() const { return m_bReady; }
  const std::string& Reason() const { return m_strReason; }
  // True when a read-only mount does it, false when the permission bits do.
  bool ByMount() const { return m_bMounted; }

 private:
  bool MountReadOnly();
  void LeaveNamespace();
  void RestoreMode();
  void Refuse(const std::string& strWhat, int nErr);

  std::string m_strPath;
  bool m_bReady = false;
  std::string m_strReason;
  bool m_bModeChanged = false;
  mode_t m_savedMode = 0;
  int m_nSavedNs = -1;  // the thread's mount namespace before, while it is in its own
  bool m_bMounted = false;
};

}  // namespace qd::test
