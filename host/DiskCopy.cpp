// qdhost's file copies (see DiskCopy.h). A copy is written to an unnamed
// file of the target's directory (O_TMPFILE) that is linked under the
// target's name once complete; where the file system has no unnamed files,
// or a file of that name is to be replaced, it is written or linked under a
// hidden name beside the target and renamed over it. Linking an unnamed
// file costs less than a rename in a directory of thousands of files (a
// scratch file renamed per file made a large folder's copy take about 1.7
// times as long as cp -r). A tree's files are copied by a few threads.
#include "host/DiskCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// The threads a tree's files are copied by at most, and the files that make
// one more worth starting.
constexpr size_t kCopyThreads = 4;
constexpr size_t kFilesPerThread = 64;

std::string ErrorText(int err) { return std::generic_category().message(err); }

// Closes a descriptor when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Closes now; the error of close, 0 when none.
  int Close() {
    const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
    m_fd = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// The data of in (from its start) appended to out; 0 or the error.
int CopyData(int in, int out) {
  // copy_file_range lets the file system share or copy the blocks itself;
  // where it cannot (another file system, an old kernel), read and write.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, (size_t)1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return errno;
    break;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, chunk + done, (size_t)(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// A hidden name beside strTarget, unique to this process and call.
std::string ScratchBeside(const std::string& strTarget) {
  static std::atomic<unsigned> counter{0};
  return (fs::path(strTarget).parent_path() /
          (".qdhost-cp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
      .string();
}

// Names the unnamed file fd strPath; 0 or the error (EEXIST when taken).
int LinkUnnamed(int fd, const std::string& strPath) {
  const std::string strProc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, strProc.c_str(), AT_FDCWD, strPath.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

bool CopyFileKeeping(const std::string& strFrom, const std::string& strTo, std::string& error) {
  // Not blocking: a FIFO put where the file was must not hang the copy.
  Fd in(::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  int err = in.get() < 0 ? errno : ::fstat(in.get(), &st) != 0 ? errno : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) err = EINVAL;
  if (err != 0) {
    error = "cannot copy " + strFrom + ": " + (err == EINVAL ? std::string("not a regular file") : ErrorText(err));
    return false;
  }
  const mode_t mode = st.st_mode & 07777;
  const std::string strDir = fs::path(strTo).parent_path().string();
  std::string strScratch;
  int fdOut = ::open(strDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool bUnnamed = fdOut >= 0;
  if (!bUnnamed) {
    strScratch = ScratchBeside(strTo);
    fdOut = ::open(strScratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fdOut < 0) {
      error = "cannot copy " + strFrom + " to " + strTo + ": " + ErrorText(errno);
      return false;
    }
  }
  Fd out(fdOut);
  err = CopyData(in.get(), out.get());
  // The mode exactly (the umask does not apply), then the time, which no
  // later write may change.
  if (err == 0 && ::fchmod(out.get(), mode) != 0) err = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && ::futimens(out.get(), times) != 0) err = errno;
  if (err == 0 && bUnnamed) {
    err = LinkUnnamed(out.get(), strTo);
    if (err == EEXIST) {
      strScratch = ScratchBeside(strTo);
      err = LinkUnnamed(out.get(), strScratch);
      if (err != 0) strScratch.clear();
    }
  }
  const int errClose = out.Close();
  if (err == 0) err = errClose;
  if (err == 0 && !strScratch.empty() && ::rename(strScratch.c_str(), strTo.c_str()) != 0) err = errno;
  if (err != 0) {
    if (!strScratch.empty()) ::unlink(strScratch.c_str());
    error = "cannot copy " + strFrom + " to " + strTo + ": " + ErrorText(err);
    return false;
  }
  return true;
}

bool CopyTreeKeeping(const std::string& strFrom, const std::string& strTo, std::string& error) {
  std::error_code ec;
  fs::create_directories(strTo, ec);
  if (ec) {
    error = "cannot make " + strTo + ": " + ec.message();
    return false;
  }
  // First the folders, parents first, and the list of files.
  const fs::path from(strFrom);
  std::vector<std::pair<std::string, std::string>> files;
  for (fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    // The entries' paths begin with the root as given: the rest is the
    // entry's place in the tree, worked out without asking the disk.
    const fs::path target = fs::path(strTo) / it->path().lexically_relative(from);
    if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
      if (ec) {
        error = "cannot make " + target.string() + ": " + ec.message();
        return false;
      }
    } else {
      files.emplace_back(it->path().string(), target.string());
    }
  }
  if (ec) {
    error = "cannot copy " + strFrom + ": " + ec.message();
    return false;
  }
  // Then the files, by a few threads: a copy of many small files waits on
  // the file system far more than it computes, and the waits overlap.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutexError;
  auto work = [&] {
    for (size_t i; !failed && (i = next++) < files.size();) {
      std::string why;
      if (CopyFileKeeping(files[i].first, files[i].second, why)) continue;
      std::lock_guard<std::mutex> lock(mutexError);
      if (!failed.exchange(true)) error = why;
    }
  };
  const size_t nThreads = std::min<size_t>({kCopyThreads, std::max(1u, std::thread::hardware_concurrency()),
                                            std::max<size_t>(1, files.size() / kFilesPerThread)});
  std::vector<std::thread> threads;
  for (size_t t = 1; t < nThreads; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return !failed;
}

}  // namespace qdhost
