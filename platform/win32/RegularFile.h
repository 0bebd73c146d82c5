// Opening files that must be regular files. A folder may hold a FIFO, a
// socket or a device node under any name (fifo.jpg, a link to /dev/zero):
// reading a FIFO with no writer blocks for ever, a device may never end or
// may act on being opened. Every open of a document, a setting or an
// output file by path goes through OpenRegularFile, which opens nothing
// but a regular file (links followed) and never blocks on the way.
//
// Any thread may call, also a forked render child: nothing here takes a
// lock of the process.
#pragma once

#include <string>

namespace qd::win32 {

// Opens `hostPath` with open(2)'s `flags` (O_CLOEXEC is always added) when
// it is a regular file after following links, or does not exist and
// `flags` hold O_CREAT. The path is stat'ed first, so a FIFO, socket or
// device is never opened at all; the open itself is non-blocking and the
// descriptor is checked again (a file swapped in between is refused too),
// then made blocking again unless `flags` asked for O_NONBLOCK.
// Returns the descriptor, or -1 with errno: ENXIO for a FIFO, socket or
// device, EISDIR for a directory, else the error of stat or open.
int OpenRegularFile(const char* hostPath, int flags, unsigned mode = 0666);
inline int OpenRegularFile(const std::string& hostPath, int flags, unsigned mode = 0666) {
  return OpenRegularFile(hostPath.c_str(), flags, mode);
}

// True when `hostPath` names a regular file after following links; false
// (errno as OpenRegularFile gives it) for anything else or no file. Opens
// nothing.
bool IsRegularHostFile(const char* hostPath);

// A path that names the file open on `fd` itself (/proc/self/fd/N), for a
// library that only opens by path: it reopens that very file, whatever has
// become of the name since. Empty when /proc is not there or fd holds no
// regular file.
std::string DescriptorPath(int fd);

// A document held open for a library that opens files only by name
// (poppler, libgxps): the file is opened with OpenRegularFile, and Path()
// gives the library a name for that very file, so a FIFO swapped in under
// the name after the check is never opened either. Without /proc, Path()
// falls back to the checked name itself.
class HeldRegularFile {
 public:
  explicit HeldRegularFile(const std::string& hostPath);
  ~HeldRegularFile();
  HeldRegularFile(const HeldRegularFile&) = delete;
  HeldRegularFile& operator=(const HeldRegularFile&) = delete;
  // False when the name is no regular file or cannot be opened (errno as
  // OpenRegularFile left it).
  bool IsOpen() const { return m_fd >= 0; }
  // The name to hand to the library; empty when not open.
  const std::string& Path() const { return m_strPath; }

 private:
  int m_fd;               // owned; -1 when the open failed
  std::string m_strPath;  // DescriptorPath(m_fd), else the checked name
};

}  // namespace qd::win32
