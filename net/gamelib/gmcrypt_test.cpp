#include "net/gamelib/gmcrypt.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <openssl/sha.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The interface's SHA-1 order: each 4-byte group of the standard digest reversed.
Bytes InterfaceSha1(const Bytes& data) {
  uint8_t standard[20];
  SHA1(data.data(), data.size(), standard);
  Bytes out(20);
  for (int i = 0; i < 20; ++i) out[i] = standard[i / 4 * 4 + 3 - i % 4];
  return out;
}

Bytes Utf16Le(const std::u16string& s) {
  Bytes out;
  for (char16_t ch : s) {
    out.push_back(uint8_t(ch));
    out.push_back(uint8_t(ch >> 8));
  }
  return out;
}

Bytes Credential(const std::u16string& name, const std::u16string& password) {
  Bytes digest(20);
  GmCredentialDigest(name.c_str(), password.c_str(), digest.data());
  return digest;
}

TEST(GmDigest, CredentialIsPasswordThenLowerCaseName) {
  // Password as given, then the name with A-Z folded; other letters stay.
  EXPECT_EQ(Credential(u"Player.One@Mail", u"Secret!"),
            InterfaceSha1(Utf16Le(u"Secret!player.one@mail")));
  EXPECT_EQ(Credential(u"\u00C9TE\u0416", u"x"), InterfaceSha1(Utf16Le(u"x\u00C9te\u0416")));
  EXPECT_EQ(Credential(u"", u""), InterfaceSha1({}));
  // At most 100 password units and 63 name units.
  const std::u16string longPassword(130, u'p'), longName(90, u'N');
  EXPECT_EQ(Credential(longName, longPassword),
            InterfaceSha1(Utf16Le(std::u16string(100, u'p') + std::u16string(63, u'n'))));
  // The name's case does not matter; the password's does.
  EXPECT_EQ(Credential(u"NAME", u"pw"), Credential(u"name", u"pw"));
  EXPECT_NE(Credential(u"name", u"PW"), Credential(u"name", u"pw"));
}

TEST(GmDigest, ChallengeOver28Bytes) {
  const Bytes credential = Credential(u"name", u"password");
  Bytes digest(20);
  GmChallengeDigest(0x04030201, 0xA0B0C0D0, credential.data(), digest.data());
  Bytes text = {0x01, 0x02, 0x03, 0x04, 0xD0, 0xC0, 0xB0, 0xA0};
  text.insert(text.end(), credential.begin(), credential.end());
  EXPECT_EQ(digest, InterfaceSha1(text));
}

TEST(GmRandom, ChangesEveryCallWhateverTheBuffer) {
  // Successive calls within one millisecond still differ: the pool changes.
  std::set<uint32_t> seen;
  for (int n = 0; n < 1000; ++n) {
    uint32_t value = 0;
    GmRandom32(&value);
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 995u);

  // A buffer of a caller's bytes comes out random, not equal to its input.
  uint8_t a[20] = {}, b[20] = {};
  GmRandom(20, a);
  GmRandom(20, b);
  EXPECT_NE(0, memcmp(a, b, 20));
  const uint8_t zeros[20] = {};
  EXPECT_NE(0, memcmp(a, zeros, 20));

  // Longer buffers are covered whole.
  std::vector<uint8_t> big(100, 0);
  GmRandom(unsigned(big.size()), big.data());
  size_t zeroBytes = 0;
  for (uint8_t v : big) zeroBytes += v == 0;
  EXPECT_LT(zeroBytes, 10u);
}

TEST(GmRandom, EveryBlockOfALongBufferIsItsOwn) {
  for (unsigned size : {21u, 40u, 59u, 100u, 256u}) {
    std::vector<uint8_t> out(size, 0);
    GmRandom(size, out.data());
    for (unsigned a = 0; a < size; a += 20) {
      for (unsigned b = a + 20; b < size; b += 20) {
        const unsigned n = std::min(20u, size - b);
        EXPECT_NE(0, memcmp(&out[a], &out[b], n)) << size << ": block " << a / 20
                                                   << " repeats in block " << b / 20;
      }
    }
  }
}

// Makes getrandom fail with ENOSYS in this process (a death test's child).
void FailGetrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program))
    _exit(3);
}

TEST(GmRandomDeathTest, AFailingKernelGeneratorEndsTheProcess) {
  // Never a key from the clocks alone: the fatal-error path ends the process.
  EXPECT_ASSERTS(
      {
        FailGetrandom();
        uint32_t value = 0;
        GmRandom32(&value);
        _exit(0);
      },
      "random generator failed (errno 38)");
}

TEST(GmRandom, ManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> values(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&values, t] {
      for (int n = 0; n < 500; ++n) {
        uint32_t v = 0;
        GmRandom32(&v);
        values[t].push_back(v);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (auto& v : values) all.insert(v.begin(), v.end());
  EXPECT_GT(all.size(), 1990u);
}

}  // namespace
