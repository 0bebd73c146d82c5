// The Windows geometry structures that window creation and messages carry:
// POINT (a message's cursor position), SIZE and RECT (a window's place).
// Plain structures of 32-bit fields, as the callers and stored formats expect;
// the class library's CRect and CPoint derive from these.
#pragma once

#include "platform/base/WinTypes.h"

struct tagPOINT {
  LONG x;
  LONG y;
};
typedef tagPOINT POINT;
typedef POINT* LPPOINT;

struct tagSIZE {
  LONG cx;
  LONG cy;
};
typedef tagSIZE SIZE;
typedef SIZE* LPSIZE;

struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef tagRECT RECT;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
