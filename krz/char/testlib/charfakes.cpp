/*
 * Stands in for the mission, party, agent view, item, friend, comm and composite functions by
 * defining them under their real names, so linking this code is enough to use them. Queries answer
 * from one shared CharFakes object that a test fills in, while most commands append a text line to
 * its call list. Tests read that list through CharFakeCalls, which empties it, and CharFakesReset
 * puts everything back to defaults. The download and preference calls go through a function table
 * instead and must be installed first.
 */
#include "krz/char/testlib/charfakes.h"

#include "krz/char/cli/charclitext.h"

#include <algorithm>
#include <cstdio>

#include "krz/agentview/avchar.h"
#include "krz/comm/commcli.h"
#include "krz/composite/composite.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"

namespace {

// One list for all modules keeps the order of calls between them visible.
void Call(const std::string& text) { CharFake().calls.push_back(text); }
std::string N(uint32_t value) { return std::to_string(value); }
bool Has(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Built on first use and returned by reference, so tests and fakes change the same object.
CharFakes& CharFake() {
  static CharFakes fakes;
  return fakes;
}

// This also drops after-actions that were queued but not run.
void CharFakesReset() { CharFake() = CharFakes(); }

std::vector<std::string> CharFakeCalls() {
  std::vector<std::string> calls;
  // The swap leaves the shared list empty, so the next call returns only newer entries.
  calls.swap(CharFake().calls);
  return calls;
}

// --- mission client
uint32_t MissionCliGetPlayerId() { return CharFake().playerId; }
uint32_t MissionCliGetMap() { return CharFake().mapKind; }
uint32_t MissionCliGetMapId() { return CharFake().mapId; }
uint32_t MissionCliGetTeamPartyId(uint32_t, unsigned index) {
  const auto& parties = CharFake().teamParties;
  // An index past the end gives 0, so callers can walk the parties until they meet it.
  return index < parties.size() ? parties[index] : 0;
}
uint32_t MissionCliGetChapterMask() { return CharFake().chapterMask; }
uint32_t MissionCliGetPvpChapterMask() { return CharFake().pvpChapterMask; }

void CharFakeRunAfterActions() {
  // The queue is taken out before it runs: a proc may queue another action, which would otherwise
  // grow the vector being walked. Such an action waits for the next call.
  auto actions = std::move(CharFake().afterActions);
  CharFake().afterActions.clear();
  for (auto& [proc, param] : actions) proc(param);
}

// --- party client
const PartyMemberEntry* PartyCliFindMemberByAgent(uint32_t party, uint32_t agent) {
  // Only the address matters: it is a non-null answer that must never be read as a real entry,
  // since one char lies behind it.
  static const char entry = 0;
  return party == 0 && Has(CharFake().partyAgents, agent)
             ? reinterpret_cast<const PartyMemberEntry*>(&entry)
             : nullptr;
}
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, unsigned* outPosition) {
  // Party 0 is the only one that exists here. On failure the position is left unwritten.
  if (party != 0 || !Has(CharFake().partyPlayers, playerId)) return false;
  if (outPosition) *outPosition = 0;
  return true;
}
void PartyCliAddAgent(uint32_t agent, uint32_t party) { Call("PartyCliAddAgent " + N(agent) + " " + N(party)); }
void PartyCliRemoveAgent(uint32_t agent, uint32_t party) {
  Call("PartyCliRemoveAgent " + N(agent) + " " + N(party));
}
void PartyCliSetCalledTarget(uint32_t playerId, uint32_t target) {
  Call("PartyCliSetCalledTarget " + N(playerId) + " " + N(target));
}

// --- agent view
void AvCreateChar(uint32_t agent, uint32_t classId) { Call("AvCreateChar " + N(agent) + " " + N(classId)); }
void AvCreatePlayerChar(uint32_t agent, uint32_t classId, uint32_t playerId) {
  Call("AvCreatePlayerChar " + N(agent) + " " + N(classId) + " " + N(playerId));
}
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance) {
  Call("AvCharSetAllegiance " + N(agent) + " " + N(allegiance));
}
void AvCharDataReset(uint32_t agent) { Call("AvCharDataReset " + N(agent)); }
void AvDestroyAgent(uint32_t agent) { Call("AvDestroyAgent " + N(agent)); }
void AvSetFocusAgent(uint32_t agent) { Call("AvSetFocusAgent " + N(agent)); }
void AvSetFocusMarker(uint32_t marker) { Call("AvSetFocusMarker " + N(marker)); }
void AvSelectSetTarget(uint32_t agent) { Call("AvSelectSetTarget " + N(agent)); }
void AvCharPlaySound(uint32_t agent, const wchar* path, uint32_t flags) {
  // The path is recorded as its file id, which keeps the line in numbers.
  Call("AvCharPlaySound " + N(agent) + " " + N(FileIdFromPath(path)) + " " + N(flags));
}
bool AvIsCinematic() { return CharFake().cinematic; }
uint32_t AvSelectGetManualTarget() { return CharFake().manualTarget; }
// The proc does not run here; it waits until the test calls CharFakeRunAfterActions, so a test can
// check the state in between.
void AvRunAfterActions(AvAfterActionsProc proc, void* param) {
  Call("AvRunAfterActions");
  CharFake().afterActions.emplace_back(proc, param);
}
void AvCharEvent(const AvCharEventArgs& event) {
  char entry[16];
  // The entry is in hex without a prefix, unlike the decimal agent and arguments: entry 0x1029 for
  // agent 8 begins "AvCharEvent 1029 8".
  snprintf(entry, sizeof(entry), "%x", event.entry);
  std::string line = std::string("AvCharEvent ") + entry + " " + N(event.agent);
  // Bounded by the array size as well as the count. Floats are printed through the unsigned
  // member, hence as their bits.
  for (unsigned n = 0; n < event.argCount && n < AV_CHAR_EVENT_MAX_ARGS; ++n)
    line += " " + N(event.args[n].u);
  Call(line);
}

// --- item client
bool ItemCliValidate(uint32_t item) { return CharFake().items.count(item) != 0; }
const ItemData* ItemCliGetData(uint32_t item) {
  auto found = CharFake().items.find(item);
  // Asking for an unknown item stops the test, so callers have to validate first. The pointer
  // leads into the fake's own table and holds until the item is removed or the fakes are reset.
  ASSERTMSG(found != CharFake().items.end(), "item");
  return &found->second;
}
uint32_t ItemCliGetQuantity(uint32_t item) { return ItemCliValidate(item) ? 1 : 0; }
uint32_t ItemCliGetInventoryAgent() { return CharFake().inventoryAgent; }
// The stored pair is the item returned and the item shown, which may differ. An empty slot gives 0
// for both, so outShown is written either way.
uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* outShown) {
  auto found = CharFake().equipped.find({agent, slot});
  if (found == CharFake().equipped.end()) {
    *outShown = 0;
    return 0;
  }
  *outShown = found->second.second;
  return found->second.first;
}
void ItemCliGetPvpUnlockText(uint32_t, uint32_t, uint32_t, const uint32_t*, const wchar** outName,
                             const wchar** outDescription) {
  *outName = nullptr;
  *outDescription = nullptr;
}

// --- friend list, comm client, composites
bool FriendIsIgnored(const wchar* name) {
  // A null name counts as not ignored.
  if (!name) return false;
  for (const auto& ignored : CharFake().ignored)
    if (ignored == name) return true;
  return false;
}
void CommCliPrintMessage(uint32_t channel, const wchar* coded) {
  // Only the channel goes into the call list; the text is kept in printed, with null stored as an
  // empty string.
  Call("CommCliPrintMessage " + N(channel));
  CharFake().printed.emplace_back(coded ? coded : u"");
}
// No composite is ever found, but the summary is cleared so that the caller reads no leftovers.
bool CompositeGetSummary(HComposite, CompositeSummary* summary) {
  *summary = CompositeSummary{};
  return false;
}

// The download and preference calls of the character texts, recorded.
namespace {
// The flags come last, after a varying number of ids: ids 10 and 11 with flags 0 give
// "DownloadRequest 10 11 0".
int32_t FakeDownload(unsigned count, const uint32_t* ids, uint32_t flags) {
  std::string line = "DownloadRequest";
  for (unsigned n = 0; n < count; ++n) line += " " + N(ids[n]);
  Call(line + " " + N(flags));
  return 1;
}
void FakePrefSetValue(unsigned pref, uint32_t value) { Call("PrefSetValue " + N(pref) + " " + N(value)); }
void FakePrefSetFlag(unsigned pref, uint32_t value) { Call("PrefSetFlag " + N(pref) + " " + N(value)); }
void FakePrefApply(unsigned bytes, const uint8_t* data) {
  // Only the presence of the data is noted; its bytes are not read.
  Call("PrefApplyCharacterData " + N(bytes) + (data ? " data" : " null"));
}
// The table is handed over by address, so it has static lifetime. The entries must keep the order
// of the struct's fields.
const CharTextServices kFakeTextServices = {&FakeDownload, &FakePrefSetValue, &FakePrefSetFlag,
                                            &FakePrefApply};
}  // namespace

void CharFakeInstallTextServices() { CharCliSetTextServicesForTest(&kFakeTextServices); }

// The ally refreshes change nothing the character client's tests read.
void AvCharRefreshAlly(uint32_t) {}
void AvRefreshAllAllies() {}
