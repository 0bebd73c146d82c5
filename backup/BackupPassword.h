// The password verifier of a backup set, kept in BackupInfo.ini's
// "PassWord". The password gates a restore through this library only: the
// files of a set are not encrypted, and anyone who can read the set can read
// them.
//
// Two forms:
//   - new sets: libsodium's Argon2id string ("$argon2id$v=19$m=...,t=...,
//     p=...$salt$hash"), made with the interactive limits and a random salt;
//   - older sets: the decimal value of every byte of the password read as a
//     signed 8-bit number, written one after another ("abc" -> "979899",
//     "ü" in UTF-8 -> "-61-68"), which is no secret at all and is only read.
// Passwords are the bytes as typed (UTF-8). Any thread; the buffers that
// held a password are wiped.
#pragma once

#include "platform/mfc/String.h"

// A fresh Argon2id verifier of the password (two calls give two different
// verifiers, both of which check). Empty when libsodium cannot start or the
// hash cannot be made (out of memory).
CString MakeBackupPasswordVerifier(const CString& strPassword);

// TRUE when the entered password matches the verifier. An empty verifier,
// one longer than 520 bytes, one of neither form, or an Argon2id string
// whose cost (memory times passes, or lanes other than 1) is more than 16
// times that of the verifiers made here is refused at once, nothing hashed:
// a crafted set cannot make the check take minutes or gigabytes.
BOOL CheckBackupPassword(const CString& strVerifier, const CString& strEntered);

// TRUE for a verifier CheckBackupPassword would hash or compare: of either
// form, at most 520 bytes, within the cost limit. A set whose verifier is
// not usable can never be opened, so the restore refuses it before asking.
BOOL IsUsableBackupPasswordVerifier(const CString& strVerifier);

