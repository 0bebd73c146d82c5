// Special files, the open() recorder and the hang guard; see NonRegularFiles.h.
#include "testsupport/NonRegularFiles.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/win32/Syscalls.h"

namespace qd::test {
namespace {

// Reads errno, so nothing that could change it may run between the failing call and this one.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Kept at namespace scope because the replacement for open() is a plain function pointer and
// cannot carry a recorder object. Two recorders alive at once would share, and clear, the same
// list.
std::mutex g_openCs;
std::vector<std::string> g_opened;  // guarded by g_openCs

using OpenFn = int (*)(const char*, int, unsigned);

int RecordingOpen(const char* path, int flags, unsigned mode) {
  {
    std::lock_guard<std::mutex> lock(g_openCs);
    // Recorded before the real call and with the lock released again, so an open that blocks for
    // ever is already listed and does not block those who read the list. A null path is listed as
    // an empty string.
    g_opened.emplace_back(path ? path : "");
  }
  // The default entry is fetched by name, since the current one is this very function while a
  // recorder lives.
  return reinterpret_cast<OpenFn>(qd::win32::GetDefaultSyscall("open"))(path, flags, mode);
}

}  // namespace

SpecialFiles::SpecialFiles(const std::string& hostDir, const std::string& extension) {
  // Lists the entry and returns its host path in one step, so the call that makes the file can
  // take the result directly. If that call fails, Check throws out of the constructor.
  auto add = [&](const std::string& stem, const char* kind) {
    const std::string name = stem + "." + extension;
    m_entries.push_back({name, hostDir + "/" + name, kind});
    return hostDir + "/" + name;
  };
  // The bare name, without listing anything. As a link target it is relative and resolves in the
  // link's own folder: link-fifo.jpg points to fifo.jpg beside it.
  auto name = [&](const std::string& stem) { return stem + "." + extension; };
  Check(::mkfifo(add("fifo", "fifo").c_str(), 0644) == 0, "mkfifo");
  {
    add("sock", "socket");
    // Bound through the directory's descriptor: a socket's path holds at
    // most 107 bytes, a test directory's path may not.
    const int dirFd = ::open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    Check(dirFd >= 0, "open " + hostDir);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0, "socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // With descriptor 7 and extension jpg this gives /proc/self/fd/7/sock.jpg, 24 characters
    // however long hostDir is. dirFd must stay open until bind has returned.
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "/proc/self/fd/%d/%s", dirFd, name("sock").c_str());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    // The two close calls may overwrite errno, which Check needs to report why bind failed.
    const int err = errno;
    ::close(fd);  // the socket's name stays in the folder
    ::close(dirFd);
    errno = err;
    Check(bound, "bind");
  }
  // A failing mknod is no error here: the entry is added only after success, so the list never
  // names a device that was not made.
  if (::geteuid() == 0 && ::mknod((hostDir + "/" + name("dev")).c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
    add("dev", "device");  // the null device's numbers: reading it ends at once, if it ever were read
    m_bDeviceNode = true;
  }
  Check(::symlink("/dev/null", add("null", "link to /dev/null").c_str()) == 0, "symlink");
  Check(::symlink(name("fifo").c_str(), add("link-fifo", "link to a fifo").c_str()) == 0, "symlink");
  Check(::symlink(name("sock").c_str(), add("link-sock", "link to a socket").c_str()) == 0, "symlink");
  // Without the node this link would dangle, so it is left out.
  if (m_bDeviceNode) Check(::symlink(name("dev").c_str(), add("link-dev", "link to a device").c_str()) == 0, "symlink");
}

std::vector<std::string> SpecialFiles::Names() const {
  std::vector<std::string> out;
  for (const Entry& e : m_entries) out.push_back(e.strName);
  return out;
}

std::vector<std::string> SpecialFiles::Paths() const {
  std::vector<std::string> out;
  for (const Entry& e : m_entries) out.push_back(e.strPath);
  return out;
}

OpenRecorder::OpenRecorder() {
  {
    std::lock_guard<std::mutex> lock(g_openCs);
    // Cleared before the hook goes in, so paths from an earlier recorder do not show up in this
    // one.
    g_opened.clear();
  }
  qd::win32::SetSyscall("open", reinterpret_cast<qd::win32::SyscallPtr>(&RecordingOpen));
}

OpenRecorder::~OpenRecorder() { qd::win32::SetSyscall("open", nullptr); }

std::vector<std::string> OpenRecorder::Paths() const {
  std::lock_guard<std::mutex> lock(g_openCs);
  return g_opened;
}

std::string OpenRecorder::FirstOpened(const std::vector<std::string>& paths) const {
  std::lock_guard<std::mutex> lock(g_openCs);
  // By the last component too: the platform joins the host path its own
  // way (the folder as resolved through the drive map).
  for (const std::string& opened : g_opened)
    for (const std::string& p : paths) {
      const std::string tail = p.substr(p.find_last_of('/') + 1);
      // For p = /tmp/t/fifo.jpg the tail is fifo.jpg. An opened /mnt/c/fifo.jpg matches, while
      // /mnt/c/link-fifo.jpg does not, because the character before the tail is '-' and not '/'. A
      // file of the same name in another folder matches too.
      if (opened == p || (opened.size() > tail.size() && opened.compare(opened.size() - tail.size(), tail.size(), tail) == 0 &&
                          opened[opened.size() - tail.size() - 1] == '/'))
        return p;
    }
  return {};
}

void WithinSeconds(double seconds, const char* pszWhat, const std::function<void()>& body) {
  std::mutex cs;
  std::condition_variable cv;
  bool bDone = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(cs);
    // The predicate is checked under the lock before waiting, so a body that finishes before this
    // thread gets here is not missed.
    if (cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return bDone; })) return;
    std::fprintf(stderr, "FAILED: %s was still blocked after %.0f s (a special file opened?)\n", pszWhat, seconds);
    std::fflush(stderr);
    // The blocked body cannot be interrupted from here, so the process ends without running
    // destructors or exit handlers, which might wait for it.
    std::_Exit(1);
  });
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(cs);
      // The lock must be released before the join: the guard needs it to wake up and return.
      bDone = true;
    }
    cv.notify_all();
    guard.join();
  };
  try {
    body();
  } catch (...) {
    // The guard must be joined on this path as well, since destroying a joinable std::thread
    // terminates the program and the body's exception would be lost.
    finish();
    throw;
  }
  finish();
}

}  // namespace qd::test
