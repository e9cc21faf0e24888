// Fuzzes channel 0's receive rows through the mission client's session: the
// input after its first byte is the plain message stream of a keyed channel-0
// connection (enciphered with the server's mirror state first, so the fuzzer
// steers the parser and the handlers rather than the cipher). The first
// byte's bit 0 gives a current map (the default map). Every input starts from
// a fresh connection and a reset of the module clients; nothing may crash or
// assert.
#include <cstring>
#include <memory>
#include <cstdlib>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("mission_msg_fuzz", false);
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    return s;
  }();
  if (!size) return 0;
  static const uint8_t key[20] = {0x4e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const bool map = data[0] & 1;
  session->Run([&] {
    if (map) MapLoad(u"(null)", 0, nullptr, nullptr);
    ModCliReceivePlainStream(key, data + 1, size - 1);
    const MissionCliContext* context = MissionCliGetContext();
    ASSERT(context->text.Count() <= MISSION_TEXT_MAX_CHARS);
    ASSERT(context->mapId <= MISSION_MAP_NONE && context->districtLanguage <= MISSION_LANGUAGE_NONE);
    for (const auto& table : context->config) ASSERT(table.Count() <= MISSION_CONFIG_MAX_ENTRIES);
    ReadTables(map);
    MissionCliModuleReset();
    MissionCliContextReset();
    MapDestroy();
  });
  MissionFakeCalls();
  return 0;
}
