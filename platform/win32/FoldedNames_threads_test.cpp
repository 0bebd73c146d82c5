// The folded-name lookup from several threads at once, while another thread
// adds files: every lookup of a file made before it began finds that file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/FoldedNames.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::TempDrive;

TEST(FoldedNamesThreads, LookupsFromManyThreadsSeeFilesMadeBeforeThem) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Work";
  std::filesystem::create_directories(dir);
  // 200 entries exceed kMinKeptEntries (128), so lookups can be answered from the kept index and
  // its event queue, not only by reading the directory.
  for (int i = 0; i < 200; ++i) TempDrive::WriteHostFile(dir + "/old" + std::to_string(i) + ".ano", "");
  std::atomic<int> made{0};
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      TempDrive::WriteHostFile(dir + "/New" + std::to_string(i) + ".ano", "");
      // Stored only once the file exists: a reader that loads n may expect New0 to New(n-1) on
      // disk.
      made.store(i + 1);
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        const int known = made.load();
        // Nothing to look up yet, and the modulo below needs a nonzero divisor; the round is
        // spent.
        if (known == 0) continue;
        // Spreads the threads over the known files: round 10, t 2, known 50 gives 72 % 50 = 22, so
        // NEW22.ANO must find New22.ano.
        const int i = (round * 7 + t) % known;
        std::string found;
        if (!qd::win32::FindFoldedName(dir, "NEW" + std::to_string(i) + ".ANO", found) ||
            found != "New" + std::to_string(i) + ".ano")
          failed.store(true);
      }
    });
  }
  writer.join();
  for (std::thread& r : readers) r.join();
  EXPECT_FALSE(failed.load());
}

}  // namespace
