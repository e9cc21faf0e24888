/*
 * Answers the item, mission and character client calls from one shared world, which tests fill
 * through CpsFakes() and empty through CpsFakesReset(). Unknown agents, classes and settings get
 * zeros, false or the caller's default, while item data needs a known id. Appearance words are
 * packed and unpacked through one slot table, so both directions agree.
 */
#include "krz/composite/cpstest_fakes.h"

#include <cstring>

#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"

namespace {

// Eight words, as long as the real records, so a caller can read any word of an unknown class or
// agent.
const uint32_t s_zero[8] = {};

// The appearance word's slots: shift and width.
constexpr uint32_t s_slots[8][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4},
                                    {30, 2}, {1, 4},  {0, 1},  {5, 5}};
uint32_t Encode(unsigned slot, uint32_t value) {
  // Masking first keeps a value out of its neighbours' bits: height -1 in slot 5 becomes 0xF, then
  // 0x1E after the shift by 1.
  return (value & ((1u << s_slots[slot][1]) - 1)) << s_slots[slot][0];
}

}  // namespace

CpsFakeWorld& CpsFakes() {
  static CpsFakeWorld world;
  return world;
}

void CpsFakesReset() {
  // Replacing the whole world ends the life of its entries, so pointers handed out earlier must
  // not be used afterwards.
  CpsFakes() = CpsFakeWorld{};
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, nullptr);
}

void CpsTestSetCostumeBody(uint32_t fileId) {
  // Static, so the table outlives this call while the override is in place. An entry is 45 words:
  // the file id, then four parts of 11.
  static uint8_t table[COSTUME_BODY_COUNT * 180];
  memset(table, 0, sizeof(table));
  auto put = [](unsigned word, uint32_t value) {
    for (unsigned b = 0; b < 4; ++b) table[word * 4 + b] = uint8_t(value >> (8 * b));
  };
  put(0, fileId);
  // Part 2 and profession 3 land in word 25 with value 0x923; the eleventh word of each part stays
  // zero.
  for (unsigned part = 0; part < 4; ++part)
    for (unsigned profession = 1; profession <= 10; ++profession)
      put(1 + part * 11 + profession - 1, 0x900 + 16 * part + profession);
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, table);
}

bool ItemCliValidate(uint32_t item) { return CpsFakes().items.count(item) != 0; }

// at() throws for an unknown id, so ItemCliValidate has to come first.
const ItemData* ItemCliGetData(uint32_t item) { return &CpsFakes().items.at(item); }

uint32_t MissionCliGetMap() { return CpsFakes().mapKind; }

uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue) {
  auto it = CpsFakes().config.find(name);
  return it == CpsFakes().config.end() ? defaultValue : it->second;
}

const uint32_t* CharCliClassGetData(uint32_t classId) {
  auto it = CpsFakes().classes.find(classId);
  return it == CpsFakes().classes.end() ? s_zero : it->second.data();
}

const uint32_t* CharCliAgentGetClassData(uint32_t agent) {
  auto it = CpsFakes().agents.find(agent);
  return it == CpsFakes().agents.end() ? s_zero : it->second.classData.data();
}

uint32_t CharCliAgentGetColor(uint32_t agent) {
  auto it = CpsFakes().agents.find(agent);
  return it == CpsFakes().agents.end() ? 0 : it->second.color;
}

// The index is the caller's cursor: start it at 0 and call until false; each success moves it on
// by one.
bool CharCliAgentEnumModelParts(uint32_t agent, unsigned* index, uint32_t* partId) {
  auto it = CpsFakes().agents.find(agent);
  if (it == CpsFakes().agents.end() || *index >= it->second.parts.size()) return false;
  *partId = it->second.parts[(*index)++];
  return true;
}

uint32_t CharCliAppearanceDecodeSlot(unsigned slot, uint32_t word) {
  // No sign is restored: a height packed as -1 comes back as 15.
  return (word >> s_slots[slot][0]) & ((1u << s_slots[slot][1]) - 1);
}

uint32_t CpsTestAppearance(const CpsTestLook& look) {
  return Encode(0, look.face) | Encode(1, look.hairColor) | Encode(2, look.hairStyle) |
         Encode(3, look.profession) | Encode(4, look.race) | Encode(5, uint32_t(look.height)) |
         Encode(6, look.sex) | Encode(7, look.skin);
}
