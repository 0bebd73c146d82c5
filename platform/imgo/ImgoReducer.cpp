// AreaReducer: exact area averaging over streamed rows (see ImgoReducer.h).
// The vertical step walks the target rows a source row overlaps; a row on
// a boundary is split between the finished target row and the next one.
// AreaAccumulator: the same weights, each source pixel split between the
// at most two target columns and two target rows it overlaps.
#include "platform/imgo/ImgoReducer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/imgo/ImgoPixels.h"

namespace qd::imgo {

// Shrinks images by exact area averages in integer arithmetic, after working out a size that fits
// a box. AreaReducer takes source rows strictly from the top and writes a target row as soon as
// the last source row touching it arrives, so it needs no closing call. AreaAccumulator takes rows
// in any order, even with gaps between their pixels, holds sums for the whole target and writes
// pixels only in Finish. Both measure on a common scale of source size times target size, so
// weights are whole numbers and the only rounding is in the final division. Each needs a
// successful Init first and keeps a pointer to the target, which must outlive the work.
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
    // Adding half the divisor rounds to nearest. 4000 x 3000 into 160 x 100 takes the other
    // branch: height 100, width 803000 / 6000 = 133.
    outH = (int)(((int64_t)h * boxW * 2 + w) / ((int64_t)w * 2));
  } else {
    outH = boxH;
    outW = (int)(((int64_t)w * boxH * 2 + h) / ((int64_t)h * 2));
  }
  // A very flat or narrow image can round to nothing: 10000 x 10 into 100 x 100 gives height 0,
  // raised to 1 here.
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
}

bool AreaReducer::Init(int srcW, int srcH, ImgoImage& target, int channels, bool bSwapRB) {
  const int dstW = target.GetImageWidth(), dstH = target.GetImageHeight();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return false;
  const int wantType = channels == 1 ? IT_256GRAY : channels == 3 ? IT_TRUECLR
                       : channels == 4 ? IT_32BITCLR : IT_UNKNOWN;
  if (target.GetImageType() != wantType) return false;
  // Averages are stored as pixel values, so a grey target's table must map each value to its own
  // level.
  if (channels == 1 && !IsGreyRamp(target.GetColorTable(), 256)) return false;
  m_pTarget = &target;
  m_srcW = srcW;
  m_srcH = srcH;
  m_dstW = dstW;
  m_dstH = dstH;
  m_ch = channels;
  m_bSwapRB = bSwapRB && channels >= 3;
  m_bBottomUp = false;
  m_nRow = 0;
  m_nOut = 0;
  m_spans.resize((size_t)dstW);
  for (int j = 0; j < dstW; ++j) {
    // Target pixel j covers [j * srcW, (j + 1) * srcW) and source column i covers [i * dstW, (i +
    // 1) * dstW). From 5 columns to 2, pixel 0 covers [0, 5): columns 0, 1 and 2 with weights 2, 2
    // and 1, which sum to srcW.
    const uint64_t lo = (uint64_t)j * (uint64_t)srcW, hi = lo + (uint64_t)srcW;
    Span& s = m_spans[(size_t)j];
    s.i0 = (uint32_t)(lo / (uint64_t)dstW);
    // The end is exclusive; without the - 1 the last pixel would name a column past the row.
    s.i1 = (uint32_t)((hi - 1) / (uint64_t)dstW);
    if (s.i0 == s.i1) {
      s.wFirst = (uint32_t)srcW;
      s.wLast = 0;
    } else {
      s.wFirst = (uint32_t)((uint64_t)(s.i0 + 1) * (uint64_t)dstW - lo);
      s.wLast = (uint32_t)(hi - (uint64_t)s.i1 * (uint64_t)dstW);
    }
  }
  // Weights within one target row sum to srcH, so a column's sum is at most 255 * srcH and fits 32
  // bits up to 16843009 rows.
  m_col.assign((size_t)srcW * (size_t)channels, 0);
  m_acc.clear();
  m_prefix.clear();
  m_across.clear();
  return true;
}

// Rows beyond the source height are ignored, as are byte rows once PushBitRow has started, because
// that empties m_col.
void AreaReducer::PushRow(const uint8_t* row) {
  if (!m_pTarget || m_nRow >= m_srcH || m_prefix.size()) return;
  const uint64_t lo = (uint64_t)m_nRow * (uint64_t)m_dstH, hi = lo + (uint64_t)m_dstH;
  const size_t n = m_col.size();
  uint32_t* col = m_col.data();
  while (m_nOut < m_dstH) {
    const uint64_t dLo = (uint64_t)m_nOut * (uint64_t)m_srcH, dHi = dLo + (uint64_t)m_srcH;
    // Overlap of the source row with the current target row. From 5 rows to 2, source row 2 covers
    // [4, 6): weight 1 finishes target row 0 and weight 1 opens row 1.
    const uint32_t w = (uint32_t)(std::min(hi, dHi) - std::max(lo, dLo));
    for (size_t i = 0; i < n; ++i) col[i] += w * row[i];
    if (dHi > hi) break;
    EmitRow8();
    std::memset(col, 0, n * sizeof(uint32_t));
    ++m_nOut;
    // Both rows end together, so the next target row gets nothing from this one.
    if (dHi == hi) break;
  }
  ++m_nRow;
}

// Applies the horizontal spans to the finished column sums. Inner columns share the weight dstW,
// so they are added first and multiplied once; dividing by srcW * srcH, the sum of all weights,
// gives the average.
template <int C>
void AreaReducer::EmitRow8T() {
  uint8_t* out = m_pTarget->GetScanLine(OutRow());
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

// Takes one-bit pixels, leftmost in the high bit, for a grey target. One image must use either
// this or PushRow throughout: switching here drops the byte sums of an unfinished target row.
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
  // Only a row without set bits takes the shortcut. Set padding bits merely disable it, since no
  // lookup below reaches past the last column.
  const bool allSame = P[nBytes] == 0;
  for (int j = 0; j < m_dstW; ++j) {
    const Span& s = m_spans[(size_t)j];
    uint32_t ones;
    if (allSame) {
      ones = 0;
    } else if (s.i0 == s.i1) {
      ones = s.wFirst * bitAt(s.i0);
    } else {
      // The difference of the two counts is the set bits strictly between the end columns, zero
      // when they are adjacent. With bits 11001 reduced to 2 pixels, pixel 0 gets 2 + 2 + 0 = 4 of
      // 5.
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
  uint8_t* out = m_pTarget->GetScanLine(OutRow());
  const uint64_t total = (uint64_t)m_srcW * (uint64_t)m_srcH, half = total / 2;
  // White weight becomes a grey level: 50 of a total of 100 gives (12750 + 50) / 100 = 128.
  for (int j = 0; j < m_dstW; ++j) out[j] = (uint8_t)((m_acc[(size_t)j] * 255u + half) / total);
}

bool AreaAccumulator::Init(int srcW, int srcH, ImgoImage& target, int channels, uint64_t maxBytes) {
  // Cleared first, so that after a refused Init both AddRow and Finish do nothing.
  m_pTarget = nullptr;
  const int dstW = target.GetImageWidth(), dstH = target.GetImageHeight();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 || dstW > srcW || dstH > srcH) return false;
  if (channels != 1 && channels != 3) return false;
  if (target.GetImageType() != (channels == 1 ? IT_256GRAY : IT_TRUECLR)) return false;
  if (channels == 1 && !IsGreyRamp(target.GetColorTable(), 256)) return false;
  const uint64_t samples = (uint64_t)dstW * (uint64_t)dstH * (uint64_t)channels;
  // The bound covers the 64-bit sums of the whole target, the one buffer that grows with its area.
  if (samples * sizeof(uint64_t) > maxBytes) return false;
  m_srcW = srcW;
  m_srcH = srcH;
  m_dstW = dstW;
  m_dstH = dstH;
  m_ch = channels;
  // Source column x covers [x * dstW, (x + 1) * dstW) and target column j
  // covers [j * srcW, (j + 1) * srcW) on the common scale; a source column
  // is at most as wide as a target one, so it meets two at most.
  m_colTarget.resize((size_t)srcW);
  m_colWeight.resize((size_t)srcW);
  for (int x = 0; x < srcW; ++x) {
    const uint64_t lo = (uint64_t)x * (uint64_t)dstW;
    const uint64_t j = lo / (uint64_t)srcW;
    // Only the share of the first target column is stored; AddRow derives the rest as dstW minus
    // it. From 5 to 2, column 2 covers [4, 6) and gives 1 to each side.
    const uint64_t end = std::min(lo + (uint64_t)dstW, (j + 1) * (uint64_t)srcW);
    m_colTarget[(size_t)x] = (uint32_t)j;
    m_colWeight[(size_t)x] = (uint32_t)(end - lo);
  }
  m_row.assign((size_t)dstW * (size_t)channels, 0);
  m_sum.assign((size_t)samples, 0);
  m_pTarget = &target;
  return true;
}

// Adds count pixels at columns x0, x0 + step and so on. Every source pixel must be added exactly
// once per image, since Finish divides by the full area: a missing one counts as black, a repeated
// one twice.
void AreaAccumulator::AddRow(int y, int x0, int step, int count, const uint8_t* samples) {
  if (!m_pTarget || y < 0 || y >= m_srcH || x0 < 0 || step < 1 || count < 1) return;
  if (x0 >= m_srcW) return;
  // Drops pixels beyond the right edge: with width 20, x0 4 and step 8, only columns 4 and 12
  // remain.
  count = (int)std::min<int64_t>(count, ((int64_t)m_srcW - 1 - x0) / step + 1);
  const int C = m_ch;
  const uint32_t dstW = (uint32_t)m_dstW;
  uint64_t* row = m_row.data();
  const uint32_t first = m_colTarget[(size_t)x0];
  // One column further, because the last pixel may spill over; only this range is added and
  // cleared.
  const uint32_t last = std::min<uint32_t>(m_colTarget[(size_t)x0 + (size_t)(count - 1) * step] + 1, dstW - 1);
  for (int k = 0; k < count; ++k, samples += C) {
    const size_t x = (size_t)x0 + (size_t)k * (size_t)step;
    const uint32_t j = m_colTarget[x], w0 = m_colWeight[x], w1 = dstW - w0;
    uint64_t* a = row + (size_t)j * C;
    for (int c = 0; c < C; ++c) a[c] += (uint64_t)w0 * samples[c];
    // The last source column ends exactly with the last target column, so its remainder is zero
    // and nothing is written past the row.
    if (w1)
      for (int c = 0; c < C; ++c) a[C + c] += (uint64_t)w1 * samples[c];
  }
  // The same split between the two target rows the source row meets.
  const uint64_t lo = (uint64_t)y * (uint64_t)m_dstH;
  const uint64_t i = lo / (uint64_t)m_srcH;
  const uint64_t v0 = std::min(lo + (uint64_t)m_dstH, (i + 1) * (uint64_t)m_srcH) - lo;
  const uint64_t v1 = (uint64_t)m_dstH - v0;
  const size_t from = (size_t)first * C, to = ((size_t)last + 1) * C;
  uint64_t* s0 = m_sum.data() + (size_t)i * dstW * C;
  for (size_t n = from; n < to; ++n) s0[n] += v0 * row[n];
  // Zero for the last source row, which keeps s1 from reaching beyond the sums.
  if (v1) {
    uint64_t* s1 = s0 + (size_t)dstW * C;
    for (size_t n = from; n < to; ++n) s1[n] += v1 * row[n];
  }
  // The row buffer must be all zero again before the next call.
  std::fill(row + from, row + to, 0);
}

void AreaAccumulator::Finish() {
  if (!m_pTarget) return;
  const uint64_t total = (uint64_t)m_srcW * (uint64_t)m_srcH, half = total / 2;
  const size_t n = (size_t)m_dstW * (size_t)m_ch;
  for (int i = 0; i < m_dstH; ++i) {
    uint8_t* out = m_pTarget->GetScanLine(i);
    const uint64_t* s = m_sum.data() + (size_t)i * n;
    for (size_t k = 0; k < n; ++k) out[k] = (uint8_t)((s[k] + half) / total);
  }
  // Ends the job: further calls do nothing until Init succeeds again.
  m_pTarget = nullptr;
}

}  // namespace qd::imgo
