// XDisplay: an X display of the test's own, for the tests of graphical
// windows. It starts Xvfb on a free display number (Xvfb picks it and
// reports it through -displayfd), points DISPLAY at it and stops the server
// by its pid when it goes. Xdo runs xdotool on that display, the input a
// person gives (moves, clicks, keys, typed text).
//
//   qd::test::XDisplay x;
//   ASSERT_TRUE(x.Ok()) << x.Error();
//   x.Xdo({"search", "--sync", "--name", "Backup Setting"}, &out);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qd::test {

class XDisplay {
 public:
  // Starts the server (1280x1024, 24 bits) and sets DISPLAY; a missing
  // Xvfb is an error (Ok() false), as it is one of the build's packages.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Ok() const { return m_pid > 0 && !m_strDisplay.empty(); }
  const std::string& Error() const { return m_strError; }
  const std::string& Display() const { return m_strDisplay; }  // ":N"
  pid_t Pid() const { return m_pid; }

  // Runs xdotool with `args` on this display; its exit status, with its
  // standard output in *pOut when given.
  int Xdo(const std::vector<std::string>& args, std::string* pOut = nullptr) const;
  // The id of the first window whose name matches `name` (a regular
  // expression, as xdotool takes it), waiting up to nTimeoutMs for it to
  // be mapped; empty when none came.
  std::string WaitForWindow(const std::string& name, int nTimeoutMs = 10000) const;

 private:
  pid_t m_pid = -1;
  std::string m_strDisplay;
  std::string m_strError;
};

}  // namespace qd::test
