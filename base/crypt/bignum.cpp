// Big numbers: schoolbook multiplication and squaring, division by a normalised
// divisor with a never-too-large quotient estimate, and left-to-right modular
// exponentiation with a 2-bit window over a scaled modulus.
#include "base/crypt/bignum.h"

#include <bit>
#include <cstring>

#include "base/crypt/crypt.h"
#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"

static_assert(std::endian::native == std::endian::little,
              "the byte form of a number is its limbs in memory");

namespace {

using Val = CBigNum::Val;
using Wide = uint64_t;
constexpr unsigned kValBits = 8 * sizeof(Val);

inline unsigned HighBitPos(Val v) { return MathHighBitPos(v); }

// Temporary limbs: on the stack for the sizes the program uses (up to 4096-bit
// moduli), from the heap beyond. Zeroed when released: they may hold secrets.
class Scratch {
 public:
  explicit Scratch(size_t limbs) : m_limbs(limbs) {
    m_data = limbs <= arrsize(m_inline) ? m_inline : (Val*)ALLOC(limbs * sizeof(Val));
  }
  ~Scratch() {
    CryptWipe(m_data, m_limbs * sizeof(Val));
    if (m_data != m_inline) FREE(m_data);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Val* Take(size_t limbs) {
    ASSERT(m_used + limbs <= m_limbs);
    Val* p = m_data + m_used;
    m_used += limbs;
    return p;
  }

 private:
  Val m_inline[1024];
  Val* m_data;
  size_t m_limbs;
  size_t m_used = 0;
};

uint32_t TrimmedCount(const Val* v, uint32_t n) {
  while (n && !v[n - 1]) --n;
  return n;
}

int RawCompare(const Val* a, const Val* b, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// r[0, na + nb) = a x b; r overlaps neither operand.
void RawMul(Val* r, const Val* a, uint32_t na, const Val* b, uint32_t nb) {
  if (!na || !nb) {
    std::memset(r, 0, (na + nb) * sizeof(Val));
    return;
  }
  Wide carry = 0;
  for (uint32_t j = 0; j < nb; ++j) {
    carry += Wide(a[0]) * b[j];
    r[j] = Val(carry);
    carry >>= kValBits;
  }
  r[nb] = Val(carry);
  for (uint32_t i = 1; i < na; ++i) {
    const Wide ai = a[i];
    Val* ri = r + i;
    carry = 0;
    for (uint32_t j = 0; j < nb; ++j) {
      carry += ai * b[j] + ri[j];
      ri[j] = Val(carry);
      carry >>= kValBits;
    }
    ri[nb] = Val(carry);
  }
}

// r[0, 2n) = a^2, each cross product computed once and doubled.
void RawSquare(Val* r, const Val* a, uint32_t n) {
  std::memset(r, 0, 2 * n * sizeof(Val));
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const Wide ai = a[i];
    Val* ri = r + i;
    Wide carry = 0;
    for (uint32_t j = i + 1; j < n; ++j) {
      carry += ai * a[j] + ri[j];
      ri[j] = Val(carry);
      carry >>= kValBits;
    }
    ri[n] = Val(carry);
  }
  Val top = 0;
  for (uint32_t i = 0; i < 2 * n; ++i) {
    const Val v = r[i];
    r[i] = (v << 1) | top;
    top = v >> (kValBits - 1);
  }
  Wide carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    carry += Wide(a[i]) * a[i] + r[2 * i];
    r[2 * i] = Val(carry);
    carry >>= kValBits;
    carry += r[2 * i + 1];
    r[2 * i + 1] = Val(carry);
    carry >>= kValBits;
  }
}

// r[0, n) = a[0, n) >> s, s below 32.
void RawShr(Val* r, const Val* a, uint32_t n, unsigned s) {
  if (!s) {
    if (n) std::memmove(r, a, n * sizeof(Val));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Val hi = i + 1 < n ? a[i + 1] : 0;
    r[i] = (a[i] >> s) | (hi << (kValBits - s));
  }
}

// r[0, n + 1) = a[0, n) << s, s below 32.
void RawShl(Val* r, const Val* a, uint32_t n, unsigned s) {
  if (!s) {
    if (n) std::memmove(r, a, n * sizeof(Val));
    r[n] = 0;
    return;
  }
  Val carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Val v = a[i];
    r[i] = (v << s) | carry;
    carry = v >> (kValBits - s);
  }
  r[n] = carry;
}

// Divides numer[0, numerCount) by the normalised divisor denom[0, denomCount)
// (its top bit set). numer needs one more limb, numer[numerCount], which must be
// zero. Leaves the remainder in numer[0, denomCount) (the limbs above become
// zero) and, when quotient is set, the quotient in quotient[0, numerCount -
// denomCount + 1).
void RawDivide(Val* numer, uint32_t numerCount, const Val* denom, uint32_t denomCount,
               Val* quotient) {
  ASSERT(denomCount && HighBitPos(denom[denomCount - 1]) == kValBits - 1);
  ASSERT(numerCount >= denomCount && !numer[numerCount]);
  // In 64 bits: the divisor's top limb plus one does not fit 32 bits when the
  // top limb is all ones.
  const Wide t = Wide(denom[denomCount - 1]) + 1;
  for (uint32_t j = numerCount - denomCount + 1; j-- > 0;) {
    Val* window = numer + j;
    const Val high = window[denomCount];
    ASSERTMSG(high < t, "high < t");
    Wide q = ((Wide(high) << kValBits) | window[denomCount - 1]) / t;
    if (q) {
      Wide carry = 0;
      Val borrow = 0;
      for (uint32_t i = 0; i < denomCount; ++i) {
        carry += q * denom[i];
        const Wide diff = Wide(window[i]) - Val(carry) - borrow;
        window[i] = Val(diff);
        borrow = Val(diff >> kValBits) & 1;
        carry >>= kValBits;
      }
      const Wide diff = Wide(high) - carry - borrow;
      ASSERTMSG(!(diff >> kValBits), "!borrow");
      window[denomCount] = Val(diff);
    }
    // The estimate never exceeds the true digit: correct upwards.
    while (window[denomCount] || RawCompare(window, denom, denomCount) >= 0) {
      Val borrow = 0;
      for (uint32_t i = 0; i < denomCount; ++i) {
        const Wide diff = Wide(window[i]) - denom[i] - borrow;
        window[i] = Val(diff);
        borrow = Val(diff >> kValBits) & 1;
      }
      ASSERTMSG(window[denomCount] >= borrow, "!borrow");
      window[denomCount] -= borrow;
      ++q;
    }
    if (quotient) quotient[j] = Val(q);
  }
}

}  // namespace

// Access to the limbs for the division and exponentiation helpers.
struct BigNumAccess {
  static Val* SetCount(CBigNum* n, uint32_t count) { return n->SetCount(count); }
  static void Normalize(CBigNum* n) { n->Normalize(); }
};

CBigNum::CBigNum() = default;

CBigNum::CBigNum(Val value) { SetValue(value); }

CBigNum::CBigNum(uint32_t bytes, const void* data) { SetBytes(bytes, data); }

CBigNum::CBigNum(const CBigNum& other) { Set(other); }

CBigNum& CBigNum::operator=(const CBigNum& other) {
  Set(other);
  return *this;
}

CBigNum::CBigNum(Val* buffer, uint32_t bufferLimbs)
    : m_limbs(buffer), m_alloc(bufferLimbs), m_external(true) {}

CBigNum::~CBigNum() {
  if (m_limbs) CryptWipe(m_limbs, m_count * sizeof(Val));
  if (!m_external) FREE(m_limbs);
}

CBigNum::Val* CBigNum::SetCount(uint32_t count) {
  if (count > m_alloc) {
    const uint32_t alloc = (count + m_chunk - 1) / m_chunk * m_chunk;
    Val* limbs = (Val*)ALLOC(size_t(alloc) * sizeof(Val));
    if (m_count) std::memcpy(limbs, m_limbs, m_count * sizeof(Val));
    if (m_limbs) CryptWipe(m_limbs, m_count * sizeof(Val));
    if (!m_external) FREE(m_limbs);
    m_limbs = limbs;
    m_alloc = alloc;
    m_external = false;
  } else if (count < m_count) {
    std::memset(m_limbs + count, 0, (m_count - count) * sizeof(Val));
  }
  m_count = count;
  return m_limbs;
}

void CBigNum::Normalize() {
  m_count = TrimmedCount(m_limbs, m_count);
}

void CBigNum::SetBytes(uint32_t bytes, const void* data) {
  ASSERTMSG(data || !bytes, "data || !bytes");
  Val* limbs = SetCount((bytes + 3) / 4);
  if (bytes) {
    limbs[m_count - 1] = 0;
    std::memcpy(limbs, data, bytes);
  }
  Normalize();
}

const void* CBigNum::GetData(uint32_t* outBytes) const {
  if (outBytes) *outBytes = 4 * m_count;
  return m_limbs;
}

void CBigNum::SetValue(Val value) {
  SetCount(1)[0] = value;
  Normalize();
}

void CBigNum::Set(const CBigNum& other) {
  if (&other == this) return;
  Val* limbs = SetCount(other.m_count);
  if (m_count) std::memcpy(limbs, other.m_limbs, m_count * sizeof(Val));
}

void CBigNum::SetBits(uint32_t start, uint32_t count) {
  if (!count) {
    SetCount(0);
    return;
  }
  const uint32_t end = start + count;  // one past the top bit
  Val* limbs = SetCount((end + kValBits - 1) / kValBits);
  for (uint32_t i = 0; i < m_count; ++i) {
    const uint32_t lo = i * kValBits;
    const uint32_t from = start > lo ? start - lo : 0;
    const uint32_t to = end - lo < kValBits ? end - lo : kValBits;
    limbs[i] = from >= to ? 0 : Val(((Wide(1) << to) - 1) & ~((Wide(1) << from) - 1));
  }
}

int CBigNum::Compare(const CBigNum& other) const {
  ASSERTMSG(!m_count || m_limbs[m_count - 1], "!thisCount || (*this)[thisCount - 1]");
  ASSERTMSG(!other.m_count || other.m_limbs[other.m_count - 1],
            "!compCount || a[compCount - 1]");
  if (m_count != other.m_count) return m_count < other.m_count ? -1 : 1;
  return RawCompare(m_limbs, other.m_limbs, m_count);
}

void CBigNum::Shl(const CBigNum& a, uint32_t b) {
  ASSERTMSG(b < kValBits, "b < 8 * sizeof(Val)");
  const uint32_t n = a.m_count;
  if (!n) {
    SetCount(0);
    return;
  }
  // Shifting from the top down lets a be this.
  Val* limbs = SetCount(n + 1);
  const Val* src = &a == this ? limbs : a.m_limbs;
  limbs[n] = b ? src[n - 1] >> (kValBits - b) : 0;
  for (uint32_t i = n; i-- > 0;) {
    limbs[i] = (src[i] << b) | (b && i ? src[i - 1] >> (kValBits - b) : 0);
  }
  Normalize();
}

void CBigNum::Shr(const CBigNum& a, uint32_t b) {
  ASSERTMSG(b < kValBits, "b < 8 * sizeof(Val)");
  const uint32_t n = a.m_count;
  // When a is this, the count is already n and the limbs stay in place.
  Val* limbs = SetCount(n);
  RawShr(limbs, a.m_limbs, n, b);
  Normalize();
}

void CBigNum::Mul(const CBigNum& a, const CBigNum& b) {
  const uint32_t n = a.m_count + b.m_count;
  Scratch scratch(n);
  Val* r = scratch.Take(n);
  RawMul(r, a.m_limbs, a.m_count, b.m_limbs, b.m_count);
  std::memcpy(SetCount(n), r, n * sizeof(Val));
  Normalize();
}

void CBigNum::Square(const CBigNum& a) {
  const uint32_t n = 2 * a.m_count;
  Scratch scratch(n);
  Val* r = scratch.Take(n);
  RawSquare(r, a.m_limbs, a.m_count);
  std::memcpy(SetCount(n), r, n * sizeof(Val));
  Normalize();
}

void BigNumDivide(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient) {
  ASSERTMSG(!remainder || remainder != quotient, "instance != remainder");
  ASSERTMSG(b.Count() && b[b.Count() - 1], "b.Count() && b[b.Count() - 1]");
  ASSERTMSG(!a.Count() || a[a.Count() - 1], "!thisCount || (*this)[thisCount - 1]");
  if (a.Compare(b) < 0) {
    if (remainder) remainder->Set(a);
    if (quotient) BigNumAccess::SetCount(quotient, 0);
    return;
  }
  const uint32_t na = a.Count();
  const uint32_t nb = b.Count();
  const unsigned s = kValBits - 1 - HighBitPos(b[nb - 1]);
  // The shifted dividend may gain a limb; the division needs one zero limb above.
  const uint32_t numerCount = na + 1;
  const uint32_t quotCount = numerCount - nb + 1;
  Scratch scratch(size_t(numerCount) + 1 + nb + quotCount);
  Val* numer = scratch.Take(numerCount + 1);
  Val* denom = scratch.Take(nb);
  Val* quot = scratch.Take(quotCount);
  RawShl(numer, a.Limbs(), na, s);
  numer[numerCount] = 0;
  // The divisor keeps its limb count: s is exactly its top limb's leading zeros.
  RawShl(denom, b.Limbs(), nb - 1, s);
  denom[nb - 1] |= b[nb - 1] << s;
  RawDivide(numer, numerCount, denom, nb, quotient ? quot : nullptr);
  if (quotient) {
    std::memcpy(BigNumAccess::SetCount(quotient, quotCount), quot, quotCount * sizeof(Val));
    BigNumAccess::Normalize(quotient);
  }
  if (remainder) {
    Val* r = BigNumAccess::SetCount(remainder, nb);
    RawShr(r, numer, nb, s);
    BigNumAccess::Normalize(remainder);
  }
}

void CBigNum::Mod(const CBigNum& a, const CBigNum& b) {
  ASSERTMSG(b.m_count && HighBitPos(b.m_limbs[b.m_count - 1]) == kValBits - 1,
            "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
  BigNumDivide(a, b, this, nullptr);
}

void CBigNum::PowMod(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
  ASSERTMSG(modulus.m_count && modulus.m_limbs[modulus.m_count - 1],
            "b.Count() && b[b.Count() - 1]");
  const uint32_t n = modulus.m_count;
  const unsigned s = kValBits - 1 - HighBitPos(modulus.m_limbs[n - 1]);

  // The table T1..T3 of base^d mod m. The base is reduced first, so every
  // product below has at most 2n limbs whatever the base's size.
  Scratch scratch(size_t(n) * 8 + 1);
  Val* table[4] = {nullptr, scratch.Take(n), scratch.Take(n), scratch.Take(n)};
  Val* scaledMod = scratch.Take(n);
  Val* x = scratch.Take(n);
  Val* product = scratch.Take(size_t(2) * n + 1);
  {
    CBigNum reduced(scratch.Take(n), n);
    BigNumDivide(base, modulus, &reduced, nullptr);
    std::memset(table[1], 0, n * sizeof(Val));
    std::memcpy(table[1], reduced.m_limbs, reduced.m_count * sizeof(Val));
  }
  RawShl(product, modulus.m_limbs, n, s);  // the top bit is now set, no limb gained
  std::memcpy(scaledMod, product, n * sizeof(Val));

  // Reduces product[0, 2n) modulo m' into x; the inputs are below m' x 2^32n.
  auto reduce = [&](Val* out) {
    product[2 * n] = 0;
    RawDivide(product, 2 * n, scaledMod, n, nullptr);
    std::memcpy(out, product, n * sizeof(Val));
  };
  // Unscaled table entries: T2 = T1^2 mod m and T3 = T1 x T2 mod m, computed as
  // (T x 2^s) mod m' and shifted back.
  RawSquare(product, table[1], n);
  RawShl(product, product, 2 * n, s);  // fits: T1^2 < m^2 and m x 2^s < 2^32n
  reduce(table[2]);
  RawShr(table[2], table[2], n, s);
  RawMul(product, table[1], n, table[2], n);
  RawShl(product, product, 2 * n, s);
  reduce(table[3]);
  RawShr(table[3], table[3], n, s);

  // The running result is kept scaled by 2^s so each reduction divides by the
  // normalised m' directly.
  std::memset(x, 0, n * sizeof(Val));
  x[0] = Val(1) << s;
  bool seen = false;
  for (uint32_t limb = exponent.m_count; limb-- > 0;) {
    const Val e = exponent.m_limbs[limb];
    for (int shift = kValBits - 2; shift >= 0; shift -= 2) {
      const unsigned digit = (e >> shift) & 3;
      if (seen) {
        for (int k = 0; k < 2; ++k) {
          RawSquare(product, x, n);
          RawShr(product, product, 2 * n, s);
          reduce(x);
        }
      }
      if (digit) {
        RawMul(product, x, n, table[digit], n);
        reduce(x);
        seen = true;
      }
    }
  }
  // this may be an operand: everything read from them is done.
  Val* limbs = SetCount(n);
  RawShr(limbs, x, n, s);
  Normalize();
}

namespace {
// The seeded generator's fixed values. No peer recomputes the sequence: it only
// has to be unpredictable without the seed.
constexpr Val kRandMask = 0xDD75EE99;
constexpr Val kRandMul = 0x8F0A6E1D;
constexpr Val kRandDiv = 0x76AB;

Val RandStep(Val x) { return (x * kRandMul + x / kRandDiv) & 0x7FFFFFFF; }
}  // namespace

void CBigNum::Rand(uint32_t bits, CBigNum* seed) {
  ASSERTMSG(seed != this, "seed != this");
  ASSERT(seed);
  if (!seed->m_count) seed->SetCount(1)[0] = 0;
  const uint32_t seedCount = seed->m_count;
  const uint32_t n = (bits + kValBits - 1) / kValBits;
  Val* limbs = SetCount(n);
  Val* seedLimbs = seed->m_limbs;
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Val x = seedLimbs[k];
    if (k == i) x ^= kRandMask;
    const Val first = RandStep(x);
    x = RandStep(first);
    limbs[i] = (first & 0xFFFF) | (x << 16);
    seedLimbs[k] = x;
    if (++k == seedCount) k = 0;
  }
  if (bits % kValBits) limbs[n - 1] &= (Val(1) << (bits % kValBits)) - 1;
  Normalize();
  if (k) {
    // Rotate so that the next call continues from where this one stopped.
    Scratch scratch(seedCount);
    Val* copy = scratch.Take(seedCount);
    std::memcpy(copy, seedLimbs, seedCount * sizeof(Val));
    for (uint32_t j = 0; j < seedCount; ++j) seedLimbs[j] = copy[(j + k) % seedCount];
  }
  seed->Normalize();
}
