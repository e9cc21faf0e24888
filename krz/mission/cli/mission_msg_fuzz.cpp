// Fuzzes channel 0's receive rows through the mission client's session: the
// input after its first byte is the plain message stream of a keyed channel-0
// connection (enciphered with the server's mirror state first, so the fuzzer
// steers the parser and the handlers rather than the cipher). The first
// byte's bit 0 gives a current map (the default map, built once for the
// process). Every input starts from a fresh connection and a reset of the
// module clients; nothing may crash or assert.
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/modcli.h"
#include "net/msg/msgconn.h"
#include "testing/modcli/modclitest.h"

namespace {

// What the windows read of the clock, bars, scores, feats, observable games
// and tournaments after a stream; the reminder on a tournament map type.
void ReadTables(bool map) {
  uint32_t ms = 0;
  MissionCliGetClock(&ms);
  MissionCliProgressTick(0.5f);
  for (uint32_t id = 0; id < MISSION_PROGRESS_BARS + 1; ++id) {
    MissionProgressBar bar;
    if (MissionCliGetProgressBar(id, &bar)) ASSERT(bar.fraction >= 0.0f && bar.fraction <= 1.0f);
  }
  for (uint32_t slot = 0; slot < 257; ++slot) MissionCliGetScoreTimer(slot);
  for (unsigned n = 0; const MissionObservedGame* game = MissionCliGetObservedGame(n); ++n)
    ASSERT(game->teamCount <= 2 && MissionCliFindObservedGame(game->key));
  uint64_t cursor = 0;
  while (const MissionTournament* t = MissionCliNextTournament(&cursor)) {
    MissionCliRequestTournamentRound(t->id, 1);
    for (uint32_t round = 0; round < 4; ++round)
      for (unsigned n = 0; n < MissionCliGetTournamentPartyCount(t->id, round); ++n)
        ASSERT(MissionCliGetTournamentParty(t->id, round, n)->number == n + 1);
  }
  MissionTournamentSetMapTypeForTest(map ? 15 : 4);
  MissionCliUpdateTournamentReminder();
  MissionTournamentSetMapTypeForTest(UINT32_MAX);
}

// Every list the server grows stays within its cap; the feat table counts its
// entries right.
void CheckLists(const MissionCliTables& tables) {
  ASSERT(tables.tournaments.registrations.size() <= MODCLI_LIST_LIMIT);
  ASSERT(tables.tournaments.pendingParties.size() <= MODCLI_LIST_LIMIT);
  ASSERT(tables.observe.pending.size() <= MODCLI_LIST_LIMIT);
  ASSERT(tables.feats.groups.size() <= MODCLI_LIST_LIMIT);
  size_t entries = 0;
  for (const auto& [key, group] : tables.feats.groups)
    for (const auto& entry : group.entries) entries += entry != nullptr;
  ASSERT(entries == tables.feats.entries && entries <= MODCLI_LIST_LIMIT);
}

// The default map, built once for the process (building it is most of an
// input's time otherwise) and made current for the inputs that ask for a map.
WorldMap* DefaultMap() {
  static WorldMap* map = [] {
    MapLoad(u"(null)", 0, nullptr, nullptr);
    WorldMap* built = MapGetCurrent();
    PropSet(PROP_SLOT_MAP, nullptr);
    return built;
  }();
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModCliSession& session = ModCliFuzzSession("mission_msg_fuzz");
  if (!size) return 0;
  static const uint8_t key[20] = {0x4e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const bool map = data[0] & 1;
  session.Run([&] {
    // Manifests download through a recording file client.
    ModCliFakeFileClientInstall();
    PropSet(PROP_SLOT_MAP, map ? DefaultMap() : nullptr);
    ModCliReceivePlainStream(key, data + 1, size - 1);
    const MissionCliContext* context = MissionCliGetContext();
    ASSERT(context->text.Count() <= MISSION_TEXT_MAX_CHARS);
    ASSERT(context->mapId <= MISSION_MAP_NONE && context->districtLanguage <= MISSION_LANGUAGE_NONE);
    for (const auto& table : context->config) ASSERT(table.Count() <= MISSION_CONFIG_MAX_ENTRIES);
    CheckLists(context->tables);
    ReadTables(map);
    MissionCliModuleReset();
    MissionCliContextReset();
    PropSet(PROP_SLOT_MAP, nullptr);
  });
  MissionFakeCalls();
  return 0;
}
