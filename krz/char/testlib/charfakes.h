// Recording fakes of the services the character client calls in later
// subsystems, with scripted answers (tests only). Reset by CharTest per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CharFakes {
  // Mission client.
  uint32_t playerId = 0;
  uint32_t mapKind = 2;
  uint32_t mapId = 877;
  std::vector<uint32_t> teamParties;  // the party ids of every team token
  uint32_t chapterMask = 0x3f;
  uint32_t pvpChapterMask = 0x3f;
  // What the fakes were asked to do, in order.
  std::vector<std::string> calls;
};
CharFakes& CharFake();
void CharFakesReset();
std::vector<std::string> CharFakeCalls();
