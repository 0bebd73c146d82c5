// The backup password verifier (see BackupPassword.h): making the Argon2id
// string, the cost check of a verifier read from a set, and the older
// decimal form.
#include "backup/BackupPassword.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Makes the text a backup password is checked against, and checks an entered password against it.
// A check first tests the verifier's length, form and cost, and only then branches: text of digits
// and minus signs is recomputed from the entered bytes and compared, while an Argon2id string is
// handed to libsodium. New verifiers take the Argon2id path only. Both Argon2id paths start
// libsodium first and give up when that fails.
constexpr size_t kMaxVerifier = 520;
constexpr char kArgonPrefix[] = "$argon2id$";
// What a set's verifier may cost, against ours.
constexpr unsigned long long kMaxCostFactor = 16;

// The static is set once, even with several threads calling, so a failed start is remembered too.
// sodium_init gives 1 when already started, hence the test for >= 0.
bool StartSodium() {
  static const bool bStarted = sodium_init() >= 0;
  return bStarted;
}

// A copy of the password's bytes that is wiped when it goes.
class CWipedBytes {
 public:
  explicit CWipedBytes(const CString& str) : m_str(str.GetString(), (size_t)str.GetLength()) {}
  ~CWipedBytes() {
    if (!m_str.empty()) sodium_memzero(m_str.data(), m_str.size());
  }
  CWipedBytes(const CWipedBytes&) = delete;
  CWipedBytes& operator=(const CWipedBytes&) = delete;
  const char* data() const { return m_str.data(); }
  size_t size() const { return m_str.size(); }

 private:
  std::string m_str;
};

// The number after "key=" in the parameter text, 0 when absent or not a
// plain decimal.
unsigned long long ParamOf(std::string_view params, std::string_view key) {
  size_t at = 0;
  while (at < params.size()) {
    size_t end = params.find(',', at);
    if (end == std::string_view::npos) end = params.size();
    std::string_view item = params.substr(at, end - at);
    // The size test demands at least one character after "=".
    if (item.size() > key.size() + 1 && item.substr(0, key.size()) == key && item[key.size()] == '=') {
      unsigned long long value = 0;
      for (char c : item.substr(key.size() + 1)) {
        // The bound is tested before multiplying, so value stays below about 1.1e13 and cannot
        // wrap.
        if (c < '0' || c > '9' || value > (1ull << 40)) return 0;
        value = value * 10 + (unsigned)(c - '0');
      }
      return value;
    }
    at = end + 1;
  }
  return 0;
}

// An Argon2id string whose limits a check may afford.
bool IsAffordable(std::string_view verifier) {
  // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash": the parameters are the
  // third field.
  std::string_view rest = verifier.substr(std::strlen(kArgonPrefix));
  // Two cuts: the first "$" ends "v=19", the second ends the parameters.
  size_t dollar = rest.find('$');
  if (dollar == std::string_view::npos) return false;
  rest = rest.substr(dollar + 1);
  dollar = rest.find('$');
  if (dollar == std::string_view::npos) return false;
  std::string_view params = rest.substr(0, dollar);
  const unsigned long long m = ParamOf(params, "m");  // KiB
  const unsigned long long t = ParamOf(params, "t");
  const unsigned long long p = ParamOf(params, "p");
  if (m == 0 || t == 0 || p != 1) return false;
  const unsigned long long ourM = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
  const unsigned long long ourT = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  // The single limits come first so that the product cannot overflow. With 65536 KiB and 2 passes
  // as ours, m=1048576 passes with t=2 but not with t=3.
  return m <= ourM * kMaxCostFactor && t <= ourT * kMaxCostFactor && m * t <= ourM * ourT * kMaxCostFactor;
}

// TRUE for empty text as well, so the caller rules that out first.
bool IsLegacyForm(std::string_view verifier) {
  for (char c : verifier)
    if ((c < '0' || c > '9') && c != '-') return false;
  return true;
}

// The older form computed from the entered bytes.
CString MakeLegacyBackupVerifier(const CString& strPassword) {
  std::string out;
  // Four characters is the longest a byte gives ("-128"), so the string never regrows and leaves
  // no unwiped buffer behind.
  out.reserve((size_t)strPassword.GetLength() * 4);
  char digits[8];
  for (int i = 0; i < strPassword.GetLength(); ++i) {
    // The cast fixes the sign whatever plain char is: byte 0xC3 gives -61.
    const int n = (int)(signed char)strPassword[i];
    const int len = std::snprintf(digits, sizeof(digits), "%d", n);
    out.append(digits, (size_t)len);
    sodium_memzero(digits, sizeof(digits));
  }
  CString strOut(out.c_str());
  if (!out.empty()) sodium_memzero(out.data(), out.size());
  return strOut;
}

}  // namespace

CString MakeBackupPasswordVerifier(const CString& strPassword) {
  // An empty result is refused by every check, so a failed make matches no password.
  if (!StartSodium()) return CString();
  CWipedBytes password(strPassword);
  char szOut[crypto_pwhash_STRBYTES] = {0};
  if (crypto_pwhash_str_alg(szOut, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return CString();
  return CString(szOut);
}

BOOL IsUsableBackupPasswordVerifier(const CString& strVerifier) {
  const std::string_view verifier(strVerifier.GetString(), (size_t)strVerifier.GetLength());
  if (verifier.empty() || verifier.size() > kMaxVerifier) return FALSE;
  if (IsLegacyForm(verifier)) return TRUE;
  return verifier.substr(0, std::strlen(kArgonPrefix)) == kArgonPrefix && IsAffordable(verifier);
}

BOOL CheckBackupPassword(const CString& strVerifier, const CString& strEntered) {
  const std::string_view verifier(strVerifier.GetString(), (size_t)strVerifier.GetLength());
  if (!IsUsableBackupPasswordVerifier(strVerifier)) return FALSE;
  if (IsLegacyForm(verifier)) {
    CString strComputed = MakeLegacyBackupVerifier(strEntered);
    // Equal lengths are required first, which keeps memcmp inside both buffers.
    const BOOL bMatch = strComputed.GetLength() == (int)verifier.size() &&
                        std::memcmp(strComputed.GetString(), verifier.data(), verifier.size()) == 0;
    return bMatch;
  }
  if (!StartSodium()) return FALSE;
  // crypto_pwhash_str_verify wants the NUL-terminated string.
  const std::string strCopy(verifier);
  CWipedBytes entered(strEntered);
  // libsodium reads salt and cost from the string itself, which is why they were bounded above.
  return crypto_pwhash_str_verify(strCopy.c_str(), entered.data(), entered.size()) == 0 ? TRUE : FALSE;
}
