// The basic Windows types, handles and constants that the system's code is
// written in. Sizes follow the Windows data model where callers depend on
// them: LONG and DWORD are 32 bits (stored formats and message parameters
// rely on that), while WPARAM, LPARAM and LRESULT are pointer-sized so that a
// pointer can travel in a message.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef char CHAR;
typedef char TCHAR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
typedef DWORD COLORREF;
typedef int32_t HRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;

// Handles are opaque pointers; each kind is its own type so that a window
// cannot be passed where an event is expected.
#define QD_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
QD_DECLARE_HANDLE(HWND);
QD_DECLARE_HANDLE(HINSTANCE);
QD_DECLARE_HANDLE(HBITMAP);
QD_DECLARE_HANDLE(HICON);
QD_DECLARE_HANDLE(HCURSOR);
QD_DECLARE_HANDLE(HDC);
QD_DECLARE_HANDLE(HMENU);
#undef QD_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef void* LPSECURITY_ATTRIBUTES;

// Calendar time as Windows gives it (GetLocalTime, FileTimeToSystemTime,
// COleDateTime).
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// A position in a class-library collection: opaque, NULL at the end.
struct __POSITION {};
typedef __POSITION* POSITION;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)(((DWORD_PTR)(w) >> 8) & 0xff))
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)

// Window messages that the system sends, posts or filters.
#define WM_NULL        0x0000
#define WM_CREATE      0x0001
#define WM_DESTROY     0x0002
#define WM_CLOSE       0x0010
#define WM_QUIT        0x0012
#define WM_TIMER       0x0113
#define WM_KEYDOWN     0x0100
#define WM_KEYUP       0x0101
#define WM_CHAR        0x0102
#define WM_COMMAND     0x0111
#define WM_MOUSEMOVE   0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP   0x0202
#define WM_USER        0x0400

// Message boxes: styles and the buttons pressed.
#define MB_OK               0x00000000u
#define MB_OKCANCEL         0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL      0x00000003u
#define MB_YESNO            0x00000004u
#define MB_RETRYCANCEL      0x00000005u
#define MB_TYPEMASK         0x0000000Fu
#define MB_ICONHAND         0x00000010u
#define MB_ICONQUESTION     0x00000020u
#define MB_ICONEXCLAMATION  0x00000030u
#define MB_ICONASTERISK     0x00000040u
#define MB_ICONMASK         0x000000F0u
#define MB_ICONWARNING      MB_ICONEXCLAMATION
#define MB_ICONERROR        MB_ICONHAND
#define MB_ICONINFORMATION  MB_ICONASTERISK
#define MB_ICONSTOP         MB_ICONHAND
#define MB_DEFBUTTON1       0x00000000u
#define MB_DEFBUTTON2       0x00000100u
#define MB_DEFBUTTON3       0x00000200u
#define MB_DEFMASK          0x00000F00u

#define IDOK     1
#define IDCANCEL 2
#define IDABORT  3
#define IDRETRY  4
#define IDIGNORE 5
#define IDYES    6
#define IDNO     7
