// CFile, a binary file on a Windows path, and CMemFile, a file in memory.
//
// CFile sits on the Win32 stand-in's file handles, as the class library sits
// on CreateFile: Open is CreateFile (the drive map resolves the Windows path,
// "C:\\Docs\\a.attr"), Read/Write are ReadFile/WriteFile, Seek and
// GetPosition SetFilePointerEx, GetLength GetFileSizeEx, SetLength
// SetEndOfFile, Flush FlushFileBuffers, Close CloseHandle, Rename MoveFile
// and Remove DeleteFile. Every host call therefore goes through the Win32
// system-call table, where a test can make it fail.
//
// Failures follow the class library: the constructor that opens, Read,
// Write, Seek, SetLength, Flush and Close throw CFileException*; Open
// returns FALSE and fills the optional CFileException it is given. The
// exception's m_lOsError is GetLastError() of the failing call and its
// cause is CFileException::OsErrorToException of that code. Share modes are
// accepted and not enforced (the host has no mandatory sharing); handles are
// never inherited by child processes.
//
// CMemFile keeps its bytes in a buffer that grows by nGrowBytes steps; the
// archive tests and callers that archive to memory use it.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute : BYTE {
    normal = 0x00,
    readOnly = 0x01,
    hidden = 0x02,
    system = 0x04,
    volume = 0x08,
    directory = 0x10,
    archive = 0x20,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile();
  // Opens or throws CFileException*.
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  // Closes an open file; errors of that close are lost (call Close() to see
  // them).
  ~CFile() override;

  // Opens lpszFileName (a Windows path). modeCreate makes the file, emptying
  // an existing one unless modeNoTruncate is given; without modeCreate the
  // file must exist. A directory or, for writing, a read-only file cannot be
  // opened (accessDenied). FALSE on failure, with *pError (when given)
  // holding the cause, the Windows error code and the name; the object
  // stays closed.
  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

  // Reads up to nCount bytes; fewer only at the end of the file.
  virtual UINT Read(void* lpBuf, UINT nCount);
  // Writes all nCount bytes or throws (diskFull when the disk is full).
  virtual void Write(const void* lpBuf, UINT nCount);
  // Moves the position; returns the new one. badSeek before the start.
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  // Cuts or extends the file (with zeros); the position stays where it was.
  virtual void SetLength(ULONGLONG dwNewLen);
  // Commits written data to the disk. A file that the host cannot commit
  // (a file system without fsync) is as committed as it gets: no error.
  virtual void Flush();
  // Closes; throws when the system reports that data could not be written.
  // The file is closed afterwards even then.
  virtual void Close();
  // Closes, ignoring every error. Safe on a closed file.
  virtual void Abort();

  virtual BOOL IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  // The path as given to Open, its last component, and that without its
  // extension.
  virtual CString GetFilePath() const { return m_strFileName; }
  virtual CString GetFileName() const;
  virtual CString GetFileTitle() const;
  virtual void SetFilePath(LPCTSTR lpszNewName) { m_strFileName = lpszNewName; }

  // Renames a file (fails when the new name exists: accessDenied) and
  // deletes a file (a read-only one resists, as on Windows). Both throw
  // CFileException* on failure, naming lpszOldName and lpszFileName.
  static void Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName);
  static void Remove(LPCTSTR lpszFileName);

  BOOL m_bCloseOnDelete;  // the destructor closes the file

 protected:
  // Throws the CFileException for GetLastError() and this file's name.
  [[noreturn]] void ThrowLastError() const;

  CString m_strFileName;  // the Windows path as given to Open

 private:
  HANDLE m_hFile;  // owned Win32 file handle; INVALID_HANDLE_VALUE when closed
};

class CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)
 public:
  // An empty file that grows by nGrowBytes (at least 1) as it is written.
  explicit CMemFile(UINT nGrowBytes = 1024);
  // A file over the caller's buffer, nBufferSize bytes long. With
  // nGrowBytes 0 it cannot grow (writing past the end throws
  // CMemoryException*); otherwise the first growth moves the data into a
  // buffer of the file's own, and the caller's buffer stays the caller's.
  CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  ~CMemFile() override;

  void Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  // Ends the file and hands its buffer over: the caller's own buffer when
  // it never grew, else one made with malloc that the caller frees.
  BYTE* Detach();

  BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetPosition() const override { return m_nPosition; }
  ULONGLONG GetLength() const override { return m_nFileSize; }
  void SetLength(ULONGLONG dwNewLen) override;
  void Flush() override {}
  BOOL IsOpen() const override { return TRUE; }
  void Close() override;
  void Abort() override;

  // The bytes written so far (GetLength() of them).
  const BYTE* GetBufferPtr() const { return m_lpBuffer; }

 private:
  void GrowFile(size_t nNewLen);
  void Free();

  UINT m_nGrowBytes;     // growth step; 0: the buffer cannot grow
  size_t m_nPosition;    // current position
  size_t m_nBufferSize;  // bytes allocated at m_lpBuffer
  size_t m_nFileSize;    // bytes of the file
  BYTE* m_lpBuffer;      // owned when m_bAutoDelete
  BOOL m_bAutoDelete;    // m_lpBuffer was made with malloc by this file
};
