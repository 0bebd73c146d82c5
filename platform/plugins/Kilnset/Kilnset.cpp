// Kilnset /DC /S /F=LISTFILE: the product's disc-burning program, started by
// the backup without waiting for it. LISTFILE (a Windows path) is the list
// the backup writes: section "Param" with "ItemCount" and the staged sets
// "1".."n" (Windows paths), section "DEVICE" with "Recorder", the drive
// letter of the recorder. Each set is written to the disc as a directory of
// its own name, the volume named after the first set.
//
// The recorder's device comes from QDDB_RECORDERS ("R=/dev/sr0" or
// "R=stdio:/path/image.iso", entries separated by ';'). The burner runs by
// argument vector, never through a shell: xorriso by default
//   xorriso -outdev DEV -blank as_needed -volid NAME -joliet on
//           -map SET /NAME [-map SET2 /NAME2 ...] -commit
// or growisofs when QDDB_BURNER=growisofs
//   growisofs -Z DEV -V NAME -J -R -graft-points /NAME=SET ...
// Everything the program and the burner say goes to Kilnset.log in the log
// directory. While it burns it holds a lock on each set's BackupInfo.ini
// (byte 0), so a backup of the same name knows the staged set is in use. The
// staged sets stay. Status 0 when the burner ended with 0; 1 when it failed;
// 2 for a bad command line, list or recorder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Win32.h"

extern char** environ;

namespace {

constexpr size_t kMaxVolumeId = 32;  // ISO 9660 volume identifier
constexpr int kMaxItems = 64;

void Say(const std::string& text) {
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);
  std::fprintf(stderr, "%s Kilnset[%d] %s\n", stamp, (int)getpid(), text.c_str());
  std::fflush(stderr);
}

// Sends this program's output, and so its children's, to Kilnset.log.
void OpenLog() {
  CString strDir;
  std::string host;
  if (!GetQDLogDirectory(strDir) || !qd::win32::ToHostPath((strDir + "\\Kilnset.log").str(), host)) return;
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string Profile(const std::string& list, const char* section, const char* key) {
  char value[QD_MAX_PATH] = {0};
  GetPrivateProfileString(section, key, "", value, sizeof value, list.c_str());
  return value;
}

// The device of a recorder letter in QDDB_RECORDERS; empty when none.
std::string DeviceOf(char cLetter) {
  std::optional<std::string> value = qd::win32::GetEnvSetting("QDDB_RECORDERS");
  if (!value) return std::string();
  const std::string& text = *value;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    if (item.size() >= 3 && item[1] == '=' && std::toupper((unsigned char)item[0]) == cLetter)
      return item.substr(2);
  }
  return std::string();
}

// The first `limit` bytes of a name, cut at a UTF-8 character boundary.
std::string VolumeId(const std::string& name) {
  if (name.size() <= kMaxVolumeId) return name;
  size_t n = kMaxVolumeId;
  while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// A program on PATH, as a host path; empty when it is not there.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string file = dir + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string();
}

int Run(const std::vector<std::string>& args) {
  std::string line = "running:";
  for (const std::string& a : args) line += " " + a;
  Say(line);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The burner reads nothing from us.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    Say(std::string("cannot start ") + args[0] + ": " + std::strerror(rc));
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

struct StagedSet {
  std::string strWin;   // Windows path as listed
  std::string strHost;  // its host directory
  std::string strName;  // last component
  HANDLE hLock = INVALID_HANDLE_VALUE;
};

}  // namespace

int main(int argc, char** argv) {
  OpenLog();
  std::string list;
  for (int i = 1; i < argc; ++i)
    if (strncasecmp(argv[i], "/F=", 3) == 0) list = argv[i] + 3;
  if (list.empty()) {
    Say("usage: Kilnset /DC /S /F=LISTFILE");
    return 2;
  }
  Say("list " + list);
  const int nItems = (int)GetPrivateProfileInt("Param", "ItemCount", 0, list.c_str());
  if (nItems < 1 || nItems > kMaxItems) {
    Say("the list names no set (ItemCount " + std::to_string(nItems) + ")");
    return 2;
  }
  const std::string strRecorder = Profile(list, "DEVICE", "Recorder");
  const char cLetter = strRecorder.empty() ? '\0' : (char)std::toupper((unsigned char)strRecorder[0]);
  const std::string device = cLetter >= 'A' && cLetter <= 'Z' ? DeviceOf(cLetter) : std::string();
  if (device.empty()) {
    Say("no device for recorder \"" + strRecorder + "\" in QDDB_RECORDERS");
    return 2;
  }

  std::vector<StagedSet> sets;
  for (int i = 1; i <= nItems; ++i) {
    StagedSet set;
    set.strWin = Profile(list, "Param", std::to_string(i).c_str());
    std::string strWin = set.strWin;
    while (strWin.size() > 3 && (strWin.back() == '\\' || strWin.back() == '/')) strWin.pop_back();
    const size_t slash = strWin.find_last_of("\\/");
    set.strName = slash == std::string::npos ? std::string() : strWin.substr(slash + 1);
    struct stat st;
    if (set.strName.empty() || !_IsValidFileName(set.strName.c_str()) ||
        !qd::win32::ToHostPath(strWin, set.strHost) || ::lstat(set.strHost.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      Say("set " + std::to_string(i) + " is no staged set directory: \"" + set.strWin + "\"");
      for (StagedSet& s : sets) CloseHandle(s.hLock);
      return 2;
    }
    // Held until the program ends: a backup of this name waits for the disc.
    set.hLock = CreateFile((strWin + "\\BackupInfo.ini").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (set.hLock == INVALID_HANDLE_VALUE || !LockFile(set.hLock, 0, 0, 1, 0)) {
      Say("set " + set.strWin + " has no BackupInfo.ini or is being burnt already");
      if (set.hLock != INVALID_HANDLE_VALUE) CloseHandle(set.hLock);
      for (StagedSet& s : sets) CloseHandle(s.hLock);
      return 2;
    }
    sets.push_back(set);
  }

  std::optional<std::string> burner = qd::win32::GetEnvSetting("QDDB_BURNER");
  const bool bGrowisofs = burner && *burner == "growisofs";
  const std::string program = FindProgram(bGrowisofs ? "growisofs" : "xorriso");
  int status = -1;
  if (program.empty()) {
    Say(std::string("the burner ") + (bGrowisofs ? "growisofs" : "xorriso") + " is not installed");
  } else {
    std::vector<std::string> args = {program};
    const std::string volid = VolumeId(sets.front().strName);
    if (bGrowisofs) {
      // growisofs takes the device itself; a stdio: target is xorriso's.
      const std::string dev = device.compare(0, 6, "stdio:") == 0 ? device.substr(6) : device;
      args.insert(args.end(), {"-Z", dev, "-V", volid, "-J", "-R", "-graft-points"});
      for (const StagedSet& s : sets) args.push_back("/" + s.strName + "=" + s.strHost);
    } else {
      args.insert(args.end(), {"-outdev", device, "-blank", "as_needed", "-volid", volid, "-joliet", "on"});
      for (const StagedSet& s : sets) args.insert(args.end(), {"-map", s.strHost, "/" + s.strName});
      args.push_back("-commit");
    }
    status = Run(args);
    Say("the burner ended with status " + std::to_string(status));
  }
  for (StagedSet& s : sets) CloseHandle(s.hLock);
  return status == 0 ? 0 : 1;
}
