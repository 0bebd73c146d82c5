// The backup password verifier: new Argon2id verifiers, the older decimal
// form of existing sets, and verifiers refused before anything is hashed.
#include "backup/BackupPassword.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

namespace {

TEST(BackupPassword, TwoVerifiersOfOnePasswordDifferAndBothCheck) {
  const CString a = MakeBackupPasswordVerifier("s3cret \xc3\xbc");
  const CString b = MakeBackupPasswordVerifier("s3cret \xc3\xbc");
  ASSERT_EQ(a.Left(10), CString("$argon2id$"));
  EXPECT_NE(a, b) << "the salt is not random";
  for (const CString& v : {a, b}) {
    EXPECT_TRUE(CheckBackupPassword(v, "s3cret \xc3\xbc"));
    EXPECT_FALSE(CheckBackupPassword(v, "s3cret \xc3\xbd"));
    EXPECT_FALSE(CheckBackupPassword(v, "s3cret "));
    EXPECT_FALSE(CheckBackupPassword(v, ""));
  }
}

TEST(BackupPassword, TheOlderFormIsComputedFromTheEnteredBytes) {
  struct Case {
    const char *verifier, *entered;
    bool bMatch;
  } cases[] = {
      {"979899", "abc", true},
      {"-61-68", "\xc3\xbc", true},  // ü in UTF-8, each byte signed
      {"979899", "abd", false},
      {"97989", "abc", false},
      {"9798990", "abc", false},
      {"-61-68", "\xc3", false},
      {"-61-68", "\xc3\xbc\xc3", false},
      {"979899", "ABC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bMatch, (bool)CheckBackupPassword(c.verifier, c.entered)) << c.verifier;
}

TEST(BackupPassword, BadVerifiersAreRefusedAtOnce) {
  const CString good = MakeBackupPasswordVerifier("pw");
  ASSERT_TRUE(CheckBackupPassword(good, "pw"));
  const std::string params = "$argon2id$v=19$m=";
  // A real verifier with its cost raised: refused before it is hashed.
  std::string costly = good.str();
  const size_t m = costly.find("m=") + 2, comma = costly.find(',', m);
  struct Case {
    std::string what, verifier;
  } cases[] = {
      {"empty", ""},
      {"over 520 characters", good.str() + std::string(521, 'A')},
      {"a long run of digits", std::string(521, '9')},
      {"unknown form", "plain text"},
      {"another algorithm", "$argon2i$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaA"},
      {"memory 17 times ours", costly.substr(0, m) + std::to_string(65536 * 17) + costly.substr(comma)},
      {"passes 17 times ours", "$argon2id$v=19$m=65536,t=34,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo"},
      {"two lanes", "$argon2id$v=19$m=65536,t=2,p=2$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo"},
      {"no parameters", "$argon2id$v=19$$c2FsdA$aGFzaA"},
      {"a cost that is no number", "$argon2id$v=19$m=1e9,t=2,p=1$c2FsdA$aGFzaA"},
  };
  for (const Case& c : cases) EXPECT_FALSE(CheckBackupPassword(c.verifier.c_str(), "pw")) << c.what;

  // Verifiers of the right password made with other limits: within 16
  // times ours they check, beyond they are refused although they match.
  auto made = [](unsigned long long t, size_t m) {
    char sz[crypto_pwhash_STRBYTES];
    EXPECT_EQ(0, crypto_pwhash_str_alg(sz, "pw", 2, t, m, crypto_pwhash_ALG_ARGON2ID13));
    return CString(sz);
  };
  const size_t kSmall = 8u << 20;
  EXPECT_TRUE(CheckBackupPassword(made(crypto_pwhash_OPSLIMIT_INTERACTIVE * 16, kSmall), "pw"));
  EXPECT_FALSE(CheckBackupPassword(made(crypto_pwhash_OPSLIMIT_INTERACTIVE * 16 + 1, kSmall), "pw"));
}

}  // namespace
