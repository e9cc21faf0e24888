/*
 * Checks the OAEP card encryption against OpenSSL. A fixture makes one 2048-bit key pair for its
 * suite, installs the public half before each test and puts the built-in key back after, since the
 * key is process-wide state. Blocks made with that key are opened with the private half, either
 * fully or raw, so that the encoding can be unmasked by hand with a separate MGF1. Key rejection,
 * the built-in key and the fatal size checks are tested outside the fixture.
 */
#include "net/services/vlkencrypt/vlkencrypt.h"
#include "net/services/vlkencrypt/vlkencrypt_seeded.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The test's own key pair, made by OpenSSL once per test process: no private
// key is kept in the repository.
class VlkTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    // 2048 bits give a modulus of exactly 256 bytes with its top bit set, the only size
    // VlkSetPublicKey takes.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048), 1);
    ASSERT_EQ(EVP_PKEY_generate(ctx, &s_key), 1);
    EVP_PKEY_CTX_free(ctx);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(s_key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(s_key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
    s_modulus.resize(VLK_KEY_BYTES);
    s_exponent.resize(VLK_EXPONENT_BYTES);
    // Little-endian is the order VlkSetPublicKey expects. The call pads with zeros to the full
    // width and returns that width, or -1 when the number does not fit.
    ASSERT_EQ(BN_bn2lebinpad(n, s_modulus.data(), VLK_KEY_BYTES), int(VLK_KEY_BYTES));
    ASSERT_EQ(BN_bn2lebinpad(e, s_exponent.data(), VLK_EXPONENT_BYTES), int(VLK_EXPONENT_BYTES));
    BN_free(n);
    BN_free(e);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(s_key);
    s_key = nullptr;
  }
  void SetUp() override {
    // A rejected key would leave the built-in one active, and no decryption here could then
    // succeed, so the test stops at once.
    ASSERT_TRUE(VlkSetPublicKey(VLK_KEY_BYTES, s_modulus.data(), VLK_EXPONENT_BYTES,
                                s_exponent.data()));
  }
  void TearDown() override {
    VlkResetPublicKey();
  }

  // Decrypts with OAEP (SHA-1, MGF1 SHA-1, empty label: OpenSSL's defaults) or raw.
  static Bytes Decrypt(const Bytes& block, int padding) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(s_key, nullptr);
    EXPECT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, padding), 1);
    size_t size = VLK_KEY_BYTES;
    Bytes out(size);
    const int ok = EVP_PKEY_decrypt(ctx, out.data(), &size, block.data(), block.size());
    EVP_PKEY_CTX_free(ctx);
    // A failed decryption becomes an empty result, which none of the expected texts equals.
    if (ok != 1) return {};
    out.resize(size);
    return out;
  }

  // With a seed, the encoding is the deterministic one of that seed.
  static Bytes Encrypt(const std::u16string& first, const std::u16string& second,
                       const uint8_t* seed = nullptr) {
    Bytes block(VLK_KEY_BYTES + 4, 0xEE);
    EXPECT_EQ(seed ? VlkEncryptWithSeed(unsigned(block.size()), block.data(), first.c_str(),
                                        second.c_str(), seed)
                   : VlkEncrypt(unsigned(block.size()), block.data(), first.c_str(),
                                second.c_str()),
              VLK_KEY_BYTES);
    EXPECT_EQ(block[VLK_KEY_BYTES], 0xEE);  // nothing written past the block
    block.resize(VLK_KEY_BYTES);
    return block;
  }

  static EVP_PKEY* s_key;
  static Bytes s_modulus, s_exponent;
};
EVP_PKEY* VlkTest::s_key;
Bytes VlkTest::s_modulus, VlkTest::s_exponent;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void FixedSeed(uint8_t seed[20]) {
  for (int i = 0; i < 20; ++i) seed[i] = uint8_t(0xA0 + i);
}

// MGF1 with SHA-1 written from RFC 3447 over OpenSSL's SHA-1.
Bytes ReferenceMgf1(const Bytes& seed, size_t bytes) {
  Bytes mask;
  for (uint32_t counter = 0; mask.size() < bytes; ++counter) {
    Bytes in = seed;
    // The counter goes in as four big-endian bytes: 1 is appended as 00 00 00 01.
    for (int s = 24; s >= 0; s -= 8) in.push_back(uint8_t(counter >> s));
    uint8_t t[20];
    SHA1(in.data(), in.size(), t);
    mask.insert(mask.end(), t, t + 20);
  }
  mask.resize(bytes);
  return mask;
}

TEST_F(VlkTest, OpenSslDecryptsNumberAndCode) {
  EXPECT_EQ(Text(Decrypt(Encrypt(u"4111111111111111", u"123"), RSA_PKCS1_OAEP_PADDING)),
            "4111111111111111:123");
  // Non-ASCII text travels as UTF-8.
  EXPECT_EQ(Text(Decrypt(Encrypt(u"\u00E9\u20AC", u""), RSA_PKCS1_OAEP_PADDING)),
            "\xC3\xA9\xE2\x82\xAC:");
  // A fresh seed each time: the same text encrypts differently.
  EXPECT_NE(Encrypt(u"4111", u"999"), Encrypt(u"4111", u"999"));
}

// With an injected seed, the encoded block is exactly RFC 3447's EME-OAEP.
TEST_F(VlkTest, EncodingWithInjectedSeed) {
  uint8_t fixed[20];
  FixedSeed(fixed);
  const Bytes block = Encrypt(u"5500000000000004", u"4321", fixed);
  EXPECT_EQ(block, Encrypt(u"5500000000000004", u"4321", fixed));  // deterministic now
  // Without padding removal the result is the whole encoded block: a zero byte, 20 bytes of masked
  // seed and 235 of masked data.
  const Bytes em = Decrypt(block, RSA_NO_PADDING);
  ASSERT_EQ(em.size(), VLK_KEY_BYTES);
  EXPECT_EQ(em[0], 0);

  const Bytes maskedSeed(em.begin() + 1, em.begin() + 21);
  Bytes db(em.begin() + 21, em.end());
  Bytes seed = maskedSeed;
  // The seed was masked last, with the already masked data, so its mask comes off first.
  const Bytes seedMask = ReferenceMgf1(db, 20);
  for (int i = 0; i < 20; ++i) seed[i] ^= seedMask[i];
  Bytes want(20);
  FixedSeed(want.data());
  EXPECT_EQ(seed, want);

  const Bytes dbMask = ReferenceMgf1(seed, db.size());
  for (size_t i = 0; i < db.size(); ++i) db[i] ^= dbMask[i];
  uint8_t lHash[20];
  SHA1(nullptr, 0, lHash);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 20), Bytes(lHash, lHash + 20));
  EXPECT_EQ(lHash[0], 0xDA);
  const std::string message = "5500000000000004:4321";
  // The message has 21 bytes, so in the 235-byte data block the 0x01 sits at 235 - 21 - 1 = 213,
  // and bytes 20 to 212 are zeros.
  const size_t one = db.size() - message.size() - 1;
  for (size_t i = 20; i < one; ++i) ASSERT_EQ(db[i], 0) << i;
  EXPECT_EQ(db[one], 0x01);
  EXPECT_EQ(Text(Bytes(db.begin() + one + 1, db.end())), message);
}

TEST_F(VlkTest, Mgf1MatchesTheReference) {
  const Bytes seed = {1, 2, 3, 4, 5, 6, 7};
  // Lengths on both sides of the 20-byte digest, plus 0 and the 235 bytes of a data block. The
  // 0x5A fill shows that the mask is XORed in and not just stored.
  for (size_t n : {0, 1, 19, 20, 21, 40, 235}) {
    Bytes target(n, 0x5A);
    VlkMgf1(seed.data(), unsigned(seed.size()), target.data(), unsigned(n));
    Bytes want = ReferenceMgf1(seed, n);
    for (auto& b : want) b ^= 0x5A;
    EXPECT_EQ(target, want) << n;
  }
}

// 71 characters of three UTF-8 bytes, the colon and an empty code: 214 bytes.
TEST_F(VlkTest, LongestMessage) {
  // At this length no zero padding is left: 20 bytes of label hash, the 0x01 and 214 of message
  // fill all 235 bytes.
  const std::u16string first(71, u'\u20AC');
  std::string want;
  for (int i = 0; i < 71; ++i) want += "\xE2\x82\xAC";
  want += ":";
  EXPECT_EQ(Text(Decrypt(Encrypt(first, u""), RSA_PKCS1_OAEP_PADDING)), want);
}

uint32_t s_seedCounter;
void CountingSeed(uint8_t seed[20]) {
  memset(seed, 0, 20);
  memcpy(seed, &s_seedCounter, 4);
  ++s_seedCounter;
}

// A ciphertext whose integer has a leading zero byte still fills 256 bytes, zeros
// first: try seeds until one gives such a block (about one in the modulus's top
// byte value).
TEST_F(VlkTest, ShortCiphertextIsPaddedWithZeros) {
  bool found = false;
  // The modulus is below 2^2048, so at least about one block in 256 starts with a zero byte, and
  // 4000 misses in a row have a chance below one in a million.
  for (int round = 0; round < 4000 && !found; ++round) {
    uint8_t seed[20];
    CountingSeed(seed);
    const Bytes block = Encrypt(u"4000", u"1", seed);
    if (block[0] != 0) continue;
    found = true;
    EXPECT_EQ(Text(Decrypt(block, RSA_PKCS1_OAEP_PADDING)), "4000:1");
  }
  EXPECT_TRUE(found);
}

TEST(VlkKey, RejectsUnsoundKeys) {
  Bytes modulus(VLK_KEY_BYTES, 0x55);
  // In little-endian order the last byte carries the top bit and byte 0 the parity. Only the form
  // is tested, so this need not be a real RSA modulus.
  modulus[VLK_KEY_BYTES - 1] = 0xC1;
  modulus[0] = 0x01;
  const Bytes e65537 = {0x01, 0x00, 0x01};
  EXPECT_TRUE(VlkSetPublicKey(VLK_KEY_BYTES, modulus.data(), 3, e65537.data()));

  Bytes even = modulus;
  even[0] = 0x02;
  Bytes shortTop = modulus;
  shortTop[VLK_KEY_BYTES - 1] = 0x41;
  // The values 0, 1 and 256, each breaking the rule of an odd exponent of at least 3.
  const Bytes eZero = {0, 0, 0}, eOne = {1, 0, 0}, eEven = {0, 1, 0};
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, even.data(), 3, e65537.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, shortTop.data(), 3, e65537.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES - 1, modulus.data(), 3, e65537.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, modulus.data(), 2, e65537.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, modulus.data(), 3, eZero.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, modulus.data(), 3, eOne.data()));
  EXPECT_FALSE(VlkSetPublicKey(VLK_KEY_BYTES, modulus.data(), 3, eEven.data()));
  EXPECT_FALSE(VlkSetPublicKey(0, nullptr, 0, nullptr));
  VlkResetPublicKey();
}

// The compiled-in key encrypts (nobody here can decrypt it).
TEST(VlkKey, DefaultKeyEncrypts) {
  VlkResetPublicKey();
  uint8_t block[VLK_KEY_BYTES];
  EXPECT_EQ(VlkEncrypt(sizeof(block), block, u"4111111111111111", u"123"), VLK_KEY_BYTES);
}

TEST(VlkDeath, TooLongOrTooSmall) {
  // With the colon and the code this makes 73 characters, which passes the character count, so the
  // limit on UTF-8 bytes is what must stop it.
  const std::u16string first(71, u'\u20AC');
  uint8_t block[VLK_KEY_BYTES];
  // One byte more than 214.
  EXPECT_EXIT(VlkEncrypt(sizeof(block), block, first.c_str(), u"1"),
              testing::ExitedWithCode(1), "");
  // 216 characters with the colon, stopped before any conversion.
  const std::u16string many(215, u'1');
  EXPECT_EXIT(VlkEncrypt(sizeof(block), block, many.c_str(), u""), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(VlkEncrypt(sizeof(block) - 1, block, u"1", u"2"), testing::ExitedWithCode(1), "");
}

}  // namespace
