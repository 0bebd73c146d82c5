// The thumbnail progress bar qdhost draws on its error stream while the
// worker runs: items done of total and the rate. Drawn only on a terminal
// and not with --quiet; NO_COLOR (any value) or TERM=dumb turn colour off.
#pragma once

#include <cstdio>
#include <string>

namespace qdhost {

struct ProgressStyle {
  bool bColour = false;  // ANSI colour for the bar
  int nWidth = 80;       // the terminal's columns
  std::string strLabel = "thumbnails";  // what is counted
};

// One line of progress, without the leading carriage return:
// "thumbnails [#####.....]  12/40  3.4/s". The bar shrinks to fit nWidth
// (and is left out when there is no room); a total of 0 shows an empty bar.
std::string FormatProgress(long lDone, long lTotal, double dSeconds, const ProgressStyle& style);

// Whether a progress bar should be shown on `stream`: it is a terminal and
// the user did not ask for quiet. Colour per NO_COLOR and TERM.
bool ProgressWanted(std::FILE* stream, bool bQuiet, ProgressStyle& style);

// Draws progress lines over each other on a terminal stream and clears the
// line when finished. Does nothing when disabled.
class CProgressBar {
 public:
  CProgressBar(std::FILE* stream, bool bEnabled, const ProgressStyle& style);
  ~CProgressBar();
  void Update(long lDone, long lTotal, double dSeconds);
  // Clears the line (so that what follows starts on a clean line).
  void Finish();

 private:
  std::FILE* m_pStream;
  bool m_bEnabled;
  bool m_bDrawn = false;
  ProgressStyle m_style;
  std::string m_strLast;
};

// The status text the library sets (the host window's status bar) as one
// line: cut to fit nWidth columns at a UTF-8 character boundary, control
// characters shown as spaces, so a name cannot move the cursor.
std::string FormatStatus(const std::string& strText, int nWidth);

// Draws status texts over each other on a terminal line; an empty text
// clears it. Does nothing when disabled.
class CStatusLine {
 public:
  CStatusLine(std::FILE* stream, bool bEnabled, const ProgressStyle& style);
  ~CStatusLine();
  void Show(const std::string& strText);

 private:
  std::FILE* m_pStream;
  bool m_bEnabled;
  bool m_bDrawn = false;
  ProgressStyle m_style;
};

}  // namespace qdhost
