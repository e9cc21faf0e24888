/*
 * Checks the digests, RC4 stream, key handles and key derivation against published vectors,
 * against OpenSSL and against each other. Small helpers turn each call into a byte vector, so a
 * test compares whole results with one equality. SHA-1 results come in two byte orders: the
 * interface's digests are compared through Reversed, while DigestWith drives a block function
 * directly and yields standard order. The derivation constants are process-wide state, so the
 * tests that replace them put the defaults back before they check anything. Random inputs come
 * from fixed seeds, so a failing case repeats on the next run.
 */
#include "base/crypt/crypt.h"

#include "base/crypt/cptsha_internal.h"

// OpenSSL is an oracle here only; its low-level RC4 calls are deprecated in 3.0.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The result keeps the length of a; where b is shorter, the remaining bytes of a pass through
// unchanged.
Bytes operator^(Bytes a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] ^= b[i];
  return a;
}

// Reads two digits at a time and skips spaces only between pairs, so "a999 3e" gives A9 99 3E. A
// single character left at the end is ignored, and a pair that does not start with a hex digit
// makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The vector must be sized before the call, because CryptHash writes straight into it: 20 bytes
// for SHA-1, 32 for anything else.
Bytes Hash(unsigned algorithm, const void* data, size_t bytes) {
  Bytes digest(algorithm == CRYPT_ALG_SHA1 ? 20 : 32);
  CryptHash(algorithm, digest.data(), uint32_t(bytes), data);
  return digest;
}
// Takes the length from the string's size, so the empty string hashes as zero bytes and no
// terminator is included.
Bytes Hash(unsigned algorithm, const std::string& text) {
  return Hash(algorithm, text.data(), text.size());
}

// Reverses each 4-byte group: the interface's SHA-1 order from the standard one.
Bytes Reversed(const Bytes& standard) {
  Bytes out(standard.size());
  // i / 4 * 4 is the start of the group and 3 - i % 4 the mirrored place in it: for i = 5 that is
  // 4 + 3 - 1 = 6. The length must be a multiple of 4, or the last group would read past the end.
  // Applying it twice gives the input back.
  for (size_t i = 0; i < standard.size(); ++i) out[i] = standard[i / 4 * 4 + 3 - i % 4];
  return out;
}

// These 56 bytes (448 bits) are the shortest input whose padding needs a second block: 56 + 1
// marker byte + 8 length bytes = 65, one more than a block holds.
const std::string kLong448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(CryptHash, Sha1FipsVectorsInWordOrder) {
  struct Case {
    std::string text;
    const char* standard;
  } cases[] = {
      {"abc", "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d"},
      {"", "da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709"},
      {kLong448, "84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1"},
      {std::string(1000000, 'a'), "34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f"},
  };
  for (const Case& c : cases) {
    const Bytes digest = Hash(CRYPT_ALG_SHA1, c.text);
    EXPECT_EQ(digest, Reversed(FromHex(c.standard))) << c.text.size();
    // Converts back through the interface's own function, so its reversal is checked independently
    // of the Reversed helper above.
    uint8_t standard[20];
    CryptSha1ToStandard(standard, digest.data());
    EXPECT_EQ(Bytes(standard, standard + 20), FromHex(c.standard));
  }
  // The empty input's digest begins EE A3 39 DA.
  EXPECT_EQ(Hash(CRYPT_ALG_SHA1, "")[0], 0xEE);
}

TEST(CryptHash, Sha256FipsVectors) {
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"abc", "ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad"},
      {"", "e3b0c442 98fc1c14 9afbf4c8 996fb924 27ae41e4 649b934c a495991b 7852b855"},
      {kLong448, "248d6a61 d20638b8 e5c02693 0c3e6039 a33ce459 64ff2167 f6ecedd4 19db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c 9914fb92 81a1c7e2 84d73e67 f1809a48 a497200e 046d39cc c7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hash(CRYPT_ALG_SHA256, c.text), FromHex(c.digest));
}

// Every length around the padding boundaries, against the oracle.
TEST(CryptHash, LengthsAgainstOpenSsl) {
  std::mt19937 rng(11);
  Bytes data(300);
  for (auto& b : data) b = uint8_t(rng());
  // Lengths 0 to 300 cross the points where the padding spills into another block (55 to 56, 119
  // to 120, 183 to 184, 247 to 248) as well as the exact multiples of 64.
  for (size_t n = 0; n <= data.size(); ++n) {
    uint8_t want1[20], want256[32];
    SHA1(data.data(), n, want1);
    SHA256(data.data(), n, want256);
    ASSERT_EQ(Hash(CRYPT_ALG_SHA1, data.data(), n), Reversed(Bytes(want1, want1 + 20))) << n;
    ASSERT_EQ(Hash(CRYPT_ALG_SHA256, data.data(), n), Bytes(want256, want256 + 32)) << n;
  }
}

TEST(CryptHash, BuffersSplitAnywhere) {
  std::string text;
  // Each round adds 57 bytes, 570 in all. The differing digit keeps the rounds from being
  // identical, and since 57 does not divide 64 the repeats fall at different places in the blocks.
  for (int i = 0; i < 10; ++i) text += kLong448 + char('0' + i);
  for (unsigned algorithm : {CRYPT_ALG_SHA1, CRYPT_ALG_SHA256}) {
    const Bytes whole = Hash(algorithm, text);
    Bytes digest(whole.size());
    // Both ends are included, so the first buffer is empty at split 0 and the second at split 570.
    for (size_t split = 0; split <= text.size(); ++split) {
      const uint32_t sizes[2] = {uint32_t(split), uint32_t(text.size() - split)};
      const void* datas[2] = {text.data(), text.data() + split};
      CryptHashBuffers(algorithm, digest.data(), 2, sizes, datas);
      ASSERT_EQ(digest, whole) << algorithm << " " << split;
    }
    // Three pieces with a zero-length one in the middle, and many small ones.
    for (size_t split = 0; split + 7 <= text.size(); split += 13) {
      // The zero-length piece has a null pointer, which must be accepted when its size is 0. The
      // loop condition split + 7 <= size keeps the last unsigned size from wrapping; at the final
      // split, 559, it is 4.
      const uint32_t sizes[4] = {uint32_t(split), 0, 7, uint32_t(text.size() - split - 7)};
      const void* datas[4] = {text.data(), nullptr, text.data() + split,
                              text.data() + split + 7};
      CryptHashBuffers(algorithm, digest.data(), 4, sizes, datas);
      ASSERT_EQ(digest, whole) << algorithm << " " << split;
    }
    std::vector<uint32_t> sizes;
    std::vector<const void*> datas;
    // Gives 190 pieces of 3 bytes. As 64 is not a multiple of 3, some pieces straddle a block
    // boundary and have to be divided between two blocks.
    for (size_t at = 0; at < text.size(); at += 3) {
      sizes.push_back(uint32_t(std::min<size_t>(3, text.size() - at)));
      datas.push_back(text.data() + at);
    }
    CryptHashBuffers(algorithm, digest.data(), uint32_t(sizes.size()), sizes.data(),
                     datas.data());
    EXPECT_EQ(digest, whole);
  }
}

// A whole digest through one block function: the padding done here, the
// state written as the standard big-endian bytes.
Bytes DigestWith(CryptShaBlocksProc blocks, bool sha256, const uint8_t* data, size_t bytes) {
  // The SHA-1 starting words fill the first five places and the other three are zero. For SHA-256
  // all eight are overwritten below.
  uint32_t state[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  if (sha256) {
    const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::copy(init, init + 8, state);
  }
  // Whole blocks go first, straight from the input. Inputs under 64 bytes make this a call with a
  // count of 0, which must leave the state as it is.
  blocks(state, data, bytes / 64);
  // Holds the 0 to 63 bytes left over. After the 0x80 marker, zeros fill up to 56 modulo 64,
  // leaving room for the 8 length bytes: 55 bytes of input end in one block, 56 in two.
  Bytes tail(data + bytes / 64 * 64, data + bytes);
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  // Appends the length in bits, most significant byte first; for "abc" it is 24, so seven zero
  // bytes and then 0x18. The widening cast comes before the multiplication so the product is
  // computed in 64 bits.
  for (int i = 7; i >= 0; --i) tail.push_back(uint8_t(uint64_t(bytes) * 8 >> (8 * i)));
  blocks(state, tail.data(), tail.size() / 64);
  Bytes out;
  for (int i = 0; i < (sha256 ? 8 : 5); ++i)
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(state[i] >> (8 * k)));
  return out;
}

// One implementation of both block functions; the name only labels failure messages.
struct BlockPath {
  const char* name;
  CryptShaBlocksProc sha1, sha256;
};
// The portable pair is always in the list. The hardware pair joins only when both of its functions
// are available, so a caller never gets a null function pointer.
std::vector<BlockPath> BlockPaths() {
  std::vector<BlockPath> paths = {{"portable", &CryptSha1BlocksPortable, &CryptSha256BlocksPortable}};
  if (CryptSha1HardwareProc() && CryptSha256HardwareProc())
    paths.push_back({"hardware", CryptSha1HardwareProc(), CryptSha256HardwareProc()});
  else
    std::printf("no SHA instructions on this processor: the portable path only\n");
  return paths;
}

// Each block path on its own gives the standard digests.
TEST(CryptHash, EveryBlockPathGivesTheStandardVectors) {
  struct Case {
    std::string text;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {"abc", "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d",
       "ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad"},
      {"", "da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709",
       "e3b0c442 98fc1c14 9afbf4c8 996fb924 27ae41e4 649b934c a495991b 7852b855"},
      {kLong448, "84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1",
       "248d6a61 d20638b8 e5c02693 0c3e6039 a33ce459 64ff2167 f6ecedd4 19db06c1"},
      {std::string(1000000, 'a'), "34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f",
       "cdc76e5c 9914fb92 81a1c7e2 84d73e67 f1809a48 a497200e 046d39cc c7112cd0"},
  };
  // The million-byte case is exactly 15625 blocks, so it exercises one call with many blocks
  // followed by a tail made of padding alone.
  for (const BlockPath& path : BlockPaths()) {
    for (const Case& c : cases) {
      const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
      EXPECT_EQ(DigestWith(path.sha1, false, p, c.text.size()), FromHex(c.sha1)) << path.name << " " << c.text.size();
      EXPECT_EQ(DigestWith(path.sha256, true, p, c.text.size()), FromHex(c.sha256)) << path.name << " " << c.text.size();
    }
  }
}

// The hardware and portable block functions agree on random data of random
// lengths, many blocks per call and one at a time alike; the interface's
// digests (the path chosen at the first use) agree with both.
TEST(CryptHash, HardwareAndPortableBlocksAgree) {
  const CryptShaBlocksProc hw1 = CryptSha1HardwareProc(), hw256 = CryptSha256HardwareProc();
  if (!hw1 || !hw256) GTEST_SKIP() << "no SHA instructions on this processor";
  std::mt19937 rng(151);
  for (int round = 0; round < 200; ++round) {
    // The first 130 rounds use their own number as the length, covering 0 to 129 without gaps,
    // which takes in the padding cases of the first two blocks. Later rounds pick lengths up to
    // 69999.
    const size_t bytes = round < 130 ? size_t(round) : rng() % 70000;
    Bytes data(bytes);
    for (auto& b : data) b = uint8_t(rng());
    const Bytes want1 = DigestWith(&CryptSha1BlocksPortable, false, data.data(), bytes);
    const Bytes want256 = DigestWith(&CryptSha256BlocksPortable, true, data.data(), bytes);
    ASSERT_EQ(DigestWith(hw1, false, data.data(), bytes), want1) << bytes;
    ASSERT_EQ(DigestWith(hw256, true, data.data(), bytes), want256) << bytes;
    // DigestWith gives standard order, so only the SHA-1 value has to be reversed to match the
    // interface; SHA-256 is compared as it is.
    ASSERT_EQ(Hash(CRYPT_ALG_SHA1, data.data(), bytes), Reversed(want1)) << bytes;
    ASSERT_EQ(Hash(CRYPT_ALG_SHA256, data.data(), bytes), want256) << bytes;
    // Block by block from random states.
    uint32_t a[8], b[8];
    // Both copies start from the same random words, so the comparison is not limited to states
    // reachable from the standard starting values. The states are then carried on from block to
    // block and from SHA-1 to SHA-256, of which SHA-1 is compared on its five words only.
    for (auto& w : a) w = uint32_t(rng());
    std::copy(a, a + 8, b);
    // Only full blocks are used, at most ten per round; rounds shorter than 64 bytes skip this
    // loop.
    for (size_t at = 0; at + 64 <= bytes && at < 640; at += 64) {
      CryptSha1BlocksPortable(a, data.data() + at, 1);
      hw1(b, data.data() + at, 1);
      ASSERT_TRUE(std::equal(a, a + 5, b)) << bytes << " " << at;
      CryptSha256BlocksPortable(a, data.data() + at, 1);
      hw256(b, data.data() + at, 1);
      ASSERT_TRUE(std::equal(a, a + 8, b)) << bytes << " " << at;
    }
  }
}

// Enciphering zeros exposes the keystream itself, since 0 XOR k = k. The state is fresh on each
// call, so the result starts at keystream byte 0.
Bytes Rc4Stream(const Bytes& key, size_t bytes) {
  CryptRc4State state;
  CryptRc4Init(&state, uint32_t(key.size()), key.data());
  Bytes zeros(bytes), out(bytes);
  CryptRc4Process(&state, out.data(), bytes, zeros.data());
  return out;
}

// RFC 6229 keystreams at offsets 0, 16, 240 and 256 (and the oracle for the rest).
TEST(CryptRc4, Rfc6229Vectors) {
  struct Case {
    const char* key;
    size_t offset;
    const char* stream;
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
  };
  for (const Case& c : cases) {
    // The generator can only run forwards, so the stream is made from the start up to offset + 16
    // and its last 16 bytes are compared. For offset 240 that is 256 bytes made and bytes 240 to
    // 255 checked.
    const Bytes stream = Rc4Stream(FromHex(c.key), c.offset + 16);
    EXPECT_EQ(Bytes(stream.begin() + c.offset, stream.end()), FromHex(c.stream))
        << c.key << " @" << c.offset;
  }
}

TEST(CryptRc4, KeysAndChunksAgainstOpenSsl) {
  std::mt19937 rng(12);
  // The lengths 255, 256 and 300 sit around the 256-entry state table: shorter keys repeat while
  // the table is mixed, and a longer one has more bytes than there are entries.
  for (size_t keyBytes : {1, 2, 5, 7, 16, 20, 64, 255, 256, 300}) {
    Bytes key(keyBytes), input(1000);
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : input) b = uint8_t(rng());
    RC4_KEY oracle;
    RC4_set_key(&oracle, int(key.size()), key.data());
    Bytes want(input.size());
    RC4(&oracle, input.size(), input.data(), want.data());

    // Processed in uneven pieces, the state carries across calls; in place works.
    CryptRc4State state;
    CryptRc4Init(&state, uint32_t(key.size()), key.data());
    Bytes got = input;
    // Piece sizes run 1, 4, 13, 6, 2, 7 and so on, staying within 1 to 17. The offset advances by
    // the old piece before the next one is computed; the last piece is cut to what remains.
    for (size_t at = 0, piece = 1; at < got.size(); at += piece, piece = piece * 3 % 17 + 1) {
      const size_t n = std::min(piece, got.size() - at);
      CryptRc4Process(&state, got.data() + at, n, got.data() + at);
    }
    EXPECT_EQ(got, want) << keyBytes;
  }
}

TEST(CryptKey, HandlesProcessAndAdvance) {
  const uint8_t keyBytes[] = {1, 2, 3, 4, 5};
  const char text[] = "a short text to encrypt";
  // sizeof counts the terminating zero, so n is 24. The terminator is enciphered too and comes
  // back on decryption, which the string comparison at the end depends on.
  const uint32_t n = sizeof(text);
  HCryptKey first = CryptKeyCreate(CRYPT_ALG_RC4, sizeof(keyBytes), keyBytes);
  HCryptKey second = CryptKeyCreate(CRYPT_ALG_RC4, sizeof(keyBytes), keyBytes);
  TArray<uint8_t> a, b, c;
  a.SetCount(3);  // resized to the input's size
  CryptKeyProcess(first, &a, n, text);
  CryptKeyProcess(second, &b, n, text);
  ASSERT_EQ(a.Count(), n);
  EXPECT_EQ(0, memcmp(a.Data(), b.Data(), n));  // same key bytes, same output
  // The first 16 output bytes must be the known keystream of key 01 02 03 04 05 XORed with the
  // text, which ties the handle form to the published vector.
  EXPECT_EQ(Bytes(a.Data(), a.Data() + 16), FromHex("b2396305f03dc027ccc3524a0a1118a8") ^
                                                   Bytes(text, text + 16));
  // The first call used keystream bytes 0 to 23, so this one uses bytes 24 to 47 and the same text
  // gives different output.
  CryptKeyProcess(first, &c, n, text);  // the state advanced
  EXPECT_NE(0, memcmp(a.Data(), c.Data(), n));

  // Decrypting with a fresh key of the same bytes gives the text back, in place.
  HCryptKey third = CryptKeyCreate(CRYPT_ALG_RC4, sizeof(keyBytes), keyBytes);
  // XOR with the same keystream undoes itself, but only from the same position. The first two keys
  // have already advanced, hence the new one.
  CryptKeyProcess(third, a.Data(), n, a.Data());
  EXPECT_STREQ((const char*)a.Data(), text);
  HandleClose(first);
  HandleClose(second);
  HandleClose(third);
}

// Uses the form that fills a caller's buffer, so the 20 bytes must exist beforehand. The data must
// hold at least one byte.
Bytes Derive(const Bytes& data) {
  Bytes key(CRYPT_DERIVED_KEY_BYTES);
  CryptDeriveKey(CRYPT_ALG_RC4, 0, uint32_t(data.size()), data.data(), key.data());
  return key;
}

TEST(CryptDerive, FoldProperties) {
  std::mt19937 rng(13);
  Bytes twenty(20);
  for (auto& b : twenty) b = uint8_t(rng());

  // Short inputs repeat: a 3-byte input derives what its 20-byte repetition does.
  const Bytes three = {0x11, 0xA2, 0x37};
  Bytes repeated(20);
  // 20 is not a multiple of 3, so the pattern occurs six times and then stops after 11 A2.
  for (size_t n = 0; n < 20; ++n) repeated[n] = three[n % 3];
  EXPECT_EQ(Derive(three), Derive(repeated));

  // Long inputs fold: bytes beyond 20 are XORed over the start.
  Bytes longer = twenty;
  for (int n = 0; n < 5; ++n) longer.push_back(uint8_t(rng()));
  Bytes folded = twenty;
  // Bytes 20 to 24 land on positions 0 to 4; positions 5 to 19 keep their value.
  for (int n = 0; n < 5; ++n) folded[n] ^= longer[20 + n];
  EXPECT_EQ(Derive(longer), Derive(folded));

  Bytes twoRounds = twenty;  // 45 bytes fold twice over the start
  for (int n = 0; n < 25; ++n) twoRounds.push_back(uint8_t(rng()));
  Bytes folded2 = twenty;
  // Positions 0 to 4 receive two extra bytes each: position 0 becomes byte 0 XOR byte 20 XOR byte
  // 40. Positions 5 to 19 receive one.
  for (size_t n = 20; n < twoRounds.size(); ++n) folded2[n % 20] ^= twoRounds[n];
  EXPECT_EQ(Derive(twoRounds), Derive(folded2));

  // The array form resizes its output.
  TArray<uint8_t> out;
  CryptDeriveKey(CRYPT_ALG_RC4, 0, 3, three.data(), &out);
  EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Count()), Derive(three));

  // The mix is not the identity and every input byte matters.
  const Bytes base = Derive(twenty);
  EXPECT_NE(base, twenty);
  for (size_t n = 0; n < 20; ++n) {
    Bytes changed = twenty;
    // Flips a single bit in one position at a time, so a position that the mix ignored would show
    // up by its index.
    changed[n] ^= 1;
    EXPECT_NE(Derive(changed), base) << n;
  }
}

TEST(CryptDerive, ConstantsAreReplaceable) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7};
  const Bytes before = Derive(data);
  CryptDeriveConstants other = CryptDeriveDefaults();
  // One changed bit in one addend is enough to show that the derivation reads the current
  // constants at each call.
  other.k[2] ^= 0x100;
  CryptSetDeriveConstants(other);
  const Bytes changed = Derive(data);
  // Restored before the checks, and the last comparison confirms that the original key comes back.
  CryptSetDeriveConstants(CryptDeriveDefaults());
  EXPECT_NE(changed, before);
  EXPECT_EQ(Derive(data), before);
}

// The mix written out from its definition with all constants zero: with K and M
// zero the words are easy to follow by hand.
TEST(CryptDerive, MixWithZeroConstants) {
  CryptSetDeriveConstants(CryptDeriveConstants{});
  // Five words, 1 to 5, each with its least significant byte first.
  const Bytes data = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  const Bytes got = Derive(data);
  CryptSetDeriveConstants(CryptDeriveDefaults());
  // n must lie between 1 and 31, as a shift by 32 is undefined; only 5 and 30 are used.
  auto rol = [](uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); };
  const uint32_t w0 = 1, w1 = 2, w2 = 3, w3 = 4, w4 = 5;
  // With these inputs a = 1, b = 2 + 32 = 34, c = 3 + 34 * 32 = 1091 and d = 4 + 1091 * 32 =
  // 34916; the AND term in d is 0 because rol(1, 30) is 0x40000000 and shares no bit with 34.
  const uint32_t a = w0;
  const uint32_t b = w1 + rol(a, 5);
  const uint32_t c = w2 + rol(b, 5);  // NOT(a AND 0) AND 0 = 0
  const uint32_t d = w3 + rol(c, 5) + (rol(a, 30) & b);
  // Here rol(d, 5) is 1117312, the bracket is 0x40000000, and w0 and w4 add 6, so e = 0x40110C86.
  const uint32_t e = rol(d, 5) + w0 + (((rol(a, 30) ^ rol(b, 30)) & c) ^ rol(a, 30)) + w4;
  // e already contains w0, so it is the first output word unchanged, while the other four add
  // their own input word: the second is 2 + 34916 = 34918.
  const uint32_t want[5] = {e, w1 + d, w2 + rol(c, 30), w3 + rol(b, 30), w4 + rol(a, 30)};
  EXPECT_EQ(got, Bytes((const uint8_t*)want, (const uint8_t*)want + 20));
}

// Each statement runs in a child process that must end with exit code 1, so the test itself goes
// on to the next case. The cases are a wrong algorithm for the call, null data with a nonzero
// size, and empty key material.
TEST(CryptDeath, Misuse) {
  uint8_t out[32];
  EXPECT_EXIT(CryptHash(CRYPT_ALG_RC4, out, 1, "x"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CryptHash(CRYPT_ALG_SHA1, out, 1, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CryptDeriveKey(CRYPT_ALG_RC4, 0, 0, "x", out), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CryptDeriveKey(CRYPT_ALG_SHA1, 0, 1, "x", out), testing::ExitedWithCode(1), "");
  CryptRc4State state;
  EXPECT_EXIT(CryptRc4Init(&state, 0, "x"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CryptKeyCreate(CRYPT_ALG_SHA1, 1, "x"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CryptKeyCreate(CRYPT_ALG_RC4, 0, "x"), testing::ExitedWithCode(1), "");
}

}  // namespace
