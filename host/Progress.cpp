// The thumbnail progress bar: formatting and drawing.
#include "host/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qdhost {

// Turns counts and status texts into single terminal lines that overwrite each other in place.
// ProgressWanted decides whether the stream is a terminal and fills in a style's colour and width;
// CProgressBar and CStatusLine copy the style they are given, so a later resize goes unnoticed.
// Both remember whether something is drawn, so that clearing writes nothing on an untouched line.
std::string FormatProgress(long lDone, long lTotal, double dSeconds, const ProgressStyle& style) {
  if (lDone < 0) lDone = 0;
  if (lTotal < 0) lTotal = 0;
  if (lDone > lTotal) lDone = lTotal;
  char counts[64];
  std::snprintf(counts, sizeof(counts), " %ld/%ld", lDone, lTotal);
  char rate[32];
  if (dSeconds > 0.05)
    std::snprintf(rate, sizeof(rate), "  %.1f/s", (double)lDone / dSeconds);
  else
    std::snprintf(rate, sizeof(rate), "  -/s");
  const std::string label = style.strLabel + " ";
  // Room for "[" bar "]" between the label and the figures.
  const int fixed = (int)(label.size() + std::strlen(counts) + std::strlen(rate)) + 2;
  // One column stays free. At width 40, "thumbnails ", " 40/40" and "  10.0/s" take 25 columns and
  // the brackets 2, leaving 40 - 1 - 27 = 12 for the bar.
  int barWidth = style.nWidth - 1 - fixed;
  if (barWidth > 40) barWidth = 40;
  std::string out = label;
  if (barWidth < 5) out.pop_back();  // no bar: one blank before the counts
  if (barWidth >= 5) {
    // Rounds down, so the bar fills up only when done equals total: 11 cells at 1/2 give 5.
    const int filled = lTotal > 0 ? (int)((long long)barWidth * lDone / lTotal) : 0;
    out += '[';
    if (style.bColour) out += "\x1b[32m";
    out.append((size_t)filled, '#');
    if (style.bColour) out += "\x1b[0m";
    out.append((size_t)(barWidth - filled), '.');
    out += ']';
  }
  out += counts;
  out += rate;
  return out;
}

// The style is written only when the answer is true; an unset TERM still allows colour.
bool ProgressWanted(std::FILE* stream, bool bQuiet, ProgressStyle& style) {
  if (bQuiet || stream == nullptr) return false;
  const int fd = fileno(stream);
  if (fd < 0 || !isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  style.bColour = std::getenv("NO_COLOR") == nullptr && !(term && std::strcmp(term, "dumb") == 0);
  winsize ws{};
  style.nWidth = (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) ? ws.ws_col : 80;
  return true;
}

CProgressBar::CProgressBar(std::FILE* stream, bool bEnabled, const ProgressStyle& style)
    : m_pStream(stream), m_bEnabled(bEnabled && stream != nullptr), m_style(style) {}

CProgressBar::~CProgressBar() { Finish(); }

void CProgressBar::Update(long lDone, long lTotal, double dSeconds) {
  if (!m_bEnabled) return;
  std::string line = FormatProgress(lDone, lTotal, dSeconds, m_style);
  if (line == m_strLast) return;
  m_strLast = line;
  // Erases the whole line first, so a shorter text leaves no tail of the longer one before it.
  std::fprintf(m_pStream, "\r\x1b[2K%s", line.c_str());
  std::fflush(m_pStream);
  m_bDrawn = true;
}

void CProgressBar::Finish() {
  if (!m_bEnabled || !m_bDrawn) return;
  std::fprintf(m_pStream, "\r\x1b[2K");
  std::fflush(m_pStream);
  m_bDrawn = false;
  // Without this, an Update with the same figures after the erase would draw nothing.
  m_strLast.clear();
}

std::string FormatStatus(const std::string& strText, int nWidth) {
  std::string line;
  const size_t limit = nWidth > 1 ? (size_t)nWidth - 1 : 0;  // the last column stays free
  size_t columns = 0;
  for (size_t i = 0; i < strText.size();) {
    const unsigned char c = (unsigned char)strText[i];
    // The lead byte gives the length; a stray continuation byte counts as one, so the loop always
    // advances.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > strText.size()) len = strText.size() - i;
    if (columns + 1 > limit) break;
    if (c < 0x20 || c == 0x7F)
      line += ' ';
    else
      line.append(strText, i, len);
    ++columns;
    i += len;
  }
  return line;
}

CStatusLine::CStatusLine(std::FILE* stream, bool bEnabled, const ProgressStyle& style)
    : m_pStream(stream), m_bEnabled(bEnabled && stream != nullptr), m_style(style) {}

CStatusLine::~CStatusLine() { Show(std::string()); }

void CStatusLine::Show(const std::string& strText) {
  if (!m_bEnabled) return;
  // Also keeps the destructor silent when no text is showing.
  if (strText.empty() && !m_bDrawn) return;
  std::fprintf(m_pStream, "\r\x1b[2K%s", FormatStatus(strText, m_style.nWidth).c_str());
  std::fflush(m_pStream);
  m_bDrawn = !strText.empty();
}

}  // namespace qdhost
