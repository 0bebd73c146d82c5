// Netpbm files: PBM, PGM and PPM in their plain (ASCII) and raw forms
// (P1 to P6) and PAM (P7, with the tuple types of black and white, grey
// and RGB, each with or without alpha). A reader of this library's own:
// netpbm's library reads from a stdio stream and ends the process (or
// jumps) on a damaged file, which fits neither the positioned sources nor
// the decoders' failure contract, and the format is a few lines. Rows are
// read as they come; a thumbnail reduces them at once. Samples above 8 bits
// are scaled down; alpha is laid over white.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

struct PnmHeader {
  char kind = 0;       // '1' to '7'
  int w = 0, h = 0;
  unsigned maxval = 1;
  int depth = 1;       // samples a pixel in the file
  bool alpha = false;  // the last sample is opacity
  bool plain = false;  // ASCII samples
  int srcType = IT_UNKNOWN;
  bool Colour() const { return depth >= 3; }
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one byte; -1 at the end.
int Next(ImgoStream& s) {
  uint8_t c;
  return s.Read(&c, 1) ? c : -1;
}

// Skips white space and comments; returns the first byte after them.
int SkipBlank(ImgoStream& s) {
  int c = Next(s);
  for (;;) {
    if (c == '#') {
      while (c != -1 && c != '\n' && c != '\r') c = Next(s);
    } else if (IsSpace(c)) {
      c = Next(s);
    } else {
      return c;
    }
  }
}

// A decimal number of the header or of a plain raster; the byte after it
// (white space or the end) is consumed. False when there is none or it is
// out of range.
bool Number(ImgoStream& s, unsigned limit, unsigned& value) {
  int c = SkipBlank(s);
  if (c < '0' || c > '9') return false;
  uint64_t v = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (unsigned)(c - '0');
    if (v > limit) return false;
    c = Next(s);
  }
  if (c != -1 && !IsSpace(c) && c != '#') return false;
  value = (unsigned)v;
  return true;
}

bool ReadPamHeader(ImgoStream& s, PnmHeader& p) {
  // Lines of "KEY value" up to ENDHDR.
  std::string line;
  std::string tuple;
  bool haveW = false, haveH = false, haveD = false, haveM = false;
  for (int lines = 0; lines < 256; ++lines) {
    line.clear();
    int c;
    while ((c = Next(s)) != -1 && c != '\n') {
      if (line.size() > 256) return false;
      line += (char)c;
    }
    if (c == -1) return false;
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t keyEnd = line.find_first_of(" \t\r", start);
    const std::string key = line.substr(start, keyEnd == std::string::npos ? std::string::npos : keyEnd - start);
    std::string value = keyEnd == std::string::npos ? "" : line.substr(keyEnd);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    auto num = [&](unsigned limit, unsigned& out) {
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return false;
      out = (unsigned)std::stoul(value);
      return out >= 1 && out <= limit;
    };
    unsigned v = 0;
    if (key == "ENDHDR") break;
    if (key == "WIDTH") {
      if (!num(0x7FFFFFFF, v)) return false;
      p.w = (int)v, haveW = true;
    } else if (key == "HEIGHT") {
      if (!num(0x7FFFFFFF, v)) return false;
      p.h = (int)v, haveH = true;
    } else if (key == "DEPTH") {
      if (!num(4, v)) return false;
      p.depth = (int)v, haveD = true;
    } else if (key == "MAXVAL") {
      if (!num(65535, v)) return false;
      p.maxval = v, haveM = true;
    } else if (key == "TUPLTYPE") {
      tuple = value;
    } else {
      return false;
    }
    if (lines == 255) return false;
  }
  if (!haveW || !haveH || !haveD || !haveM) return false;
  p.alpha = tuple.size() > 6 && tuple.compare(tuple.size() - 6, 6, "_ALPHA") == 0;
  if (p.alpha ? (p.depth != 2 && p.depth != 4) : (p.depth != 1 && p.depth != 3)) return false;
  return true;
}

bool ReadHeader(ImgoStream& s, PnmHeader& p) {
  uint8_t magic[2];
  if (!s.Read(magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') return false;
  p.kind = (char)magic[1];
  if (p.kind == '7') {
    if (Next(s) != '\n') return false;
    if (!ReadPamHeader(s, p)) return false;
  } else {
    unsigned w = 0, h = 0, m = 1;
    if (!Number(s, 0x7FFFFFFF, w) || !Number(s, 0x7FFFFFFF, h)) return false;
    const bool bits = p.kind == '1' || p.kind == '4';
    if (!bits && (!Number(s, 65535, m) || m < 1)) return false;
    if (w < 1 || h < 1) return false;
    p.w = (int)w;
    p.h = (int)h;
    p.maxval = m;
    p.depth = p.kind == '3' || p.kind == '6' ? 3 : 1;
    p.plain = p.kind <= '3';
  }
  if (!DeclaredSizeAllowed(p.w, p.h)) return false;
  const bool bits = p.kind == '1' || p.kind == '4' || (p.kind == '7' && p.maxval == 1 && !p.Colour());
  p.srcType = p.alpha ? IT_32BITCLR
              : bits ? IT_BW
              : p.Colour() ? (p.maxval > 255 ? IT_48BITCLR : IT_TRUECLR)
                           : (p.maxval > 255 ? IT_16BITGRAY : IT_256GRAY);
  return true;
}

// Reads the rows one at a time as 8-bit grey or red-green-blue (alpha laid
// over white).
class RowReader {
 public:
  RowReader(ImgoStream& s, const PnmHeader& p) : m_s(s), m_p(p) {
    m_out.resize((size_t)p.w * (p.Colour() ? 3 : 1));
    const size_t wide = p.maxval > 255 ? 2 : 1;
    if (p.kind == '4') m_raw.resize(((size_t)p.w + 7) / 8);
    else if (!p.plain) m_raw.resize((size_t)p.w * p.depth * wide);
    m_samples.resize((size_t)p.w * p.depth);
  }
  int Channels() const { return m_p.Colour() ? 3 : 1; }

  const uint8_t* Row() {
    const PnmHeader& p = m_p;
    if (p.kind == '4') {
      if (!m_s.Read(m_raw.data(), m_raw.size())) return nullptr;
      for (int x = 0; x < p.w; ++x) m_out[(size_t)x] = (m_raw[(size_t)x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      return m_out.data();
    }
    if (p.kind == '1') {
      for (int x = 0; x < p.w; ++x) {
        const int c = SkipBlank(m_s);
        if (c != '0' && c != '1') return nullptr;
        m_out[(size_t)x] = c == '1' ? 0 : 255;
      }
      return m_out.data();
    }
    if (p.plain) {
      for (size_t i = 0; i < m_samples.size(); ++i) {
        unsigned v = 0;
        if (!Number(m_s, p.maxval, v)) return nullptr;
        m_samples[i] = v;
      }
    } else {
      if (!m_s.Read(m_raw.data(), m_raw.size())) return nullptr;
      const bool wide = p.maxval > 255;
      for (size_t i = 0; i < m_samples.size(); ++i) {
        const unsigned v = wide ? (unsigned)(m_raw[2 * i] << 8 | m_raw[2 * i + 1]) : m_raw[i];
        if (v > p.maxval) return nullptr;
        m_samples[i] = v;
      }
    }
    const int ch = Channels();
    const uint64_t m = p.maxval;
    for (int x = 0; x < p.w; ++x) {
      const unsigned* px = m_samples.data() + (size_t)x * p.depth;
      const uint64_t a = p.alpha ? px[p.depth - 1] : m;
      for (int c = 0; c < ch; ++c) {
        // value * alpha + max * (max - alpha), both scaled from max to 255.
        const uint64_t v = (uint64_t)px[c] * a + m * (m - a);
        m_out[(size_t)x * ch + c] = (uint8_t)((v * 255 + m * m / 2) / (m * m));
      }
    }
    return m_out.data();
  }

 private:
  ImgoStream& m_s;
  const PnmHeader& m_p;
  std::vector<uint8_t> m_raw;
  std::vector<unsigned> m_samples;
  std::vector<uint8_t> m_out;
};

bool Read(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  out.Destroy();
  ImgoStream s(source);
  PnmHeader p;
  if (!ReadHeader(s, p)) return false;
  RowReader rows(s, p);
  const bool grey = rows.Channels() == 1;
  AreaReducer reducer;
  if (boxW > 0) {
    if (!MakeThumbTarget(p.w, p.h, boxW, boxH, grey, out) || !reducer.Init(p.w, p.h, out, rows.Channels(), true))
      return false;
  } else if (!out.CreateImage(nullptr, p.w, p.h, grey ? IT_256GRAY : IT_TRUECLR)) {
    return false;
  }
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* row = rows.Row();
    if (!row) return false;
    if (boxW > 0) {
      reducer.PushRow(row);
    } else if (grey) {
      std::memcpy(out.GetScanLine(y), row, (size_t)p.w);
    } else {
      uint8_t* d = out.GetScanLine(y);
      for (int x = 0; x < p.w; ++x) {
        d[3 * x] = row[3 * x + 2];
        d[3 * x + 1] = row[3 * x + 1];
        d[3 * x + 2] = row[3 * x];
      }
    }
  }
  out.SetSourceInfo(p.w, p.h, p.srcType);
  return true;
}

}  // namespace

bool DecodePnm(ImgoSource& source, ImgoImage& out) {
  if (Read(source, 0, 0, out)) return true;
  out.Destroy();
  return false;
}

bool ThumbPnm(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  if (boxW > 0 && boxH > 0 && Read(source, boxW, boxH, out)) return true;
  out.Destroy();
  return false;
}

bool InfoPnm(ImgoSource& source, ImgoInfo& info) {
  ImgoStream s(source, 4096);
  PnmHeader p;
  if (!ReadHeader(s, p)) return false;
  info = ImgoInfo{p.w, p.h, 0, 0, p.srcType};
  return true;
}

}  // namespace qd::imgo
