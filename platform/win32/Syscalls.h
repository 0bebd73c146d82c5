// The table of host calls. Every call that platform/win32 makes to the
// operating system (open, stat, rename, unlink, mkdir, opendir/readdir,
// getxattr/setxattr, dlopen, posix_spawn, ...) goes through one table of
// function pointers, so that a test can make any of them fail on purpose:
// a full disk on rename, a file that vanishes between listing and stat, a
// permission lost. Entries are named by the host call ("rename", "stat").
//
// This header is the name-based test API and exposes no system header; the
// typed entries, their signatures and typed override helpers are in
// Syscalls.inc, which only sources of platform/win32 and their tests include.
#pragma once

namespace qd::win32 {

// A table entry in untyped form; cast to the entry's own signature (see
// Syscalls.inc) before calling.
using SyscallPtr = void (*)();

// The entry in force, or nullptr for an unknown name.
SyscallPtr GetSyscall(const char* name);
// The host's own implementation of an entry, or nullptr for an unknown name.
SyscallPtr GetDefaultSyscall(const char* name);
// Replaces an entry; nullptr restores the default. False for an unknown
// name. The replacement must have the entry's exact signature. Any thread
// may call, but a test normally replaces entries while it alone runs.
bool SetSyscall(const char* name, SyscallPtr replacement);
// Restores every entry.
void RestoreSyscalls();
// The name of the entry after `name` (the first for nullptr), nullptr after
// the last: lets a test walk the table.
const char* NextSyscall(const char* name);

// Replaces one entry for a scope and puts back what was there before.
class ScopedSyscall {
 public:
  ScopedSyscall(const char* name, SyscallPtr replacement);
  ~ScopedSyscall();
  ScopedSyscall(const ScopedSyscall&) = delete;
  ScopedSyscall& operator=(const ScopedSyscall&) = delete;
  bool IsValid() const { return m_bValid; }

 private:
  const char* m_pszName;    // not owned; a string literal
  SyscallPtr m_pPrevious;   // the entry before the replacement
  bool m_bValid;            // false for an unknown name
};

}  // namespace qd::win32
