// The dictionary decoder, the program's hottest path: every first read of an
// archive stream and every download comes through here.
//
// The main loop runs while the output has room for the longest copy plus a
// little slack and the compressed data has room for every read of one symbol;
// it then copies in 8-byte steps and reads the stream without bounds checks.
// The rest of the data goes through the same steps with every check in place.
#include <cstring>
#include <type_traits>

#include "base/compress/dict.h"
#include "base/compress/huffman.h"

namespace {

constexpr unsigned kFastBitsA = 11;
constexpr unsigned kFastBitsB = 9;
constexpr unsigned kFastBitsC = 9;

// Room a copy in 16- or 8-byte steps may write past its end; the fast loop
// keeps it at the end of the output and copies exactly when a copy would reach
// into it.
constexpr uint32_t kOutputSlack = 16;

// Extracts the top `count` bits (0..63) of a 64-bit value; 0 for count 0.
inline uint32_t TopBits(uint64_t v, unsigned count) { return uint32_t((v >> 1) >> (63 - count)); }

// Decoder entries of the symbols whose meaning does not depend on the stream.
struct FixedEntries {
  uint32_t literal[CMP_LITERALS];
  uint32_t distance[CMP_DIST_CODES];
  uint32_t offset[CMP_OFFSET_CODES];
  uint32_t classBase[CMP_OFFSET_CLASSES];
};
constexpr FixedEntries MakeFixedEntries() {
  FixedEntries f{};
  for (unsigned s = 0; s < CMP_LITERALS; ++s) f.literal[s] = CmpEntry(CMP_KIND_PLAIN, 0, s);
  for (unsigned d = 0; d < CMP_DIST_CODES; ++d)
    f.distance[d] =
        d < 30 ? CmpEntry(CMP_KIND_PLAIN, CmpClassExtra(d), CmpClassBase(d)) : CMP_ENTRY_CORRUPT;
  for (unsigned o = 0; o < CMP_OFFSET_CODES; ++o)
    f.offset[o] = CmpEntry(CMP_KIND_PLAIN, CmpClassExtra(o >> 1), o);
  for (unsigned c = 0; c < CMP_OFFSET_CLASSES; ++c) f.classBase[c] = CmpClassBase(c);
  return f;
}
constexpr FixedEntries kFixed = MakeFixedEntries();

// An entry below this is a literal (plain kind, no extra bits).
constexpr uint32_t kLiteralLimit = 1u << 24;

struct Tables {
  CmpHuffDecoder<kFastBitsA, CMP_DELTA_SYMBOLS> a;
  CmpHuffDecoder<kFastBitsB, CMP_DIST_CODES> b;
  CmpHuffDecoder<kFastBitsC, CMP_OFFSET_CODES> c;
  uint32_t aEntries[CMP_DELTA_SYMBOLS];
};

// Window copy with room to spare after the end: 16- or 8-byte steps when the
// source is at least that far back (each step then reads bytes already
// written), a byte pattern for runs.
inline void CopyWindowFast(uint8_t* out, uint32_t dist1, uint32_t length) {
  const uint8_t* src = out - dist1 - 1;
  uint8_t* const stop = out + length;
  if (dist1 >= 15) {
    do {
      std::memcpy(out, src, 16);
      out += 16;
      src += 16;
    } while (out < stop);
  } else if (dist1 >= 7) {
    do {
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    } while (out < stop);
  } else if (dist1 == 0) {
    const uint64_t pattern = 0x0101010101010101ull * out[-1];
    do {
      std::memcpy(out, &pattern, 8);
      out += 8;
    } while (out < stop);
  } else {
    for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
  }
}

inline void CopyWindowExact(uint8_t* out, uint32_t dist1, uint32_t length) {
  const uint8_t* src = out - dist1 - 1;
  if (dist1 >= length) {
    std::memcpy(out, src, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
  }
}

template <bool DELTA>
bool Decode(uint8_t* const output, uint32_t outputBytes, CmpBitReader& reader, const uint8_t* old,
            uint32_t oldBytes) {
  Tables t;
  const uint32_t mW = reader.Read(4) + 1;
  const uint32_t mO = DELTA ? reader.Read(4) + 1 : 0;
  const unsigned alphabetA = DELTA ? CMP_DELTA_SYMBOLS : CMP_PLAIN_SYMBOLS;
  std::memcpy(t.aEntries, kFixed.literal, sizeof(kFixed.literal));
  for (unsigned i = 0; i < CMP_LENGTH_CODES; ++i) {
    t.aEntries[CMP_LITERALS + i] =
        CmpEntry(CMP_KIND_WINDOW, kCmpLengthExtra[i], mW + kCmpLengthBase[i]);
    t.aEntries[CMP_PLAIN_SYMBOLS + i] =
        CmpEntry(CMP_KIND_OLD, kCmpLengthExtra[i], mO + kCmpLengthBase[i]);
  }

  const uint8_t* const data = reader.Data();
  const uint64_t words = reader.Words();
  // The fast loop looks at the stream (64 bits, from the position's word and
  // the two after it) up to 96 bits past the position it checked.
  const uint64_t fastBitEnd = words >= 6 ? (words - 2) * 32 - 128 : 0;
  uint8_t* const end = output + outputBytes;
  uint8_t* const fastEnd = outputBytes > kOutputSlack ? end - kOutputSlack : output;
  uint8_t* out = output;
  uint64_t bit = reader.Position();
  int64_t P = 0, Q = 0;  // old-data position and last old-data copy start

  // One symbol. SAFE checks every bound; otherwise the caller guarantees room.
  auto step = [&](auto safeTag) __attribute__((always_inline))->bool {
    constexpr bool SAFE = decltype(safeTag)::value;
    uint64_t w = SAFE ? CmpPeek(data, words, bit) : CmpPeekFast(data, bit);
    const uint32_t e = t.a.Lookup(w);
    if (e < kLiteralLimit) {
      *out++ = uint8_t(e >> 8);
      bit += CmpEntryBits(e);
      if (DELTA) ++P;
      return true;
    }
    const uint32_t kind = CmpEntryKind(e);
    if (kind == CMP_KIND_CORRUPT) return false;
    unsigned used = CmpEntryBits(e);
    const unsigned extra = CmpEntryExtra(e);
    const uint32_t length = CmpEntryValue(e) + TopBits(w << used, extra);
    bit += used + extra;
    if (length > uint64_t(end - out)) return false;
    w = SAFE ? CmpPeek(data, words, bit) : CmpPeekFast(data, bit);
    if (!DELTA || kind == CMP_KIND_WINDOW) {
      const uint32_t d = t.b.Lookup(w);
      if (CmpEntryKind(d) != CMP_KIND_PLAIN) return false;
      used = CmpEntryBits(d);
      const uint32_t dist1 = CmpEntryValue(d) + TopBits(w << used, CmpEntryExtra(d));
      bit += used + CmpEntryExtra(d);
      if (dist1 >= uint64_t(out - output)) return false;
      if (!SAFE && length + kOutputSlack <= uint64_t(end - out))
        CopyWindowFast(out, dist1, length);
      else
        CopyWindowExact(out, dist1, length);
      out += length;
      if (DELTA) P += length;
      return true;
    }
    const uint32_t c = t.c.Lookup(w);
    if (CmpEntryKind(c) != CMP_KIND_PLAIN) return false;
    used = CmpEntryBits(c);
    const uint32_t o = CmpEntryValue(c);
    const int64_t magnitude =
        int64_t(kFixed.classBase[o >> 1]) + TopBits(w << used, CmpEntryExtra(c));
    bit += used + CmpEntryExtra(c);
    const int64_t G = P + ((o & 1) ? -magnitude : magnitude);
    if (G < 0 || G + length > oldBytes) return false;
    std::memcpy(out, old + G, length);
    out += length;
    const int64_t jump = G >= Q ? G - Q : Q - G;
    P = jump <= int64_t(mO) + 255 ? G + length : P + length;
    Q = G;
    return true;
  };

  while (out < end) {
    reader.SetPosition(bit);
    t.a.Read(reader, t.aEntries, alphabetA);
    t.b.Read(reader, kFixed.distance, CMP_DIST_CODES);
    if (DELTA) t.c.Read(reader, kFixed.offset, CMP_OFFSET_CODES);
    uint32_t left = (reader.Read(4) + 1) * CMP_BLOCK_UNIT;
    bit = reader.Position();
    // The common symbols straight from the lookup tables: literals and window
    // copies whose codes fit the tables. The window w always holds the next 64
    // bits and e the table entry of its first bits; each symbol looks up the
    // next entry in what is left of its window while the window itself is
    // reloaded, so the two loads overlap. Anything else takes the general step.
    if (left && out < fastEnd && bit < fastBitEnd) {
      // This block's lookup widths.
      const unsigned shiftA = t.a.Shift(), shiftB = t.b.Shift();
      uint64_t w = CmpPeekFast(data, bit);
      uint32_t e = t.a.fast[w >> shiftA];
      while (left && out < fastEnd && bit < fastBitEnd) {
        if (e < kLiteralLimit) {
          // A literal found in the table has a code of at most kFastBitsA bits.
          *out++ = uint8_t(e >> 8);
          const unsigned bits = CmpEntryBits(e);
          bit += bits;
          e = t.a.fast[(w << bits) >> shiftA];
          w = CmpPeekFast(data, bit);
          --left;
          if (DELTA) ++P;
          continue;
        }
        if (CmpEntryKind(e) == CMP_KIND_WINDOW) {
          // Length code and extra bits: at most kFastBitsA + 5 bits.
          const unsigned codeBits = CmpEntryBits(e), extraBits = CmpEntryExtra(e);
          const uint32_t length = CmpEntryValue(e) + TopBits(w << codeBits, extraBits);
          w <<= codeBits + extraBits;
          uint32_t d = t.b.fast[w >> shiftB];
          unsigned used = codeBits + extraBits;
          uint32_t dist1;
          if (CmpEntryKind(d) == CMP_KIND_PLAIN) {
            // At most kFastBitsB + 13 bits: the window keeps enough for the
            // next lookup.
            const unsigned dBits = CmpEntryBits(d) + CmpEntryExtra(d);
            dist1 = CmpEntryValue(d) + TopBits(w << CmpEntryBits(d), CmpEntryExtra(d));
            bit += used + dBits;
            e = t.a.fast[(w << dBits) >> shiftA];
            w = CmpPeekFast(data, bit);
          } else {
            if (CmpEntryKind(d) != CMP_KIND_LONG) return false;
            d = CmpHuffDecodeLong(t.b.longs, t.b.longCount, t.b.sorted, kFixed.distance,
                                  uint32_t(w >> 32));
            if (CmpEntryKind(d) != CMP_KIND_PLAIN) return false;
            dist1 = CmpEntryValue(d) + TopBits(w << CmpEntryBits(d), CmpEntryExtra(d));
            bit += used + CmpEntryBits(d) + CmpEntryExtra(d);
            w = CmpPeekFast(data, bit);
            e = t.a.fast[w >> shiftA];
          }
          if (dist1 >= uint64_t(out - output)) return false;
          if (length + kOutputSlack <= uint64_t(end - out)) {
            CopyWindowFast(out, dist1, length);
          } else {
            if (length > uint64_t(end - out)) return false;
            CopyWindowExact(out, dist1, length);
          }
          out += length;
          --left;
          if (DELTA) P += length;
          continue;
        }
        --left;
        if (!step(std::false_type())) return false;
        w = CmpPeekFast(data, bit);
        e = t.a.fast[w >> shiftA];
      }
    }
    for (; left && out < end; --left)
      if (!step(std::true_type())) return false;
  }
  return true;
}

}  // namespace

bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, CmpBitReader& reader) {
  return Decode<false>(output, outputBytes, reader, nullptr, 0);
}

bool CmpDictDecodeDelta(uint8_t* output, uint32_t outputBytes, CmpBitReader& reader,
                        const uint8_t* oldSource, uint32_t oldBytes) {
  return Decode<true>(output, outputBytes, reader, oldSource, oldBytes);
}
