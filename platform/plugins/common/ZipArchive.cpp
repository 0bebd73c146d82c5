// CZipArchive over libzip; see ZipArchive.h.
#include "platform/plugins/common/ZipArchive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>

#include "platform/win32/RegularFile.h"

namespace qd::plugins {
namespace {

// Makes the key on which Find compares names: one leading slash is dropped and only ASCII letters
// are lowered, so "/Docs/A.XML" and "docs/a.xml" match. Other bytes, UTF-8 sequences included,
// stay as they are, whatever the locale.
std::string Folded(const std::string& s) {
  std::string out = s;
  if (!out.empty() && out[0] == '/') out.erase(0, 1);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

CZipArchive::~CZipArchive() {
  // Discarding closes the archive without writing anything back.
  if (m_pZip != nullptr) zip_discard(m_pZip);
}

// Any earlier archive is dropped first, so after a failed call the object is closed rather than
// still on the old file.
bool CZipArchive::Open(const std::string& hostPath) {
  if (m_pZip != nullptr) {
    zip_discard(m_pZip);
    m_pZip = nullptr;
  }
  // Opened here, so that only a regular file ever is (a FIFO would block
  // libzip's own open); libzip takes the descriptor over when it succeeds.
  const int fd = qd::win32::OpenRegularFile(hostPath, O_RDONLY);
  if (fd < 0) return false;
  int error = 0;
  m_pZip = zip_fdopen(fd, ZIP_RDONLY, &error);
  // The descriptor is still ours only on failure; after success libzip closes it, and closing it
  // here too would be a double close.
  if (m_pZip == nullptr) ::close(fd);
  return m_pZip != nullptr;
}

int64_t CZipArchive::Count() const { return m_pZip ? (int64_t)zip_get_num_entries(m_pZip, 0) : 0; }

std::string CZipArchive::Name(int64_t i) const {
  if (m_pZip == nullptr || i < 0 || i >= Count()) return {};
  const char* name = zip_get_name(m_pZip, (zip_uint64_t)i, ZIP_FL_ENC_GUESS);
  return name ? std::string(name) : std::string();
}

// Scans in index order, so the first of several entries whose names fold alike wins; -1 when none
// matches or no archive is open.
int64_t CZipArchive::Find(const std::string& name) const {
  const std::string want = Folded(name);
  const int64_t n = Count();
  for (int64_t i = 0; i < n; ++i) {
    if (Folded(Name(i)) == want) return i;
  }
  return -1;
}

// An unknown size or a sum past 64 bits gives UINT64_MAX, so a caller's upper bound refuses it.
// These are the header's claims, which only Read checks against the data.
uint64_t CZipArchive::DeclaredTotal() const {
  uint64_t total = 0;
  const int64_t n = Count();
  for (int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_pZip, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return UINT64_MAX;
    if (st.size > UINT64_MAX - total) return UINT64_MAX;
    total += st.size;
  }
  return total;
}

bool CZipArchive::Read(int64_t i, size_t maxBytes, std::vector<uint8_t>& out) const {
  out.clear();
  if (m_pZip == nullptr || i < 0 || i >= Count()) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  // Checked before the resize below, so a declared size can't make us allocate more than maxBytes.
  if (zip_stat_index(m_pZip, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > maxBytes)
    return false;
  zip_file_t* file = zip_fopen_index(m_pZip, (zip_uint64_t)i, 0);
  if (file == nullptr) return false;
  out.resize((size_t)st.size);
  size_t got = 0;
  bool ok = true;
  while (got < out.size()) {
    zip_int64_t n = zip_fread(file, out.data() + got, out.size() - got);
    // Zero here means the stream ended short of its declared size.
    if (n <= 0) {
      ok = false;
      break;
    }
    got += (size_t)n;
  }
  if (ok) {
    // One byte more than declared means the header lied; reading on to the
    // end of the stream also lets libzip check the CRC.
    uint8_t extra;
    ok = zip_fread(file, &extra, 1) == 0;
  }
  zip_fclose(file);
  if (!ok) out.clear();
  return ok;
}

// Unlike Read, ignores the declared size and keeps whatever arrived before an end or an error: 10
// bytes of a wanted 64 still return true.
bool CZipArchive::ReadPrefix(int64_t i, size_t maxBytes, std::vector<uint8_t>& out) const {
  out.clear();
  if (m_pZip == nullptr || i < 0 || i >= Count() || maxBytes == 0) return false;
  zip_file_t* file = zip_fopen_index(m_pZip, (zip_uint64_t)i, 0);
  if (file == nullptr) return false;
  out.resize(maxBytes);
  size_t got = 0;
  while (got < out.size()) {
    const zip_int64_t n = zip_fread(file, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  zip_fclose(file);
  out.resize(got);
  return got > 0;
}

}  // namespace qd::plugins
