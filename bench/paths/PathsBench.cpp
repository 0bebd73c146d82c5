// Making N new files in one directory, as a catalogue's Work directory
// fills with side files: CreateFile of Windows paths (each new name is
// looked up ignoring letter case, so that no second spelling is made)
// beside open(2) with O_CREAT | O_EXCL on the same names; then opening
// every file again under an upper-cased name, which only the path layer
// can do. Goal: making files at most 3 times open(2). The figures are
// medians of three runs; a missed goal is printed, never failed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/KernelObject.h"

namespace fs = std::filesystem;
using qd::bench::Median;
using qd::bench::Seconds;

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_paths: %s\n", what.c_str());
  std::exit(1);
}

std::string Name(int i) { return std::to_string(i) + ".ano"; }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
  const char* pszBase = std::getenv("QDDB_BENCH_DIR");
  const fs::path base = fs::path(pszBase != nullptr ? pszBase : "/tmp") / ("qddb-bench-paths-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + base.string());

  std::vector<double> ours, peer, reopen;
  for (int run = 0; run < 3; ++run) {
    const fs::path dirOurs = base / "ours", dirPeer = base / "peer";
    fs::remove_all(dirOurs);
    fs::remove_all(dirPeer);
    fs::create_directories(dirOurs);
    fs::create_directories(dirPeer);
    ours.push_back(Seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::string path = "C:\\ours\\" + Name(i);
        HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) Die("CreateFile " + path + " failed");
        CloseHandle(h);
      }
    }));
    peer.push_back(Seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::string path = (dirPeer / Name(i)).string();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) Die("open " + path + " failed");
        close(fd);
      }
    }));
    reopen.push_back(Seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::string path = "C:\\OURS\\" + Name(i) + "";
        std::string upper = path;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        HANDLE h = CreateFile(upper.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) Die("CreateFile " + upper + " did not find the file");
        CloseHandle(h);
      }
    }));
  }
  fs::remove_all(base);

  const double dOurs = Median(ours) * 1e3, dPeer = Median(peer) * 1e3, dReopen = Median(reopen) * 1e3;
  const double dRatio = dOurs / dPeer;
  std::printf("%d new files in one directory: CreateFile %.1f ms, open(2) %.1f ms (%.2f x); "
              "opened again under upper-cased names %.1f ms\n",
              n, dOurs, dPeer, dRatio, dReopen);
  std::printf("row|CreateFile of %d new files in one directory|%.1f|open(2) with O_EXCL|%.1f|ms|<= 3x|%s\n", n,
              dOurs, dPeer, dRatio <= 3.0 ? "yes" : "no");
  std::printf("row|CreateFile of the same files upper-cased|%.1f|open(2) with O_EXCL|%.1f|ms|-|-\n", dReopen,
              dPeer);
  return 0;
}
