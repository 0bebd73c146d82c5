// A forms renderer that never returns, for qdhost's time-out test: built
// as Tabulo.so in a directory of its own (no forms renderer is built for
// the product), which the test puts on QDDB_PLUGIN_PATH. The worker calls
// it for a .tbf file and is held there for good, as by a renderer stuck on
// a file system that stopped answering. Before it blocks it creates the
// file QDHOST_TEST_HANG_MARKER names, so the test knows the hang happened.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" __attribute__((visibility("default"))) long TB_GetPageThumbDIB(const char*, void**, int) {
  if (const char* marker = std::getenv("QDHOST_TEST_HANG_MARKER")) {
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
