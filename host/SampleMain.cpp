// qdhost_sample DIR: writes the demo's sample folder into DIR (made when
// missing) and lists what it wrote.
// qdhost_sample --corpus DIR COUNT WIDTH HEIGHT: the benchmark's folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/SampleFolder.h"

// Picks one of two writers by the argument count and the first argument, and turns the outcome
// into an exit code: 2 for bad arguments, 1 when the writer fails, 0 when its folder is complete.
int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--corpus") {
    // atoi gives 0 for a word that is no number, so a COUNT of "ten" is refused by the check
    // below.
    const int count = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    if (count < 1 || w < 1 || h < 1) {
      std::fprintf(stderr, "qdhost_sample: COUNT, WIDTH and HEIGHT must be positive\n");
      return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    std::string error;
    if (!qdhost::WriteBenchCorpus(argv[2], count, w, h, error)) {
      std::fprintf(stderr, "qdhost_sample: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: qdhost_sample DIR | qdhost_sample --corpus DIR COUNT WIDTH HEIGHT\n");
    return 2;
  }
  std::error_code ec;
  // With ec given, a failure here does not throw; WriteSampleFolder needs the directory and
  // reports the error.
  std::filesystem::create_directories(argv[1], ec);
  std::string error;
  if (!qdhost::WriteSampleFolder(argv[1], error)) {
    std::fprintf(stderr, "qdhost_sample: %s\n", error.c_str());
    return 1;
  }
  for (const qdhost::SampleFile& f : qdhost::SampleFiles())
    std::printf("%-22s %s\n", f.strName.c_str(),
                !f.bCatalogued ? "(not catalogued)" : (f.bRenderable ? "" : "(no thumbnail expected)"));
  return 0;
}
