/*
 * Looks up keywords by text, by text prefix or by value, classifies characters, converts colours
 * and chains buffer conversions. A token table keeps two open-addressed arrays of the same size,
 * one placed by name hash and one by value; Build must run before any lookup. Names are hashed
 * over the length of the shortest one only, so that a prefix match can hash the text without
 * knowing which token it begins with. The remaining functions keep no state between calls.
 */
#include "base/services/tokentable.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"

namespace {

// At least 2n slots leave half the table empty, which is what ends the probe loops: they stop at a
// slot without a name.
unsigned SlotCountFor(unsigned n) {
  unsigned want = 2 * n;
  unsigned count = 1;
  while (count < want) count <<= 1;
  return count;
}

}  // namespace

CTokenTable::~CTokenTable() {
  FREE(m_slots);
  FREE(m_values);
}

void CTokenTable::Build(unsigned count, const TokenDef* entries) {
  ASSERT(count);
  // Frees the arrays of an earlier Build, so a table can be built again.
  FREE(m_slots);
  FREE(m_values);
  unsigned slots = SlotCountFor(count);
  m_mask = slots - 1;
  m_slots = static_cast<Slot*>(ALLOCZERO(slots * sizeof(Slot)));
  m_values = static_cast<ValueSlot*>(ALLOCZERO(slots * sizeof(ValueSlot)));
  m_hashLength = ~0u;
  for (unsigned i = 0; i < count; ++i) {
    unsigned len = StrLen(entries[i].name);
    if (len < m_hashLength) m_hashLength = len;
  }
  // An empty name would bring the hash length to 0 and give all names the same hash.
  ASSERT(m_hashLength);
  for (unsigned i = 0; i < count; ++i) {
    uint32_t h = StrHashI(entries[i].name, m_hashLength);
    // Names that agree in the hashed characters share a start slot and are placed in listing
    // order. Lookups probe in the same order, so the earlier listed one is met first.
    unsigned s = h & m_mask;
    while (m_slots[s].name) s = (s + 1) & m_mask;
    m_slots[s] = {entries[i].name, entries[i].value, h, StrLen(entries[i].name)};
    // The value itself picks the start slot. Repeated values line up in listing order, which makes
    // FindName return the first.
    unsigned v = entries[i].value & m_mask;
    while (m_values[v].name) v = (v + 1) & m_mask;
    m_values[v] = {entries[i].name, entries[i].value};
  }
}

bool CTokenTable::Find(const wchar* text, uint32_t* value) const {
  ASSERT(m_slots);
  uint32_t h = StrHashI(text, m_hashLength);
  for (unsigned s = h & m_mask; m_slots[s].name; s = (s + 1) & m_mask) {
    // An equal hash proves only that the leading characters may agree, so the whole text is
    // compared as well.
    if (m_slots[s].hash == h && !StrCmpI(text, m_slots[s].name)) {
      *value = m_slots[s].value;
      return true;
    }
  }
  *value = uint32_t(-1);
  return false;
}

bool CTokenTable::MatchPrefix(const wchar** cursor, uint32_t* value) const {
  ASSERT(m_slots);
  const wchar* text = *cursor;
  uint32_t h = StrHashI(text, m_hashLength);
  for (unsigned s = h & m_mask; m_slots[s].name; s = (s + 1) & m_mask) {
    const Slot& slot = m_slots[s];
    if (slot.hash != h) continue;
    // The text may be shorter than the name: StrCmpI stops at its terminator,
    // which differs from the name's character there.
    if (!StrCmpI(text, slot.name, slot.length)) {
      *cursor = text + slot.length;
      *value = slot.value;
      return true;
    }
  }
  *value = uint32_t(-1);
  return false;
}

const wchar* CTokenTable::FindName(uint32_t value) const {
  ASSERT(m_values);
  // Emptiness is judged by the name, so 0 is a usable value.
  for (unsigned s = value & m_mask; m_values[s].name; s = (s + 1) & m_mask)
    if (m_values[s].value == value) return m_values[s].name;
  return nullptr;
}

namespace {

struct BlockRange {
  wchar first, last;
};
// The position in this table is the result of UnicodeGetBlock, so inserting or reordering ranges
// changes what callers receive. Gaps such as 0x007F..0x00A0 give -1.
constexpr BlockRange kBlocks[17] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6}};

// Whole ranges count as letters, including the signs 0x00D7 and 0x00F7 inside 0x00C0..0x017F.
constexpr BlockRange kLetters[] = {
    {u'A', u'Z'},     {u'a', u'z'},     {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3131, 0x318E},
    {0xAC00, 0xD7A3}, {0x3105, 0x3129}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x4E00, 0x9FA5},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};

}  // namespace

int UnicodeGetBlock(wchar ch) {
  for (int i = 0; i < 17; ++i)
    if (ch >= kBlocks[i].first && ch <= kBlocks[i].last) return i;
  return -1;
}

bool UnicodeIsLetter(wchar ch) {
  for (const BlockRange& r : kLetters)
    if (ch >= r.first && ch <= r.last) return true;
  return false;
}

wchar CharLowerAscii(wchar ch) { return ch >= u'A' && ch <= u'Z' ? wchar(ch + 32) : ch; }
wchar CharUpperAscii(wchar ch) { return ch >= u'a' && ch <= u'z' ? wchar(ch - 32) : ch; }

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
  float max = r > g ? r : g;
  if (b > max) max = b;
  float min = r < g ? r : g;
  if (b < min) min = b;
  *l = (max + min) * 0.5f;
  float d = max - min;
  // Grey has no hue, and going on would divide by zero.
  if (d == 0) {
    *h = *s = 0;
    return;
  }
  *s = *l < 0.5f ? d / (max + min) : d / (2 - max - min);
  // Each term runs from 1/2 for the largest component to 2/3 for the smallest. For (0.2, 0.4,
  // 0.6), dr = 0.6667 and dg = 0.5833; blue is largest, so the hue is 0.6667 + 0.5833 - 0.6667 =
  // 0.5833.
  float dr = ((max - r) / 6 + d / 2) / d;
  float dg = ((max - g) / 6 + d / 2) / d;
  float db = ((max - b) / 6 + d / 2) / d;
  float hue;
  if (r == max)
    hue = db - dg;
  else if (g == max)
    hue = 0.333333f + dr - db;
  else
    hue = 0.666666f + dg - dr;
  // Red largest with blue above green gives a negative hue: (0.9, 0.1, 0.3) yields -0.0417, which
  // wraps to 0.9583.
  if (hue < 0) hue += 1;
  if (hue > 1) hue -= 1;
  *h = hue;
}

// Over one turn of t the result climbs from p to q in the first sixth, stays at q until 1/2, falls
// back to p by 2/3 and stays there. The clamp absorbs small overshoots from the rounded constants.
static float ColorHueToRgb(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  float v;
  if (6 * t < 1)
    v = p + (q - p) * 6 * t;
  else if (2 * t < 1)
    v = q;
  else if (3 * t < 2)
    v = p + (q - p) * (0.666666f - t) * 6;
  else
    v = p;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
  if (s == 0) {
    *r = *g = *b = l;
    return;
  }
  // q is the largest component and p the smallest: l = 0.4 and s = 0.5 give 0.6 and 0.2.
  float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  float p = 2 * l - q;
  *r = ColorHueToRgb(p, q, h + 0.333333f);
  *g = ColorHueToRgb(p, q, h);
  *b = ColorHueToRgb(p, q, h - 0.333333f);
}

void ColorAverage(unsigned n, const ColorRgb8* colours, ColorRgb8* out) {
  ASSERT(n > 0);
  unsigned r = 0, g = 0, b = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Summing distances from 255 turns the truncating division into rounding up: 0 and 1 give 509
    // / 2 = 254, hence 1.
    r += 255u - colours[i].r;
    g += 255u - colours[i].g;
    b += 255u - colours[i].b;
  }
  out->r = uint8_t(255 - r / n);
  out->g = uint8_t(255 - g / n);
  out->b = uint8_t(255 - b / n);
}

unsigned BufferRunStages(unsigned size, const void* data, unsigned firstStage, unsigned lastStage,
                         const BufferStageProc* stages, uintptr_t param, TArray<uint8_t>* output) {
  ASSERT(output);
  TArray<uint8_t> spare(256);
  TArray<uint8_t>* outs[2] = {output, &spare};
  unsigned which = 0;
  const void* curData = data;
  unsigned curSize = size;
  TArray<uint8_t>* curArray = nullptr;  // the array holding the current result
  unsigned stage = firstStage;
  for (; stage < lastStage; ++stage) {
    if (!stages[stage]) break;
    TArray<uint8_t>* out = outs[which];
    out->Clear();
    // A failing stage leaves curData and curArray on the previous result, so its partial output is
    // ignored.
    if (!stages[stage](curSize, curData, param, out)) break;
    curArray = out;
    curData = out->Data();
    curSize = out->Count();
    // Switches arrays so that the next stage never writes into the one it reads.
    which ^= 1;
  }
  if (curArray != output) {
    // The input, or a result in the private array: copy it into the output.
    TArray<uint8_t> copy;
    if (curArray == &spare) {
      copy = std::move(spare);
      // The bytes now belong to copy, so the pointer is taken from there.
      curData = copy.Data();
    }
    output->SetCount(curSize);
    if (curSize) memmove(output->Data(), curData, curSize);
  }
  return stage;
}
