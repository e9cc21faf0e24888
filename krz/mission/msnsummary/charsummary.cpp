// The character summary codec. Every field is read and written on its own,
// little-endian, through a bounded reader and writer; the converters work on
// byte images of at most NET_CHARACTER_SUMMARY_MAX bytes.
#include "krz/mission/msnsummary/charsummary.h"

#include <cstring>

namespace {

// The fixed part of versions 4 to 6 (the item list starts there).
constexpr unsigned kHeaderBytes = 37;
// Version 3: the item list starts at 33.
constexpr unsigned kV3HeaderBytes = 33;

struct Writer {
  uint8_t bytes[NET_CHARACTER_SUMMARY_MAX] = {};
  unsigned count = 0;
  void Put(uint32_t value, unsigned width) {
    for (unsigned n = 0; n < width && count < sizeof(bytes); ++n) bytes[count++] = uint8_t(value >> (8 * n));
  }
};

struct Reader {
  const uint8_t* bytes;
  unsigned count;
  unsigned at = 0;
  bool ok = true;
  uint32_t Get(unsigned width) {
    if (count - at < width || at > count) {
      ok = false;
      at = count;
      return 0;
    }
    uint32_t value = 0;
    for (unsigned n = width; n-- > 0;) value = (value << 8) | bytes[at + n];
    at += width;
    return value;
  }
};

// A record's fields as the converters pass them on.
struct Record {
  uint32_t a = 0, b = 0, appearance = 0, w[4] = {}, bits = 0, count = 0, reserved = 0;
  uint32_t composite[CHAR_SUMMARY_ITEMS_MAX] = {}, color[CHAR_SUMMARY_ITEMS_MAX] = {},
           value[CHAR_SUMMARY_ITEMS_MAX] = {};
};

// Versions 4 to 6 (item values only in 6): false when the bytes are too few.
bool ReadRecord(Reader& r, unsigned version, Record* rec) {
  rec->a = r.Get(2);
  rec->b = r.Get(4);
  rec->appearance = r.Get(4);
  for (uint32_t& w : rec->w) w = r.Get(4);
  rec->bits = r.Get(4);
  rec->count = r.Get(1);
  rec->reserved = r.Get(4);
  if (!r.ok || rec->count > CHAR_SUMMARY_ITEMS_MAX) return false;
  unsigned itemBytes = version >= 6 ? 5 : 4;
  if (r.count < kHeaderBytes + itemBytes * rec->count) return false;
  for (unsigned n = 0; n < rec->count; ++n) {
    rec->composite[n] = r.Get(2);
    rec->color[n] = r.Get(2);
    if (version >= 6) rec->value[n] = r.Get(1);
  }
  return r.ok;
}

// Version 3 -> the fields of version 4. The converter asks for at least 37
// bytes whatever the item count.
bool ReadVersion3(Reader& r, Record* rec) {
  if (r.count < kHeaderBytes) return false;
  rec->a = r.Get(2);
  rec->b = r.Get(4);
  rec->appearance = r.Get(4);
  r.Get(4);  // dropped
  for (uint32_t& w : rec->w) w = r.Get(4);
  rec->count = r.Get(1);
  if (!r.ok || rec->count > CHAR_SUMMARY_ITEMS_MAX) return false;
  if (r.count < kV3HeaderBytes + 4 * rec->count) return false;
  for (unsigned n = 0; n < rec->count; ++n) {
    rec->composite[n] = r.Get(2);
    rec->color[n] = r.Get(2);
  }
  uint32_t race = (rec->appearance >> 20) & 0xf;
  rec->bits = (race == 7 || race == 8) ? 2 : 1;
  rec->reserved = 0;
  return r.ok;
}

}  // namespace

void CharSummaryWrite(const CharSummary& summary, TArray<uint8_t>* out) {
  const uint32_t* words = summary.words;
  unsigned count = words[CHAR_SUMMARY_COUNT] < CHAR_SUMMARY_ITEMS_MAX ? words[CHAR_SUMMARY_COUNT]
                                                                      : CHAR_SUMMARY_ITEMS_MAX;
  Writer w;
  w.Put(CHAR_SUMMARY_VERSION, 2);
  w.Put(words[CHAR_SUMMARY_A], 2);
  w.Put(words[CHAR_SUMMARY_B], 4);
  w.Put(words[CHAR_SUMMARY_APPEARANCE], 4);
  for (unsigned n = 0; n < 4; ++n) w.Put(words[CHAR_SUMMARY_W1 + n], 4);
  uint32_t bits = (words[CHAR_SUMMARY_C] & 0xf) | (words[CHAR_SUMMARY_D] & 0x1f) << 4 |
                  (words[CHAR_SUMMARY_E] & 1) << 9 | (words[CHAR_SUMMARY_F] & 0xf) << 10 |
                  (words[CHAR_SUMMARY_G] & 1) << 14;
  w.Put(bits, 4);
  w.Put(count, 1);
  w.Put(0, 4);
  for (unsigned n = 0; n < count; ++n) {
    w.Put(words[CHAR_SUMMARY_COMPOSITE + n], 2);
    w.Put(words[CHAR_SUMMARY_COLOR + n], 2);
    w.Put(words[CHAR_SUMMARY_ITEM_VALUE + n], 1);
  }
  unsigned at = out->Count();
  out->SetCount(at + w.count);
  memcpy(out->Data() + at, w.bytes, w.count);
}

bool CharSummaryRead(unsigned bytes, const uint8_t* data, CharSummary* out, uint32_t* upgraded) {
  memset(out, 0, sizeof(*out));
  if (upgraded) *upgraded = 0;
  if (bytes < 2 || !data) return false;
  Reader r{data, bytes};
  uint32_t version = r.Get(2);
  if (version < 3 || version > CHAR_SUMMARY_VERSION) return false;
  Record rec;
  if (version == 3) {
    if (!ReadVersion3(r, &rec)) return false;
    if (upgraded) *upgraded = 1;
  } else if (!ReadRecord(r, version, &rec)) {
    return false;
  }
  if (version <= 4) rec.bits |= 1u << 14;  // the 4 -> 5 converter sets flag G
  // (the 5 -> 6 converter gives every item a value of 0: rec.value stays 0)
  uint32_t* words = out->words;
  words[CHAR_SUMMARY_APPEARANCE] = rec.appearance;
  words[CHAR_SUMMARY_C] = rec.bits & 0xf;
  for (unsigned n = 0; n < 4; ++n) words[CHAR_SUMMARY_W1 + n] = rec.w[n];
  words[CHAR_SUMMARY_COUNT] = rec.count;
  for (unsigned n = 0; n < rec.count; ++n) {
    words[CHAR_SUMMARY_COMPOSITE + n] = rec.composite[n];
    words[CHAR_SUMMARY_COLOR + n] = rec.color[n];
    words[CHAR_SUMMARY_ITEM_VALUE + n] = rec.value[n];
  }
  words[CHAR_SUMMARY_D] = (rec.bits >> 4) & 0x1f;
  words[CHAR_SUMMARY_A] = rec.a;
  words[CHAR_SUMMARY_B] = rec.b;
  words[CHAR_SUMMARY_E] = (rec.bits >> 9) & 1;
  words[CHAR_SUMMARY_F] = (rec.bits >> 10) & 0xf;
  words[CHAR_SUMMARY_G] = (rec.bits >> 14) & 1;
  return true;
}
