// The item name composer: an item's base name, quantity, type, flags, prices
// and modifier words become three coded strings (the name with quantity, the
// single name and the description of coloured lines). Nothing is decoded here.
//
// Every table index and constant look-up taken from a modifier word is range
// checked first: a value out of range makes its word add nothing (no line, no
// parameter, no prefix) and the composition goes on. The assertions left guard
// the composer's own code (colours and their templates).
#include "krz/item/itemname.h"

#include <cstdlib>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcode.h"

namespace {

constexpr uint32_t kNone = CONST_STRING_NONE;  // TEXTSTRS: no text
// One past the last attribute index, so a test against CONST_ATTRIBS rejects it. Kinds 640, 642
// and 643 accept it on purpose as "no requirement word seen".
constexpr uint32_t kNoAttribute = CONST_ATTRIBS;
// Exclusive upper bounds for table indexes. kDamageNone is also the value m_damageType holds while
// no damage type is known, so it has no name of its own.
constexpr uint32_t kDamageNone = 14, kKinds = 12, kConditions = 9, kColors = 14;
// Parameter tags: each stands in front of its value in the argument lists below, and the wrappers
// of Composer add the closing 0.
constexpr uint32_t S = TEXT_PARAM_SEGMENT_1, S2 = TEXT_PARAM_SEGMENT_1 + 1,
                   S3 = TEXT_PARAM_SEGMENT_1 + 2, N = TEXT_PARAM_NUMBER_1,
                   M2 = TEXT_PARAM_NUMBER_1 + 1;

// Bits of m_state. They are not the caller's option bits: option 0x400, for instance, becomes
// ST_QUANTITY (0x8), while ST_REQUIREMENT has the value 0x400.
constexpr uint32_t
  ST_RARITY = 0x1,
  ST_DAMAGE_SUFFIX = 0x2,
  ST_COLORISE = 0x4,
  ST_QUANTITY = 0x8,
  ST_COMPONENT = 0x10,
  ST_SUFFIX = 0x20,
  ST_PREFIX = 0x40,
  ST_SKIP_PASS = 0x80,
  ST_PRICE = 0x100,
  ST_OPTION_200 = 0x200,
  ST_REQUIREMENT = 0x400,
  ST_TYPE_LINES = 0x800,
  ST_SKIP_AFFIX = 0x1000,
  ST_DYED = 0x2000;

// Line templates by colour index. Index 2 has none because it is a placeholder that Flush swaps
// for 3..7 before it looks here.
constexpr uint32_t kColorText[9] = {2366, 2363, kNone, 2364, 2370, 2368, 2371, 65820, 71727};
// Indexed by rank 1..3. Both users test that range first, so entry 0 is never shown.
constexpr uint32_t kRankText[4] = {0, 2394, 2395, 2396};
// One table shared by four kinds, each with its own offset: 611 reads at d, 615 at b + 2, 606 at d
// + 3 and 609 at d + 13. An entry of 0 means no line.
constexpr uint32_t kTab[18] = {0,     2444,  2445,  2446,  2448,  2449,  2450,  2447,  74690,
                               74699, 0,     84431, 84432, 69416, 69417, 69418, 69419, 69420};
constexpr uint32_t kL135[] = {1, 3, 5}, kL123[] = {1, 2, 3}, kL1234[] = {1, 2, 3, 4};
constexpr uint32_t kL80[] = {80, 60, 40, 20};
constexpr uint32_t kTextList[] = {2094, 2096, 2100, 2102};
constexpr uint32_t kGroup45[] = {2104, 2078, 2092, 2098, 2146};
constexpr uint32_t kGroup46[] = {2078, 2080, 2082, 2084};
constexpr uint32_t kGroup47[] = {2092, 2086, 2090, 2088};
constexpr uint32_t kGroup48[] = {2098, 2094, 2096, 2100, 2102};
constexpr uint32_t kGroup49[] = {2104, 2106, 2110, 2108};
constexpr uint32_t kGroup50[] = {2144, 2148, 2150, 2146};
// The rows differ in length (four or five texts), so the count travels with the pointer. Change
// both together.
struct Group {
  const uint32_t* texts;
  unsigned count;
};
// Indexed by the restriction value minus 45; kind 634 admits only 45..50 before it subtracts.
constexpr Group kGroups[6] = {{kGroup45, 5}, {kGroup46, 4}, {kGroup47, 4},
                              {kGroup48, 5}, {kGroup49, 4}, {kGroup50, 4}};

// The kind name table by value (0: none).
uint32_t KindNameTable(uint32_t value) {
  // The values have gaps (13, 17, 18 and 22, for example). These return 0, and the callers then
  // add neither a condition nor a line.
  switch (value) {
    case 1: return 34036;
    case 2: return 931;
    case 3: return 956;
    case 4: return 948;
    case 5: return 946;
    case 6: return 950;
    case 7: return 936;
    case 8: return 940;
    case 9: return 32224;
    case 10: return 960;
    case 11: return 32222;
    case 12: return 952;
    case 14: return 911;
    case 15: return 944;
    case 16: return 942;
    case 19: return 923;
    case 20: return 938;
    case 21: return 958;
    case 23: return 32219;
    case 24: return 32220;
    case 25: return 954;
    case 26: return 38863;
    case 27: return 36382;
    case 28: return 18450;
    case 29: return 51773;
    default: return 0;
  }
}
// The bound is tested here after the caller has added its offset, so callers need no check of
// their own beyond the one for 0.
uint32_t TabAt(uint32_t index) { return index < 18 ? kTab[index] : 0; }

// Range-checked constant look-ups: 0 when the value is outside the table.
uint32_t AttributeName(uint32_t a) { return a < CONST_ATTRIBS ? ConstAttribGetNameId(a) : 0; }
uint32_t DamageName(uint32_t d) { return d < kDamageNone ? ConstCharGetDamageText(d) : 0; }
uint32_t DamageSuffix(uint32_t d) { return d < kDamageNone ? ConstCharGetDamageText2(d) : 0; }
uint32_t KindName(uint32_t k) { return k < kKinds ? ConstCharGetKindText(k) : 0; }
uint32_t KindPrefix(uint32_t k) { return k < kKinds ? ConstCharGetKindSlayingText(k) : 0; }
uint32_t ConditionName(uint32_t c) { return c < kConditions ? ConstCharGetConditionText(c) : 0; }
uint32_t ItemAttributeName(uint32_t a) { return a < ITEM_ATTRIBUTES ? ConstItemGetAttributeText(a) : 0; }
uint32_t ColorName(uint32_t c) { return c < kColors ? ConstItemGetColorText(c) : 0; }
uint32_t Description(uint32_t d) { return d < ITEM_DESCRIPTIONS ? ConstItemGetDescription(d) : 0; }

// Puts the value together byte by byte, low byte first, so the skill record needs no alignment and
// the host's byte order does not matter.
uint32_t LoadU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

struct Skill {
  uint32_t name, flags, description;
  int32_t low, high;
};
// On false nothing in out has been written, so a caller has to return before it reads a field.
bool GetSkill(uint32_t skill, Skill* out) {
  if (skill >= CONST_SKILLS) return false;
  const uint8_t* data = ConstSkillGetData(skill);
  out->name = LoadU32(data + CONST_SKILL_NAME_BYTE);
  out->flags = LoadU32(data + CONST_SKILL_FLAGS_BYTE);
  out->description = LoadU32(data + CONST_SKILL_DESCRIPTION_BYTE);
  out->low = int32_t(LoadU32(data + CONST_SKILL_SCALE_LOW_BYTE));
  out->high = int32_t(LoadU32(data + CONST_SKILL_SCALE_HIGH_BYTE));
  return true;
}

// Words leave a pending line in m_lineText (M, L, MS) and its conditions in m_params (Q); Flush
// joins both into one of the three sections. Compose does not clear the sections, the affixes or
// the carried values, so one object serves one item only.
class Composer {
 public:
  void Compose(const wchar* baseName, uint32_t quantity, uint32_t type, uint32_t callerValue,
               uint32_t options, uint32_t flags, uint32_t value, uint32_t quotedPrice,
               unsigned wordCount, const uint32_t* words);

  TextBuffer name, single;
  // Three sections, filled independently and in any order. At the end of Compose sections 1 and 2
  // are appended to section 0, which then holds the whole description.
  TextBuffer lines[3];

 private:
  // Encodes a text into the next of a ring of buffers (parameters of one call
  // stay valid together).
  const wchar* E(uint32_t text) { return TextEncodeInto(NextBuffer(), text); }
  // The appended 0 ends the parameter list. The result lives in the ring, so use it before eight
  // more buffers have been taken.
  template <class... A>
  const wchar* EP(uint32_t text, A... args) {
    return TextEncodeIntoParams(NextBuffer(), text, args..., 0);
  }
  // A buffer survives seven further calls and the eighth overwrites it. Nested E and EP calls
  // count too, as do Flush when it wraps conditions and Assemble when it colours.
  TextBuffer* NextBuffer() {
    m_ring = (m_ring + 1) % 8;
    return &m_encoded[m_ring];
  }
  // Adds a condition to the pending line, putting text 2475 between two conditions. It writes no
  // line itself: Flush returns early without line text, so conditions gathered before a line wait
  // for it.
  template <class... A>
  void Q(uint32_t text, A... args) {
    if (m_params.Count()) TextAppendInto(&m_params, 2475);
    TextAppendIntoParams(&m_params, text, args..., 0);
  }
  // Appends to the pending text rather than starting a new line. Two calls without a Flush between
  // them share one line, and the section and colour of the second win.
  template <class... A>
  void M(uint32_t line, uint32_t color, uint32_t text, A... args) {
    m_line = line;
    m_color = color;
    TextAppendIntoParams(&m_lineText, text, args..., 0);
  }
  void L(uint32_t line, uint32_t color, uint32_t text) {
    m_line = line;
    m_color = color;
    TextAppendInto(&m_lineText, text);
  }
  // ±t1/t2 of a signed value.
  void MS(uint32_t line, uint32_t color, uint32_t t1, uint32_t t2, int32_t value, uint32_t s) {
    // The sign moves from the number into the template: -5 uses t1 with 5, while 5 uses t2 with 5
    // and 0 uses t2 with 0. The values passed in have at most 18 bits, so the negation cannot
    // overflow.
    if (value < 0)
      M(line, color, t1, S, E(s), N, uint32_t(-value));
    else
      M(line, color, t2, S, E(s), N, uint32_t(value));
  }
  // Bit 0x10 must be set and bit 0x10000000 clear: flags 0x10 pass, 0x10000010 do not.
  bool Unique() const { return (m_flags & 0x10000010) == 0x10; }
  // Writes the prefix or suffix while it is empty (or, for the word that a
  // marker points at, over what that marker wrote); never for a unique item.
  void SetAffix(TextBuffer* affix, const wchar* coded, bool overMarker) {
    if (Unique()) return;
    if (affix->Count() && !overMarker) return;
    affix->words.Clear();
    TextAppendCodedInto(affix, coded);
  }
  void Prefix8(const wchar* p, bool overMarker) {
    SetAffix(&m_prefix, EP(8, S, p), overMarker);
  }
  bool AfterPrefix() const { return m_afterPrefix; }
  void Flush();
  void Req();
  void Triple(uint32_t line, uint32_t color, uint32_t text, const wchar* s, uint32_t n);
  void DamageLine(uint32_t x, uint32_t y, uint32_t attributeText);
  void SkillLine(uint32_t skill, uint32_t rank);
  bool LaterKind(unsigned index, uint32_t kind) const;
  void Word(unsigned index, unsigned groupStart);
  void Assemble(TextBuffer* out, uint32_t count);

  // Borrowed from the caller, like m_words; both must stay valid until Compose returns.
  const wchar* m_baseName = nullptr;
  uint32_t m_type = 0, m_flags = 0, m_callerValue = 0, m_state = 0;
  // Taken from the requirement word before the modifier pass starts. The restriction is stored
  // unchecked and can be as high as 1023, so each kind that uses it tests the range.
  uint32_t m_requirementValue = 0, m_attribRestrict = kNoAttribute;
  // m_damageType is set by kind 587 and read by the damage lines of 584 and 634, so the type word
  // has to come before them.
  uint32_t m_colorCurr = 1, m_color = 1, m_damageType = kDamageNone, m_componentName = 0;
  // m_a and m_b carry a value from one word to a later one: 8 to 546 or 548, 579 to 578, and 600
  // to 601. They are not reset at a group's end.
  uint32_t m_a = 0, m_b = 0, m_line = 2;
  const uint32_t* m_words = nullptr;
  unsigned m_wordCount = 0;
  // The first two are true only while Word handles the word directly behind a marker.
  // m_markerWrote tells whether the latest marker filled its affix, which lets that word replace
  // the text.
  bool m_afterPrefix = false, m_afterSuffix = false, m_markerWrote = false;
  TextBuffer m_params, m_suffix, m_prefix, m_lineText;
  TextBuffer m_encoded[8];
  unsigned m_ring = 0;
};

// Ends the pending line: resolves its colour, appends it to its section and adds the conditions
// behind it. Without line text it does nothing and keeps the conditions, so an extra call is
// harmless.
void Composer::Flush() {
  if (!m_lineText.Count()) return;
  TextBuffer* target = &lines[m_line];
  // The separator goes in only between entries, so a section neither begins nor ends with it.
  if (target->Count()) TextAppendInto(target, 2);
  uint32_t color = m_color;
  // Colour 2 means "by the item's flags". Resolving it also sets ST_RARITY, which Assemble reads
  // when it colours the name, so the lines must be flushed before the names are built.
  if (color == 2) {
    m_state |= ST_RARITY;
    color = (m_flags & 0x10)         ? ((m_flags & 0x10000000) ? 7 : 6)
            : (m_flags & 0x400000) ? 4
            : (m_flags & 0x20000)  ? 5
                                   : 3;
  }
  // From here the colour is a real index: 2 has been replaced, and 8, used by the price line, is
  // the highest.
  ASSERT(color < 9);
  ASSERT(kColorText[color] != kNone);
  m_colorCurr = color;
  if (m_state & ST_COLORISE)
    TextAppendIntoParams(target, kColorText[color], S, m_lineText.Ptr(), 0);
  else
    TextAppendCodedInto(target, m_lineText.Ptr());
  if (m_params.Count()) {
    const wchar* wrapped = EP(2472, S, m_params.Ptr());
    if (m_state & ST_COLORISE) {
      // The conditions get 2369 only when the caller set option 0x200 and one of them is a
      // requirement; otherwise they use 2366, the template of colour 0.
      const uint32_t t = (m_state & (ST_OPTION_200 | ST_REQUIREMENT)) ==
                                 (ST_OPTION_200 | ST_REQUIREMENT)
                             ? 2369
                             : 2366;
      TextAppendIntoParams(target, t, S, wrapped, 0);
    } else {
      TextAppendCodedInto(target, wrapped);
    }
    m_params.words.Clear();
    // The flag describes the conditions just written, so it is cleared together with them and not
    // when a line had none.
    m_state &= ~ST_REQUIREMENT;
  }
  m_lineText.words.Clear();
}

// Adds the item's own requirement as a condition. The caller must have checked that
// m_attribRestrict is below CONST_ATTRIBS, or the name would be text 0.
void Composer::Req() {
  Q(2473, S, E(AttributeName(m_attribRestrict)), N, m_requirementValue);
  m_state |= ST_REQUIREMENT;
}

// Five types have a fixed factor and get one line; the others get three lines, each with its own
// condition. With n = 10, type 7 shows 30, type 19 shows 20, types 4, 13 and 16 show 10, and the
// rest show 30, 20 and 10. It flushes itself.
void Composer::Triple(uint32_t line, uint32_t color, uint32_t text, const wchar* s, uint32_t n) {
  if (m_type == 4 || m_type == 13 || m_type == 16 || m_type == 7 || m_type == 19) {
    const uint32_t factor = m_type == 7 ? 3 : m_type == 19 ? 2 : 1;
    M(line, color, text, S, s, N, n * factor);
    Flush();
    return;
  }
  const uint32_t factors[3] = {3, 2, 1}, texts[3] = {51815, 51816, 51817};
  // s points into the ring. Each Flush here takes one more buffer for its conditions, three in
  // all, so s is still intact on the last round.
  for (unsigned k = 0; k < 3; ++k) {
    M(line, color, text, S, s, N, n * factors[k]);
    Q(texts[k]);
    Flush();
  }
}

// Writes one complete damage range with its requirement. It leaves ST_DAMAGE_SUFFIX set so that
// several calls in a row get the same colour; the caller clears it afterwards.
void Composer::DamageLine(uint32_t x, uint32_t y, uint32_t attributeText) {
  if (m_damageType == kDamageNone)
    M(0, 1, 2440, S, E(2382), N, x, M2, y);
  else
    M(0, (m_state & ST_DAMAGE_SUFFIX) ? 2 : 1, 2441, S, E(2382), S2, E(DamageName(m_damageType)),
      N, x, M2, y);
  Q(2473, S, E(attributeText), N, m_requirementValue);
  m_state |= ST_REQUIREMENT;
  Flush();
}

// Writes a skill's description line and, directly behind a prefix marker, puts the skill's name
// into the prefix. Ranks 1..3 add a rank text to that name; other ranks use the name alone. An
// unknown skill adds nothing.
void Composer::SkillLine(uint32_t skillId, uint32_t rank) {
  Skill skill;
  if (!GetSkill(skillId, &skill)) return;
  if (m_afterPrefix) {
    const wchar* p = rank >= 1 && rank <= 3
                         ? EP(2443, S, E(skill.name), S2, E(kRankText[rank]))
                         : E(skill.name);
    Prefix8(p, m_markerWrote);
  }
  // The two flags are independent: a skill with both gets two conditions, joined by Q.
  if (skill.flags & 0x10000) Q(8, S, E(2481));
  if (skill.flags & 0x20000) Q(8, S, E(2482));
  // Rank 1 gives level 0, rank 2 gives 16 >> 1 = 8 and rank 3 gives 31 >> 1 = 15. Rank 0 is taken
  // apart because 0 * 15 - 14 would wrap around in unsigned arithmetic.
  const uint32_t level = (rank ? rank * 15 - 14 : 1) >> 1;
  const int32_t value = ConstSkillScale(int32_t(level), skill.low, skill.high);
  M(1, 2, 8, S, EP(skill.description, N, uint32_t(value)));
  Flush();
}

// Looks through the rest of the item, not just the current group, and counts hidden words too.
// Kinds 556, 572 and 584 use it so that only the last word of the kind writes a line.
bool Composer::LaterKind(unsigned index, uint32_t kind) const {
  for (unsigned n = index + 1; n < m_wordCount; ++n)
    if (ItemCodeIsModifier(m_words[n]) && ItemCodeKind(m_words[n]) == kind) return true;
  return false;
}

// One word of the modifier pass (markers are handled by the caller).
void Composer::Word(unsigned index, unsigned groupStart) {
  // These are overlapping views of the same 18 bits: b = 10 and d = 5 together read as v = 5 * 256
  // + 10 = 1290. Which view holds the value depends on the kind.
  const uint32_t w = m_words[index];
  const uint32_t k = ItemCodeKind(w), d = ItemCodeShort(w), v = ItemCodeLong(w),
                 b = ItemCodeByte(w);
  const int32_t sd = ItemCodeShortSigned(w);
  const uint32_t R = m_attribRestrict;
  switch (k) {
    case 1:
    case 14:
      // The range test comes before the first Q or M, here and in the other kinds, so a rejected
      // word leaves no condition without its line.
      if (d >= CONST_ATTRIBS) return;
      Q(k == 1 ? 2473 : 2483, S, E(AttributeName(d)), N, b);
      m_state |= ST_REQUIREMENT;
      return;
    case 3: Q(2477); return;
    case 4: Q(2480); return;
    // A damage type out of range does not drop this word: it falls back to text 3.
    case 5: Q(2476, S, E(d > 13 ? 3 : DamageName(d))); return;
    case 6:
      // Bit 31 lies outside the kind field and picks between a condition and a line of its own.
      // Such a word still counts as a modifier as long as bit 30 is clear.
      if (w & 0x80000000u) {
        Q(2473, S, E(2390), N, d);
        m_state |= ST_REQUIREMENT;
      } else {
        M(2, 0, 2474, S, E(2389), N, d);
      }
      return;
    case 8:
      if (d >= kKinds) return;
      Q(2479, S, E(KindName(d)));
      // Kept for a 546 or 548 word that may follow two words later.
      m_a = d;
      return;
    case 9: Q(2484); return;
    case 10: Q(2496); return;
    case 12: Q(2489); return;
    case 13: Q(2495); return;
    case 17: Q(2490); return;
    case 18: Q(52062); return;
    case 19: Q(52064); return;
    case 11:
    case 20:
      if (uint32_t t = KindNameTable(d)) {
        Q(k == 11 ? 52124 : 52125, S, E(t));
        m_state |= ST_REQUIREMENT;
      }
      return;
    case 15: Q(27726, N, d); return;
    case 16: Q(31874, N, d); return;
    case 513:
    case 514:
      Q(k == 513 ? 2484 : 2485);
      M(1, 2, 2430, S, E(2372), N, b);
      return;
    case 515:
    // The word stores what remains, and the line shows the reduction: 75 becomes 25.
    case 516: M(1, 2, 2431, S, E(k == 515 ? 2374 : 2375), N, 100 - d); return;
    case 517:
    case 518: M(1, 2, 2431, S, E(k == 517 ? 2379 : 2380), N, b); return;
    case 519:
      Q(2439, S, E(2376), N, d);
      M(1, 2, 2430, S, E(56143), N, b);
      return;
    case 520:
    case 521:
    case 522:
      Q(k == 520 ? 2487 : k == 521 ? 2488 : 2490);
      M(1, 2, 2430, S, E(56143), N, b);
      return;
    case 523:
    case 524:
    case 525:
    case 526: {
      // Indexed by kind minus 523, so the order of the texts must follow the order of the case
      // labels.
      const uint32_t s[] = {2383, 2385, 2386, 2387};
      M(1, 2, 2430, S, E(s[k - 523]), N, b);
      return;
    }
    case 527: MS(1, 2, 2430, 2436, sd, 2372); return;
    case 558: MS(1, 2, 2430, 2436, sd, 2072); return;
    case 563: MS(1, 2, 2430, 2436, sd, 2069); return;
    case 565: MS(1, 2, 2430, 2436, sd, 2070); return;
    case 613: MS(1, 2, 2430, 2436, sd, 2071); return;
    case 619: MS(1, 2, 2430, 2436, sd, 56143); return;
    case 528: M(1, 2, 2436, S, E(2372), N, b); return;
    // These kinds share one bonus line and differ only in the condition, which the inner switch
    // adds first. A return inside it leaves Word entirely, so the shared line is not written for a
    // bad index.
    case 529: case 530: case 531: case 532: case 533: case 534: case 535: case 536: case 537:
    case 538: case 539: case 540:
      switch (k) {
        case 529:
          if (d >= kDamageNone) return;
          Q(2476, S, E(DamageName(d)));
          break;
        case 530: case 531: Q(2477); break;
        case 532:
          if (d >= kKinds) return;
          Q(2479, S, E(KindName(d)));
          break;
        case 533: case 534: Q(2480); break;
        case 535: Q(2484); break;
        case 536: Q(2485); break;
        case 537: Q(2487); break;
        case 538: Q(2492, S, E(2386), N, d); break;
        case 539: Q(2491, S, E(2386), N, d); break;
        default: Q(2488); break;
      }
      M(1, 2, 2436, S, E(2372), N, b);
      return;
    case 541: M(1, 2, 2437, S, E(2374), N, d); return;
    case 542:
    case 543:
      if (d >= CONST_ATTRIBS) return;
      // Directly behind a prefix marker the attribute name replaces the marker's text, with a rank
      // text added for bonuses of 1..3.
      if (m_afterPrefix) {
        const wchar* p = b >= 1 && b <= 3
                             ? EP(2443, S, E(AttributeName(d)), S2, E(kRankText[b]))
                             : E(AttributeName(d));
        Prefix8(p, m_markerWrote);
      }
      Q(k == 542 ? 2482 : 2481);
      M(1, 2, 2436, S, E(AttributeName(d)), N, b);
      return;
    case 544:
      Q(2439, S, E(2376), N, d);
      M(1, 2, 2432, S, E(2375));
      return;
    case 545:
    case 569:
      // The parts swap roles here: the byte is the attribute and the short value goes into the
      // condition.
      if (b >= CONST_ATTRIBS) return;
      Q(2439, S, E(2376), N, d);
      M(1, 2, 2433, S, E(k == 545 ? 2375 : 2392), S2, E(AttributeName(b)));
      return;
    case 546:
    case 548:
      // Expects a kind 8 word, then the prefix marker, then this word. The test against groupStart
      // + 2 keeps index - 2 inside the group and from going below zero.
      if (m_afterPrefix && index >= groupStart + 2 && ItemCodeIsModifier(m_words[index - 2]) &&
          ItemCodeKind(m_words[index - 2]) == 8 && m_a < kKinds)
        SetAffix(&m_prefix, E(KindPrefix(m_a)), m_markerWrote);
      if (k == 546)
        MS(1, 2, 2430, 2436, sd, 2382);
      else
        MS(1, 2, 2431, 2437, sd, 2382);
      return;
    case 547: M(1, 2, 2437, S, E(2380), N, b); return;
    case 549: case 550: case 551: case 552: case 553: case 554:
      switch (k) {
        case 549: Q(2478); break;
        case 550: Q(2487); break;
        case 551: Q(2492, S, E(2386), N, d); break;
        case 552: Q(2491, S, E(2386), N, d); break;
        case 553: Q(2488); break;
        default: Q(2490); break;
      }
      M(1, 2, 2437, S, E(2380), N, b);
      return;
    case 555: M(1, 2, 2466, N, b); return;
    case 556:
      // Only the last word of this kind in the item writes a line, so repeated ones do not stack
      // up.
      if (!LaterKind(index, 556)) MS(0, 1, 2430, 2436, sd, 2071);
      return;
    case 557: M(1, 2, 2436, S, E(2383), N, b); return;
    case 559: case 560: case 561: case 562:
      switch (k) {
        case 559: Q(2487); break;
        case 560: Q(2492, S, E(2386), N, d); break;
        case 561: Q(2491, S, E(2386), N, d); break;
        default: Q(2488); break;
      }
      M(1, 2, 2436, S, E(2383), N, b);
      return;
    case 564: M(1, 2, 2436, S, E(2386), N, d); return;
    case 566: case 567: case 568:
      Q(k == 566 ? 2487 : k == 567 ? 2488 : 2490);
      M(1, 2, 2436, S, E(2386), N, d);
      return;
    case 570:
      Q(2439, S, E(2376), N, d);
      if (b == 1)
        M(0, 1, 2432, S, E(2392));
      else
        M(1, 2, 2432, S, E(2392));
      return;
    case 571:
    case 602:
      Q(2439, S, E(2376), N, b);
      L(1, 2, k == 571 ? 2465 : 2467);
      return;
    case 572:
      if (!LaterKind(index, 572)) M(0, 1, 2438, S, E(2372), N, d);
      return;
    case 573:
      // With a caller value the range shrinks to one number on a scale of 20: b = 5, d = 25 and a
      // caller value of 10 give 5 + 10 * 20 / 20 = 15. The product is taken before the division so
      // that small steps are not lost. With 0 the whole range is shown.
      if (m_callerValue)
        M(0, 1, 2438, S, E(2372), N, b + m_callerValue * (d - b) / 20);
      else
        M(0, 1, 2440, S, E(2372), N, b, M2, d);
      Q(51163);
      return;
    case 574: M(1, 2, 2437, S, E(2373), N, b); return;
    case 575:
      Q(2439, S, E(2376), N, d);
      M(1, 2, 2437, S, E(2373), N, b);
      return;
    case 577:
      if (d >= CONST_ATTRIBS) return;
      if (m_afterPrefix) SetAffix(&m_prefix, E(AttributeName(d)), m_markerWrote);
      // The byte goes into the condition; the bonus on the line is fixed at 1.
      Q(2497, N, b);
      M(1, 2, 2436, S, E(AttributeName(d)), N, 1);
      return;
    case 578: {
      Skill skill;
      // The attribute and the amount come from an earlier 579 word, so m_b is checked here, where
      // it is used.
      if (!GetSkill(v, &skill) || m_b >= CONST_ATTRIBS) return;
      const wchar* p = E(skill.name);
      if (m_afterPrefix) Prefix8(p, m_markerWrote);
      Q(2494, S, p);
      M(1, 2, 2436, S, E(AttributeName(m_b)), N, m_a);
      return;
    }
    case 579:
      m_a = b;
      m_b = d;
      return;
    case 580: M(0, 1, 2464, N, d); return;
    case 581: M(1, 0, 2438, S, E(2377), N, v); return;
    case 582:
    case 583: {
      Skill skill;
      if (!GetSkill(v, &skill)) return;
      Q(2481);
      M(1, 2, k == 582 ? 2468 : 2471, S, E(skill.name));
      return;
    }
    case 584:
      // Returning before the flag is cleared below keeps ST_DAMAGE_SUFFIX for the last damage
      // word, the one that writes the line.
      if (LaterKind(index, 584)) return;
      if (m_damageType == kDamageNone)
        M(0, 1, 2440, S, E(2382), N, b, M2, d);
      else if (m_damageType < kDamageNone)
        M(0, (m_state & ST_DAMAGE_SUFFIX) ? 2 : 1, 2441, S, E(2382), S2,
          E(DamageName(m_damageType)), N, b, M2, d);
      // The suffix colours one damage line only; another 587 word behind a suffix marker has to
      // set the flag again.
      m_state &= ~ST_DAMAGE_SUFFIX;
      return;
    case 585:
      // Stored as a percentage with 100 as neutral: 133 shows 33, and 100 or less shows no line.
      if (d > 100) M(1, 1, 2437, S, E(2380), N, d - 100);
      return;
    case 587:
      if (d >= kDamageNone) return;
      m_damageType = d;
      // Directly behind a suffix marker the damage type supplies the suffix. The flag is set even
      // if SetAffix refuses the text, so the damage line still takes the item's colour.
      if (m_afterSuffix) {
        SetAffix(&m_suffix, E(DamageSuffix(d)), m_markerWrote);
        m_state |= ST_DAMAGE_SUFFIX;
      }
      if (m_type == 8) M(1, 2, 2443, S, E(2380), S2, E(DamageName(d)));
      return;
    case 589: {
      // Value 0 adds nothing, and value 1 writes a line as well as the prefix. The colour never
      // replaces an existing prefix, yet ST_DYED is set either way and selects the dyed templates
      // in Assemble.
      if (d >= kColors || d == 0) return;
      const wchar* p = E(ColorName(d));
      if (d == 1) M(0, 1, 2442, S, E(2378), S2, p);
      Prefix8(p, false);
      m_state |= ST_DYED;
      return;
    }
    case 593: M(1, 2, 2438, S, E(2384), N, b); return;
    case 594: M(1, 2, 2438, S, E(2388), N, d); return;
    case 596: M(1, 2, 2439, S, E(2391), N, b); return;
    case 600:
      // With a 601 word still to come, the skill is only remembered and 601 writes the line with
      // its rank. Without one it is written at rank 1.
      if (LaterKind(index, 601))
        m_a = v;
      else
        SkillLine(v, 1);
      return;
    case 601: SkillLine(m_a, v + 1); return;
    case 603: {
      const uint32_t t = d < ITEM_TYPES ? ItemTypeGetInfo(d)->nameText : kNone;
      if (t == kNone || !t) return;
      if (m_type == 8 && (m_flags & 0x4000000))
        M(2, 0, 37404, S, EP(56363, S, E(t)));
      else
        M(2, 0, 37404, S, E(t));
      return;
    }
    case 606:
      // Shown only if the caller asked for type lines (option 0x20).
      if (m_state & ST_TYPE_LINES) {
        if (uint32_t t = TabAt(d + 3)) L(2, 0, t);
      }
      return;
    case 607:
    case 608: L(1, 2, k == 607 ? 2470 : 2469); return;
    case 609:
      if (m_type == 5) {
        // Entries 13..17 of the table belong to this kind, so values 0..4 give a line and larger
        // ones fall off the end.
        if (uint32_t t = TabAt(d + 13)) M(2, 0, 69415, S, E(t));
      }
      return;
    case 610: L(1, 1, 2505); return;
    case 611:
      if (uint32_t t = TabAt(d)) L(2, 0, t);
      return;
    case 615:
      if (uint32_t t = TabAt(b + 2)) M(2, 1, t, N, d);
      return;
    case 620: Triple(1, 2, 2436, E(2383), b); return;
    case 621: Triple(1, 2, 2436, E(2386), d); return;
    case 622:
    case 623:
    case 626: {
      const uint32_t* xs = k == 623 ? kL123 : kL135;
      const uint32_t t = k == 622 ? 27726 : k == 623 ? 31874 : 52063;
      // Writes three lines with the same bonus d; only the number in the condition changes, 1, 3,
      // 5 or 1, 2, 3. Each needs its own Flush, or M would join them into one line.
      for (unsigned n = 0; n < 3; ++n) {
        M(1, 2, 2436, S, E(2372), N, d);
        Q(t, N, xs[n]);
        Flush();
      }
      return;
    }
    case 624:
      for (uint32_t t : kTextList) {
        M(1, 2, 2436, S, E(2372), N, d);
        Q(2473, S, E(t), N, b);
        Flush();
      }
      return;
    case 625:
      if (uint32_t t = KindNameTable(b)) {
        for (uint32_t x : kL1234) {
          M(1, 2, 2436, S, E(2372), N, d);
          Q(52126, S, E(t), N, x);
          Flush();
        }
      }
      return;
    case 627:
      // Four lines with the same bonus, under the condition numbers 80, 60, 40 and 20.
      for (uint32_t x : kL80) {
        M(1, 2, 2436, S, E(2372), N, d);
        Q(2491, S, E(2386), N, x);
        Flush();
      }
      return;
    case 628:
      Q(53730);
      M(1, 2, 2436, S, E(2372), N, d);
      return;
    case 629:
    case 646:
      if (b >= kDamageNone) return;
      Triple(1, 2, 53729, E(DamageName(b)), d);
      return;
    case 631:
      // Both conditions are checked up front, so the word writes two lines or none. The first is
      // flushed here, and the second is left to the end of the group.
      if (b == 9 || d == 9 || b >= kConditions || d >= kConditions) return;
      Q(2482);
      M(1, 2, 2471, S, E(ConditionName(b)));
      Flush();
      Q(2482);
      M(1, 2, 2471, S, E(ConditionName(d)));
      return;
    case 632:
      if (v >= ITEM_DESCRIPTIONS) return;
      L(2, 0, Description(v));
      return;
    case 634:
      // Restrictions 45..50 stand for a set of texts and give one damage line for each: 46 writes
      // four lines. This test must come before the single attribute below, which would otherwise
      // take those values that are under CONST_ATTRIBS.
      if (R >= 45 && R <= 50) {
        const Group& group = kGroups[R - 45];
        for (unsigned n = 0; n < group.count; ++n) DamageLine(b, d, group.texts[n]);
      } else if (R < CONST_ATTRIBS) {
        DamageLine(b, d, AttributeName(R));
      } else {
        return;
      }
      // Cleared after the loop, not in DamageLine, so that the whole set of lines shares one
      // colour.
      m_state &= ~ST_DAMAGE_SUFFIX;
      return;
    case 635:
      if (R >= CONST_ATTRIBS) return;
      M(0, 1, 2438, S, E(2372), N, d);
      Req();
      return;
    case 636:
      // Only 45 is spread over several lines here; 46..50 take the single line below if they are
      // valid attribute indexes.
      if (R == 45) {
        for (uint32_t t : kGroup45) {
          MS(0, 1, 2430, 2436, sd, 2071);
          Q(2473, S, E(t), N, m_requirementValue);
          m_state |= ST_REQUIREMENT;
          Flush();
        }
        return;
      }
      if (R >= CONST_ATTRIBS) return;
      MS(0, 1, 2430, 2436, sd, 2071);
      Req();
      return;
    case 637:
    case 641:
      if (R >= CONST_ATTRIBS) return;
      if (k == 637)
        MS(0, 1, 2430, 2436, sd, 2069);
      else
        MS(1, 2, 2430, 2436, sd, 2372);
      Req();
      return;
    // The low 16 bits are the skill and bits 16..17 the rank minus one: 0x20005 is skill 5 at rank
    // 3. Rank 4 is possible and gets no rank text.
    case 638: SkillLine(w & 0xFFFF, ((w >> 16) & 3) + 1); return;
    case 639: M(1, 2, 2430, S, E(56143), N, d); return;
    case 640:
    case 642:
      // Equal to kNoAttribute is allowed and picks the wording without an attribute; anything
      // above it is out of range.
      if (R > kNoAttribute) return;
      Q(2439, S, E(2376), N, d);
      if (R == kNoAttribute)
        M(1, 2, 56260, S, E(k == 640 ? 2375 : 2392));
      else
        M(1, 2, 2433, S, E(k == 640 ? 2375 : 2392), S2, E(AttributeName(R)));
      return;
    case 643:
      if (R > kNoAttribute) return;
      Q(2439, S, E(2376), N, d);
      M(1, 2, 2436, S, E(R == kNoAttribute ? 56454 : AttributeName(R)), N, 1);
      return;
    case 644: {
      // Takes its attribute from the next 542 word anywhere later in the item, and keeps this
      // general text if there is none.
      uint32_t text = 56454;
      for (unsigned n = index + 1; n < m_wordCount; ++n) {
        if (ItemCodeIsModifier(m_words[n]) && ItemCodeKind(m_words[n]) == 542) {
          const uint32_t a = ItemCodeShort(m_words[n]);
          if (a >= CONST_ATTRIBS) return;
          text = AttributeName(a);
          break;
        }
      }
      Q(2481);
      M(1, 2, 2436, S, E(text), N, b);
      return;
    }
    case 645:
      if (d == 9 || d >= kConditions) return;
      Q(2481);
      M(1, 2, 2471, S, E(ConditionName(d)));
      return;
    case 649: {
      // Reads the long value as an 18-bit two's complement number, where bit 17 weighs -131072:
      // 0x3FFFF is -1.
      const int32_t u = (v & 0x20000) ? int32_t(v) - 0x40000 : int32_t(v);
      MS(1, 2, 2430, 2436, u, 2069);
      return;
    }
    default: return;
  }
}

// Builds one name from the base name and the affixes collected by the modifier pass, so it has to
// run after it. The template depends on whether a quantity, a suffix and a prefix are present, and
// a dyed item has its own templates wherever there is a prefix.
void Composer::Assemble(TextBuffer* out, uint32_t count) {
  ASSERT(m_baseName);
  out->words.Clear();
  const bool suffix = m_suffix.Count(), prefix = m_prefix.Count();
  const bool dyed = m_state & ST_DYED;
  // A type 8 item with a component marker is named after the component alone: base name, quantity
  // and affixes are left out.
  if (m_type == 8 && (m_state & ST_COMPONENT)) {
    TextEncodeIntoParams(out, 56261, S, E(m_componentName), 0);
  } else if (count > 1 || (m_state & ST_QUANTITY)) {
    if (suffix && prefix)
      TextEncodeIntoParams(out, dyed ? 2360 : 2359, N, count, S, m_baseName, S2, m_suffix.Ptr(),
                           S3, m_prefix.Ptr(), 0);
    else if (suffix)
      TextEncodeIntoParams(out, 2358, N, count, S, m_baseName, S2, m_suffix.Ptr(), 0);
    else if (prefix)
      TextEncodeIntoParams(out, dyed ? 2362 : 2361, N, count, S, m_baseName, S2, m_prefix.Ptr(), 0);
    else
      TextEncodeIntoParams(out, 2357, N, count, S, m_baseName, 0);
  } else if (suffix && prefix) {
    TextEncodeIntoParams(out, dyed ? 2354 : 2353, S, m_baseName, S2, m_suffix.Ptr(), S3,
                         m_prefix.Ptr(), 0);
  } else if (suffix) {
    TextEncodeIntoParams(out, 2352, S, m_baseName, S2, m_suffix.Ptr(), 0);
  } else if (prefix) {
    TextEncodeIntoParams(out, dyed ? 2356 : 2355, S, m_baseName, S2, m_prefix.Ptr(), 0);
  } else {
    TextAppendCodedInto(out, m_baseName);
  }
  if (m_state & ST_COLORISE) {
    // The flags decide first. ST_RARITY matters only when none of them applies, and it is set as
    // soon as a line of colour 2 has been flushed.
    const uint32_t t = (m_flags & 0x10)        ? ((m_flags & 0x10000000) ? 65820 : 2371)
                       : (m_flags & 0x20000)  ? 2368
                       : (m_flags & 0x400000) ? 2370
                       : (m_state & ST_RARITY) ? 2367
                                               : 2365;
    // The name is both the input and the target of the colouring, so it is copied out first. The
    // ring buffer may hold old text and must be cleared, as the next call appends.
    TextBuffer* inner = NextBuffer();
    inner->words.Clear();
    TextAppendCodedInto(inner, out->Ptr());
    TextEncodeIntoParams(out, t, S, inner->Ptr(), 0);
  }
  // Added after the colouring, so this text stays outside the coloured part.
  if (m_state & ST_PRICE) TextAppendInto(out, 71729);
}

void Composer::Compose(const wchar* baseName, uint32_t quantity, uint32_t type,
                       uint32_t callerValue, uint32_t options, uint32_t flags, uint32_t value,
                       uint32_t quotedPrice, unsigned wordCount, const uint32_t* words) {
  // 1. State.
  m_baseName = baseName;
  m_flags = flags;
  m_type = type;
  m_callerValue = callerValue;
  m_words = words;
  // Null words count as none, and the loops below all rely on m_wordCount.
  m_wordCount = words ? wordCount : 0;
  // Translates option bits to state bits. The assignment replaces the whole state, so it must stay
  // ahead of the code that adds further bits.
  m_state = (options & 0x1 ? ST_COLORISE : 0) | (options & 0x200 ? ST_OPTION_200 : 0) |
            (options & 0x400 ? ST_QUANTITY : 0) | (options & 0x100 ? ST_SKIP_AFFIX : 0);
  // 2. Pre-pass.
  if ((options & 0x8) && quotedPrice) m_state |= ST_PRICE;
  if (options & 0x20) m_state |= ST_TYPE_LINES;
  if (flags & 0x800000) {
    // Flushed at once, like the lines that follow, so that each becomes an entry of its own
    // instead of running into the next.
    L(1, 2, 2453);
    Flush();
  }
  // Looks at bits 26 and 27 together: 27 must be set and 26 clear.
  if (((flags >> 26) & 3) == 2) {
    L(2, 2, 55327);
    Flush();
  }
  if ((flags & 0x2) && type && (flags & 0x4000)) {
    L(2, 1, 70534);
    Flush();
  }
  // This type skips the modifier pass altogether, so it gets no affixes and no lines from its
  // words.
  if (type == 17) m_state |= ST_SKIP_PASS;
  if ((options & 0x40) && !(flags & 0x20100)) {
    uint32_t t = 0;
    switch (type) {
      case 0: case 17: t = 2461; break;
      case 8: t = 2454; break;
      case 21: t = 2460; break;
      case 11: t = (flags & 0x20) ? 2458 : 2457; break;
      default: break;
    }
    if (t) L(0, 1, t);
  }
  Flush();
  if ((flags & 0x200000) && type != 5) {
    L(2, 0, type == 32 ? 2451 : 2452);
    Flush();
  }
  // Done ahead of the pass because a word that uses the requirement may stand before the word that
  // carries it. If there are several, the last one wins.
  for (unsigned n = 0; n < m_wordCount; ++n) {
    if (ItemCodeIsModifier(words[n]) && ItemCodeKind(words[n]) == ITEM_CODE_REQUIREMENT) {
      m_requirementValue = ItemCodeByte(words[n]);
      m_attribRestrict = ItemCodeShort(words[n]);
    }
  }
  // 3. The modifier pass, group by group.
  if (!(m_state & ST_SKIP_PASS)) {
    unsigned start = 0;
    for (unsigned n = 0; n < m_wordCount; ++n) {
      const uint32_t w = words[n];
      // Saves what the previous word left and clears it, so that being "behind a marker" lasts for
      // exactly one word, even if that word is skipped.
      const bool afterPrefix = m_afterPrefix, afterSuffix = m_afterSuffix;
      // A skipped word still reaches the group end test at the bottom of the loop, so hiding a
      // word does not merge two groups.
      const bool skipped = !ItemCodeIsModifier(w) || ItemCodeIsHidden(w);
      m_afterPrefix = m_afterSuffix = false;
      if (!skipped) {
        const uint32_t k = ItemCodeKind(w);
        if (k == 7 || k == 595) {
          if (m_state & ST_SKIP_AFFIX) {
            // If the marker is the last word, n now equals m_wordCount. The test below checks the
            // count first and so does not read past the end.
            ++n;  // the marker and the word after it
          } else {
            // Bit 17 marks a component, bits 1..16 are the attribute, and bit 0 picks prefix (1)
            // or suffix (0): low bits 0xB mean prefix 5, 0xA suffix 5.
            const uint32_t attribute = (w >> 1) & 0xFFFF;
            const uint32_t text = ItemAttributeName(attribute);
            // Reset at each marker so that the next word can replace only what this marker wrote,
            // not an affix from an earlier marker or a dye.
            m_markerWrote = false;
            if (attribute < ITEM_ATTRIBUTES) {
              if (w & 0x20000) {
                // Only the first component marker sets the name and writes a line.
                if (!(m_state & ST_COMPONENT)) {
                  m_componentName = text;
                  if (type != 8 && text && text != kNone) {
                    M(1, 2, 56261, S, E(text));
                    Flush();
                  }
                }
                m_state |= ST_COMPONENT;
              } else if (w & 1) {
                // The first prefix marker wins, and a prefix already set by a dye word stays. The
                // state below is updated even when nothing was written.
                if (!(m_state & ST_PREFIX) && !Unique() && !m_prefix.Count()) {
                  SetAffix(&m_prefix, E(text), false);
                  m_markerWrote = true;
                }
                m_state |= ST_PREFIX;
                m_afterPrefix = true;
              } else {
                if (!(m_state & ST_SUFFIX) && !Unique() && !m_suffix.Count()) {
                  SetAffix(&m_suffix, E(text), false);
                  m_markerWrote = true;
                }
                m_state |= ST_SUFFIX;
                m_afterSuffix = true;
              }
            }
          }
        } else {
          // Gives Word the saved state for this one call; it is cleared again afterwards so that
          // the word after next does not count as behind the marker.
          m_afterPrefix = afterPrefix;
          m_afterSuffix = afterSuffix;
          Word(n, start);
          m_afterPrefix = m_afterSuffix = false;
        }
      }
      // The last word ends its group even without the end bit, so no pending line is lost.
      if (n + 1 >= m_wordCount || ItemCodeIsGroupEnd(words[n])) {
        Flush();
        start = n + 1;
        m_afterPrefix = m_afterSuffix = false;
      }
    }
  }
  // 4. Post lines.
  if ((options & 0x80) && value && type != 20 && type != 3 && (flags & 0x1)) {
    // Shows the worth of the whole stack: quantity 5 at value 20 is formatted as 100.
    TextBuffer* coins = NextBuffer();
    coins->words.Clear();
    TextAppendCodedInto(coins, ItemCliFormatCoins(quantity * value, true));
    M(2, 0, 2442, S, E(2393), S2, coins->Ptr());
    Flush();
  }
  if (m_state & ST_PRICE) {
    TextBuffer* coins = NextBuffer();
    coins->words.Clear();
    TextAppendCodedInto(coins, ItemCliFormatCoins(quotedPrice, true));
    // Colour 8 is used for this line only.
    M(2, 8, 2442, S, E(71728), S2, coins->Ptr());
    Flush();
  }
  if ((m_state & ST_TYPE_LINES) && type <= 34) {
    uint32_t t = 0;
    switch (type) {
      case 0: case 17: t = 2462; break;
      case 8: t = 2455; break;
      case 10: t = 2456; break;
      case 14: t = 2459; break;
      case 31: t = 2463; break;
      case 33: t = 771; break;
      case 34: t = 770; break;
      default: break;
    }
    if (t) L(2, 0, t);
  }
  Flush();
  // 5. Names.
  Assemble(&name, type == 20 ? value : quantity);
  // With option 0x400 the single name also takes a template with a number, and shows 1.
  Assemble(&single, 1);
  // 6. Description: lines 1 and 2 after line 0.
  for (unsigned n = 1; n < 3; ++n) {
    // Empty sections are passed over so that the description gets no stray separators.
    if (!lines[n].Count()) continue;
    if (lines[0].Count()) TextAppendInto(&lines[0], 2);
    TextAppendCodedInto(&lines[0], lines[n].Ptr());
  }
}

// An empty text becomes null, not an empty string. The copy is needed because the composer's
// buffers end with it.
wchar* Copy(TextBuffer& buffer) { return buffer.Count() ? StrDup(buffer.Ptr()) : nullptr; }

}  // namespace

void ItemNameCompose(const wchar* baseName, uint32_t quantity, uint32_t type, uint32_t callerValue,
                     uint32_t options, uint32_t flags, uint32_t value, uint32_t quotedPrice,
                     unsigned wordCount, const uint32_t* words, wchar** outName,
                     wchar** outSingleName, wchar** outDescription) {
  // A fresh composer for each call, since Compose relies on empty buffers and the initial field
  // values.
  Composer composer;
  composer.Compose(baseName, quantity, type, callerValue, options, flags, value, quotedPrice,
                   wordCount, words);
  // Each output is optional. A requested one is always written, with null when there is no text,
  // and the caller takes over the copy.
  if (outName) *outName = Copy(composer.name);
  if (outSingleName) *outSingleName = Copy(composer.single);
  if (outDescription) *outDescription = Copy(composer.lines[0]);
}
