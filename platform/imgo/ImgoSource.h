// Byte sources the decoders read from: a host file read with positioned
// reads (never mapped, so a file shortened by another program while it is
// read gives a short read, not a fault), or bytes in memory (tests, the
// fuzzing harness). ImgoStream adds a buffered sequential reader for the
// codecs that read front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qd::imgo {

class ImgoSource {
 public:
  virtual ~ImgoSource() = default;
  // Bytes in the source.
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes at `offset` into buf; returns the number read,
  // which is short only at the end of the source or on a read error.
  virtual size_t ReadAt(uint64_t offset, void* buf, size_t n) = 0;
};

class ImgoFileSource : public ImgoSource {
 public:
  ImgoFileSource() = default;
  ImgoFileSource(const ImgoFileSource&) = delete;
  ImgoFileSource& operator=(const ImgoFileSource&) = delete;
  ~ImgoFileSource() override;
  // Opens a host path for reading; FALSE when it is missing, not a regular
  // file, or unreadable.
  bool Open(const std::string& hostPath);
  uint64_t Size() const override { return m_nSize; }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  int m_fd = -1;          // owned descriptor, -1 when closed
  uint64_t m_nSize = 0;   // size when opened
};

class ImgoMemorySource : public ImgoSource {
 public:
  ImgoMemorySource(const void* data, size_t size)
      : m_p(static_cast<const uint8_t*>(data)), m_n(size) {}
  uint64_t Size() const override { return m_n; }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  const uint8_t* m_p;  // not owned
  size_t m_n;
};

// A window of another source: its bytes [at, at + size), clipped to its
// end. An icon's pictures and a bitmap's rows are read through one.
class ImgoSubSource : public ImgoSource {
 public:
  ImgoSubSource(ImgoSource& source, uint64_t at, uint64_t size);
  uint64_t Size() const override { return m_nSize; }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  ImgoSource& m_src;  // not owned
  uint64_t m_nAt;
  uint64_t m_nSize;
};

// Buffered front-to-back reading of a source.
class ImgoStream {
 public:
  explicit ImgoStream(ImgoSource& source, size_t bufferSize = 64 * 1024)
      : m_src(source), m_buf(bufferSize) {}
  // Reads exactly n bytes; FALSE (and a short read) at the end.
  bool Read(void* out, size_t n);
  // Reads up to n bytes; returns how many.
  size_t ReadSome(void* out, size_t n);
  bool Skip(uint64_t n);
  // The next buffered chunk, for codecs with their own buffering (libjpeg):
  // points *p at up to one buffer of bytes; returns 0 at the end.
  size_t NextChunk(const uint8_t** p);
  uint64_t Tell() const { return m_pos - (m_end - m_cur); }
  uint64_t Size() const { return m_src.Size(); }

 private:
  bool Fill();
  ImgoSource& m_src;            // not owned
  std::vector<uint8_t> m_buf;
  size_t m_cur = 0, m_end = 0;  // unread bytes of m_buf
  uint64_t m_pos = 0;           // source offset after m_buf's data
};

// Reads the whole source into `out`, at most `limit` bytes; FALSE when it
// is larger or cannot be read.
bool ReadAll(ImgoSource& source, std::vector<uint8_t>& out, uint64_t limit);

}  // namespace qd::imgo
