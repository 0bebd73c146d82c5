// CArchive: buffering, values, counts, strings, and the object and class
// reference tags of the class library's archive format.
#include "platform/mfc/Archive.h"

#include "platform/base/CaseFold.h"

#include <algorithm>
#include <new>

namespace {

constexpr WORD wNullTag = 0;             // the null object
constexpr WORD wNewClassTag = 0xFFFF;    // a class description follows
constexpr WORD wClassTag = 0x8000;       // or'ed with a class index
// The class bit at bit 31 of a 32-bit tag. ReadClass brings 16-bit tags into this layout too, so
// 0x8005 and 0x80000005 both mean class index 5.
constexpr DWORD dwBigClassTag = 0x80000000u;
constexpr WORD wBigObjectTag = 0x7FFF;   // a 32-bit tag follows
// Indices stay below this, so that a 32-bit class tag never wraps.
constexpr DWORD nMaxMapCount = 0x3FFFFFFE;
// Loading a long string grows it by at most this much per read, so a
// length prefix alone cannot make the reader allocate.
constexpr UINT kStringChunk = 64 * 1024;

}  // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void* lpBuf)
    : m_pFile(pFile),
      m_nMode(nMode),
      m_nObjectSchema((UINT)-1),
      m_pBuf(nullptr),
      m_nBufSize(0),
      m_nBufCur(0),
      m_nBufMax(0),
      m_nMapCount(1),
      m_pLastNewObject(nullptr) {
  if (pFile == nullptr) AfxThrowInvalidArgException();
  m_strFileName = pFile->GetFilePath();
  // Values of up to 8 bytes must fit the buffer whole.
  if (nBufSize < 16) nBufSize = 16;
  if (lpBuf != nullptr) {
    m_pBuf = static_cast<BYTE*>(lpBuf);
  } else {
    m_ownBuffer.resize((size_t)nBufSize);
    m_pBuf = m_ownBuffer.data();
  }
  m_nBufSize = (UINT)nBufSize;
  // m_nMapCount starts at 1 to match this entry, so while loading, the number NextIndex returns is
  // the position of the entry pushed right after it.
  m_loadArray.push_back(LoadEntry{nullptr, 0, nullptr});  // index 0: the null object
}

CArchive::~CArchive() {
  if (m_pFile != nullptr && !(m_nMode & bNoFlushOnDelete)) {
    // Close can throw from the file's Write or Seek, and an exception must not leave a destructor.
    // Close then has not detached, which is why Abort follows in either case.
    try {
      Close();
    } catch (CException* e) {
      e->Delete();
    }
  }
  Abort();
}

UINT CArchive::GetObjectSchema() {
  UINT nResult = m_nObjectSchema;
  m_nObjectSchema = (UINT)-1;
  return nResult;
}

void CArchive::CheckStoring() const {
  if (m_pFile == nullptr) AfxThrowArchiveException(CArchiveException::generic, m_strFileName);
  if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
}

void CArchive::CheckLoading() const {
  if (m_pFile == nullptr) AfxThrowArchiveException(CArchiveException::generic, m_strFileName);
  if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
}

// ---- buffering -------------------------------------------------------------

void CArchive::FlushBuffer() {
  if (m_nBufCur != 0) {
    UINT n = m_nBufCur;
    // Cleared before the write: if Write throws, a later Close or the destructor finds an empty
    // buffer and does not send the same bytes again.
    m_nBufCur = 0;
    m_pFile->Write(m_pBuf, n);
  }
}

// nBytes must not exceed m_nBufSize; ReadLE asks for at most 8. The unread tail moves to the front
// and the rest of the buffer is filled behind it: with 16 bytes, m_nBufCur 13 and 4 wanted, 3
// bytes move and up to 13 are read.
void CArchive::FillBuffer(UINT nBytes) {
  UINT nHave = m_nBufMax - m_nBufCur;
  if (nHave >= nBytes) return;
  std::memmove(m_pBuf, m_pBuf + m_nBufCur, nHave);
  m_nBufCur = 0;
  m_nBufMax = nHave;
  while (m_nBufMax < nBytes) {
    UINT n = m_pFile->Read(m_pBuf + m_nBufMax, m_nBufSize - m_nBufMax);
    if (n == 0) AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
    m_nBufMax += n;
  }
}

UINT CArchive::Read(void* lpBuf, UINT nMax) {
  CheckLoading();
  BYTE* p = static_cast<BYTE*>(lpBuf);
  UINT nDone = std::min(nMax, m_nBufMax - m_nBufCur);
  std::memcpy(p, m_pBuf + m_nBufCur, nDone);
  m_nBufCur += nDone;
  while (nDone < nMax) {
    UINT nLeft = nMax - nDone;
    if (nLeft >= m_nBufSize) {
      // Large reads go straight to the caller.
      UINT n = m_pFile->Read(p + nDone, nLeft);
      if (n == 0) break;
      nDone += n;
      continue;
    }
    m_nBufCur = 0;
    m_nBufMax = m_pFile->Read(m_pBuf, m_nBufSize);
    if (m_nBufMax == 0) break;
    UINT n = std::min(nLeft, m_nBufMax);
    std::memcpy(p + nDone, m_pBuf, n);
    m_nBufCur = n;
    nDone += n;
  }
  return nDone;
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
  CheckStoring();
  const BYTE* p = static_cast<const BYTE*>(lpBuf);
  while (nMax > 0) {
    // Only an empty buffer may be bypassed, or these bytes would reach the file ahead of older
    // ones. With 4 of 16 bytes held, a 40-byte write first tops up 12 and flushes, then sends the
    // other 28 directly.
    if (m_nBufCur == 0 && nMax >= m_nBufSize) {
      m_pFile->Write(p, nMax);
      return;
    }
    UINT n = std::min(nMax, m_nBufSize - m_nBufCur);
    std::memcpy(m_pBuf + m_nBufCur, p, n);
    m_nBufCur += n;
    p += n;
    nMax -= n;
    if (m_nBufCur == m_nBufSize) FlushBuffer();
  }
}

void CArchive::Flush() {
  if (m_pFile == nullptr) return;
  if (IsLoading()) {
    UINT nUnread = m_nBufMax - m_nBufCur;
    m_nBufCur = m_nBufMax = 0;
    // Widened to signed 64 bits before the minus sign; negating the unsigned count would give a
    // large forward offset.
    if (nUnread != 0) m_pFile->Seek(-(LONGLONG)nUnread, CFile::current);
  } else {
    FlushBuffer();
  }
}

void CArchive::Close() {
  if (m_pFile == nullptr) return;
  // Done while m_pFile is still set: if this throws, the archive stays attached and the caller
  // sees the error.
  Flush();
  m_pFile = nullptr;
}

void CArchive::Abort() {
  m_pFile = nullptr;
  m_nBufCur = m_nBufMax = 0;
}

// ---- values ----------------------------------------------------------------

CArchive& CArchive::WriteLE(ULONGLONG value, UINT nBytes) {
  CheckStoring();
  if (m_nBufSize - m_nBufCur < nBytes) FlushBuffer();
  for (UINT i = 0; i < nBytes; ++i) m_pBuf[m_nBufCur++] = (BYTE)(value >> (8 * i));
  if (m_nBufCur == m_nBufSize) FlushBuffer();
  return *this;
}

ULONGLONG CArchive::ReadLE(UINT nBytes) {
  CheckLoading();
  FillBuffer(nBytes);
  ULONGLONG value = 0;
  // Each byte is widened before the shift, since shifting a promoted int by 32 or more is
  // undefined.
  for (UINT i = 0; i < nBytes; ++i) value |= (ULONGLONG)m_pBuf[m_nBufCur++] << (8 * i);
  return value;
}

CArchive& CArchive::operator<<(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return WriteLE(bits, 4);
}

CArchive& CArchive::operator<<(double d) {
  ULONGLONG bits;
  std::memcpy(&bits, &d, sizeof bits);
  return WriteLE(bits, 8);
}

CArchive& CArchive::operator>>(float& f) {
  DWORD bits = (DWORD)ReadLE(4);
  std::memcpy(&f, &bits, sizeof bits);
  return *this;
}

CArchive& CArchive::operator>>(double& d) {
  ULONGLONG bits = ReadLE(8);
  std::memcpy(&d, &bits, sizeof bits);
  return *this;
}

void CArchive::WriteCount(DWORD dwCount) {
  // 0xFFFF is the marker of the long form, so a count of exactly 0xFFFF needs that form too and is
  // stored as FF FF FF FF 00 00.
  if (dwCount < 0xFFFF) {
    *this << (WORD)dwCount;
  } else {
    *this << (WORD)0xFFFF << dwCount;
  }
}

DWORD CArchive::ReadCount() {
  WORD wCount;
  *this >> wCount;
  if (wCount != 0xFFFF) return wCount;
  DWORD dwCount;
  *this >> dwCount;
  return dwCount;
}

CArchive& operator<<(CArchive& ar, const CString& str) {
  DWORD nLen = (DWORD)str.GetLength();
  if (nLen < 0xFF) {
    ar << (BYTE)nLen;
  } else if (nLen < 0xFFFE) {
    // Stops at 0xFFFD because the reader takes a 16-bit 0xFFFE as the UTF-16 marker; a length of
    // 0xFFFE goes to the 32-bit form.
    ar << (BYTE)0xFF << (WORD)nLen;
  } else {
    ar << (BYTE)0xFF << (WORD)0xFFFF << nLen;
  }
  ar.Write(str.GetString(), nLen);
  return ar;
}

CArchive& operator>>(CArchive& ar, CString& str) {
  // Reads a length prefix; bWide is set when the UTF-16 marker came first.
  auto readLength = [&ar](bool& bWide) -> DWORD {
    BYTE bLen;
    ar >> bLen;
    if (bLen < 0xFF) return bLen;
    WORD wLen;
    ar >> wLen;
    // After the marker the length starts afresh with its one-byte form: FF, FE FF, 05 means five
    // UTF-16 units. A second 0xFFFE would be taken as a plain length.
    if (wLen == 0xFFFE) {
      bWide = true;
      ar >> bLen;
      if (bLen < 0xFF) return bLen;
      ar >> wLen;
    }
    if (wLen < 0xFFFF) return wLen;
    DWORD dwLen;
    ar >> dwLen;
    return dwLen;
  };
  bool bWide = false;
  DWORD nLen = readLength(bWide);
  ULONGLONG nBytes = bWide ? (ULONGLONG)nLen * 2 : nLen;

  std::string data;
  // str is assigned only after this loop, so a string cut short leaves the caller's value
  // unchanged.
  while (data.size() < nBytes) {
    UINT nChunk = (UINT)std::min<ULONGLONG>(nBytes - data.size(), kStringChunk);
    size_t nOld = data.size();
    data.resize(nOld + nChunk);
    if (ar.Read(&data[nOld], nChunk) != nChunk) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
  }
  if (!bWide) {
    str = CString(std::move(data));
    return ar;
  }
  std::string utf8;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    DWORD u = (BYTE)data[i] | ((DWORD)(BYTE)data[i + 1] << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < data.size()) {
      DWORD v = (BYTE)data[i + 2] | ((DWORD)(BYTE)data[i + 3] << 8);
      if (v >= 0xDC00 && v < 0xE000) {
        // Ten bits come from each half: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        qd::AppendUtf8(utf8, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate cannot be written as UTF-8.
    qd::AppendUtf8(utf8, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  str = CString(std::move(utf8));
  return ar;
}

// ---- objects and classes ---------------------------------------------------

DWORD CArchive::NextIndex() {
  if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
  return m_nMapCount++;
}

void CArchive::WriteClass(const CRuntimeClass* pClassRef) {
  CheckStoring();
  if (pClassRef == nullptr) AfxThrowInvalidArgException();
  // A schema of 0xFFFF marks a class that cannot be archived. It is refused before any tag is
  // written.
  if (pClassRef->m_wSchema == 0xFFFF) AfxThrowNotSupportedException();
  auto it = m_storeMap.find(pClassRef);
  if (it != m_storeMap.end()) {
    DWORD nClassIndex = it->second;
    // Index 0x7FFF must take the long form here, because or'ed with 0x8000 it would equal the
    // new-class tag 0xFFFF.
    if (nClassIndex < wBigObjectTag) {
      *this << (WORD)(wClassTag | nClassIndex);
    } else {
      *this << wBigObjectTag << (DWORD)(dwBigClassTag | nClassIndex);
    }
    return;
  }
  *this << wNewClassTag;
  pClassRef->Store(*this);
  m_storeMap.emplace(pClassRef, NextIndex());
}

void CArchive::WriteObject(const CObject* pOb) {
  CheckStoring();
  if (pOb == nullptr) {
    *this << wNullTag;
    return;
  }
  // Identity is the address alone, so objects must stay alive and in place until storing ends; a
  // new object at a reused address would be written as a reference to the old one.
  auto it = m_storeMap.find(pOb);
  if (it != m_storeMap.end()) {
    DWORD nObIndex = it->second;
    if (nObIndex < wBigObjectTag) {
      *this << (WORD)nObIndex;
    } else {
      *this << wBigObjectTag << nObIndex;
    }
    return;
  }
  WriteClass(pOb->GetRuntimeClass());
  // Numbered before its data, so that the object's own references to
  // itself are written as references.
  m_storeMap.emplace(pOb, NextIndex());
  const_cast<CObject*>(pOb)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag) {
  CheckLoading();
  WORD wTag;
  *this >> wTag;
  DWORD obTag;
  if (wTag == wBigObjectTag) {
    *this >> obTag;
  } else {
    obTag = ((DWORD)(wTag & wClassTag) << 16) | (wTag & ~wClassTag);
  }
  if (!(obTag & dwBigClassTag)) {
    if (pObTag != nullptr) *pObTag = obTag;
    return nullptr;
  }

  CRuntimeClass* pClassRef;
  UINT nSchema;
  // Tested on wTag, because 0xFFFF has become 0x80007FFF in obTag, the same value as a long tag
  // for class index 0x7FFF.
  if (wTag == wNewClassTag) {
    pClassRef = CRuntimeClass::Load(*this, &nSchema);
    if (pClassRef == nullptr || pClassRef->m_wSchema == 0xFFFF) {
      AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    }
    // A class with the VERSIONABLE_SCHEMA bit takes any stored schema and leaves it to Serialize
    // to tell them apart; the others must match exactly.
    if ((pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA) != nSchema && !(pClassRef->m_wSchema & VERSIONABLE_SCHEMA)) {
      AfxThrowArchiveException(CArchiveException::badSchema, m_strFileName);
    }
    NextIndex();
    m_loadArray.push_back(LoadEntry{pClassRef, nSchema, nullptr});
  } else {
    DWORD nClassIndex = obTag & ~dwBigClassTag;
    if (nClassIndex == 0 || nClassIndex >= m_loadArray.size() || m_loadArray[nClassIndex].pClass == nullptr) {
      AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    }
    pClassRef = m_loadArray[nClassIndex].pClass;
    nSchema = m_loadArray[nClassIndex].nSchema;
  }

  if (pClassRefRequested != nullptr && !pClassRef->IsDerivedFrom(pClassRefRequested)) {
    AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
  }
  if (pSchema != nullptr) {
    *pSchema = nSchema;
  } else {
    m_nObjectSchema = nSchema;
  }
  if (pObTag != nullptr) *pObTag = obTag;
  return pClassRef;
}

void CArchive::SerializeClass(const CRuntimeClass* pClassRef) {
  if (IsStoring()) {
    WriteClass(pClassRef);
  } else {
    ReadClass(pClassRef);
  }
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
  m_pLastNewObject = nullptr;
  UINT nSchema = 0;
  DWORD obTag = 0;
  CRuntimeClass* pClassRef = ReadClass(pClassRefRequested, &nSchema, &obTag);
  if (pClassRef == nullptr) {
    if (obTag == wNullTag) return nullptr;
    // Refuses an index that is out of range, names a class, or belongs to an object deleted after
    // a failed load or by DiscardNewObject.
    if (obTag >= m_loadArray.size() || m_loadArray[obTag].pClass != nullptr || m_loadArray[obTag].pOb == nullptr) {
      AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    }
    CObject* pOb = m_loadArray[obTag].pOb;
    if (pClassRefRequested != nullptr && !pOb->IsKindOf(pClassRefRequested)) {
      AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    }
    return pOb;
  }

  CObject* pOb = pClassRef->CreateObject();
  if (pOb == nullptr) AfxThrowMemoryException();
  size_t nIndex;
  try {
    // Numbered before Serialize, as WriteObject does, so that references inside the object's own
    // data find it.
    NextIndex();
    nIndex = m_loadArray.size();
    m_loadArray.push_back(LoadEntry{nullptr, 0, pOb});
  } catch (...) {
    delete pOb;
    throw;
  }
  // Objects nested in this one's data set the schema for themselves, so the outer value is put
  // back on success and failure alike.
  UINT nSchemaSave = m_nObjectSchema;
  m_nObjectSchema = nSchema;
  try {
    pOb->Serialize(*this);
  } catch (...) {
    // Goes by index because nested objects may have made m_loadArray reallocate. The cleared entry
    // turns later references into badIndex instead of a dangling pointer.
    m_loadArray[nIndex].pOb = nullptr;
    m_nObjectSchema = nSchemaSave;
    delete pOb;
    throw;
  }
  m_nObjectSchema = nSchemaSave;
  // Set last, as nested ReadObject calls may have overwritten it in the meantime.
  m_pLastNewObject = pOb;
  return pOb;
}

void CArchive::DiscardNewObject(CObject* pOb) {
  if (pOb == nullptr || pOb != m_pLastNewObject) return;
  for (size_t i = m_loadArray.size(); i-- > 1;) {
    if (m_loadArray[i].pOb == pOb) {
      m_loadArray[i].pOb = nullptr;
      break;
    }
  }
  m_pLastNewObject = nullptr;
  delete pOb;
}

// Both sides must call this at the same point of the data with corresponding objects. Storing
// gives a number only to a non-null object not mapped yet, while loading takes one on each call.
void CArchive::MapObject(const CObject* pOb) {
  if (IsStoring()) {
    if (pOb != nullptr && m_storeMap.find(pOb) == m_storeMap.end()) m_storeMap.emplace(pOb, NextIndex());
  } else {
    NextIndex();
    m_loadArray.push_back(LoadEntry{nullptr, 0, const_cast<CObject*>(pOb)});
  }
}
