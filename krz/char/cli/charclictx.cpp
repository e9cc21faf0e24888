// The character client's context: creation, the reset when a game connection is
// left, destruction, and the account name record.
#include <cmath>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/frame.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"

namespace {

// Clearing the pointer makes a repeated call harmless and lets CharCliAccountInfoCreate accept a
// new record after a reset.
void AccountFree(CharCliContext* context) {
  if (!context->acctNameData) return;
  FREE(context->acctNameData->buffer);
  delete context->acctNameData;
  context->acctNameData = nullptr;
}

// A copy of the name; an empty or absent name leaves only the terminator.
void AccountSetName(CharAccountInfo* info, const wchar* name) {
  // Copied before the old buffer is freed, so name may point into that same buffer, as when a
  // caller passes back the name it got from CharCliGetAccountInfo.
  wchar* copy = StrDup(name ? name : u"");
  FREE(info->buffer);
  info->buffer = copy;
  // Both members point at one allocation; buffer is the one that gets freed, so name must not be
  // freed as well.
  info->name = copy;
}

}  // namespace

// Functions that take no context argument come through here, so the property slot must be filled
// before they run.
CharCliContext* CharCliGetContext() {
  auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR));
  ASSERTMSG(context, "context");
  return context;
}

// Infinite coordinates mark that no position is on record; zeros would look like an ordinary
// place.
void CharCliResetSentPosition(CharCliContext* context) {
  context->lastSentPosition = {INFINITY, INFINITY, 0, 0};
}

CharCliContext* CharCliContextCreate() {
  auto* context = new CharCliContext();
  CharCliResetSentPosition(context);
  context->map.mapPoint = {INFINITY, INFINITY, 0, 0};
  CharObserveCreate(context);
  // Slot 2 (the agents) is created before slot 11: the class goes on this
  // thread's agent context.
  AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
  return context;
}

// Accepts null. The stores are released through the context passed in, and the context itself is
// deleted last because the calls before it still read it.
void CharCliContextFree(CharCliContext* context) {
  if (!context) return;
  CharCliContextDestroy(context);
  AccountFree(context);
  CharCliRecordsFree(context);
  CharAttribStoresClear(&context->attribStores);
  CharCliMapFree(context);
  CharCliStatsFree(context);
  CharBuffStoreFree(context);
  CharObserveFree(context);
  CharCliChallengeFree(context);
  CharSkillStoreClear(context);
  HeroStoreClear(context);
  PetStoreClear(context);
  CharValueStoreClear(context);
  CharTextStoreClear(context);
  FREE(context->localPlayerName);
  delete context;
}

// Empties the context in place, so pointers to the context itself stay valid, while pointers to
// the account record or the player name do not.
void CharCliContextReset() {
  CharCliContext* context = CharCliGetContext();
  AccountFree(context);
  context->display.Free();
  context->trackedAgents.Free();
  context->agentLinks.Free();
  context->clientFlags = 0;
  context->localPlayerId = 0;
  // Dropped without being freed here.
  context->playerControlledChar = nullptr;
  context->playerTeamToken = 0;
  FREE(context->localPlayerName);
  // The context lives on after the reset, so a stale pointer would be freed a second time by the
  // next reset or by CharCliContextFree.
  context->localPlayerName = nullptr;
  CharCliResetSentPosition(context);
  CharCliRecordsFree(context);
  CharAttribStoresClear(&context->attribStores);
  // The grid, the map sets, the location bits, the tiers, the completed
  // challenges and the scores survive the reset.
  CharCliMapReset(context);
  CharCliStatsReset(context);
  BuffStoreClear();
  MoraleStoreClear();
  ObserverReset();
  CharCliChallengeReset(context);
  CharSkillStoreClear(context);
  HeroStoreClear(context);
  PetStoreClear(context);
  CharValueStoreClear(context);
  CharTextStoreClear(context);
}

// --- account name record

void CharCliAccountInfoCreate(const wchar* name, const uint32_t values[CHAR_ACCOUNT_VALUES]) {
  CharCliContext* context = CharCliGetContext();
  // A second creation is refused and the first record stays as it was; later changes go through
  // the two setters.
  if (context->acctNameData) {
    LogMsgA(2, "CharCliAccountInfoCreate: Account info already created");
    return;
  }
  auto* info = new CharAccountInfo();
  // This frees the old buffer before storing the new one, so the new record has to start with a
  // null buffer.
  AccountSetName(info, name);
  for (unsigned n = 0; n < CHAR_ACCOUNT_VALUES; ++n) info->values[n] = values[n];
  // Stored before the broadcast, so a handler that asks CharCliGetAccountInfo already finds the
  // finished record.
  context->acctNameData = info;
  FrameBroadcast(CHAR_NOTICE_ACCOUNT_CREATED, info, nullptr);
}

// Replaces the name and keeps the values. The old buffer is freed, so a name pointer read earlier
// is no longer valid.
void CharCliAccountNameSet(const wchar* name) {
  CharCliContext* context = CharCliGetContext();
  if (!context->acctNameData) {
    LogMsgA(2, "CharCliAccountNameSet: Account info not created");
    return;
  }
  AccountSetName(context->acctNameData, name);
  FrameBroadcast(CHAR_NOTICE_ACCOUNT_NAME, context->acctNameData, nullptr);
}

// Overwrites the values in place and keeps the name. Like the name setter, it needs a record and
// otherwise logs and sends no notice.
void CharCliAccountInfoSet(const uint32_t values[CHAR_ACCOUNT_VALUES]) {
  CharCliContext* context = CharCliGetContext();
  if (!context->acctNameData) {
    LogMsgA(2, "CharCliAccountInfoSet: Account info not created");
    return;
  }
  for (unsigned n = 0; n < CHAR_ACCOUNT_VALUES; ++n) context->acctNameData->values[n] = values[n];
  FrameBroadcast(CHAR_NOTICE_ACCOUNT_VALUES, context->acctNameData, nullptr);
}

// Null before the record is created and again after a reset. The context keeps ownership.
const CharAccountInfo* CharCliGetAccountInfo() { return CharCliGetContext()->acctNameData; }

// Replaces the whole set of flags instead of adding to it, and sends no notice.
void CharCliSetClientFlags(uint32_t flags) { CharCliGetContext()->clientFlags = flags; }

uint32_t CharCliGetClientFlags() { return CharCliGetContext()->clientFlags; }
