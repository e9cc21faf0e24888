// The map context of the agent views: the current map's kind and client data.
#include <cstring>

#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"

namespace {

uint32_t s_kind = AV_MAP_NONE;
const uint8_t* s_clientData = nullptr;
uint32_t s_testFlags = 0;  // non-zero: the flag word (tests)

// Words of the 124-byte client data record.
constexpr unsigned kTypeWord = 3;
constexpr unsigned kFlagsWord = 4;

uint32_t Word(unsigned index) {
  if (!s_clientData) return 0;
  uint32_t value;
  memcpy(&value, s_clientData + index * 4, sizeof(value));
  return value;
}

}  // namespace

void AvMapInit() {
  s_kind = MissionCliGetMap();
  const uint32_t map = MissionCliGetMapId();
  // 877 and above: no map (no record).
  s_clientData = map < CONST_MISSION_MAPS ? ConstMissionGetClientData(map) : nullptr;
}

void AvMapShutdown() {
  s_clientData = nullptr;
  s_testFlags = 0;
  s_kind = AV_MAP_NONE;
}

uint32_t AvMapGetKind() { return s_kind; }
uint32_t AvMapGetFlags() { return s_testFlags ? s_testFlags : Word(kFlagsWord); }
void AvMapTestSetFlags(uint32_t flags) { s_testFlags = flags; }
uint32_t AvMapGetType() { return Word(kTypeWord); }
