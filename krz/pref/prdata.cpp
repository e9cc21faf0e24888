// Blob layout: a 16-bit version, then sections {8-bit tag, 16-bit body length,
// body} until the end. All numbers little-endian; bit sets are numbered by the
// preferences' keys.
#include "krz/pref/prdata.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"

namespace {

// Turns the preference stores into a versioned byte blob and loads such a blob back. PrefWriteData
// sends each section through a bounded Writer, with BitSet marking which keys are present and
// BitWriter packing the value codes. PrefReadData checks the version, has older blobs converted
// first, then lets ReadSections walk the bytes with a Reader that remembers failure. Writer and
// reader must agree on section layout and on key order, because entries carry no key of their own.
// Stores happen as sections are parsed, so a walk that ends early keeps what was already stored.
constexpr unsigned kMaxKey = 256;  // keys are below this in every table
constexpr unsigned kBitSetMax = kMaxKey / 8;

// --- bounded writer
struct Writer {
  uint8_t* data;
  unsigned capacity;
  unsigned size = 0;

  // Keeps the low 8 bits of v. The other writing methods append through here, so this one assert
  // guards the capacity for them too.
  void Byte(uint32_t v) {
    ASSERT(size < capacity);
    data[size++] = uint8_t(v);
  }
  void Word(uint32_t v) {
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Bytes(const uint8_t* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Byte(p[i]);
  }
  // Writes the tag and a zero length, and returns the offset of that length. The caller hands the
  // offset to EndSection once the body is complete.
  unsigned BeginSection(char tag) {
    Byte(uint8_t(tag));
    unsigned at = size;
    Word(0);
    return at;
  }
  void EndSection(unsigned at) {
    // The 2 leaves out the length field itself: with the length at offset 3 and the write position
    // at 38, the body is 38 - 3 - 2 = 33 bytes.
    unsigned body = size - at - 2;
    ASSERT(body <= 0xFFFF);
    data[at] = uint8_t(body);
    data[at + 1] = uint8_t(body >> 8);
  }
};

// LSB-first bits into a Writer.
struct BitWriter {
  Writer& out;
  uint64_t rack = 0;
  unsigned bits = 0;
  void Write(unsigned count, uint32_t value) {
    // Fewer than 8 bits are pending between calls, so even a 32-bit value reaches at most bit 39
    // and fits the 64-bit rack.
    rack |= uint64_t(value & MathBitMaskCreate32(count)) << bits;
    bits += count;
    while (bits >= 8) {
      out.Byte(uint8_t(rack));
      rack >>= 8;
      bits -= 8;
    }
  }
  // Pads the last partial byte with zero bits. Without this call up to 7 pending bits would be
  // lost, and the next section must start on a whole byte.
  void Flush() {
    if (bits) out.Byte(uint8_t(rack));
    rack = 0;
    bits = 0;
  }
  static uint32_t MathBitMaskCreate32(unsigned count) {
    // Shifting a 32-bit number by 32 is undefined in C++, so the full width gets its mask
    // directly.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  }
};

// --- bounded reader
struct Reader {
  const uint8_t* data;
  unsigned size;
  unsigned pos = 0;
  bool failed = false;

  // pos never passes size, so the subtraction cannot wrap. Once failed is set this stays false, so
  // later reads yield 0 and do not move; callers may therefore read several fields and test failed
  // once.
  bool Has(unsigned n) const { return !failed && size - pos >= n; }
  uint32_t Byte() {
    if (!Has(1)) {
      failed = true;
      return 0;
    }
    return data[pos++];
  }
  uint32_t Word() {
    uint32_t lo = Byte();
    uint32_t hi = Byte();
    return lo | (hi << 8);
  }
  // Copies all n bytes or none: on a short input out is left untouched.
  bool Bytes(uint8_t* out, unsigned n) {
    if (!Has(n)) {
      failed = true;
      return false;
    }
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
  }
};

struct BitReader {
  Reader& in;
  uint64_t rack = 0;
  unsigned bits = 0;
  bool failed = false;
  uint32_t Read(unsigned count) {
    // Bytes are fetched only when needed, so after the last value at most 7 padding bits remain in
    // the rack and the underlying Reader stands at the next section.
    while (bits < count) {
      if (!in.Has(1)) {
        // Running out of input is recorded here and not in the Reader, so callers must test this
        // object's failed.
        failed = true;
        return 0;
      }
      rack |= uint64_t(in.Byte()) << bits;
      bits += 8;
    }
    uint32_t v = count >= 32 ? uint32_t(rack) : uint32_t(rack & ((1u << count) - 1));
    rack >>= count;
    bits -= count;
    return v;
  }
};

struct BitSet {
  uint8_t bytes[kBitSetMax] = {};
  unsigned highest = 0;  // one past the highest key set
  void Set(unsigned key) {
    ASSERT(key < kMaxKey);
    bytes[key / 8] |= uint8_t(1u << (key % 8));
    // Storing one past the key tells a set holding just key 0 (highest 1) from an empty one
    // (highest 0).
    if (key + 1 > highest) highest = key + 1;
  }
  bool Get(unsigned key) const { return key < kMaxKey && (bytes[key / 8] >> (key % 8)) & 1; }
  // A multiple of 4 bytes covering every key set.
  unsigned Size() const { return (highest + 31) / 32 * 4; }
};

// --- window pairs
void PairFrom(int32_t a, int32_t b, bool fromFirst, bool fromSecond, int32_t* position,
              int32_t* extent) {
  // With both flags set the first one wins. With neither, the sum is stored: 10 and 30 become
  // position 10 and extent 40, and ReadPlacement gets 30 back as 40 - 10.
  if (fromFirst) {
    *position = a;
    *extent = b - a;
  } else if (fromSecond) {
    *position = b;
    *extent = a - b;
  } else {
    *position = a;
    *extent = a + b;
  }
}

bool IsShort(int32_t position, int32_t extent) {
  // The short form has one signed byte for the position and one unsigned byte for the extent. The
  // caller has already made the extent non-negative, so no lower bound is tested.
  return extent <= 254 && position >= -126 && position <= 126;
}

void WritePlacement(Writer& w, const PrefWindowPlacement& p) {
  int32_t n[4];
  for (int i = 0; i < 4; ++i) n[i] = MathRound(p.pos[i]);
  int32_t pos1, ext1, pos2, ext2;
  PairFrom(n[0], n[2], p.flags & (1u << 2), p.flags & (1u << 4), &pos1, &ext1);
  PairFrom(n[1], n[3], p.flags & (1u << 3), p.flags & (1u << 5), &pos2, &ext2);
  // The extents are 16-bit numbers; a negative one is stored as 0.
  if (int16_t(ext1) < 0) ext1 = 0;
  if (int16_t(ext2) < 0) ext2 = 0;
  // After the tests above, the low 16 bits are in 0..32767, which the reader can take back as an
  // unsigned word.
  ext1 &= 0xFFFF;
  ext2 &= 0xFFFF;
  bool short1 = IsShort(pos1, ext1);
  bool short2 = IsShort(pos2, ext2);
  // Bit 0 stays, bit 1 is dropped and bits 2..5 move down to 1..4, which frees 0x20 and 0x40 for
  // the short-form marks. Flags 0x15 become 0x01 | 0x0A = 0x0B.
  uint32_t flags = (p.flags & 1) | ((p.flags >> 1) & 0x1E);
  if (short1) flags |= 0x20;
  if (short2) flags |= 0x40;
  w.Byte(flags);
  for (int pair = 0; pair < 2; ++pair) {
    int32_t pos = pair ? pos2 : pos1;
    int32_t ext = pair ? ext2 : ext1;
    if (pair ? short2 : short1) {
      w.Byte(uint8_t(int8_t(pos)));
      w.Byte(uint32_t(ext));
    } else {
      w.Word(uint16_t(int16_t(pos)));
      w.Word(uint32_t(ext));
    }
  }
}

// Reverses WritePlacement. p is written only after both pairs were read in full, so a cut entry
// leaves it unchanged.
bool ReadPlacement(Reader& r, PrefWindowPlacement* p) {
  uint32_t flags = r.Byte();
  int32_t pos[2], ext[2];
  for (int pair = 0; pair < 2; ++pair) {
    if (flags & (0x20u << pair)) {
      // The cast restores the sign: byte 0x82 is read as -126.
      pos[pair] = int8_t(r.Byte());
      ext[pair] = int32_t(r.Byte());
    } else {
      pos[pair] = int16_t(r.Word());
      ext[pair] = int32_t(r.Word());
    }
  }
  if (r.failed) return false;
  *p = {};
  // Moves bits 1..4 back up to 2..5, so 0x0B becomes 0x15 again. This must come before unpairing,
  // which picks its branch from the restored bits just as PairFrom did.
  p->flags = (flags & 1) | ((flags & 0x1E) << 1);
  auto unpair = [](int32_t position, int32_t extent, bool fromFirst, bool fromSecond, float* a,
                   float* b) {
    if (fromFirst) {
      *a = float(position);
      *b = float(position + extent);
    } else if (fromSecond) {
      *b = float(position);
      *a = float(position + extent);
    } else {
      *a = float(position);
      *b = float(extent - position);
    }
  };
  unpair(pos[0], ext[0], p->flags & (1u << 2), p->flags & (1u << 4), &p->pos[0], &p->pos[2]);
  unpair(pos[1], ext[1], p->flags & (1u << 3), p->flags & (1u << 5), &p->pos[1], &p->pos[3]);
  return true;
}

// A key code the key-name rules know: a command 128..297 or a code below 117.
bool KeyCodeIsKnown(uint32_t code) { return code < 117 || (code >= 128 && code <= 297); }

uint16_t CurrentVersion(unsigned location) {
  return location == PREF_LOCATION_ACCT ? PREF_VERSION_ACCT : PREF_VERSION_CHAR;
}

}  // namespace

// Sections go out in the fixed order 'f', 'K' (account only), 's', 'v', 'w'. Preferences are
// walked by index but stored by key, so the key numbers, not the indices, tie a blob to the
// tables.
unsigned PrefWriteData(unsigned location, uint8_t* out, unsigned capacity) {
  ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
  Writer w{out, capacity};
  w.Word(CurrentVersion(location));

  // 'f'
  {
    BitSet presence, values;
    // The loop has no step expression: the call in the condition advances i and info and ends the
    // loop by returning false.
    for (auto [i, info] = std::pair<unsigned, const PrefFlagInfo*>{~0u, nullptr};
       PrefNextFlagInLocation(location, &i, &info);) {
      presence.Set(info->key);
      if (PrefGetFlag(i)) values.Set(info->key);
    }
    unsigned at = w.BeginSection('f');
    // Every key in values is also in presence, so the size of presence serves for both sets.
    unsigned n = presence.Size();
    w.Byte(n);
    w.Bytes(presence.bytes, n);
    w.Bytes(values.bytes, n);
    w.EndSection(at);
  }
  // 'K'
  if (location == PREF_LOCATION_ACCT) {
    const uint32_t* keys = PrefGetKeys();
    const uint32_t* defaults = ConstKeyGetDefaults();
    unsigned at = w.BeginSection('K');
    // The number of changed bindings is known only after the loop, so two zero bytes hold its
    // place and are patched below.
    unsigned countAt = w.size;
    w.Word(0);
    unsigned count = 0;
    for (unsigned i = 0; i < PREF_KEYS; ++i) {
      // Only bindings that differ from the defaults are stored; with none changed the body is just
      // the count 0.
      if (keys[i] == defaults[i]) continue;
      ASSERT(keys[i] <= 0xFFFF);
      w.Word(i);
      w.Word(keys[i]);
      ++count;
    }
    out[countAt] = uint8_t(count);
    out[countAt + 1] = uint8_t(count >> 8);
    w.EndSection(at);
  }
  // 's'
  {
    unsigned at = w.BeginSection('s');
    // Strings carry no key or index. The reader matches them by walking the same table in the same
    // order, so that order is part of the format.
    for (auto [i, info] = std::pair<unsigned, const PrefStringInfo*>{~0u, nullptr};
       PrefNextStringInLocation(location, &i, &info);) {
      const wchar* text = PrefGetString(i);
      unsigned chars = StrLen(text);
      if (chars > PREF_BLOB_STRING_MAX) chars = PREF_BLOB_STRING_MAX;
      // The cap of 254 keeps this count, terminator included, within one byte. "3,1,2" is written
      // as 6, five characters and a zero word, 13 bytes in all.
      w.Byte(chars + 1);
      for (unsigned c = 0; c < chars; ++c) w.Word(text[c]);
      w.Word(0);
    }
    w.EndSection(at);
  }
  // 'v'
  {
    BitSet presence;
    // Codes are gathered by key first because the bit stream must follow key order, which the walk
    // by index need not do.
    uint32_t codeByKey[kMaxKey] = {};
    for (auto [i, info] = std::pair<unsigned, const PrefValueInfo*>{~0u, nullptr};
       PrefNextValueInLocation(location, &i, &info);) {
      presence.Set(info->key);
      codeByKey[info->key] = PrefGetValueCode(i);
    }
    unsigned at = w.BeginSection('v');
    unsigned n = presence.Size();
    w.Byte(n);
    w.Bytes(presence.bytes, n);
    BitWriter bits{w};
    for (unsigned key = 0; key < n * 8; ++key) {
      if (!presence.Get(key)) continue;
      uint32_t code = codeByKey[key];
      // The | 1 gives code 0 a highest bit to find, at position 0.
      unsigned high = MathHighBitPos(code | 1);
      // Picks 4, 8, 16 or 32 bits, keeping the top bit of the three narrower widths clear. Code 7
      // has high bit 2 and takes 4 bits, 8 takes 8 bits, and 128 has high bit 7 and takes 16.
      unsigned width = high < 3 ? 0 : high < 7 ? 1 : high < 15 ? 2 : 3;
      bits.Write(2, width);
      bits.Write(4u << width, code);
    }
    bits.Flush();
    w.EndSection(at);
  }
  // 'w'
  {
    BitSet presence;
    unsigned idByKey[kMaxKey] = {};
    for (auto [i, info] = std::pair<unsigned, const PrefWindowInfo*>{~0u, nullptr};
       PrefNextWindowInLocation(location, &i, &info);) {
      PrefWindowPlacement p;
      PrefGetWindow(i, &p);
      // A window with both low flag bits set gets no entry. That is the state ResetWindowToDefault
      // gives a window that is visible by default.
      if ((p.flags & 3) == 3) continue;
      presence.Set(info->key);
      idByKey[info->key] = i;
    }
    unsigned at = w.BeginSection('w');
    unsigned n = presence.Size();
    w.Byte(n);
    w.Bytes(presence.bytes, n);
    for (unsigned key = 0; key < n * 8; ++key) {
      if (!presence.Get(key)) continue;
      PrefWindowPlacement p;
      PrefGetWindow(idByKey[key], &p);
      WritePlacement(w, p);
    }
    w.EndSection(at);
  }
  return w.size;
}

namespace {

// Reads the sections of a blob of the current version; false when the walk
// ended early.
bool ReadSections(unsigned location, Reader& r) {
  bool unknownKeyLogged = false;
  while (r.pos < r.size) {
    uint32_t tag = r.Byte();
    uint32_t length = r.Word();
    if (r.failed) return false;
    switch (tag) {
      case 'f': {
        unsigned n = r.Byte();
        // n comes from one byte and is at most 255, so 256 bytes hold either set.
        uint8_t presence[256], values[256];
        if (!r.Bytes(presence, n) || !r.Bytes(values, n)) return false;
        for (unsigned key = 0; key < n * 8; ++key) {
          if (!((presence[key / 8] >> (key % 8)) & 1)) continue;
          unsigned pref;
          // A key that this location does not define is skipped, and the walk goes on.
          if (!PrefFindFlagByKey(location, key, &pref, nullptr)) continue;
          PrefStoreFlag(pref, (values[key / 8] >> (key % 8)) & 1, false);
        }
        break;
      }
      // Both tags share one layout: 'K' uses 16-bit count, index and code, 'k' uses 8-bit ones.
      case 'K':
      case 'k': {
        bool wide = tag == 'K';
        uint32_t keys[PREF_KEYS];
        // Starts from the current bindings, so actions the blob does not name keep theirs.
        std::memcpy(keys, PrefGetKeys(), sizeof(keys));
        unsigned count = wide ? r.Word() : r.Byte();
        bool stop = false;
        for (unsigned e = 0; e < count && !stop; ++e) {
          uint32_t index = wide ? r.Word() : r.Byte();
          uint32_t code = wide ? r.Word() : r.Byte();
          if (r.failed) {
            // Leaves the loop instead of returning, so the bindings read before the bad entry are
            // still stored. The whole walk ends after that.
            stop = true;
            break;
          }
          if (index >= PREF_KEYS) {
            stop = true;
            break;
          }
          if (!KeyCodeIsKnown(code)) {
            if (!unknownKeyLogged)
              LogMsgA(2, "Pref: unknown key code %u for action %u ignored", code, index);
            unknownKeyLogged = true;
            // An unknown code costs only its own entry; the following ones are still applied. The
            // message is logged once per walk.
            continue;
          }
          keys[index] = code;
        }
        // For the character location the entries are read just to get past them, and the bindings
        // are dropped.
        if (location == PREF_LOCATION_ACCT) PrefStoreKeys(PREF_KEYS, keys, false);
        if (stop) return false;
        break;
      }
      case 's': {
        for (auto [i, info] = std::pair<unsigned, const PrefStringInfo*>{~0u, nullptr};
       PrefNextStringInLocation(location, &i, &info);) {
          unsigned c = r.Byte();
          // The whole string is checked up front, so a cut entry never stores a partial text.
          if (r.failed || !r.Has(c * 2)) return false;
          // A zero count has no terminator to place and leaves the stored string alone.
          if (c == 0) continue;
          // c counts the terminator; a malformed entry need not carry it.
          wchar text[PREF_STRING_CHARS];
          // The last word is consumed but replaced by the terminator: count 3 with a, b, c yields
          // "ab".
          for (unsigned k = 0; k < c; ++k) {
            wchar ch = wchar(r.Word());
            if (k < c - 1) text[k] = ch;
          }
          text[c - 1] = 0;
          PrefStoreString(i, text, false);
        }
        break;
      }
      case 'v': {
        unsigned n = r.Byte();
        uint8_t presence[256];
        if (!r.Bytes(presence, n)) return false;
        BitReader bits{r};
        for (unsigned key = 0; key < n * 8; ++key) {
          if (!((presence[key / 8] >> (key % 8)) & 1)) continue;
          unsigned width = bits.Read(2);
          uint32_t code = bits.Read(4u << width);
          // One test after both reads is enough, since failed is never cleared.
          if (bits.failed) return false;
          unsigned pref;
          // The code was already taken from the bit stream, so an undefined key does not shift the
          // values after it.
          if (PrefFindValueByKey(location, key, &pref, nullptr))
            PrefStoreValueCode(pref, code, false);
        }
        break;
      }
      case 'w': {
        unsigned n = r.Byte();
        uint8_t presence[256];
        if (!r.Bytes(presence, n)) return false;
        for (unsigned key = 0; key < n * 8; ++key) {
          if (!((presence[key / 8] >> (key % 8)) & 1)) continue;
          PrefWindowPlacement p;
          // The entry must be read even when its key turns out to be undefined, as the next entry
          // begins right after it.
          if (!ReadPlacement(r, &p)) return false;
          unsigned pref;
          if (PrefFindWindowByKey(location, key, &pref, nullptr)) PrefStoreWindow(pref, p, false);
        }
        break;
      }
      default:
        // Checked before moving, which keeps pos within size as Reader::Has needs.
        if (!r.Has(length)) return false;
        r.pos += length;
        break;
    }
  }
  return true;
}

void ResetWindowToDefault(unsigned pref) {
  const PrefWindowInfo* info = PrefGetWindowInfo(pref);
  PrefWindowPlacement p{};
  p.flags = (info->flags & PREF_WINDOW_VISIBLE_BY_DEFAULT) ? 3u : 2u;
  PrefStoreWindow(pref, p, false);
}

}  // namespace

// Converters: defined in prconvert.cpp. Each returns false when the blob
// cannot be converted; out receives the converted blob.
bool PrefConvertBlob(unsigned location, const uint8_t* data, unsigned bytes,
                     std::vector<uint8_t>* out);

// Data that is null, shorter than the version, of a newer version or refused by the converter
// leaves the stores unchanged.
void PrefReadData(unsigned location, unsigned bytes, const uint8_t* data) {
  ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
            "No valid case for switch variable 'location'");
  if (!data || bytes < 2) return;
  uint16_t current = CurrentVersion(location);
  uint16_t version = uint16_t(data[0] | (data[1] << 8));
  if (version > current) return;
  const uint8_t* blob = data;
  unsigned blobBytes = bytes;
  // Declared outside the branch because blob points into it until the sections are read.
  std::vector<uint8_t> converted;
  if (version < current) {
    if (!PrefConvertBlob(location, data, bytes, &converted)) return;
    blob = converted.data();
    blobBytes = unsigned(converted.size());
    ASSERT(blobBytes >= 2 && (blob[0] | (blob[1] << 8)) == current);
  }
  Reader r{blob, blobBytes};
  r.pos = 2;
  // An early end also skips the window resets below.
  if (!ReadSections(location, r)) return;
  if (location != PREF_LOCATION_ACCT) return;
  // Tests the version the blob arrived with, not the converted one. The cases do not add up:
  // version 4 resets windows 18 and 56 but not 7, and version 8 resets none. The numbers are
  // preference indices, not blob keys.
  switch (version) {
    case 4:
      ResetWindowToDefault(18);
      ResetWindowToDefault(56);
      break;
    case 5:
      ResetWindowToDefault(7);
      break;
    case 6:
      ResetWindowToDefault(73);
      break;
    case 7:
      ResetWindowToDefault(55);
      break;
    default:
      break;
  }
}

// A refusal is only logged; the caller gets no result to act on.
void PrefSendAccountBlob(unsigned bytes, const uint8_t* data) {
  // The connection layer keeps the blob and sends it when it differs from the
  // server's copy; while that copy is still unknown (before a login's reply)
  // it refuses, and the next change writes the blob again.
  if (!GcApiSetAuthData(bytes, data))
    LogMsgA(1, "Pref: account preferences (%u bytes) not sent: the server's copy is not known yet",
            bytes);
}
