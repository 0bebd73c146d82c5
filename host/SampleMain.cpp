// qdhost_sample DIR: writes the demo's sample folder into DIR (made when
// missing) and lists what it wrote.
#include <cstdio>
#include <filesystem>

#include "host/SampleFolder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qdhost_sample DIR\n");
    return 2;
  }
  std::error_code ec;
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
