#include "krz/char/testlib/charfakes.h"

#include "krz/mission/missioncli.h"

CharFakes& CharFake() {
  static CharFakes fakes;
  return fakes;
}

void CharFakesReset() { CharFake() = CharFakes(); }

std::vector<std::string> CharFakeCalls() {
  std::vector<std::string> calls;
  calls.swap(CharFake().calls);
  return calls;
}

// --- mission client
uint32_t MissionCliGetPlayerId() { return CharFake().playerId; }
uint32_t MissionCliGetMap() { return CharFake().mapKind; }
uint32_t MissionCliGetMapId() { return CharFake().mapId; }
uint32_t MissionCliGetTeamPartyId(uint32_t, unsigned index) {
  const auto& parties = CharFake().teamParties;
  return index < parties.size() ? parties[index] : 0;
}
uint32_t MissionCliGetChapterMask() { return CharFake().chapterMask; }
uint32_t MissionCliGetPvpChapterMask() { return CharFake().pvpChapterMask; }
