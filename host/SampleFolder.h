// The sample folder of `./run demo` and of the host's tests: one file of
// every kind the catalogue takes, written by our own code on Debian's
// libraries (the imaging test kit's encoders, cairo for the PDF, libzip for
// the OpenDocument and XPS containers). Paths are host paths.
#pragma once

#include <string>
#include <vector>

namespace qdhost {

struct SampleFile {
  std::string strName;
  bool bCatalogued;  // the catalogue lists it (supported and not hidden)
  bool bRenderable;  // the worker can make a thumbnail of it
};

// What WriteSampleFolder writes, in the order it writes them.
const std::vector<SampleFile>& SampleFiles();

// Writes every sample file into `dir` (which must exist), replacing files
// of the same names. False, with `error` naming the file, on the first
// failure.
bool WriteSampleFolder(const std::string& dir, std::string& error);

// The benchmark's folder: `count` photo-like pictures of width x height,
// taking turns as JPEG, PNG and TIFF (LZW), named photo-NNNN.<ext>.
bool WriteBenchCorpus(const std::string& dir, int count, int width, int height, std::string& error);

}  // namespace qdhost
