// The host-call table: defaults, the entries in force, and the test API of
// Syscalls.h. Entries are atomics so that a replacement made by a test is
// seen by every thread without a data race.
#include <atomic>
#include <cstring>

#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// The host's own implementations, with the fixed signatures of the table
// (open's mode is not variadic here, so a replacement can match it).
#define QD_SYSCALL_DEFAULT(Name, host, ret, params, args) \
  ret Default_##Name params { return ::host args; }
QD_WIN32_SYSCALLS(QD_SYSCALL_DEFAULT)
#undef QD_SYSCALL_DEFAULT

struct Entry {
  const char* pszName;
  SyscallPtr pDefault;
};

const Entry kEntries[sys::kSyscallCount] = {
#define QD_SYSCALL_ENTRY(Name, host, ret, params, args) \
  {#host, reinterpret_cast<SyscallPtr>(&Default_##Name)},
    QD_WIN32_SYSCALLS(QD_SYSCALL_ENTRY)
#undef QD_SYSCALL_ENTRY
};

std::atomic<SyscallPtr> g_current[sys::kSyscallCount] = {
#define QD_SYSCALL_CURRENT(Name, host, ret, params, args) \
  reinterpret_cast<SyscallPtr>(&Default_##Name),
    QD_WIN32_SYSCALLS(QD_SYSCALL_CURRENT)
#undef QD_SYSCALL_CURRENT
};

int IndexOf(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < sys::kSyscallCount; ++i) {
    if (std::strcmp(kEntries[i].pszName, name) == 0) return i;
  }
  return -1;
}

}  // namespace

namespace sys {
SyscallPtr Current(Index index) { return g_current[index].load(std::memory_order_acquire); }
SyscallPtr Default(Index index) { return kEntries[index].pDefault; }
}  // namespace sys

SyscallPtr GetSyscall(const char* name) {
  int i = IndexOf(name);
  return i < 0 ? nullptr : g_current[i].load(std::memory_order_acquire);
}

SyscallPtr GetDefaultSyscall(const char* name) {
  int i = IndexOf(name);
  return i < 0 ? nullptr : kEntries[i].pDefault;
}

bool SetSyscall(const char* name, SyscallPtr replacement) {
  int i = IndexOf(name);
  if (i < 0) return false;
  g_current[i].store(replacement ? replacement : kEntries[i].pDefault, std::memory_order_release);
  return true;
}

void RestoreSyscalls() {
  for (int i = 0; i < sys::kSyscallCount; ++i) {
    g_current[i].store(kEntries[i].pDefault, std::memory_order_release);
  }
}

const char* NextSyscall(const char* name) {
  if (name == nullptr) return kEntries[0].pszName;
  int i = IndexOf(name);
  if (i < 0 || i + 1 >= sys::kSyscallCount) return nullptr;
  return kEntries[i + 1].pszName;
}

ScopedSyscall::ScopedSyscall(const char* name, SyscallPtr replacement)
    : m_pszName(name), m_pPrevious(GetSyscall(name)), m_bValid(m_pPrevious != nullptr) {
  if (m_bValid) SetSyscall(name, replacement);
}

ScopedSyscall::~ScopedSyscall() {
  if (m_bValid) SetSyscall(m_pszName, m_pPrevious);
}

}  // namespace qd::win32
