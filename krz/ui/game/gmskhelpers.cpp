// Skill text and rule helpers: descriptions, type lines, ranks and the map's
// skill rules over the constant skill record.
#include "krz/ui/game/gmskhelpers.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclistats.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"

// Builds the coded texts shown for a skill, finds an agent's rank in it and decides whether the
// current map admits it. GmSkillGetDescription is the centre: it formats the record's values for a
// span of ranks, chooses the requirement and the type line, and nests them as parameters of a
// layout text, while the functions for one rank and for the top rank merely choose the span. Coded
// strings needed later are copied by Keep before the next text call. Results follow the
// preferences, map and character state of the moment, as nothing is cached here.
const wchar FRACTION_WCHAR_LUT[4] = {0, u'\u00BC', u'\u00BD', u'\u00BE'};

namespace {

// The upper ends of the span in GmSkillGetMaxRankDescription, 12 for attribute skills and 15 for
// title skills. kRankMax caps the title rank in GmSkillGetRank.
constexpr uint32_t kRankTopAttribute = 12, kRankTopTitle = 15, kRankMax = 15;
constexpr unsigned kPrefSealedSeed = 34;
constexpr uint32_t kMapFlagPvpOnly = 0x40000;
constexpr uint32_t kMapTypeLevelled = 1, kMapLevelFull = 20;
constexpr uint32_t kTitleGlobal = 40;
constexpr uint32_t kTypeAttack = 14, kTypeGlobal = 22, kTypeNoLine1 = 17, kTypeNoLine2 = 18,
                   kTypeChapterFive = 29, kTypeAlt = 6, kTypeNoRequirement = 8;
// Indexes into the data words of a CharTitle, read in GmSkillGetRank: the tier's id, and the
// divisor for the tier's number.
constexpr uint32_t kCharTitleTierWord = 2, kCharTitleDivisorWord = 6;
constexpr uint32_t kTitleEnumEnd = 0xFFFFFFFF;

// The callers read the record without testing the pointer, so the id has to be one of the skill
// table's.
const uint8_t* Skill(uint32_t skillId) { return ConstSkillGetData(skillId); }
uint32_t SkillFlags(const uint8_t* r) { return LoadU32(r + CONST_SKILL_FLAGS_BYTE); }

// Copies a coded string into a buffer of the caller's (terminator included).
void Keep(TArray<wchar>* out, const wchar* coded) {
  // An empty string still takes one element, so Data() can be passed on as a coded text.
  const unsigned n = StrLen(coded) + 1;
  out->SetCount(n);
  std::memcpy(out->Data(), coded, n * sizeof(wchar));
}

// One row of the type line table: 0 where the skill table holds no such skill
// (the plain or elite id then stands).
struct TypeRow {
  uint32_t type, plain, elite, half, halfElite, touch, touchElite;
};
// Types 14, 17, 18 and 22 have no row because GmSkillGetTypeTextId deals with them before the
// lookup. A type missing for any other reason ends in the logged fallback.
constexpr TypeRow kTypeRows[] = {
    {1, 34036, 0, 0, 0, 0, 0},
    {2, 931, 0, 0, 0, 0, 0},
    {3, 956, 957, 0, 0, 0, 0},
    {4, 948, 949, 64890, 71977, 64891, 64889},
    {5, 946, 947, 64887, 71976, 64888, 64886},
    {6, 950, 951, 0, 0, 950, 951},
    {7, 936, 937, 82819, 82818, 64885, 64884},
    {8, 940, 941, 0, 0, 0, 0},
    {9, 32224, 32225, 0, 0, 0, 0},
    {10, 960, 961, 71979, 71978, 64895, 64894},
    {11, 32222, 32223, 0, 0, 0, 0},
    {12, 952, 953, 0, 0, 0, 0},
    {13, 52243, 0, 0, 0, 0, 0},
    {15, 944, 945, 0, 0, 0, 0},
    {16, 942, 943, 0, 0, 0, 0},
    {19, 923, 924, 0, 0, 0, 0},
    {20, 938, 939, 0, 0, 0, 0},
    {21, 958, 959, 0, 0, 0, 0},
    {23, 32219, 0, 0, 0, 0, 0},
    {24, 32220, 32221, 0, 0, 0, 0},
    {25, 954, 955, 0, 0, 0, 0},
    {26, 38863, 39729, 0, 0, 0, 0},
    {27, 36382, 36383, 0, 0, 0, 0},
    {28, 18450, 18451, 0, 0, 0, 0},
    {29, 51773, 0, 0, 0, 0, 0},
};
// Attack skills without a combo state, by attack compatibility (the type
// field holds the compatibility).
constexpr TypeRow kAttackRows[] = {
    {255, 911, 912, 0, 0, 0, 0},     {1, 913, 914, 0, 0, 0, 0},
    {2, 915, 916, 64883, 71973, 0, 0}, {16, 917, 918, 0, 0, 0, 0},
    {185, 919, 920, 0, 0, 0, 0},     {128, 921, 922, 0, 0, 0, 0},
    {32, 36630, 36631, 0, 0, 0, 0},  {64, 36632, 36633, 0, 0, 71975, 71974},
    {70, 40705, 40706, 0, 0, 0, 0},
};
// Attack skills with combo state 1, 2 and 3 (attack compatibility 8).
constexpr uint32_t kComboCompat = 8, kComboAnyCompat = 185;
// Indexed by combo state less one, then by elite: state 1 plain is 927, state 3 elite is 926.
constexpr uint32_t kComboIds[3][2] = {{927, 928}, {929, 930}, {925, 926}};

// The id of a row for the flags: the touch form, then the half-range form,
// then the plain or elite id.
uint32_t RowId(const TypeRow& row, uint32_t flags) {
  // Touch wins over half range: type 4 with both flags gives 64891, or 64889 when elite. A form
  // the row lacks is passed over, so attack compatibility 2 with both flags gives its half-range
  // id 64883. An elite skill without an elite id keeps the plain one, as type 13 does with 52243.
  const bool elite = flags & SKILLFLAG_ELITE;
  auto pick = [&](uint32_t plain, uint32_t eliteId) -> uint32_t {
    return elite && eliteId ? eliteId : plain;
  };
  if ((flags & SKILLFLAG_TOUCH) && row.touch) return pick(row.touch, row.touchElite);
  if ((flags & SKILLFLAG_HALF_RANGE) && row.half) return pick(row.half, row.halfElite);
  return pick(row.plain, row.elite);
}

}  // namespace

void GmSkillFormatValueRange(TArray<wchar>* text, int32_t rank0Value, int32_t rank15Value,
                             uint32_t rankLow, uint32_t rankHigh) {
  ASSERT(text);
  text->Clear();
  text->GrowSetCount(64, 0);
  // The record holds the values at ranks 0 and 15; both ends of the wanted span are scaled from
  // them.
  const int32_t low = ConstSkillScale(int32_t(rankLow), rank0Value, rank15Value);
  const int32_t high = ConstSkillScale(int32_t(rankHigh), rank0Value, rank15Value);
  TArray<wchar> inner;
  // Equal results are written as a single number, so a span of ranks over which the value does not
  // change shows no range.
  Keep(&inner, low == high ? TextEncodeParams(GM_SKILL_TEXT_NUMBER, 1, low, 0)
                           : TextEncodeParams(GM_SKILL_TEXT_RANGE, 1, low, 2, high, 0));
  // The colour marks values that depend on rank, judged by the record and not by the span: ends of
  // 5 and 20 shown at one rank give one coloured number, ends of 5 and 5 an uncoloured one.
  if (rank0Value == rank15Value) {
    Keep(text, inner.Data());
    return;
  }
  TextBuffer wrapped;
  TextEncodeIntoParams(&wrapped, GM_SKILL_TEXT_LITERAL, 7, u"<c=#8fff8f>", 0);
  // The opening tag, the number and the closing tag must be appended in this order for the colour
  // to enclose the number.
  TextAppendCodedInto(&wrapped, inner.Data());
  TextAppendIntoParams(&wrapped, GM_SKILL_TEXT_LITERAL, 7, u"</c>", 0);
  Keep(text, wrapped.Ptr());
}

const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t rankLow, uint32_t rankHigh,
                                   uint32_t concise) {
  const uint8_t* r = Skill(skillId);
  TArray<wchar> values[CONST_SKILL_VALUE_COUNT];
  // A value takes eight bytes, rank 0 first and rank 15 four bytes on; value 2 lies at offsets 16
  // and 20 from the start of the values.
  for (unsigned v = 0; v < CONST_SKILL_VALUE_COUNT; ++v)
    GmSkillFormatValueRange(&values[v], int32_t(LoadU32(r + CONST_SKILL_VALUES_BYTE + 8 * v)),
                            int32_t(LoadU32(r + CONST_SKILL_VALUES_BYTE + 8 * v + 4)), rankLow,
                            rankHigh);
  TArray<wchar> requirement;
  const uint32_t title = r[CONST_SKILL_TITLE_BYTE];
  const uint32_t attribute = r[CONST_SKILL_ATTRIBUTE_BYTE];
  // A title takes precedence over an attribute. Type 8 gets no requirement line even if its record
  // names an attribute, but the title test comes first and still applies to it.
  if (title != CONST_SKILL_TITLE_NONE) {
    TArray<wchar> name;
    Keep(&name, TextEncode(LoadU32(ConstTitleGetClientData(title) + CONST_TITLE_NAME_BYTE)));
    Keep(&requirement, TextEncodeParams(GM_SKILL_TEXT_TITLE, 10, name.Data(), 0));
  } else if (attribute == CONST_SKILL_ATTRIBUTE_NONE || r[CONST_SKILL_TYPE_BYTE] == kTypeNoRequirement) {
    Keep(&requirement, TextEncode(GM_SKILL_TEXT_NONE));
  } else {
    TArray<wchar> name;
    Keep(&name, GmSkillGetAttributeText(skillId));
    Keep(&requirement, TextEncodeParams(GM_SKILL_TEXT_ATTRIBUTE, 10, name.Data(), 0));
  }
  TArray<wchar> body;
  const uint32_t bodyId = LoadU32(r + (concise ? CONST_SKILL_CONCISE_BYTE : CONST_SKILL_FULL_BYTE));
  // The body text takes the three values under keys 10, 11 and 12, and the closing 0 ends the
  // parameter list.
  Keep(&body, TextEncodeParams(bodyId, 10, values[0].Data(), 11, values[1].Data(), 12,
                               values[2].Data(), 0));
  const uint32_t typeId = GmSkillGetTypeTextId(skillId, false);
  // The untyped layout numbers its parameters differently: the body is 10 and the requirement 11,
  // while the full layout has the type line at 10 and moves the other two up by one.
  if (typeId == GM_SKILL_TEXT_NONE)
    return TextEncodeParams(GM_SKILL_TEXT_LAYOUT_UNTYPED, 10, body.Data(), 11, requirement.Data(), 0);
  TArray<wchar> typeLine;
  Keep(&typeLine, TextEncode(typeId));
  return TextEncodeParams(GM_SKILL_TEXT_LAYOUT, 10, typeLine.Data(), 11, body.Data(), 12,
                          requirement.Data(), 0);
}

const wchar* GmSkillGetDescriptionAtRank(uint32_t skillId, uint32_t rank) {
  // With the same rank at both ends each value comes out as one number.
  return GmSkillGetDescription(skillId, rank, rank, PrefGetFlag(GM_SKILL_PREF_CONCISE));
}

const wchar* GmSkillGetMaxRankDescription(uint32_t skillId) {
  const uint8_t* r = Skill(skillId);
  const uint32_t top =
      r[CONST_SKILL_TITLE_BYTE] == CONST_SKILL_TITLE_NONE ? kRankTopAttribute : kRankTopTitle;
  return GmSkillGetDescription(skillId, 0, top, PrefGetFlag(GM_SKILL_PREF_CONCISE));
}

uint32_t GmSkillGetTypeTextIdByType(uint32_t type, uint32_t flags, uint32_t skillId) {
  // Tested before the table, since type 6 also has a row there that would otherwise answer first.
  if (type == kTypeAlt && (flags & SKILLFLAG_ALT_TYPE_LINE))
    return flags & SKILLFLAG_ELITE ? 92312 : 92313;
  for (const TypeRow& row : kTypeRows)
    if (row.type == type) return RowId(row, flags);
  // A missing type is logged and gets a substitute text, so the caller has an id to show in any
  // case.
  LogMsgA(2, "There is no string to describe skill %u's type.", skillId);
  return GM_SKILL_TEXT_UNKNOWN_TYPE;
}

uint32_t GmSkillGetAttackTypeTextId(uint32_t attackCompat, uint32_t comboState, uint32_t flags,
                                    uint32_t skillId) {
  const bool elite = flags & SKILLFLAG_ELITE;
  // Without a combo state the attack compatibility alone selects the row, and touch, half range
  // and elite then choose the form within it.
  if (comboState == 0) {
    for (const TypeRow& row : kAttackRows)
      if (row.type == attackCompat) return RowId(row, flags);
    LogMsgA(2, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
            attackCompat, skillId);
    return GM_SKILL_TEXT_UNKNOWN_TYPE;
  }
  if (comboState <= 3) {
    // Combo states 1 to 3 tell plain from elite only; the touch and half-range flags have no
    // effect here.
    if (attackCompat == kComboCompat) return kComboIds[comboState - 1][elite ? 1 : 0];
    // The same pair of ids as the row for compatibility 185 without a combo state, so the state
    // does not show in the text.
    if (attackCompat == kComboAnyCompat) return elite ? 920 : 919;
  }
  LogMsgA(2,
          "There is no string to describe an attack skill that provides combo state %u and has "
          "attackCompat flags of 0x%04x. (skill %u)",
          comboState, attackCompat, skillId);
  return GM_SKILL_TEXT_UNKNOWN_TYPE;
}

uint32_t GmSkillGetTypeTextId(uint32_t skillId, bool plain) {
  const uint8_t* r = Skill(skillId);
  const uint32_t type = r[CONST_SKILL_TYPE_BYTE];
  if (type == kTypeNoLine1 || type == kTypeNoLine2) return GM_SKILL_TEXT_NONE;
  // Type 29 loses its type line on chapter five maps; elsewhere it finds its row in the table.
  if (type == kTypeChapterFive && MissionCliIsChapterFiveMap()) return GM_SKILL_TEXT_NONE;
  uint32_t flags = SkillFlags(r);
  // The plain form drops elite as well, so GmSkillGetTypeText names the bare type.
  if (plain) flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
  // The full description speaks of touch and half range itself.
  if (!PrefGetFlag(GM_SKILL_PREF_CONCISE)) flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
  // The flags are trimmed by now, so the branches below and the table lookup see the same reduced
  // set.
  if (type == kTypeAttack)
    return GmSkillGetAttackTypeTextId(LoadU32(r + CONST_SKILL_ATTACK_COMPAT_BYTE),
                                      r[CONST_SKILL_COMBO_BYTE], flags, skillId);
  if (type == kTypeGlobal) {
    const bool elite = flags & SKILLFLAG_ELITE;
    const uint32_t title = r[CONST_SKILL_TITLE_BYTE];
    const uint32_t profession = r[CONST_SKILL_PROFESSION_BYTE];
    // The title is asked before the profession: a global skill with title 40 gets 73526 or 73527
    // whatever its profession. Of the others, professions 2 and 8 have texts.
    if (title == kTitleGlobal) return elite ? 73527 : 73526;
    if (profession == 2) return elite ? 933 : 932;
    if (profession == 8) return elite ? 935 : 934;
    LogMsgA(2,
            "There is no string to describe a global skill that is associated with profession %u "
            "and title %u. (skill %u)",
            profession, title, skillId);
    return GM_SKILL_TEXT_UNKNOWN_TYPE;
  }
  return GmSkillGetTypeTextIdByType(type, flags, skillId);
}

const wchar* GmSkillGetTypeText(uint32_t skillId) {
  return TextEncode(GmSkillGetTypeTextId(skillId, true));
}

const wchar* GmSkillGetAttributeText(uint32_t skillId) {
  const uint32_t attribute = Skill(skillId)[CONST_SKILL_ATTRIBUTE_BYTE];
  if (attribute == CONST_SKILL_ATTRIBUTE_NONE) return TextEncode(GM_SKILL_TEXT_NONE);
  return TextEncode(ConstAttribGetNameId(attribute));
}

float GmSkillGetActivationTime(uint32_t skillId) {
  float seconds;
  // Copied bytewise, because the record is a plain byte buffer and reading a float through a cast
  // pointer would break the aliasing rules.
  std::memcpy(&seconds, Skill(skillId) + CONST_SKILL_ACTIVATION_BYTE, sizeof seconds);
  return seconds;
}

uint32_t GmSkillGetRank(uint32_t skillId, uint32_t agentId) {
  ASSERTMSG(skillId, "skillId");
  ASSERTMSG(agentId, "agentId");
  const uint8_t* r = Skill(skillId);
  const uint32_t title = r[CONST_SKILL_TITLE_BYTE];
  if (title == CONST_SKILL_TITLE_NONE) {
    const uint32_t attribute = r[CONST_SKILL_ATTRIBUTE_BYTE];
    if (attribute >= CHAR_ATTRIBS) return 0;  // 51: no attribute ranks it
    // An agent the server sent no attributes for has no level in any.
    if (!AttribHasState(agentId)) return 0;
    // A missing level and a negative one both give 0; cast to unsigned, a negative value would
    // turn into a huge rank.
    const CharAttrib* level = CharCliAgentGetAttribute(agentId, attribute);
    return level && level->value > 0 ? uint32_t(level->value) : 0;
  }
  // Heroes have no rank in title skills.
  if (CharCliHeroFindByAgent(agentId)) return 0;
  // Title tracks are the controlled character's: any other agent (a tip of
  // another character's skill) has rank 0 there.
  if (agentId != CharCliAgentGetControlled()) return 0;
  unsigned index = 0;
  // Walks the titles held until the end marker. The first match decides, as each path after it
  // returns; a title that is not held gives 0.
  for (uint32_t held; (held = CharCliTitleEnum(&index)) != kTitleEnumEnd;) {
    if (held != title) continue;
    const CharTitle* record = CharCliTitleGet(held);
    if (!record) return 0;
    const CharTier* tier = CharCliTitleTierGet(record->data[kCharTitleTierWord]);
    // No rank without a tier record, nor from a tier with flag bit 0 set.
    if (!tier || (tier->flags & 1)) return 0;
    // The divisor comes from the server: 0 ranks nothing rather than faulting.
    const uint32_t divisor = record->data[kCharTitleDivisorWord];
    if (!divisor) return 0;
    // Rounds down and is capped: tier number 4 with divisor 10 gives 12, number 6 gives 18 and so
    // 15. The product is formed in 64 bits so that a large tier number cannot overflow before the
    // division.
    const uint64_t rank = uint64_t(tier->number) * 30 / divisor;
    return rank > kRankMax ? kRankMax : uint32_t(rank);
  }
  return 0;
}

bool GmSkillIsAllowedHere(uint32_t skillId) {
  // Skill 0, an empty slot, breaks no rule and has to be let through before the record is read.
  if (!skillId) return true;
  const uint8_t* r = Skill(skillId);
  const uint32_t flags = SkillFlags(r);
  const bool elite = flags & SKILLFLAG_ELITE;
  const uint32_t mapId = MissionCliGetMapId();
  // A map id past the table has no record and no rule.
  if (mapId >= CONST_MISSION_MAPS) return true;
  const uint8_t* map = ConstMissionGetClientData(mapId);
  // Both sides must apply: a skill with either flag is refused only on maps that carry
  // kMapFlagPvpOnly.
  if ((flags & (SKILLFLAG_PVP_LIMITED | SKILLFLAG_PVP_BARRED)) &&
      (LoadU32(map + CONST_MISSION_FLAGS_BYTE) & kMapFlagPvpOnly))
    return false;
  // On maps of type 1 elite skills are refused unless the map's level is 20; plain skills pass.
  if (elite && LoadU32(map + CONST_MISSION_TYPE_BYTE) == kMapTypeLevelled &&
      LoadU32(map + CONST_MISSION_LEVEL_BYTE) != kMapLevelFull)
    return false;
  // These maps return before the seed is read, so the deck does not restrict skills on them.
  if (ConstSealedDeckIsMapB(mapId)) return true;
  // The seed is read on sealed deck maps alone. Other maps, and a seed of 0, leave the skill
  // allowed.
  const uint32_t seed = ConstSealedDeckIsMap(mapId) ? PrefGetValue(kPrefSealedSeed) : 0;
  if (!seed) return true;
  uint32_t tested = skillId;
  // The deck may list a skill under its linked id. Only the id tested changes: profession and
  // elite still come from the original record. A link past the table is ignored.
  const uint32_t linked = LoadU32(r + CONST_SKILL_LINKED_BYTE);
  if ((flags & SKILLFLAG_USE_LINKED) && linked != CONST_SKILL_LINKED_NONE && linked < CONST_SKILLS)
    tested = linked;
  uint32_t profession = r[CONST_SKILL_PROFESSION_BYTE];
  // A profession out of range counts as 0, the one whose deck part is tested for each skill below.
  if (profession >= CONST_CHAR_PROFESSIONS) profession = 0;
  // An elite skill must also belong to the controlled character's primary profession; with no
  // controlled character it is refused.
  if (elite) {
    const uint32_t controlled = CharCliAgentGetControlled();
    if (!controlled || profession != CharCliAgentGetPrimaryProfession(controlled)) return false;
  }
  // Found in either part is enough, the part of the skill's profession or that of profession 0.
  return ConstSealedDeckContainsSkill(tested, seed, profession, elite) ||
         ConstSealedDeckContainsSkill(tested, seed, 0, elite);
}

const wchar* GmSkillFormatQuarters(float seconds) {
  ASSERTMSG(seconds >= 0, "seconds >= 0");
  // Rounds to the nearest quarter: 2.5 seconds give q = 10, whole part 2 and remainder 2, shown as
  // 2½.
  uint32_t q = uint32_t(std::lround(double(seconds) * 4));
  // A short time must not read as none: 0.1 seconds rounds to 0 quarters and is raised to 1, shown
  // as ¼. Exactly 0 stays 0.
  if (seconds > 0 && q < 1) q = 1;
  TArray<wchar> whole;
  // Below one second the whole part is GM_SKILL_TEXT_NONE, so 0.75 shows as ¾ without a leading 0.
  Keep(&whole, q >= 4 ? TextEncodeParams(GM_SKILL_TEXT_NUMBER, 1, q / 4, 0)
                      : TextEncode(GM_SKILL_TEXT_NONE));
  // The buffer of whole ends with this function, so the result is made by a text call instead of
  // returning its pointer.
  if (!(q % 4)) return TextConcatCoded(u"", whole.Data());
  // The remainder is 1 to 3 here, so the table's zero entry is not reached. The second element
  // terminates the one-character string.
  const wchar fraction[2] = {FRACTION_WCHAR_LUT[q % 4], 0};
  return TextAppendParams(whole.Data(), GM_SKILL_TEXT_LITERAL, 7, fraction, 0);
}
