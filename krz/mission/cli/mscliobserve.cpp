// The observable games: the server answers a list request with one 0x19b per
// game (at most MODCLI_LIST_LIMIT wait) and a closing 0x19c that replaces the
// list; choosing a game sends its key back. Requests go out at most once per
// 15 s.
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"

namespace {

constexpr const char* kClient = "MissionCli";
constexpr uint32_t kRequestMs = 15000;

MissionObserveTable& Observe() { return MissionCliGetContext()->tables.observe; }

}  // namespace

void MissionObserveQueue(uint32_t key, uint32_t mapId, uint32_t minutes, const uint32_t bytes[3],
                         unsigned teams, const MissionObserveTeamItem* items) {
  if (!ModCliListHasRoom(kClient, 0x19b, Observe().pending.size())) return;
  if (teams > 2) teams = 2;
  auto record = std::make_unique<MissionObserveRecord>();
  MissionObservedGame& game = record->pub;
  game = {};
  game.key = key;
  game.mapId = mapId;
  game.minutes = minutes;
  for (unsigned n = 0; n < 3; ++n) game.bytes[n] = bytes[n];
  game.teamCount = teams;
  size_t units = 0;
  for (unsigned n = 0; n < teams; ++n) units += StrLen(items[n].name) + 1;
  record->names.resize(units);
  wchar* at = record->names.data();
  for (unsigned n = 0; n < teams; ++n) {
    MissionObservedTeam& team = game.teams[n];
    team.colorId = items[n].color;
    team.flag = items[n].flags & 1;
    team.capeFlag = (items[n].flags >> 1) & 1;
    for (unsigned w = 0; w < 7; ++w) team.cape[w] = items[n].cape[w];
    unsigned chars = StrLen(items[n].name);
    std::copy(items[n].name, items[n].name + chars, at);
    at[chars] = 0;
    team.name = at;
    at += chars + 1;
  }
  Observe().pending.push_back(std::move(record));
}

void MissionObserveCommit() {
  MissionObserveTable& table = Observe();
  table.list.clear();
  table.byKey.clear();
  for (std::unique_ptr<MissionObserveRecord>& record : table.pending) {
    table.byKey.emplace(record->pub.key, record.get());
    table.list.push_back(std::move(record));
  }
  table.pending.clear();
  ModCliNotify(MISSION_NOTICE_OBSERVE_LIST, nullptr);
}

void MissionObserveFree(MissionObserveTable* table) {
  table->list.clear();
  table->byKey.clear();
  table->pending.clear();
}

void MissionCliRequestObservedGames() {
  MissionCliContext* context = MissionCliGetContext();
  uint32_t now = TimeGetMs();
  if (context->observeRequestTime && uint32_t(now - context->observeRequestTime) < kRequestMs) {
    ModCliNotify(MISSION_NOTICE_OBSERVE_LIST, nullptr);
    return;
  }
  MissionCliSendEmpty(0x8d);
  // 0 means no request: a request at clock 0 is kept as 1.
  context->observeRequestTime = now ? now : 1;
}

unsigned MissionCliGetObservedGameCount() { return unsigned(Observe().list.size()); }

const MissionObservedGame* MissionCliGetObservedGame(unsigned index) {
  const MissionObserveTable& table = Observe();
  return index < table.list.size() ? &table.list[index]->pub : nullptr;
}

const MissionObservedGame* MissionCliFindObservedGame(uint32_t key) {
  const MissionObserveTable& table = Observe();
  auto it = table.byKey.find(key);
  return it == table.byKey.end() ? nullptr : &it->second->pub;
}

void MissionCliObserveGame(uint32_t key) {
  // The list may have been replaced since the window read the key.
  if (!MissionCliFindObservedGame(key)) {
    LogMsgA(2, "MissionCli: game %u to observe is no longer listed", key);
    return;
  }
  MissionCliSendObserve(key);
}
