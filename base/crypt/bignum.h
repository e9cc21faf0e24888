// Unsigned integers of any size for the program's public-key work: the 512-bit
// key agreement of the message connections and the 2048-bit RSA encryption of
// payment card data.
//
// A number keeps its value in 32-bit limbs, least significant first, and is
// always normalised: the top limb is non-zero and zero has no limbs. The byte
// form is little-endian, limb by limb: a number of n limbs gives 4n bytes.
#pragma once

#include "base/rtl/types.h"

class CBigNum {
 public:
  using Val = uint32_t;
  static constexpr unsigned kChunk = 64;  // growth step of the limb array, in limbs

  CBigNum();
  explicit CBigNum(Val value);
  CBigNum(uint32_t bytes, const void* data);  // from the byte form
  CBigNum(const CBigNum& other);
  CBigNum& operator=(const CBigNum& other);
  // Numbers may hold secrets (key-agreement exponents): limbs are zeroed when a
  // number shrinks, moves to a larger block or is destroyed.
  ~CBigNum();

  // A number whose limbs start in a caller's buffer (the number never frees it).
  // Growing past the buffer moves the limbs to an owned block.
  CBigNum(Val* buffer, uint32_t bufferLimbs);

  void SetBytes(uint32_t bytes, const void* data);
  // The byte form, read in place; stores 4 x limb count in *outBytes.
  const void* GetData(uint32_t* outBytes) const;
  void SetValue(Val value);
  void Set(const CBigNum& other);
  // this = (2^count - 1) x 2^start.
  void SetBits(uint32_t start, uint32_t count);

  int Compare(const CBigNum& other) const;  // -1, 0 or 1

  // this = a shifted by b bits (b below 32). this may be a.
  void Shl(const CBigNum& a, uint32_t b);
  void Shr(const CBigNum& a, uint32_t b);
  // this = a x b; this = a^2. this may be an operand.
  void Mul(const CBigNum& a, const CBigNum& b);
  void Square(const CBigNum& a);
  // this = a mod b, for a divisor whose top limb has its top bit set.
  void Mod(const CBigNum& a, const CBigNum& b);
  // this = base^exponent mod modulus (an exponent of 0 gives 1 for any modulus).
  // this may be any of the operands.
  void PowMod(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);
  // this = a number of at most bits bits drawn from seed, which the call advances
  // so that the next call continues the sequence.
  void Rand(uint32_t bits, CBigNum* seed);

  uint32_t Count() const { return m_count; }
  Val operator[](uint32_t index) const { return m_limbs[index]; }
  const Val* Limbs() const { return m_limbs; }

 private:
  friend void BigNumDivide(const CBigNum& a, const CBigNum& b, CBigNum* remainder,
                           CBigNum* quotient);
  friend struct BigNumAccess;

  // Makes room for count limbs and sets the count (new limbs are not initialised).
  Val* SetCount(uint32_t count);
  void Normalize();

  Val* m_limbs = nullptr;
  uint32_t m_alloc = 0;
  uint32_t m_count = 0;
  uint32_t m_chunk = kChunk;
  bool m_external = false;
};

// remainder = a mod b and quotient = a div b; either may be null, they must
// differ, and b must be non-zero. Both may be the same objects as a or b.
void BigNumDivide(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient);
