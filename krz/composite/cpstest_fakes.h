// The composite tests' stand-ins for the character, item and mission
// clients: plain tables the tests fill (reset by CpsFakesReset).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "krz/item/itemcli.h"

struct CpsFakeAgent {
  std::array<uint32_t, 8> classData{};  // word 4: class flags
  uint32_t color = 0;                   // the look word
  std::vector<uint32_t> parts;          // class composite ids
};

struct CpsFakeWorld {
  std::map<uint32_t, ItemData> items;
  std::map<uint32_t, std::array<uint32_t, 8>> classes;  // word 0 model, word 1 skin
  std::map<uint32_t, CpsFakeAgent> agents;
  std::map<std::string, uint32_t> config;
  uint32_t mapKind = 2;
};

CpsFakeWorld& CpsFakes();
void CpsFakesReset();
// Makes costume body set 1 the file id, its part for body part p and
// profession r (1..10) 0x900 + 16 p + r (a test table; the reset drops it).
void CpsTestSetCostumeBody(uint32_t fileId);

// An appearance word from its slot values (the character client's packing;
// height is the signed 4-bit value).
struct CpsTestLook {
  uint32_t face = 0, hairColor = 0, hairStyle = 0, profession = 1, race = 0;
  int32_t height = 0;
  uint32_t sex = 0, skin = 0;
};
uint32_t CpsTestAppearance(const CpsTestLook& look);
