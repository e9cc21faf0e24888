// The verifier of downloaded code against signatures made by OpenSSL.
#include "base/crypt/codeverify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/crypt/codeverify_testsign.h"
#include "testing/logcapture.h"

namespace {

// Runs the verifier on code signed with a freshly generated key: good code passes in its own role,
// and each listed damage must give the right log reason, a zero payload size and unchanged data.
// One signer is built at first use and shared, as generating an RSA key is slow. The verifier's
// key is process-wide, so the fixture sets it before a test and clears it afterwards, and the
// damage loop sets it again for each case because some cases remove it.
const TestCodeSigner& Signer() {
  static TestCodeSigner* signer = new TestCodeSigner;
  return *signer;
}

// The pattern is fixed, so repeated calls give equal payloads; the odd step 31 runs through all
// 256 byte values before it repeats.
std::vector<uint8_t> Payload() {
  std::vector<uint8_t> p(5000);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 31 + 7);
  return p;
}

struct CodeVerifyTest : testing::Test {
  void SetUp() override { ASSERT_TRUE(Signer().SetKey()); }
  void TearDown() override { CodeVerifyClearKey(); }
};

TEST_F(CodeVerifyTest, SignedCodePassesOnlyInItsRole) {
  std::vector<uint8_t> signedProgram = Signer().Sign(Payload(), CODE_ROLE_PROGRAM);
  unsigned payload = 0;
  EXPECT_TRUE(CodeVerify(CODE_ROLE_PROGRAM, signedProgram.data(), unsigned(signedProgram.size()),
                         &payload));
  EXPECT_EQ(Payload().size(), payload);
  TestLogCapture log;
  EXPECT_FALSE(
      CodeVerify(CODE_ROLE_PORTAL, signedProgram.data(), unsigned(signedProgram.size()), &payload));
  // payload still held 5000 from the passing check, so the zero shows that a refusal resets it.
  EXPECT_EQ(0u, payload);
  EXPECT_TRUE(log.Contains(u"role 2"));
  std::vector<uint8_t> signedPortal = Signer().Sign(Payload(), CODE_ROLE_PORTAL);
  EXPECT_TRUE(
      CodeVerify(CODE_ROLE_PORTAL, signedPortal.data(), unsigned(signedPortal.size()), &payload));
  // An empty payload can be signed too.
  std::vector<uint8_t> empty = Signer().Sign({}, CODE_ROLE_PROGRAM);
  // The data is the bare 264-byte trailer, the smallest input CodeVerify accepts.
  EXPECT_TRUE(CodeVerify(CODE_ROLE_PROGRAM, empty.data(), unsigned(empty.size()), &payload));
  EXPECT_EQ(0u, payload);
}

TEST_F(CodeVerifyTest, EveryDamageFailsWithALogLine) {
  const std::vector<uint8_t> good = Signer().Sign(Payload(), CODE_ROLE_PROGRAM);
  const size_t sigAt = good.size() - CODE_TRAILER_BYTES;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char16_t* reason;
  };
  // The size case turns the word from 256 into 512 through its second byte. The short case keeps
  // the last 263 bytes, one below the minimum, with mark and size intact.
  const Case cases[] = {
      {"payload byte", [](std::vector<uint8_t>& d) { d[1234] ^= 0x10; }, u"does not match"},
      {"signature byte", [&](std::vector<uint8_t>& d) { d[sigAt + 100] ^= 0x01; },
       u"does not match"},
      {"size word", [](std::vector<uint8_t>& d) { d[d.size() - 7] = 2; }, u"size"},
      {"mark", [](std::vector<uint8_t>& d) { d[d.size() - 1] = 'X'; }, u"mark"},
      {"short", [](std::vector<uint8_t>& d) { d.erase(d.begin(), d.end() - 263); }, u"short"},
      {"signature not below the modulus",
       [&](std::vector<uint8_t>& d) {
         // The modulus itself is the smallest value the range check refuses; it is reversed
         // because the signature is big-endian.
         for (unsigned i = 0; i < 256; ++i) d[sigAt + i] = Signer().modulus[255 - i];
       },
       u"below the modulus"},
      {"no key", [](std::vector<uint8_t>&) { CodeVerifyClearKey(); }, u"no key"},
      {"malformed key (even modulus)",
       [](std::vector<uint8_t>&) {
         std::vector<uint8_t> m = Signer().modulus;
         m[0] &= 0xFE;
         EXPECT_FALSE(CodeVerifySetKey(256, m.data(), 3, Signer().exponent.data()));
       },
       u"no key"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Signer().SetKey());
    std::vector<uint8_t> data = good;
    c.damage(data);
    std::vector<uint8_t> before = data;
    // Begun after the damage: a refused CodeVerifySetKey logs "no key" itself, which would match
    // the expected reason before CodeVerify ran.
    TestLogCapture log;
    // 99 is not a value the call should leave, so the zero below must have been written by it.
    unsigned payload = 99;
    EXPECT_FALSE(CodeVerify(CODE_ROLE_PROGRAM, data.data(), unsigned(data.size()), &payload))
        << c.what;
    EXPECT_EQ(0u, payload) << c.what;
    EXPECT_EQ(before, data) << c.what;
    EXPECT_TRUE(log.Contains(u"role 1")) << c.what;
    EXPECT_TRUE(log.Contains(c.reason)) << c.what;
  }
}

TEST(CryptRsaKey, SoundKeysOnly) {
  std::vector<uint8_t> m(256, 0x55);
  m[255] = 0x80;
  m[0] = 0x01;
  // Little-endian: {1, 0, 1} is 1 + 65536 = 65537, which shows that a low byte of 1 passes when a
  // higher byte is set.
  const uint8_t e3[3] = {3, 0, 0}, e1[3] = {1, 0, 0}, e65537[3] = {1, 0, 1}, eEven[3] = {4, 0, 0};
  EXPECT_TRUE(CryptRsaKeyIsSound(256, m.data(), 3, e3));
  EXPECT_TRUE(CryptRsaKeyIsSound(256, m.data(), 3, e65537));
  EXPECT_FALSE(CryptRsaKeyIsSound(256, m.data(), 3, e1));
  EXPECT_FALSE(CryptRsaKeyIsSound(256, m.data(), 3, eEven));
  EXPECT_FALSE(CryptRsaKeyIsSound(255, m.data(), 3, e3));
  EXPECT_FALSE(CryptRsaKeyIsSound(256, m.data(), 4, e3));
  EXPECT_FALSE(CryptRsaKeyIsSound(256, nullptr, 3, e3));
  m[255] = 0x7F;  // top bit clear: under 2048 bits
  EXPECT_FALSE(CryptRsaKeyIsSound(256, m.data(), 3, e3));
}

}  // namespace
