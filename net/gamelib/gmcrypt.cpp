// Credential and challenge digests, and the process-wide random pool.
#include "net/gamelib/gmcrypt.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/crypt/crypt.h"
#include "base/os/exe/exe.h"
#include "base/os/ostime.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"

namespace {


// The pool: five words, zero at start. The lock keeps concurrent callers (the
// socket thread and the interactive thread) from racing on it.
std::mutex s_poolLock;
uint32_t s_pool[5];

// Fills buf with bytes from the kernel's generator. Without them the keys would
// rest on clocks and counters alone, so a generator that fails for any reason
// but an interruption ends the process through the fatal-error path.
void KernelRandom(uint8_t* buf, size_t bytes) {
  while (bytes) {
    const ssize_t got = getrandom(buf, bytes, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      char text[96];
      snprintf(text, sizeof(text), "The kernel's random generator failed (errno %d)", errno);
      ErrAssert(text, __FILE__, __LINE__);
    }
    buf += got;
    bytes -= size_t(got);
  }
}

}  // namespace

void GmCredentialDigest(const wchar* name, const wchar* password, uint8_t digest[GM_DIGEST_BYTES]) {
  ASSERT(name);
  ASSERT(password);
  ASSERT(digest);
  // The hashed copy holds the password: a short-lived buffer, wiped after use.
  uint8_t text[2 * (GM_CREDENTIAL_MAX_PASSWORD + GM_CREDENTIAL_MAX_NAME)];
  size_t bytes = 0;
  for (unsigned n = 0; n < GM_CREDENTIAL_MAX_PASSWORD && password[n]; ++n, bytes += 2) {
    StoreU16(text + bytes, password[n]);
  }
  for (unsigned n = 0; n < GM_CREDENTIAL_MAX_NAME && name[n]; ++n, bytes += 2) {
    wchar ch = name[n];
    if (ch >= u'A' && ch <= u'Z') ch = wchar(ch + (u'a' - u'A'));
    StoreU16(text + bytes, ch);
  }
  CryptHash(CRYPT_ALG_SHA1, digest, uint32_t(bytes), text);
  CryptWipe(text, sizeof(text));
}

void GmChallengeDigest(uint32_t value1, uint32_t value2,
                       const uint8_t credentialDigest[GM_DIGEST_BYTES],
                       uint8_t digest[GM_DIGEST_BYTES]) {
  ASSERT(credentialDigest);
  ASSERT(digest);
  uint8_t text[8 + GM_DIGEST_BYTES];
  StoreU32(text, value1);
  StoreU32(text + 4, value2);
  std::memcpy(text + 8, credentialDigest, GM_DIGEST_BYTES);
  CryptHash(CRYPT_ALG_SHA1, digest, sizeof(text), text);
  CryptWipe(text, sizeof(text));
}

void GmRandom(unsigned bytes, void* buffer) {
  ASSERT(buffer);
  ASSERT(bytes);
  uint8_t* out = (uint8_t*)buffer;
  const unsigned steps = bytes > 20 ? bytes : 20;
  uint8_t kernel[20];
  KernelRandom(kernel, sizeof(kernel));

  std::lock_guard<std::mutex> lock(s_poolLock);
  uint8_t pool[20];
  std::memcpy(pool, s_pool, sizeof(pool));
  // 1. The caller's bytes go into the pool.
  for (unsigned n = 0, p = 0, q = 0; n < steps; ++n) {
    pool[q] ^= out[p];
    if (++p == bytes) p = 0;
    if (++q == 20) q = 0;
  }
  // 2. The clocks and counters, then 20 bytes of the kernel's generator.
  uint32_t w[5];
  std::memcpy(w, pool, sizeof(w));
  w[0] ^= ExeTimeGetMs();
  w[1] ^= RotL32(w[0], 1);
  w[2] ^= uint32_t(ExeTimeGetFileTime());
  w[3] ^= RotL32(w[0], 1);
  w[0] ^= uint32_t(ExeIoPerfGet(5));
  w[1] ^= RotL32(w[0], 1);
  w[2] ^= uint32_t(ExeIoPerfGet(4));
  w[3] ^= RotL32(w[0], 1);
  std::memcpy(pool, w, sizeof(w));
  for (unsigned n = 0; n < 20; ++n) pool[n] ^= kernel[n];
  // 3. The digest of the pool.
  uint8_t d[20];
  CryptHash(CRYPT_ALG_SHA1, d, sizeof(pool), pool);
  if (bytes <= 20) {
    // 4. Into the caller's buffer, both wrapping.
    for (unsigned n = 0, p = 0, q = 0; n < steps; ++n) {
      out[p] ^= d[q];
      if (++p == bytes) p = 0;
      if (++q == 20) q = 0;
    }
  } else {
    // 4'. A longer buffer gets a digest of its own per 20-byte block: the first
    // block the pool's digest, block k the digest of the pool and k (u32
    // little-endian), so no block repeats another.
    uint8_t block[20];
    for (unsigned k = 0, at = 0; at < bytes; ++k, at += 20) {
      if (k == 0) {
        std::memcpy(block, d, sizeof(block));
      } else {
        uint8_t index[4];
        StoreU32(index, k);
        const uint32_t sizes[2] = {sizeof(pool), sizeof(index)};
        const void* parts[2] = {pool, index};
        CryptHashBuffers(CRYPT_ALG_SHA1, block, 2, sizes, parts);
      }
      for (unsigned n = 0; n < 20 && at + n < bytes; ++n) out[at + n] ^= block[n];
    }
    CryptWipe(block, sizeof(block));
  }
  // 5. And back into the pool.
  for (unsigned n = 0; n < 20; ++n) pool[n] ^= d[n];
  std::memcpy(s_pool, pool, sizeof(pool));
  CryptWipe(pool, sizeof(pool));
  CryptWipe(d, sizeof(d));
  CryptWipe(w, sizeof(w));
  CryptWipe(kernel, sizeof(kernel));
}
