// Recording forms of the "Game" frame's neighbours (see the header).
#include "krz/ui/uigame_testfakes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "engine/map/mapapi.h"
#include "krz/composite/composite.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/loading/ldframe.h"
#include "krz/ui/store/store.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uipregame.h"

// Stands in for everything the "Game" frame talks to, so a test can drive the frame and then read
// what it did. Functions that act append a text line to g_game.calls, while queries answer from
// g_game fields the test sets beforehand or from fixed values. Some actions also write fields that
// later queries read, as MapLoad and MapDestroy do for MapIsCreated. The child screens share one
// window procedure, Recording, which names them by child code. GameFakesReset must run before a
// test sets its fields, because it overwrites them all.
GameFakes g_game;

namespace {

// Kept outside g_game, so GameFakesReset clears it separately. UiGetLoginRecord hands out this
// same object as const, so what a test writes through GameFakesLoginRecord is seen at once.
UiLoginRecord s_login;

void Call(const std::string& line) { g_game.calls.push_back(line); }
std::string U8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text < 128 ? *text : '?');
  return out;
}
// Takes unsigned 64-bit values: a negative int32_t would be sign-extended, and -1 would print as
// 18446744073709551615. Territories and languages therefore go through std::to_string as signed
// numbers.
std::string Num(uint64_t value) { return std::to_string(value); }
// The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 chars.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%x", value);
  return buffer;
}
// A float as a whole number for the record; values from the server out of
// int range (the fuzz target sends any) read as 0.
std::string Whole(float value) {
  // The range test must come before the cast, since converting a float that does not fit an int is
  // undefined. NaN fails both comparisons and also gives 0. Fractions are cut toward zero: 2.9
  // gives 2 and -2.9 gives -2.
  return std::to_string(value > -2e9f && value < 2e9f ? int(value) : 0);
}
// Sixteen decimal bytes joined by dots, with none after the last.
std::string KeyText(const uint8_t key[16]) {
  std::string out;
  for (int i = 0; i < 16; ++i) out += Num(key[i]) + (i < 15 ? "." : "");
  return out;
}

// Create, destroy and enable are recorded and then still reach FrameDefProc through the break.
// Messages of the screens' own range end here with 0 and never reach it.
uintptr_t Recording(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Without a frame id there is no child code to name the line by, so the message is passed on
  // unrecorded.
  if (!hdr->frameId) return FrameDefProc(hdr, param, reply);
  const std::string name = GameFakesChildName(hdr->frameId);
  const int32_t code = FrameGetChildCode(hdr->frameId);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      // The parameter points to a word, and what that word means depends on the child code: a
      // struct's address for 0, 3 and 4, a text for 5, otherwise a plain number.
      const uintptr_t word = *static_cast<uintptr_t*>(param);
      std::string line = name + " create";
      // The word is tested before it is used as an address. A zero word for codes 0, 3 and 4 falls
      // to the last branch and records as " 0".
      if (code == 0 && word) {
        const auto* p = reinterpret_cast<const LdFrameCreateParam*>(word);
        line += " " + Num(p->mapId) + "," + Num(p->backgroundFlag) + "," + Num(p->trackingFlag);
      } else if (code == 3 && word) {
        const auto* p = reinterpret_cast<const CharCreateParam*>(word);
        // Only whether pregame is set is recorded, not its value.
        line += " pvp " + Num(p->pvp) + (p->pregame ? " pregame" : " none");
      } else if (code == 4 && word) {
        const auto* p = reinterpret_cast<const StoreParam*>(word);
        line += " " + Num(p->words[0]) + "," + Num(p->words[1]) + "," + Num(p->words[2]);
      } else if (code == 5) {
        // Child 5 does its own zero test, as a zero word would otherwise go through U8 and leave
        // an empty text instead of "0".
        line += word ? " " + U8(reinterpret_cast<const char16_t*>(word)) : " 0";
      } else {
        line += " " + Num(word);
      }
      Call(line + " styles " + Hex(hdr->styles));
      break;
    }
    case FRAME_MSG_DESTROY: Call(name + " destroy"); break;
    case FRAME_MSG_ENABLE: Call(name + " enable " + Num(reinterpret_cast<uintptr_t>(param))); break;
    default:
      // Messages below FRAME_MSG_EX or from 0x10000000 up go to FrameDefProc without a line in the
      // record.
      if (hdr->msgId < FRAME_MSG_EX || hdr->msgId >= 0x10000000) break;
      if (code == 5 && hdr->msgId == UI_PREGAME_MSG_GET_STATE) {
        // The state query is answered without a line, so asking it any number of times leaves the
        // expected call list unchanged.
        if (reply) *static_cast<uint32_t*>(reply) = g_game.pregameState;
        return 0;
      }
      if (code == 5 && hdr->msgId == UI_PREGAME_MSG_CREDENTIALS) {
        // The parameter is the address of three texts, so they are written out here; the general
        // line below would record only the address.
        const auto* c = static_cast<const UiPregameCredentials*>(param);
        Call(name + " msg 79 " + U8(c->account) + "/" + U8(c->password) + "/" + U8(c->character));
        return 0;
      }
      // The condition covers only the state change; the message is still recorded by the call
      // after it. A later state query already gets the new value.
      if (code == 5 && hdr->msgId == UI_PREGAME_MSG_PREPARE_CREATION && g_game.pregameStateAfterPrepare)
        g_game.pregameState = g_game.pregameStateAfterPrepare;
      // Every message but LOGIN_DONE adds its parameter as a decimal number. A message that
      // carries an address needs its own case above, as the credentials have, or its line would
      // differ from run to run.
      Call(name + " msg " + Num(hdr->msgId) +
           (hdr->msgId == UI_PREGAME_MSG_LOGIN_DONE ? "" : " " + Num(reinterpret_cast<uintptr_t>(param))));
      return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void GameFakesReset() {
  // Assigning in place keeps the addresses of g_game and the login record valid, but text pointers
  // taken earlier from the name getters must not be used afterwards.
  g_game = GameFakes();
  s_login = UiLoginRecord{};
}
UiLoginRecord* GameFakesLoginRecord() { return &s_login; }
uintptr_t GameFakesRecordingProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
std::string GameFakesChildName(FrameId frame) { return "child" + std::to_string(FrameGetChildCode(frame)); }

// --- the screens
uintptr_t LdFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
// The screens' procedures differ only in the symbol they define for the linker. The record tells
// them apart by child code, so it does not show which procedure a child was created with.
uintptr_t ActCreateProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
uintptr_t ActEditProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
uintptr_t GmViewFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
uintptr_t StoreProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }
uintptr_t UiPregameFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Recording(h, p, r); }

const UiLoginRecord* UiGetLoginRecord() { return &s_login; }

// --- the UI's own neighbours
void UiSetBackgroundDownloadFlag(uint32_t flag) { Call("UiSetBackgroundDownloadFlag " + Num(flag)); }
void UiContextSetAccount(const uint32_t key[4]) {
  Call("UiContextSetAccount " + KeyText(reinterpret_cast<const uint8_t*>(key)));
}
int32_t UiLanguageGet(int) { return g_game.language; }
int32_t UiLanguageGetEffective(int) { return g_game.language; }
// Reason 0 means available. The reason is written in both cases, so with languageReason 3 the
// caller gets 3 and false.
bool UiLanguageIsAvailable(int32_t, int, uint32_t* reason) {
  if (reason) *reason = g_game.languageReason;
  return g_game.languageReason == 0;
}
void UiLanguageChooseDefault() { Call("UiLanguageChooseDefault"); }
void UiLaunchUrl(unsigned urlId) { Call("UiLaunchUrl " + Num(urlId)); }
void UiGetPreferredDistrict(uint32_t mapId, int32_t* territory, int32_t* language) {
  Call("UiGetPreferredDistrict " + Num(mapId));
  *territory = g_game.preferredTerritory;
  *language = g_game.preferredLanguage;
}
// The parent is recorded only as "game" when non-zero and "screen" when 0. Each call adds one
// entry to errorTexts, an empty one for null text, so the entries stay in step with the calls. The
// returned 0 means no frame was made.
FrameId UiErrorDlgCreate(FrameId parent, int32_t childCode, const wchar* text, bool, bool) {
  Call("UiErrorDlgCreate " + std::string(parent ? "game" : "screen") + " " + Num(childCode));
  g_game.errorTexts.emplace_back(text ? text : u"");
  return 0;
}
FrameId UiErrorBoxCreate(FrameId, int32_t childCode, uint32_t kind, const void* record) {
  Call("UiErrorBoxCreate " + Num(childCode) + " " + Num(kind));
  std::vector<uint32_t> words{kind};
  // The record must hold 32 bytes for kind 29 and at least 4 for any other. With the kind in
  // front, an errorBoxes entry has nine words or two.
  const unsigned count = kind == 29 ? 8 : 1;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t w = 0;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + 4 * i, 4);
    words.push_back(w);
  }
  g_game.errorBoxes.push_back(words);
  return 0;
}
// Flag 27 alone follows resetMap; every other flag reads as 0.
uint32_t ParamGetFlag(unsigned flag) { return flag == 27 && g_game.resetMap; }
void InstallSetTerritory(int32_t territory) { Call("InstallSetTerritory " + std::to_string(territory)); }
int32_t InstallGetTerritory() { return g_game.installTerritory; }
void ErrSetReplyAddress(const wchar* address) { Call("ErrSetReplyAddress " + U8(address)); }
void PrefResetAccount() { Call("PrefResetAccount"); }
void PrefApplyAccountData(unsigned bytes, const uint8_t*) { Call("PrefApplyAccountData " + Num(bytes)); }

// --- the mission client
void MissionCliRegisterConnectHandler() { Call("MissionCliRegisterConnectHandler"); }
void MissionCliDisconnect() { Call("MissionCliDisconnect"); }
// The name is copied, so MissionCliGetAccountName returns it later whatever happens to the
// caller's buffer. Null is stored as an empty name.
void MissionCliSetAccountName(const wchar* name) {
  g_game.accountName = name ? name : u"";
  Call("MissionCliSetAccountName " + U8(name));
}
const wchar* MissionCliGetAccountName() { return g_game.accountName.c_str(); }
void MissionCliGetCharacterGuid(uint8_t guid[16]) { std::memcpy(guid, g_game.characterGuid, 16); }
// All 16 bytes are stored for the getter, but the line shows only the first. A test that cares
// about the rest compares g_game.characterGuid.
void MissionCliSetCharacterGuid(const uint8_t guid[16]) {
  std::memcpy(g_game.characterGuid, guid, 16);
  Call("MissionCliSetCharacterGuid " + Num(guid[0]));
}
const wchar* MissionCliGetCharacterName() { return g_game.characterName.c_str(); }
// Unlike the account name, this must not be null, as it is assigned straight to the string.
void MissionCliSetCharacterName(const wchar* name) {
  g_game.characterName = name;
  Call("MissionCliSetCharacterName " + U8(name));
}
bool MissionCliHasReconnectRecord(const uint8_t*) { return g_game.reconnectRecord; }
void MissionCliDeleteReconnectRecord() { Call("MissionCliDeleteReconnectRecord"); }
// Only the answer comes from reconnectOk; connected and connecting stay as the test set them.
bool MissionCliReconnect() {
  Call("MissionCliReconnect");
  return g_game.reconnectOk;
}
uint32_t MissionCliCancelRequests() {
  Call("MissionCliCancelRequests");
  return 0;
}
uint32_t MissionCliCancelConnect() {
  Call("MissionCliCancelConnect");
  return 0;
}
uint32_t MissionCliRepeatConnect() {
  Call("MissionCliRepeatConnect");
  return 0;
}
void MissionCliConnect(bool flag) { Call("MissionCliConnect " + Num(flag)); }
void MissionCliConnectDistrict(uint32_t gameType, const uint8_t district[16]) {
  Call("MissionCliConnectDistrict " + Num(gameType) + " " + KeyText(district));
}
void MissionCliRedirect(uint32_t gameType, uint32_t mapId, int32_t territory, uint32_t district,
                        int32_t language) {
  Call("MissionCliRedirect " + Num(gameType) + " " + Num(mapId) + " " + std::to_string(territory) +
       " " + Num(district) + " " + std::to_string(language));
}
// The result carries both arguments, so a recorded game type shows which map and flag it came
// from: map 877 gives 8770 without the flag and 8771 with it.
uint32_t MissionCliGetMapGameType(uint32_t mapId, bool flag) { return mapId * 10 + (flag ? 1 : 0); }
bool MissionCliIsConnected() { return g_game.connected; }
bool MissionCliIsObserver() { return g_game.observer; }
bool MissionCliIsPvpMode() { return g_game.pvpMode; }
bool MissionCliIsConnecting() { return g_game.connecting; }
uint32_t MissionCliGetOwnMapId() { return g_game.ownMapId; }
uint32_t MissionCliGetMapId() { return g_game.mapId; }
uint32_t MissionCliGetMap() { return g_game.mapKind; }
uint32_t MissionCliGetMapType() { return g_game.mapType; }
uint32_t MissionCliGetSummaryValue() { return g_game.summaryValue; }
uint32_t MissionCliGetDistrictLanguage() { return g_game.districtLanguage; }

// --- the connection API
void GcApiLogout() { Call("GcApiLogout"); }
int32_t GcApiGetAccountTerritory() { return g_game.accountTerritory; }
int32_t GcApiGetTerritory() { return g_game.territory; }
void GcApiGetAuthData(TArray<uint8_t>* data) {
  // Cleared first so that the result replaces what the caller's array held.
  data->Clear();
  for (uint8_t b : g_game.authData) data->Add(b);
}
void GcApiGetCharacterId(uint8_t id[16]) { std::memset(id, 7, 16); }
void GcApiGetCharacterName(wchar* buffer, unsigned chars) {
  const char16_t name[] = u"Current";
  // "Current" with its terminator is 8 units, or 16 bytes. A buffer of fewer than 8 chars is left
  // untouched, without even a terminator.
  std::memcpy(buffer, name, sizeof(name) <= chars * 2 ? sizeof(name) : 0);
}
void GcApiCreateCharacter(const wchar* name, const uint8_t id[16], uint32_t bytes, const void* summary) {
  Call("GcApiCreateCharacter " + U8(name) + " " + Num(id[0]) + " " + Num(bytes));
  // The summary is copied because its memory belongs to the caller; the line itself gives only its
  // size.
  g_game.sentSummary.assign(static_cast<const uint8_t*>(summary),
                            static_cast<const uint8_t*>(summary) + bytes);
}
bool GcApiIsLoggedIn() { return g_game.loggedIn; }
void GcApiLoginPortal(const wchar* account, const wchar*, const wchar*, const wchar*) {
  Call(std::string("GcApiLoginPortal ") + (account ? "named" : "kept"));
}
void GcApiRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
  Call("GcApiRequestDistrictCounts " + Num(a) + " " + Num(b) + " " + Num(c));
}

// --- friends, parties, guilds, chat
void FriendListStart() { Call("FriendListStart"); }
void FriendListStop() { Call("FriendListStop"); }
void FriendSetPlayerStatus(uint32_t status) { Call("FriendSetPlayerStatus " + Num(status)); }
void PartyCliSendTravelToKey(const uint8_t key[16], uint32_t option) {
  Call("PartyCliSendTravelToKey " + KeyText(key) + " " + Num(option));
}
void PartyCliSendTravelToMap(uint32_t mapId, uint32_t territory, uint32_t district, uint32_t language,
                             uint32_t option) {
  // Territory and language arrive unsigned and are cast back, so that -1 records as "-1" and not
  // 4294967295.
  Call("PartyCliSendTravelToMap " + Num(mapId) + " " + std::to_string(int32_t(territory)) + " " +
       Num(district) + " " + std::to_string(int32_t(language)) + " " + Num(option));
}
void PartyCliSendTravelOther(uint32_t option) { Call("PartyCliSendTravelOther " + Num(option)); }
void GuildCliRefresh() { Call("GuildCliRefresh"); }
uint32_t GuildCliGetGuildState(uint32_t) { return g_game.guildState; }
uint32_t GuildCliGetFlaggedGuild() { return g_game.flaggedGuild; }
bool GuildCliGetGuildInfoFlag(uint32_t) { return g_game.guildInfoFlag; }
const uint8_t* GuildCliGetPlayerGuildGuid() {
  // Static, because the caller receives a pointer that must outlive the call.
  static const uint8_t kGuild[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  return kGuild;
}
void ChatLogClear() { Call("ChatLogClear"); }

// --- downloads
void DownloadSetMode(unsigned mode) { Call("DownloadSetMode " + Num(mode)); }
void DownloadRequestBackgroundManifests() { Call("DownloadRequestBackgroundManifests"); }
void DownloadCancelRequests() { Call("DownloadCancelRequests"); }

// --- the map, sound, agents, models, camera
bool MapIsCreated() { return g_game.mapCreated; }
bool MapLoad(const wchar* filename, uint32_t, MapProgressProc, void*) {
  Call("MapLoad " + U8(filename));
  // A failed load leaves mapCreated as it was. The progress callback is not called in either case.
  if (g_game.mapLoads) g_game.mapCreated = true;
  return g_game.mapLoads;
}
void MapDestroy() {
  Call("MapDestroy");
  g_game.mapCreated = false;
}
void MapSetId(int32_t id) { Call("MapSetId " + std::to_string(id)); }
float* MapGetRect(float rect[4]) {
  rect[0] = 1, rect[1] = 2, rect[2] = 3, rect[3] = 4;
  return rect;
}
void MapUpdate(float, const Vec3& eye, const Vec3&, const Vec3& up, Vec3* viewDir) {
  Call("MapUpdate eye " + Whole(eye.x) + " up " + Whole(up.z));
  *viewDir = Vec3{0, 1, 0};
}
void MapRenderReflection(float, uint32_t, HandleRec* const*) { Call("MapRenderReflection"); }
void MapRender(float, TArray<HandleRec*>* models, TArray<HandleRec*>*, uint32_t*, uint32_t*) {
  // 99 marks a null list, which keeps it apart from an empty one, recorded as 0.
  Call("MapRender " + Num(models ? models->Count() : 99));
}
void ModelSetTexturesForcedReady(uint32_t flag) { Call("ModelSetTexturesForcedReady " + Num(flag)); }
void ModelSetView(float eyeX, float, float, float, float dirY, float) {
  Call("ModelSetView " + Whole(eyeX) + " dirY " + Whole(dirY));
}
void GmCamGetOverviewPlacement(const Vec2& point, float yaw, Vec3* eye, Vec3* target) {
  // The yaw is scaled by 100 before the fraction is cut, so 0.5 records as 50. The eye sits 100
  // above the target: point (3, 4) gives (3, 4, 100) and (3, 4, 0).
  Call("GmCamGetOverviewPlacement " + Whole(point.x) + " " + Whole(point.y) + " " + Whole(yaw * 100));
  *eye = Vec3{point.x, point.y, 100};
  *target = Vec3{point.x, point.y, 0};
}
void SndStopAll(uint32_t fadeMs) { Call("SndStopAll " + Num(fadeMs)); }
void SndSetMapId(uint32_t mapId) { Call("SndSetMapId " + Num(mapId)); }
void SndSetMusicState(uint32_t a, uint32_t b) { Call("SndSetMusicState " + Num(a) + " " + Num(b)); }
void AvResetForMap() { Call("AvResetForMap"); }
void AvShutdown() { Call("AvShutdown"); }
bool AvValidate(uint32_t) { return g_game.agentValid; }
void AvGetCharProfessions(uint32_t, uint32_t* primary, uint32_t* secondary) {
  *primary = 1;
  *secondary = g_game.secondary;
}
void GrFontUnloadIdleRanges() { Call("GrFontUnloadIdleRanges"); }

// --- composites and the character client
void CompositeSetControlledPlayer(HComposite composite) {
  Call("CompositeSetControlledPlayer " + std::string(composite ? "some" : "none"));
}
bool CompositeGetSummary(HComposite, CompositeSummary* summary) {
  *summary = CompositeSummary{};
  if (g_game.composite.empty()) return false;
  // At most 17 words are copied, whatever the test supplies; a shorter list leaves the remaining
  // words at the zeros set above.
  for (size_t i = 0; i < g_game.composite.size() && i < 17; ++i) summary->words[i] = g_game.composite[i];
  return true;
}
bool CompositeIsItem(uint32_t id) { return id >= 1000; }
uint32_t CharCliAgentGetControlled() { return g_game.controlledAgent; }
bool CharCliIsPvpCharacter() { return g_game.pvpCharacter; }
// The profession is the appearance word's low four bits here.
uint32_t CharCliAppearanceDecodeSlot(unsigned, uint32_t word) { return word & 0xF; }
bool CharCliIsStatVisible(uint32_t) { return false; }
void CharCliSetSummaryWord(uint32_t chapter) {
  g_game.chapter = chapter;
  g_game.chapterKnown = true;
}
// Only the flag is dropped. The separate flag lets chapter 0 count as a known value.
void CharCliForgetSummaryWord() { g_game.chapterKnown = false; }
bool CharCliGetSummaryWord(uint32_t* chapter) {
  // When nothing is known the caller's variable is left untouched, so only the return value tells
  // whether it was filled.
  if (g_game.chapterKnown) *chapter = g_game.chapter;
  return g_game.chapterKnown;
}
bool CharCliAgentGetSummaryWord(uint32_t, uint32_t* level) {
  if (g_game.level) *level = g_game.level;
  return g_game.level != 0;
}

// --- the skill icon cache
namespace Controls::SkillImage {
void AddRefIconTextureCache() { Call("SkillImage::AddRefIconTextureCache"); }
void ReleaseIconTextureCache() { Call("SkillImage::ReleaseIconTextureCache"); }
void TrimIconTextureCache() { Call("SkillImage::TrimIconTextureCache"); }
void PreloadIcons(uint32_t count, const uint32_t* ids) {
  // The first id is read only when count is non-zero, so an empty list may come with a null
  // pointer.
  Call("SkillImage::PreloadIcons " + Num(count) + " " + Num(count ? ids[0] : 0));
}
}  // namespace Controls::SkillImage


// --- the character summary
UiChSummary& UiChSummaryGetCurrent() {
  // One object lasts for the whole program and lies outside g_game, so GameFakesReset does not
  // change its fields.
  static UiChSummary s_summary;
  return s_summary;
}
// The attempt is recorded and converted set to false before the bytes are checked. A failure
// leaves the summary's fields as they were; on success they come from g_game, and the bytes after
// the first are not read.
bool UiChSummary::Unpack(unsigned count, const uint8_t* bytes, bool* converted) {
  if (converted) *converted = false;
  Call("UiChSummary::Unpack " + Num(count));
  if (!count || !bytes || bytes[0] != 0xAA) return false;
  mapId = g_game.summaryMap;
  std::memcpy(guildHall, g_game.summaryHall, 16);
  chapter = g_game.summaryChapter;
  level = g_game.summaryLevel;
  return true;
}
// The arguments go to setArgs, replacing those of the previous call, and neither the summary's
// fields nor g_game.calls change. The three arrays must hold count entries: id 1000, colour 2 and
// flag 3 add " [1000,2,3]".
bool UiChSummary::Set(uint32_t pvpFlag, bool locationFlag, uint32_t map, uint32_t tag, const uint8_t* hall,
                      uint32_t appearanceWord, uint32_t chapterValue, unsigned count,
                      const uint32_t* compositeIds, const uint32_t* colours, const uint32_t* itemFlags,
                      uint32_t secondaryValue, uint32_t levelValue, uint32_t stats) {
  std::string a = Num(pvpFlag) + " " + Num(locationFlag) + " " + Num(map) + " " + Num(tag) + " hall" +
                  Num(hall ? hall[0] : 0) + " " + Hex(appearanceWord) + " " + Num(chapterValue) + " " +
                  Num(count);
  for (unsigned i = 0; i < count; ++i)
    a += " [" + Num(compositeIds[i]) + "," + Num(colours[i]) + "," + Num(itemFlags[i]) + "]";
  a += " " + Num(secondaryValue) + " " + Num(levelValue) + " " + Num(stats);
  g_game.setArgs = a;
  return g_game.setChanged;
}
void UiChSummary::Pack(TArray<uint8_t>* out) const {
  // Appends without clearing: packBytes 10 adds 0 to 9, and values wrap after 255. Into an empty
  // array the first byte is 0, which Unpack above refuses.
  for (unsigned i = 0; i < g_game.packBytes; ++i) out->Add(uint8_t(i));
}


// --- what the creation frame calls besides
bool GcApiGetCharacter(unsigned index, GcCharacter* record) {
  // False past the last character, with the record untouched, lets a caller count up from 0 until
  // it fails.
  if (index >= g_game.characters.size()) return false;
  *record = GcCharacter{};
  record->status = g_game.characters[index].first;
  const std::u16string& name = g_game.characters[index].second;
  // At most 20 units are copied and no terminator; for a shorter name the zero after it comes from
  // clearing the record above.
  std::memcpy(record->name, name.c_str(), std::min<size_t>(name.size(), 20) * 2);
  return true;
}
void GcApiPlayCharacter(const wchar* name) { Call("GcApiPlayCharacter " + U8(name)); }
void MissionCliSendName(const wchar* name, const uint8_t bytes[8]) {
  uint32_t word;
  // Copied with memcpy because a byte array need not be aligned for a 32-bit read. The first word
  // is recorded in hex, the second in decimal.
  std::memcpy(&word, bytes, 4);
  uint32_t second;
  std::memcpy(&second, bytes + 4, 4);
  Call("MissionCliSendName " + U8(name) + " " + Hex(word) + " " + Num(second));
}
FrameId UiErrorFrameCreateForCode(FrameId, int32_t childCode, uint32_t code, const wchar* name) {
  Call("UiErrorFrameCreateForCode " + Num(childCode) + " " + Num(code) + " " + U8(name));
  return 0;
}
void UiIconInitOverlays() { Call("UiIconInitOverlays"); }
void UiIconShutdown() { Call("UiIconShutdown"); }
void CompositeShutdown() { Call("CompositeShutdown"); }
HSound UiPlaySound(uint32_t fileId, bool) {
  Call("UiPlaySound " + Num(fileId));
  return nullptr;
}

// The shell's calls table: only the district counts' game type is used here.
const UiApiCalls& UiApiGetCalls() {
  // Built once, on the first call. The braces zero every entry, so one that the tested code starts
  // to use must be filled in here first.
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.missionCliGetMapGameType = MissionCliGetMapGameType;
    return c;
  }();
  return calls;
}
