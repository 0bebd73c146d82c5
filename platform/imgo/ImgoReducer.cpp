// AreaReducer: exact area averaging over streamed rows (see ImgoReducer.h).
// The vertical step walks the target rows a source row overlaps; a row on
// a boundary is split between the finished target row and the next one.
#include "platform/imgo/ImgoReducer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {

void FitToBox(int w, int h, int boxW, int boxH, int& outW, int& outH) {
  if (w <= boxW && h <= boxH) {
    outW = w;
    outH = h;
    return;
  }
  // Compare w/h with boxW/boxH in integers: the side whose ratio to the box
  // is larger decides.
  if ((int64_t)w * boxH >= (int64_t)h * boxW) {
    outW = boxW;
    outH = (int)(((int64_t)h * boxW * 2 + w) / ((int64_t)w * 2));
  } else {
    outH = boxH;
    outW = (int)(((int64_t)w * boxH * 2 + h) / ((int64_t)h * 2));
  }
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
}

bool AreaReducer::Init(int srcW, int srcH, ImgoImage& target, int channels, bool bSwapRB) {
  const int dstW = target.GetImageWidth(), dstH = target.GetImageHeight();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return false;
  const int wantType = channels == 1 ? IT_256GRAY : channels == 3 ? IT_TRUECLR
                       : channels == 4 ? IT_32BITCLR : IT_UNKNOWN;
  if (target.GetImageType() != wantType) return false;
  if (channels == 1 && !IsGreyRamp(target.GetColorTable(), 256)) return false;
  m_pTarget = &target;
  m_srcW = srcW;
  m_srcH = srcH;
  m_dstW = dstW;
  m_dstH = dstH;
  m_ch = channels;
  m_bSwapRB = bSwapRB && channels >= 3;
  m_nRow = 0;
  m_nOut = 0;
  m_spans.resize((size_t)dstW);
  for (int j = 0; j < dstW; ++j) {
    const uint64_t lo = (uint64_t)j * (uint64_t)srcW, hi = lo + (uint64_t)srcW;
    Span& s = m_spans[(size_t)j];
    s.i0 = (uint32_t)(lo / (uint64_t)dstW);
    s.i1 = (uint32_t)((hi - 1) / (uint64_t)dstW);
    if (s.i0 == s.i1) {
      s.wFirst = (uint32_t)srcW;
      s.wLast = 0;
    } else {
      s.wFirst = (uint32_t)((uint64_t)(s.i0 + 1) * (uint64_t)dstW - lo);
      s.wLast = (uint32_t)(hi - (uint64_t)s.i1 * (uint64_t)dstW);
    }
  }
  m_col.assign((size_t)srcW * (size_t)channels, 0);
  m_acc.clear();
  m_prefix.clear();
  m_across.clear();
  return true;
}

void AreaReducer::PushRow(const uint8_t* row) {
  if (!m_pTarget || m_nRow >= m_srcH || m_prefix.size()) return;
  const uint64_t lo = (uint64_t)m_nRow * (uint64_t)m_dstH, hi = lo + (uint64_t)m_dstH;
  const size_t n = m_col.size();
  uint32_t* col = m_col.data();
  while (m_nOut < m_dstH) {
    const uint64_t dLo = (uint64_t)m_nOut * (uint64_t)m_srcH, dHi = dLo + (uint64_t)m_srcH;
    const uint32_t w = (uint32_t)(std::min(hi, dHi) - std::max(lo, dLo));
    for (size_t i = 0; i < n; ++i) col[i] += w * row[i];
    if (dHi > hi) break;
    EmitRow8();
    std::memset(col, 0, n * sizeof(uint32_t));
    ++m_nOut;
    if (dHi == hi) break;
  }
  ++m_nRow;
}

template <int C>
void AreaReducer::EmitRow8T() {
  uint8_t* out = m_pTarget->GetScanLine(m_nOut);
  const uint32_t* col = m_col.data();
  const uint64_t total = (uint64_t)m_srcW * (uint64_t)m_srcH, half = total / 2;
  const uint64_t inner = (uint64_t)m_dstW;
  for (int j = 0; j < m_dstW; ++j) {
    const Span& s = m_spans[(size_t)j];
    uint64_t sum[C];
    for (int c = 0; c < C; ++c) sum[c] = (uint64_t)s.wFirst * col[(size_t)s.i0 * C + c];
    if (s.i1 != s.i0) {
      uint64_t mid[C] = {};
      for (uint32_t i = s.i0 + 1; i < s.i1; ++i)
        for (int c = 0; c < C; ++c) mid[c] += col[(size_t)i * C + c];
      for (int c = 0; c < C; ++c)
        sum[c] += mid[c] * inner + (uint64_t)s.wLast * col[(size_t)s.i1 * C + c];
    }
    for (int c = 0; c < C; ++c) out[c] = (uint8_t)((sum[c] + half) / total);
    if (C >= 3 && m_bSwapRB) std::swap(out[0], out[2]);
    out += C;
  }
}

void AreaReducer::EmitRow8() {
  switch (m_ch) {
    case 1: EmitRow8T<1>(); break;
    case 3: EmitRow8T<3>(); break;
    default: EmitRow8T<4>(); break;
  }
}

void AreaReducer::PushBitRow(const uint8_t* bits, bool bOneIsWhite) {
  if (!m_pTarget || m_nRow >= m_srcH || m_ch != 1) return;
  const size_t nBytes = ((size_t)m_srcW + 7) / 8;
  if (m_prefix.empty()) {
    m_prefix.resize(nBytes + 1);
    m_across.resize((size_t)m_dstW);
    m_acc.assign((size_t)m_dstW, 0);
    m_col.clear();
  }
  // Set bits before each byte; a count before bit x is then one lookup and
  // one masked popcount.
  uint32_t* P = m_prefix.data();
  P[0] = 0;
  for (size_t k = 0; k < nBytes; ++k) P[k + 1] = P[k] + (uint32_t)std::popcount((unsigned)bits[k]);
  auto before = [&](uint32_t x) -> uint32_t {
    const uint32_t k = x >> 3, r = x & 7;
    if (r == 0) return P[k];
    return P[k] + (uint32_t)std::popcount((unsigned)(bits[k] & (0xFFu << (8 - r)) & 0xFFu));
  };
  auto bitAt = [&](uint32_t x) -> uint32_t { return (bits[x >> 3] >> (7 - (x & 7))) & 1u; };
  const uint32_t dstW = (uint32_t)m_dstW;
  const bool allSame = P[nBytes] == 0;
  for (int j = 0; j < m_dstW; ++j) {
    const Span& s = m_spans[(size_t)j];
    uint32_t ones;
    if (allSame) {
      ones = 0;
    } else if (s.i0 == s.i1) {
      ones = s.wFirst * bitAt(s.i0);
    } else {
      ones = s.wFirst * bitAt(s.i0) + dstW * (before(s.i1) - before(s.i0 + 1)) +
             s.wLast * bitAt(s.i1);
    }
    // Weighted count of white pixels; the weights of a target pixel sum to srcW.
    m_across[(size_t)j] = bOneIsWhite ? ones : (uint32_t)m_srcW - ones;
  }
  const uint64_t lo = (uint64_t)m_nRow * (uint64_t)m_dstH, hi = lo + (uint64_t)m_dstH;
  while (m_nOut < m_dstH) {
    const uint64_t dLo = (uint64_t)m_nOut * (uint64_t)m_srcH, dHi = dLo + (uint64_t)m_srcH;
    const uint64_t w = std::min(hi, dHi) - std::max(lo, dLo);
    for (int j = 0; j < m_dstW; ++j) m_acc[(size_t)j] += w * m_across[(size_t)j];
    if (dHi > hi) break;
    EmitRowBits();
    std::fill(m_acc.begin(), m_acc.end(), 0);
    ++m_nOut;
    if (dHi == hi) break;
  }
  ++m_nRow;
}

void AreaReducer::EmitRowBits() {
  uint8_t* out = m_pTarget->GetScanLine(m_nOut);
  const uint64_t total = (uint64_t)m_srcW * (uint64_t)m_srcH, half = total / 2;
  for (int j = 0; j < m_dstW; ++j) out[j] = (uint8_t)((m_acc[(size_t)j] * 255u + half) / total);
}

}  // namespace qd::imgo
