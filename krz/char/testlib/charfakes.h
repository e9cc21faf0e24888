// Recording fakes of the services the character client calls in later
// subsystems, with scripted answers (tests only). Reset by CharTest per test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "krz/item/itemcli.h"

struct CharFakes {
  // Mission client.
  uint32_t playerId = 0;
  uint32_t mapKind = 2;
  uint32_t mapId = 877;
  std::vector<uint32_t> teamParties;  // the party ids of every team token
  uint32_t chapterMask = 0x3f;
  uint32_t pvpChapterMask = 0x3f;
  // Party client: the players and agents in party 0 (the own party).
  std::vector<uint32_t> partyPlayers;
  std::vector<uint32_t> partyAgents;
  // Item client: items by id, the inventory agent and equipped items by
  // (agent, slot) as {item, shown}.
  std::map<uint32_t, ItemData> items;
  uint32_t inventoryAgent = 0;
  std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> equipped;
  // Friend list: the character names of ignored friends.
  std::vector<std::u16string> ignored;
  // Agent view.
  bool cinematic = false;
  uint32_t manualTarget = 0;
  std::vector<std::pair<void (*)(void*), void*>> afterActions;  // kept until run
  // The coded texts printed as chat lines, in order.
  std::vector<std::u16string> printed;
  // What the fakes were asked to do, in order.
  std::vector<std::string> calls;
};
CharFakes& CharFake();
void CharFakesReset();
std::vector<std::string> CharFakeCalls();
// Runs the procedures AvRunAfterActions kept, in order.
void CharFakeRunAfterActions();
// Records the character texts' download and preference calls as fake calls
// (CharTest installs it; CharCliSetTextServicesForTest(nullptr) removes it).
void CharFakeInstallTextServices();
