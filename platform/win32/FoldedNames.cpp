// The folded names of large directories, kept true by inotify (see
// FoldedNames.h).
#include "platform/win32/FoldedNames.h"

#include <sys/inotify.h>
#include <sys/vfs.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/base/CaseFold.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// A directory of fewer entries is read at each lookup: that costs less than
// a watch, and the kernel's watches are a per-user budget.
constexpr size_t kMinKeptEntries = 128;
constexpr size_t kMaxKeptDirectories = 64;
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// folded name -> the names on disk that fold to it
using FoldedIndex = std::unordered_map<std::string, std::set<std::string>>;

void AddName(FoldedIndex& index, std::string_view name) {
  if (name == "." || name == "..") return;
  index[FoldCase(name)].emplace(name);
}

void RemoveName(FoldedIndex& index, std::string_view name) {
  auto it = index.find(FoldCase(name));
  if (it == index.end()) return;
  it->second.erase(std::string(name));
  if (it->second.empty()) index.erase(it);
}

// Reads an open directory into the index, then closes it.
void ReadIndex(DIR* d, FoldedIndex& index) {
  while (dirent* entry = sys::Readdir(d)) AddName(index, entry->d_name);
  sys::Closedir(d);
}

// Host directory `dir` opened, when it is still the directory `st`
// describes (device and inode): the path may lead elsewhere by now. NULL
// otherwise.
DIR* OpenSameDirectory(const std::string& dir, const struct stat& st) {
  const int fd = sys::Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat now;
  DIR* d = nullptr;
  if (sys::Fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) d = fdopendir(fd);
  if (d == nullptr) sys::Close(fd);
  return d;
}

bool Answer(const FoldedIndex& index, const std::string& name, std::string& found) {
  auto it = index.find(FoldCase(name));
  if (it == index.end() || it->second.empty()) return false;
  found = *it->second.begin();  // the smallest by bytes
  return true;
}

// The read of a directory whose names are not kept: the entry that folds
// to `name`, and how many entries there are. Closes the directory.
bool ScanFolded(DIR* d, const std::string& name, std::string& found, size_t& count) {
  const std::string folded = FoldCase(name);
  bool any = false;
  count = 0;
  while (dirent* entry = sys::Readdir(d)) {
    std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    ++count;
    if (FoldCase(entryName) != folded) continue;
    if (!any || entryName < found) found.assign(entryName);
    any = true;
  }
  sys::Closedir(d);
  return any;
}

// File systems another machine may change without a local event.
bool ChangesOnlyLocally(const std::string& dir) {
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9p
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x47504653:  // GPFS
      return false;
    default:
      return true;
  }
}

using DirectoryKey = std::pair<dev_t, ino_t>;

struct KeptDirectory {
  int nWatch = -1;
  FoldedIndex index;
  std::list<DirectoryKey>::iterator lru;
};

// The process that loaded this library; a forked child shares its event
// queue, so only that process keeps names.
const pid_t g_ownerPid = getpid();

class FoldedNameCache {
 public:
  // False in `answered` when the cache cannot serve this lookup (the caller
  // reads the directory itself).
  bool Find(const std::string& dir, const struct stat& st, const std::string& name, std::string& found, bool& answered) {
    std::lock_guard<std::mutex> lock(m_mutex);
    answered = false;
    if (!Ready()) return false;
    Drain();
    const DirectoryKey key(st.st_dev, st.st_ino);
    auto it = m_dirs.find(key);
    if (it != m_dirs.end()) {
      m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
      answered = true;
      return Answer(it->second.index, name, found);
    }
    // A small directory is read and answered from, with no watch: adding
    // and ending one at every lookup cost more than the read.
    DIR* d = OpenSameDirectory(dir, st);
    if (d == nullptr) return false;
    answered = true;
    size_t nEntries = 0;
    const bool bAny = ScanFolded(d, name, found, nEntries);
    if (nEntries < kMinKeptEntries || !ChangesOnlyLocally(dir)) return bAny;
    // A large one is watched, then read again: a change between the two
    // reads is seen by the second, one after the watch is queued for the
    // next lookup.
    const int nWatch = inotify_add_watch(m_fd, dir.c_str(), kWatchedEvents);
    if (nWatch < 0) return bAny;
    const bool bNewWatch = m_byWatch.find(nWatch) == m_byWatch.end();
    d = OpenSameDirectory(dir, st);
    if (d == nullptr) {
      if (bNewWatch) inotify_rm_watch(m_fd, nWatch);
      return bAny;
    }
    FoldedIndex index;
    ReadIndex(d, index);
    if (!bNewWatch) Drop(m_byWatch[nWatch]);  // an inode used again: the watch is this one's now
    m_lru.push_front(key);
    KeptDirectory& kd = m_dirs[key];
    kd.nWatch = nWatch;
    kd.index = std::move(index);
    kd.lru = m_lru.begin();
    m_byWatch[nWatch] = key;
    while (m_dirs.size() > kMaxKeptDirectories) Forget(m_lru.back());
    answered = true;
    return Answer(kd.index, name, found);
  }

  size_t Kept() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Ready()) Drain();
    return m_dirs.size();
  }

 private:
  bool Ready() {
    if (getpid() != g_ownerPid) return false;
    if (m_fd < 0 && !m_bFailed) {
      m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      m_bFailed = m_fd < 0;
    }
    return m_fd >= 0;
  }

  // Forgets a directory's names and ends its watch.
  void Forget(const DirectoryKey& key) {
    auto it = m_dirs.find(key);
    if (it == m_dirs.end()) return;
    inotify_rm_watch(m_fd, it->second.nWatch);
    Drop(key);
  }

  // Forgets a directory's names, leaving its watch to the caller.
  void Drop(const DirectoryKey& key) {
    auto it = m_dirs.find(key);
    if (it == m_dirs.end()) return;
    m_byWatch.erase(it->second.nWatch);
    m_lru.erase(it->second.lru);
    m_dirs.erase(it);
  }

  void ForgetAll() {
    while (!m_lru.empty()) Forget(m_lru.back());
  }

  // Applies every queued event, in order: the last event of a name decides
  // whether it is there, whatever the read that made the index saw of it.
  void Drain() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(m_fd, buffer, sizeof(buffer));
      if (n <= 0) return;  // EAGAIN: the queue is empty
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          ForgetAll();  // events were lost: nothing kept can be trusted
          continue;
        }
        auto watch = m_byWatch.find(event->wd);
        if (watch == m_byWatch.end()) continue;
        const DirectoryKey key = watch->second;
        if (event->mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          Forget(key);
          continue;
        }
        if (event->len == 0) continue;
        FoldedIndex& index = m_dirs[key].index;
        const std::string_view name(event->name);
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) AddName(index, name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(index, name);
      }
    }
  }

  std::mutex m_mutex;
  int m_fd = -1;
  bool m_bFailed = false;  // inotify cannot be had: every lookup reads
  std::map<DirectoryKey, KeptDirectory> m_dirs;
  std::unordered_map<int, DirectoryKey> m_byWatch;
  std::list<DirectoryKey> m_lru;  // most recently used first
};

FoldedNameCache& Cache() {
  // Never destroyed: lookups may come from static destructors.
  static FoldedNameCache* cache = new FoldedNameCache();
  return *cache;
}

}  // namespace

bool FindFoldedName(const std::string& dir, const std::string& name, std::string& found) {
  const std::string path = dir.empty() ? "/" : dir;
  struct stat st;
  if (sys::Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    bool answered = false;
    const bool any = Cache().Find(path, st, name, found, answered);
    if (answered) return any;
  }
  DIR* d = sys::Opendir(path.c_str());
  if (d == nullptr) return false;
  size_t count = 0;
  return ScanFolded(d, name, found, count);
}

size_t KeptFoldedDirectories() { return Cache().Kept(); }

}  // namespace qd::win32
