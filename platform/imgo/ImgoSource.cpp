// Byte sources and the buffered stream (see ImgoSource.h).
#include "platform/imgo/ImgoSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/RegularFile.h"

namespace qd::imgo {

// Reads byte ranges from a file, from memory or from a window of another source, and builds a
// sequential reader on top. Each ReadAt cuts the request to the bytes left and returns the count
// it got, so callers recognise the end or a failure by a short count. The stream's m_pos is the
// source offset just past its buffered bytes, so reading around the buffer or jumping ahead works
// only once the buffer is empty.
ImgoFileSource::~ImgoFileSource() {
  if (m_fd >= 0) ::close(m_fd);
}

bool ImgoFileSource::Open(const std::string& hostPath) {
  if (m_fd >= 0) {
    ::close(m_fd);
    // If the open below fails, the destructor must not close this descriptor number a second time.
    m_fd = -1;
  }
  // Never a FIFO (which would wait for a writer), socket or device.
  int fd = qd::win32::OpenRegularFile(hostPath, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_nSize = (uint64_t)st.st_size;
  return true;
}

size_t ImgoFileSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (m_fd < 0 || offset >= m_nSize) return 0;
  // Subtracting cannot wrap after the check above, while offset + n could: size 100, offset 90 and
  // n 50 leave 10.
  if (n > m_nSize - offset) n = (size_t)(m_nSize - offset);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(m_fd, static_cast<uint8_t*>(buf) + done, n - done, (off_t)(offset + done));
    if (r < 0 && errno == EINTR) continue;
    // Zero means the file has shrunk since Open; the bytes read so far still count.
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done;
}

size_t ImgoMemorySource::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset >= m_n) return 0;
  if (n > m_n - offset) n = (size_t)(m_n - offset);
  std::memcpy(buf, m_p + offset, n);
  return n;
}

ImgoSubSource::ImgoSubSource(ImgoSource& source, uint64_t at, uint64_t size) : m_src(source), m_nAt(at) {
  const uint64_t whole = source.Size();
  // With 100 bytes in the source, a window of 50 at 80 gets 20.
  m_nSize = at >= whole ? 0 : std::min(size, whole - at);
}

size_t ImgoSubSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (offset >= m_nSize) return 0;
  if (n > m_nSize - offset) n = (size_t)(m_nSize - offset);
  return m_src.ReadAt(m_nAt + offset, buf, n);
}

bool ImgoStream::Fill() {
  m_cur = 0;
  m_end = m_src.ReadAt(m_pos, m_buf.data(), m_buf.size());
  m_pos += m_end;
  return m_end > 0;
}

size_t ImgoStream::ReadSome(void* out, size_t n) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    if (m_cur == m_end) {
      // Large reads bypass the buffer.
      if (n - done >= m_buf.size()) {
        // The buffer is empty here, so m_pos is exactly the next unread offset.
        size_t r = m_src.ReadAt(m_pos, o + done, n - done);
        m_pos += r;
        done += r;
        break;
      }
      if (!Fill()) break;
    }
    size_t k = std::min(n - done, m_end - m_cur);
    std::memcpy(o + done, m_buf.data() + m_cur, k);
    m_cur += k;
    done += k;
  }
  return done;
}

bool ImgoStream::Read(void* out, size_t n) { return ReadSome(out, n) == n; }

bool ImgoStream::Skip(uint64_t n) {
  const uint64_t have = m_end - m_cur;
  if (n <= have) {
    m_cur += (size_t)n;
    return true;
  }
  n -= have;
  // Dropping the buffer makes m_pos the reading position: with 10 bytes unread, skipping 30 moves
  // it by 20.
  m_cur = m_end = 0;
  if (m_pos + n > m_src.Size()) {
    m_pos = m_src.Size();
    return false;
  }
  m_pos += n;
  return true;
}

size_t ImgoStream::NextChunk(const uint8_t** p) {
  if (m_cur == m_end && !Fill()) return 0;
  *p = m_buf.data() + m_cur;
  size_t n = m_end - m_cur;
  // The whole chunk counts as read; its bytes last only until the next Fill overwrites them.
  m_cur = m_end;
  return n;
}

bool ReadAll(ImgoSource& source, std::vector<uint8_t>& out, uint64_t limit) {
  const uint64_t size = source.Size();
  // Checked before the resize, so an oversized source allocates nothing.
  if (size > limit) return false;
  out.resize((size_t)size);
  return source.ReadAt(0, out.data(), out.size()) == out.size();
}

}  // namespace qd::imgo
