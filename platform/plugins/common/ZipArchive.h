// CZipArchive: read-only access to the parts of a zip container (XPS,
// OpenDocument, Office Open XML) over libzip, with every read bounded: an
// entry is read only when its declared size is within the caller's limit,
// and reading stops at the limit whatever the compressed stream claims, so
// a zip bomb costs at most the limit.
//
// Used inside the render sandbox; it touches no state of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct zip zip_t;

namespace qd::plugins {

class CZipArchive {
 public:
  CZipArchive() = default;
  ~CZipArchive();
  CZipArchive(const CZipArchive&) = delete;
  CZipArchive& operator=(const CZipArchive&) = delete;

  // Opens the zip file at a host path; false for a missing file, one that
  // is no regular file (never opened), or one that is no readable zip
  // (truncated, damaged central directory).
  bool Open(const std::string& hostPath);
  bool IsOpen() const { return m_pZip != nullptr; }

  // Number of entries (0 when closed).
  int64_t Count() const;
  // Name of entry i (empty when out of range).
  std::string Name(int64_t i) const;
  // The index of the entry whose name equals `name` ignoring ASCII case
  // (a leading '/' of either is ignored); -1 when there is none.
  int64_t Find(const std::string& name) const;
  // Sum of the declared uncompressed sizes of all entries; UINT64_MAX when
  // an entry's size cannot be read.
  uint64_t DeclaredTotal() const;
  // Reads entry i whole into `out` when its declared size and the bytes
  // actually inflated stay within maxBytes and the stream is sound (CRC
  // checked); false, `out` empty, otherwise.
  bool Read(int64_t i, size_t maxBytes, std::vector<uint8_t>& out) const;
  // Reads the first bytes of entry i, at most maxBytes (fewer when the
  // entry is shorter), for a look at its header: the rest is not read, so
  // the CRC is not checked. False, `out` empty, when nothing can be read.
  bool ReadPrefix(int64_t i, size_t maxBytes, std::vector<uint8_t>& out) const;

 private:
  zip_t* m_pZip = nullptr;  // owned; closed by the destructor
};

}  // namespace qd::plugins
