// Special files in a test folder, and the means to show they are never
// opened: a FIFO without a writer (opening it to read would block for
// ever), a bound AF_UNIX socket, a character device node (made with mknod
// when the test runs as root), a link to /dev/null, and a link to each.
//
//   qd::test::SpecialFiles specials(drive.Root());  // fifo.jpg, sock.jpg, ...
//   qd::test::OpenRecorder opens;                   // the platform's open()
//   qd::test::WithinSeconds(10, "the scan", [&] { ...scan... });
//   EXPECT_FALSE(opens.OpenedAny(specials.Paths()));
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qd::test {

class SpecialFiles {
 public:
  struct Entry {
    std::string strName;  // e.g. "fifo.jpg"
    std::string strPath;  // host path
    const char* pszKind;  // "fifo", "socket", "device", "link to fifo", ...
  };
  // Makes the special files in `hostDir` under names with `extension`
  // (fifo.jpg, sock.jpg, dev.jpg, null.jpg, link-fifo.jpg, ...), so that
  // every one of them looks like a file the catalogue would take.
  explicit SpecialFiles(const std::string& hostDir, const std::string& extension = "jpg");
  const std::vector<Entry>& Entries() const { return m_entries; }
  std::vector<std::string> Names() const;
  std::vector<std::string> Paths() const;
  // False when no device node could be made (not root, or no right to
  // mknod): the link to /dev/null still stands for a device then.
  bool HasDeviceNode() const { return m_bDeviceNode; }

 private:
  std::vector<Entry> m_entries;
  bool m_bDeviceNode = false;
};

// Records, while it lives, every path given to the platform's open() entry
// of the host-call table (the calls still go through). One at a time.
class OpenRecorder {
 public:
  OpenRecorder();
  ~OpenRecorder();
  OpenRecorder(const OpenRecorder&) = delete;
  OpenRecorder& operator=(const OpenRecorder&) = delete;
  std::vector<std::string> Paths() const;
  // The first of `paths` that was opened, or "" when none was.
  std::string FirstOpened(const std::vector<std::string>& paths) const;
};

// Runs `body`; should it not have returned after `seconds`, prints which
// step hung and ends the test program with a failure, so a regression that
// blocks (a FIFO opened after all) fails instead of hanging the suite.
void WithinSeconds(double seconds, const char* pszWhat, const std::function<void()>& body);

}  // namespace qd::test
