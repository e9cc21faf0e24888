#include "base/crypt/bignum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Limbs = std::vector<uint32_t>;

// GMP is the oracle: numbers cross over as 32-bit limbs, least significant first.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const CBigNum& n) {
    mpz_init(v);
    mpz_import(v, n.Count(), -1, 4, 0, 0, n.Limbs());
  }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

Limbs ToLimbs(const mpz_t v) {
  Limbs out((mpz_sizeinbase(v, 2) + 31) / 32);
  size_t count = 0;
  if (mpz_sgn(v)) mpz_export(out.data(), &count, -1, 4, 0, 0, v);
  out.resize(count);
  return out;
}

Limbs ToLimbs(const CBigNum& n) { return Limbs(n.Limbs(), n.Limbs() + n.Count()); }

CBigNum FromLimbs(const Limbs& limbs) { return CBigNum(uint32_t(4 * limbs.size()), limbs.data()); }

// Random numbers of exactly the given limb count, with patterns that stress
// carries and quotient estimates: all-ones limbs, zero limbs, single bits.
class Gen {
 public:
  explicit Gen(uint64_t seed) : m_rng(seed) {}
  uint32_t U32() { return uint32_t(m_rng()); }
  Limbs Number(uint32_t limbs) {
    Limbs v(limbs);
    const unsigned style = U32() % 5;
    for (auto& x : v) {
      switch (style) {
        case 0: x = 0xFFFFFFFF; break;
        case 1: x = U32() % 3 == 0 ? 0 : U32(); break;
        case 2: x = U32() % 2 ? 0xFFFFFFFF : 0; break;
        default: x = U32(); break;
      }
    }
    if (limbs && !v.back()) v.back() = 1u << (U32() % 32);
    return v;
  }

 private:
  std::mt19937_64 m_rng;
};

TEST(BigNum, ByteForm) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  CBigNum n(5, bytes);
  ASSERT_EQ(n.Count(), 2u);
  EXPECT_EQ(n[0], 0x04030201u);
  EXPECT_EQ(n[1], 0x00000005u);
  uint32_t size = 0;
  const uint8_t* data = (const uint8_t*)n.GetData(&size);
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(0, memcmp(data, "\x01\x02\x03\x04\x05\0\0\0", 8));

  const uint8_t zeros[4] = {};
  CBigNum zero(4, zeros);
  EXPECT_EQ(zero.Count(), 0u);
  zero.GetData(&size);
  EXPECT_EQ(size, 0u);
  CBigNum empty(0, nullptr);
  EXPECT_EQ(empty.Count(), 0u);

  CBigNum v(7);
  EXPECT_EQ(ToLimbs(v), Limbs{7});
  v.SetValue(0);
  EXPECT_EQ(v.Count(), 0u);
}

TEST(BigNum, SetBits) {
  CBigNum n;
  n.SetBits(3, 1);
  EXPECT_EQ(ToLimbs(n), Limbs{8});
  n.SetBits(5, 0);
  EXPECT_EQ(n.Count(), 0u);
  for (uint32_t start : {0u, 1u, 31u, 32u, 33u, 64u, 95u}) {
    for (uint32_t count : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
      n.SetBits(start, count);
      Mpz want;
      mpz_setbit(want.v, start + count);
      mpz_sub_ui(want.v, want.v, 1);
      mpz_tdiv_q_2exp(want.v, want.v, start);
      mpz_mul_2exp(want.v, want.v, start);
      EXPECT_EQ(ToLimbs(n), ToLimbs(want.v)) << start << " " << count;
    }
  }
}

TEST(BigNum, CompareAndShifts) {
  Gen gen(1);
  for (int round = 0; round < 300; ++round) {
    const CBigNum a = FromLimbs(gen.Number(gen.U32() % 6));
    const CBigNum b = FromLimbs(gen.Number(gen.U32() % 6));
    Mpz ma(a), mb(b);
    const int want = mpz_cmp(ma.v, mb.v);
    EXPECT_EQ(a.Compare(b), (want > 0) - (want < 0));
    EXPECT_EQ(a.Compare(a), 0);

    const uint32_t s = gen.U32() % 32;
    CBigNum r;
    r.Shl(a, s);
    Mpz want2;
    mpz_mul_2exp(want2.v, ma.v, s);
    EXPECT_EQ(ToLimbs(r), ToLimbs(want2.v));
    r.Shr(r, s);  // in place
    EXPECT_EQ(ToLimbs(r), ToLimbs(a));
    r.Shr(a, s);
    mpz_tdiv_q_2exp(want2.v, ma.v, s);
    EXPECT_EQ(ToLimbs(r), ToLimbs(want2.v));
    r.Set(a);
    r.Shl(r, s);
    mpz_mul_2exp(want2.v, ma.v, s);
    EXPECT_EQ(ToLimbs(r), ToLimbs(want2.v));
  }
}

TEST(BigNum, MultiplySquareDivideAgainstGmp) {
  Gen gen(2);
  for (uint32_t na = 0; na <= 40; na += (na < 10 ? 1 : 7)) {
    for (uint32_t nb = 1; nb <= 40; nb += (nb < 10 ? 1 : 7)) {
      for (int round = 0; round < 4; ++round) {
        const CBigNum a = FromLimbs(gen.Number(na));
        const CBigNum b = FromLimbs(gen.Number(nb));
        Mpz ma(a), mb(b), want, want2;

        CBigNum r;
        r.Mul(a, b);
        mpz_mul(want.v, ma.v, mb.v);
        ASSERT_EQ(ToLimbs(r), ToLimbs(want.v)) << na << "x" << nb;

        r.Square(a);
        mpz_mul(want.v, ma.v, ma.v);
        ASSERT_EQ(ToLimbs(r), ToLimbs(want.v)) << na;

        CBigNum rem, quot;
        BigNumDivide(a, b, &rem, &quot);
        mpz_tdiv_qr(want.v, want2.v, ma.v, mb.v);
        ASSERT_EQ(ToLimbs(quot), ToLimbs(want.v)) << na << "/" << nb;
        ASSERT_EQ(ToLimbs(rem), ToLimbs(want2.v)) << na << "/" << nb;

        // A product divided by one factor gives the other back exactly.
        CBigNum prod;
        prod.Mul(a, b);
        BigNumDivide(prod, b, &rem, &quot);
        ASSERT_EQ(rem.Count(), 0u);
        ASSERT_EQ(ToLimbs(quot), ToLimbs(a));
      }
    }
  }
}

TEST(BigNum, DivideEdges) {
  // Smaller by larger: remainder is the dividend, quotient zero.
  CBigNum small(5), large(0x80000000), rem, quot(9);
  BigNumDivide(small, large, &rem, &quot);
  EXPECT_EQ(ToLimbs(rem), Limbs{5});
  EXPECT_EQ(quot.Count(), 0u);

  // A divisor with an all-ones top limb: its estimate divisor is 2^32.
  Gen gen(3);
  for (int round = 0; round < 50; ++round) {
    Limbs bl = gen.Number(1 + gen.U32() % 8);
    bl.back() = 0xFFFFFFFF;
    const CBigNum a = FromLimbs(gen.Number(bl.size() + gen.U32() % 8));
    const CBigNum b = FromLimbs(bl);
    Mpz ma(a), mb(b), q, r;
    mpz_tdiv_qr(q.v, r.v, ma.v, mb.v);
    BigNumDivide(a, b, &rem, &quot);
    EXPECT_EQ(ToLimbs(quot), ToLimbs(q.v));
    EXPECT_EQ(ToLimbs(rem), ToLimbs(r.v));
    // Mod needs the top bit set, which this divisor has.
    CBigNum m;
    m.Mod(a, b);
    EXPECT_EQ(ToLimbs(m), ToLimbs(r.v));
  }

  // Results may be the operands themselves; either result may be left out.
  const CBigNum a = FromLimbs(gen.Number(9)), b = FromLimbs(gen.Number(4));
  Mpz ma(a), mb(b), q, r;
  mpz_tdiv_qr(q.v, r.v, ma.v, mb.v);
  CBigNum x(a), y(b);
  BigNumDivide(x, y, &x, &y);
  EXPECT_EQ(ToLimbs(x), ToLimbs(r.v));
  EXPECT_EQ(ToLimbs(y), ToLimbs(q.v));
  CBigNum onlyQuot;
  BigNumDivide(a, b, nullptr, &onlyQuot);
  EXPECT_EQ(ToLimbs(onlyQuot), ToLimbs(q.v));
}

TEST(BigNum, MultiplyInPlace) {
  Gen gen(4);
  CBigNum a = FromLimbs(gen.Number(7)), b = FromLimbs(gen.Number(5));
  Mpz ma(a), mb(b), want;
  mpz_mul(want.v, ma.v, mb.v);
  a.Mul(a, b);
  EXPECT_EQ(ToLimbs(a), ToLimbs(want.v));
  mpz_mul(want.v, mb.v, mb.v);
  b.Square(b);
  EXPECT_EQ(ToLimbs(b), ToLimbs(want.v));
}

void CheckPowMod(const CBigNum& g, const CBigNum& e, const CBigNum& m) {
  Mpz mg(g), me(e), mm(m), want;
  mpz_powm(want.v, mg.v, me.v, mm.v);
  CBigNum r;
  r.PowMod(g, e, m);
  ASSERT_EQ(ToLimbs(r), ToLimbs(want.v))
      << "limbs g " << g.Count() << " e " << e.Count() << " m " << m.Count();
}

TEST(BigNum, PowMod512) {
  Gen gen(5);
  for (int round = 0; round < 150; ++round) {
    Limbs ml = gen.Number(16);
    ml.back() |= 0x80000000;  // 512-bit moduli, odd and even
    const CBigNum m = FromLimbs(ml);
    const CBigNum g = FromLimbs(gen.Number(round % 3 == 0 ? 24 : 1 + gen.U32() % 16));
    const CBigNum e = FromLimbs(gen.Number(round % 4 == 0 ? 1 + gen.U32() % 3 : 16));
    CheckPowMod(g, e, m);
  }
}

TEST(BigNum, PowModSizes) {
  Gen gen(6);
  for (uint32_t nm = 1; nm <= 20; ++nm) {
    for (int round = 0; round < 6; ++round) {
      const CBigNum m = FromLimbs(gen.Number(nm));
      if (m.Compare(CBigNum(1)) == 0) continue;  // GMP gives 0 where we give 1 for e = 0
      CheckPowMod(FromLimbs(gen.Number(gen.U32() % (nm + 3))),
                  FromLimbs(gen.Number(1 + gen.U32() % 4)), m);
    }
  }
}

TEST(BigNum, PowMod2048) {
  Gen gen(7);
  for (int round = 0; round < 3; ++round) {
    Limbs ml = gen.Number(64);
    ml.back() |= 0x80000000;
    ml[0] |= 1;
    // An RSA-style public exponent and a full-size one.
    CheckPowMod(FromLimbs(gen.Number(64)), CBigNum(round == 0 ? 65537 : gen.U32() | 1),
                FromLimbs(ml));
  }
  Limbs ml = gen.Number(64);
  ml.back() |= 0x80000000;
  CheckPowMod(FromLimbs(gen.Number(64)), FromLimbs(gen.Number(64)), FromLimbs(ml));
}

TEST(BigNum, PowModEdges) {
  // An exponent of 0 gives 1 for any modulus, 1 included.
  for (uint32_t m : {1u, 2u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
    CBigNum r;
    r.PowMod(CBigNum(12345), CBigNum(), CBigNum(m));
    EXPECT_EQ(ToLimbs(r), Limbs{1}) << m;
  }
  CBigNum r;
  r.PowMod(CBigNum(3), CBigNum(5), CBigNum(1));
  EXPECT_EQ(r.Count(), 0u);
  r.PowMod(CBigNum(), CBigNum(5), CBigNum(7));
  EXPECT_EQ(r.Count(), 0u);
  r.PowMod(CBigNum(3), CBigNum(5), CBigNum(1000));
  EXPECT_EQ(ToLimbs(r), Limbs{243});

  // The result may be the base or the exponent.
  Gen gen(8);
  const CBigNum g = FromLimbs(gen.Number(10)), e = FromLimbs(gen.Number(3)),
                m = FromLimbs(gen.Number(10));
  CBigNum want;
  want.PowMod(g, e, m);
  CBigNum x(g);
  x.PowMod(x, e, m);
  EXPECT_EQ(ToLimbs(x), ToLimbs(want));
  CBigNum y(e);
  y.PowMod(g, y, m);
  EXPECT_EQ(ToLimbs(y), ToLimbs(want));
}

// The generator's walk, written out: output limb i comes from seed limb k (the
// mask only during the first pass), and the seed ends rotated to continue.
TEST(BigNum, RandWalksAndRotatesTheSeed) {
  const uint32_t seedLimbs[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
  CBigNum seed(20, seedLimbs);
  CBigNum r;
  r.Rand(512, &seed);
  EXPECT_LE(r.Count(), 16u);
  EXPECT_GE(r.Count(), 15u);
  ASSERT_EQ(seed.Count(), 5u);

  // 16 outputs over 5 seed limbs: limb 0 was stepped 4 times, the others 3; the
  // seed is rotated by 16 mod 5 = 1, so old limb 1 is now limb 0.
  CBigNum seedB(20, seedLimbs), rB;
  rB.Rand(512, &seedB);
  EXPECT_EQ(ToLimbs(rB), ToLimbs(r));  // deterministic
  EXPECT_EQ(ToLimbs(seedB), ToLimbs(seed));

  // Drawing 5 limbs (one full pass, k back at 0) leaves the seed unrotated:
  // each limb moved once. Drawing 6 steps limb 0 once more, without the mask,
  // and rotates by 1.
  CBigNum s5(20, seedLimbs), s6(20, seedLimbs), r5, r6;
  r5.Rand(160, &s5);
  r6.Rand(192, &s6);
  ASSERT_EQ(r5.Count(), 5u);
  ASSERT_EQ(r6.Count(), 6u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r6[i], r5[i]);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s6[i], s5[i + 1]);
  EXPECT_NE(s6[4], s5[0]);
  // An output limb's high half is the low half of the value stored back.
  EXPECT_EQ(r6[5] >> 16, s6[4] & 0xFFFF);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r5[i] >> 16, s5[i] & 0xFFFF);

  // Bits above the request are clear; the sequence continues across calls.
  CBigNum s(20, seedLimbs), a, b;
  a.Rand(37, &s);
  EXPECT_LE(a.Count(), 2u);
  if (a.Count() == 2) {
    EXPECT_LT(a[1], 32u);
  }
  b.Rand(37, &s);
  EXPECT_NE(ToLimbs(a), ToLimbs(b));

  // An empty seed is given one zero limb first.
  CBigNum none, c;
  c.Rand(64, &none);
  EXPECT_EQ(none.Count(), 1u);
}

TEST(BigNumDeath, Misuse) {
  CBigNum a(5), zero, r;
  EXPECT_EXIT(BigNumDivide(a, zero, &r, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(BigNumDivide(a, a, &r, &r), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(r.Shl(a, 32), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(r.Mod(a, CBigNum(7)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(a.Rand(10, &a), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(r.PowMod(a, a, zero), testing::ExitedWithCode(1), "");
}

}  // namespace
