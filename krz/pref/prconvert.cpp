// Converters of older blob versions, one step at a time: version v into
// version v + 1. A step fails when its input is short or holds a tag it does
// not know; the blob is then ignored.
#include <cstring>
#include <vector>

#include "krz/pref/prapi.h"
#include "krz/pref/prdata.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A cursor that starts behind the version word. It refers to the source without copying it, so a
// step must build its result in another vector. pos must not pass the end, because Has subtracts
// unsigned sizes and would wrap to a huge number.
struct In {
  const Bytes& b;
  size_t pos = 2;
  bool Has(size_t n) const { return b.size() - pos >= n; }
  bool End() const { return pos >= b.size(); }
  // Byte and Word do no checks of their own; End or Has must come first. Words are stored low byte
  // first: 78 00 reads as 0x0078.
  uint8_t Byte() { return b[pos++]; }
  uint16_t Word() {
    uint16_t v = uint16_t(b[pos] | (b[pos + 1] << 8));
    pos += 2;
    return v;
  }
};

void PutWord(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
Bytes Start(uint16_t version) {
  Bytes out;
  PutWord(out, version);
  return out;
}
// Copies n bytes of the input; false when short.
bool Copy(In& in, Bytes& out, size_t n) {
  if (!in.Has(n)) return false;
  out.insert(out.end(), in.b.begin() + long(in.pos), in.b.begin() + long(in.pos + n));
  in.pos += n;
  return true;
}
// An old 'k' body {8-bit count, count byte pairs}; with its length when
// withLength.
bool CopyOldKeys(In& in, Bytes& out, bool withLength) {
  if (!in.Has(1)) return false;
  // The count is read without moving on, so that Copy takes it along with the pairs: a count of 3
  // copies 7 bytes, preceded by the word 7 when withLength is set.
  size_t count = in.b[in.pos];
  if (withLength) PutWord(out, uint32_t(1 + 2 * count));
  return Copy(in, out, 1 + 2 * count);
}
// The byte size of an encoded placement at the reader, 0 when short.
size_t PlacementSize(const In& in) {
  if (!in.Has(1)) return 0;
  uint8_t flags = in.b[in.pos];
  // Each of the two fields shrinks from 4 bytes to 2 when its bit is set: flags 0 give 9, 0x20
  // gives 7, 0x60 gives 5. A real size is at least 5, which leaves 0 free as the failure result.
  size_t size = 1 + ((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4);
  return in.Has(size) ? size : 0;
}

bool Acct1To2(const Bytes& src, Bytes& out) {
  In in{src};
  out = Start(2);
  while (!in.End()) {
    uint8_t tag = in.Byte();
    out.push_back(tag);
    if (tag == 'f') {
      if (!in.Has(2)) return false;
      uint16_t bits = in.Word();
      PutWord(out, 0x0078);
      // Bits 3 to 5 pass through and bit 6 is inverted: 0x0048 becomes 0x0008, and 0 becomes
      // 0x0040. The word before it, 0x0078, covers exactly these four bits.
      PutWord(out, uint32_t((bits & 0x38) | (~bits & 0x40)));
    } else if (tag == 'k') {
      if (!CopyOldKeys(in, out, false)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Acct2To3(const Bytes& src, Bytes& out) {
  In in{src};
  out = Start(3);
  while (!in.End()) {
    uint8_t tag = in.Byte();
    out.push_back(tag);
    if (tag == 'f') {
      // The two words that follow now get a count in front.
      out.push_back(2);
      if (!Copy(in, out, 4)) return false;
    } else if (tag == 'k') {
      if (!CopyOldKeys(in, out, false)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Acct3To4(const Bytes& src, Bytes& out) {
  In in{src};
  out = Start(4);
  while (!in.End()) {
    uint8_t tag = in.Byte();
    out.push_back(tag);
    if (tag == 'f') {
      if (!in.Has(1)) return false;
      size_t n = in.b[in.pos];
      PutWord(out, uint32_t(1 + 2 * n));
      if (!Copy(in, out, 1 + 2 * n)) return false;
    } else if (tag == 'k') {
      if (!CopyOldKeys(in, out, true)) return false;
    } else if (tag == 's') {
      if (!in.Has(1)) return false;
      size_t c = in.b[in.pos];
      PutWord(out, uint32_t(1 + 2 * c));
      if (!Copy(in, out, 1 + 2 * c)) return false;
    } else if (tag == 'w') {
      if (!in.Has(1)) return false;
      // The length is known only after the placements have been walked, so a zero word holds its
      // place until the end.
      size_t lengthAt = out.size();
      PutWord(out, 0);
      size_t bodyStart = out.size();
      size_t n = in.b[in.pos];
      if (!Copy(in, out, 1 + n)) return false;
      const uint8_t* set = &out[bodyStart + 1];
      // Needs its own copy: out grows in the loop below and may move its storage, which would
      // leave set dangling.
      std::vector<uint8_t> presence(set, set + n);
      for (size_t key = 0; key < n * 8; ++key) {
        if (!((presence[key / 8] >> (key % 8)) & 1)) continue;
        size_t size = PlacementSize(in);
        if (!size) return false;
        size_t at = out.size();
        Copy(in, out, size);
        unsigned pref;
        // Bit 0 of the encoded flags is cleared for windows 44 to 72. Key 68, for example, is bit
        // 4 of presence byte 8 and belongs to window 51, so its bit is cleared.
        if (PrefFindWindowByKey(PREF_LOCATION_ACCT, unsigned(key), &pref, nullptr) &&
            pref >= 44 && pref <= 72)
          out[at] &= uint8_t(~1u);
      }
      size_t body = out.size() - bodyStart;
      if (body > 0xFFFF) return false;
      out[lengthAt] = uint8_t(body);
      out[lengthAt + 1] = uint8_t(body >> 8);
    } else {
      return false;
    }
  }
  return true;
}

// Used where two versions share one body layout: only the version word changes.
bool Raise(const Bytes& src, Bytes& out, uint16_t version) {
  out = src;
  out[0] = uint8_t(version);
  out[1] = uint8_t(version >> 8);
  return true;
}

bool Char2To3(const Bytes& src, Bytes& out) {
  In in{src};
  if (!in.Has(1)) return false;
  uint8_t old = in.Byte();
  size_t rest = src.size() - in.pos;
  // Version 2 has no tags and no key count: one flag byte, then pairs up to the end. The count
  // comes from the size, so it must be even, and it must fit the count byte written below.
  if (rest % 2) return false;
  size_t pairs = rest / 2;
  if (pairs > 255) return false;
  out = Start(3);
  out.push_back('f');
  // The three low bits move to bits 3 to 5: 5 becomes 0x0028.
  PutWord(out, uint32_t(((old & 1) << 3) | ((old & 2) << 3) | ((old & 4) << 3)));
  if (pairs) {
    out.push_back('k');
    out.push_back(uint8_t(pairs));
    Copy(in, out, rest);
  }
  return true;
}

bool Char3To4(const Bytes& src, Bytes& out) {
  In in{src};
  out = Start(4);
  while (!in.End()) {
    uint8_t tag = in.Byte();
    out.push_back(tag);
    if (tag == 'f') {
      if (!in.Has(2)) return false;
      uint16_t bits = in.Word();
      // Both words get the same bits, unlike the account step, whose first word is constant.
      PutWord(out, bits);
      PutWord(out, bits);
    } else if (tag == 'k') {
      if (!CopyOldKeys(in, out, false)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Only the flags survive. Keys and windows are dropped, but they must still be walked entry by
// entry, because this version stores no section length to skip by.
bool Char4To5(const Bytes& src, Bytes& out) {
  In in{src};
  out = Start(5);
  while (!in.End()) {
    uint8_t tag = in.Byte();
    if (tag == 'f') {
      if (!in.Has(4)) return false;
      out.push_back('f');
      // The length counts the count byte and two words: 1 + 2 * 2 = 5.
      PutWord(out, 5);
      out.push_back(2);
      Copy(in, out, 4);
    } else if (tag == 'k') {
      if (!in.Has(1)) return false;
      size_t count = in.Byte();
      if (!in.Has(2 * count)) return false;
      in.pos += 2 * count;
    } else if (tag == 'w') {
      if (!in.Has(1)) return false;
      size_t count = in.Byte();
      for (size_t e = 0; e < count; ++e) {
        if (!in.Has(1)) return false;
        in.pos += 1;  // key
        size_t size = PlacementSize(in);
        if (!size) return false;
        in.pos += size;
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Repeats single steps until the current version is reached; data must hold at least the version
// word. An account 'f' section of version 1 with 0x0048 becomes 78 00 08 00, then 02 78 00 08 00,
// then 05 00 02 78 00 08 00 in version 4.
bool PrefConvertBlob(unsigned location, const uint8_t* data, unsigned bytes, std::vector<uint8_t>* out) {
  Bytes cur(data, data + bytes);
  uint16_t current = location == PREF_LOCATION_ACCT ? PREF_VERSION_ACCT : PREF_VERSION_CHAR;
  for (;;) {
    uint16_t version = uint16_t(cur[0] | (cur[1] << 8));
    if (version == current) break;
    Bytes next;
    bool ok = false;
    if (location == PREF_LOCATION_ACCT) {
      switch (version) {
        case 1: ok = Acct1To2(cur, next); break;
        case 2: ok = Acct2To3(cur, next); break;
        case 3: ok = Acct3To4(cur, next); break;
        case 4: case 5: case 6: case 7: ok = Raise(cur, next, uint16_t(version + 1)); break;
        default: ok = false; break;
      }
    } else {
      switch (version) {
        case 2: ok = Char2To3(cur, next); break;
        case 3: ok = Char3To4(cur, next); break;
        case 4: ok = Char4To5(cur, next); break;
        default: ok = false; break;
      }
    }
    // out is untouched on failure; it receives the result only after the last step.
    if (!ok) return false;
    cur.swap(next);
  }
  out->swap(cur);
  return true;
}
