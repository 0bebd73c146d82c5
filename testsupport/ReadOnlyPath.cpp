// The read-only view of a path for tests; see ReadOnlyPath.h.
#include "testsupport/ReadOnlyPath.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qd::test {

namespace {

// Writable as the file system sees it: access() stands for the real user,
// so for the super-user it ignores the mode and answers EROFS only for a
// read-only mount.
bool Writable(const std::string& strPath) { return access(strPath.c_str(), W_OK) == 0; }

// The flags a bind remount must carry over from the mount it copies; a
// remount that dropped one of them would be refused (or would loosen it).
unsigned long CarriedFlags(const std::string& strPath) {
  struct statvfs vfs;
  if (statvfs(strPath.c_str(), &vfs) != 0) return 0;
  unsigned long flags = 0;
  if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

}  // namespace

ReadOnlyPath::ReadOnlyPath(const std::string& hostPath) : m_strPath(hostPath) {
  struct stat st;
  if (stat(m_strPath.c_str(), &st) != 0) {
    Refuse("cannot make " + m_strPath + " read-only: stat", errno);
    return;
  }
  m_savedMode = st.st_mode & 07777;
  if (chmod(m_strPath.c_str(), m_savedMode & ~(mode_t)0222) == 0) m_bModeChanged = true;
  if (m_bModeChanged && !Writable(m_strPath)) {
    m_bReady = true;
    return;
  }
  // Permission bits do not bind this process; the mode is of no use then.
  RestoreMode();
  m_bReady = MountReadOnly();
}

ReadOnlyPath::~ReadOnlyPath() {
  LeaveNamespace();
  RestoreMode();
}

bool ReadOnlyPath::MountReadOnly() {
  const char* path = m_strPath.c_str();
  m_nSavedNs = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (m_nSavedNs < 0) {
    Refuse("permission bits do not bind this process, and its mount namespace cannot be named: "
           "open /proc/thread-self/ns/mnt", errno);
    return false;
  }
  // The thread alone (CLONE_NEWNS takes its file-system context out of the
  // shared one), so the rest of the test program keeps the real mounts.
  if (unshare(CLONE_NEWNS) != 0) {
    const int nErr = errno;
    close(m_nSavedNs);
    m_nSavedNs = -1;
    Refuse(std::string("permission bits do not bind this process") + (geteuid() == 0 ? " (the super-user)" : "") +
               ", and this machine refuses it a private mount namespace for a read-only view of " + m_strPath +
               ": unshare(CLONE_NEWNS)",
           nErr);
    return false;
  }
  // Nothing done here may reach the namespace the thread came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Refuse("making the private mount namespace's mounts private", errno);
    LeaveNamespace();
    return false;
  }
  if (mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
    Refuse("bind-mounting " + m_strPath + " onto itself", errno);
    LeaveNamespace();
    return false;
  }
  m_bMounted = true;
  if (mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | CarriedFlags(m_strPath), nullptr) != 0) {
    Refuse("remounting the bind mount of " + m_strPath + " read-only", errno);
    LeaveNamespace();
    return false;
  }
  if (Writable(m_strPath)) {
    Refuse(m_strPath + " is still writable through its read-only mount", 0);
    LeaveNamespace();
    return false;
  }
  return true;
}

void ReadOnlyPath::LeaveNamespace() {
  if (m_bMounted) {
    // Detached, since the test may still hold files open below it.
    umount2(m_strPath.c_str(), MNT_DETACH);
    m_bMounted = false;
  }
  if (m_nSavedNs >= 0) {
    // Refused only while a thread started meanwhile shares this thread's
    // file-system context; the thread then stays in the private namespace,
    // which without the mount is the same view as before.
    (void)setns(m_nSavedNs, CLONE_NEWNS);
    close(m_nSavedNs);
    m_nSavedNs = -1;
  }
}

void ReadOnlyPath::RestoreMode() {
  if (!m_bModeChanged) return;
  chmod(m_strPath.c_str(), m_savedMode);
  m_bModeChanged = false;
}

void ReadOnlyPath::Refuse(const std::string& strWhat, int nErr) {
  m_strReason = strWhat;
  if (nErr != 0) m_strReason += std::string(": ") + std::strerror(nErr);
}

}  // namespace qd::test
