// The "Game" frame: the UI's state machine, travel and world entry.
#include "krz/ui/uigame.h"

#include <cstring>

#include "base/os/exe/errdump/errdialog.h"
#include "base/os/install/install.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfont.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapupdate.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "net/gamelib/gmterritory.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclistats.h"
#include "krz/chat/ctchatedit.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/guildcli.h"
#include "krz/lang/langapi.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/param/param.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prdata.h"
#include "krz/ui/account/actwizard.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmskillimage.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/loading/ldframe.h"
#include "krz/ui/store/store.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uidnstat.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uimsgdlg.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uireconnect.h"
#include "krz/ui/uishell.h"

namespace {

// Child styles.
constexpr uint32_t kStyleScreen = 0x80;
constexpr uint32_t kStyleStore = 0x40;
constexpr uint32_t kStyleReconnect = 0x20;
constexpr uint32_t kStyleEditAccount = 0x4000;
constexpr uint32_t kStyleCreateAccountSelect = 0x8000;
constexpr uint32_t kStyleEditAccountLogin = 0x2000;

// Texts.
constexpr uint32_t kTextLanguageRestricted = 1382;
constexpr uint32_t kTextReconnectOffer = 47344;
constexpr uint32_t kTextReconnectLost = 47342;
constexpr uint32_t kTextReconnectRetry = 47343;
constexpr uint32_t kTextReconnectFailed = 47358;
constexpr uint32_t kTextEditAccount = 1260;
constexpr uint32_t kTextServerMsgOk = 23;
constexpr uint32_t kTextTravelDecline = 26;
constexpr uint32_t kTextTravelFollow = 25;

// Preferences.
constexpr unsigned kPrefValueDistrictLanguage = 3;
constexpr unsigned kPrefValueDistrictTerritory = 4;
constexpr unsigned kPrefValueNonIntlLanguage = 5;
constexpr unsigned kPrefValueNonIntlTerritory = 6;
constexpr unsigned kPrefValueTerritory = 21;
constexpr unsigned kPrefFlagOfferConcise = 37;

// Game notices broadcast.
constexpr uint32_t kMsgLogoutRequest = UI_MSG_LOGOUT_REQUEST;

// Languages and territories of a district.
constexpr uint32_t kLanguages = 18;
constexpr int32_t kTerritories = 7;
// Lies outside the range 0 to 6 that kTerritories bounds, so range checks on a territory must
// admit it separately. Stored as an unsigned preference it reads 0xFFFFFFFE.
constexpr int32_t kTerritoryInternational = -2;

// Map record types.
constexpr uint32_t kMapRecordNoTravel = 21;
constexpr uint32_t kMapTypeGuildHall = 4;
constexpr uint32_t kMapTypeInternational = 19;

// Connection results.
constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultLoggedOut = 1;
constexpr uint32_t kResultLost = 7;
// This result and the next one send the player to the account edit screen in OnConnectResult
// instead of raising the connection error box.
constexpr uint32_t kResultAccountEdit1 = 106;
constexpr uint32_t kResultAccountEdit2 = 116;

constexpr uint32_t kErrorKindConnection = 31;
constexpr uint32_t kUrlAccountCreateRestricted = 26;
constexpr uint32_t kUrlAccountEdit = 48;

constexpr uint32_t kSummaryProfessions = 10;
constexpr unsigned kSummaryItems = 5;
constexpr uint32_t kGuildStateMember = 40;
constexpr unsigned kSummaryMaxBytes = 64;

// The state below belongs to the file, not to a frame, so two game frames would overwrite each
// other's. OnCreate asserts that this count was 0, OnDestroy that it is 0 again.
int s_instance;
// UI_GAME_FLAG bits. FROM_PREGAME marks a connection made for character creation and PVP the card
// chosen for it; LEAVING and TO_LOGIN record how the player asked to leave. Returning to the
// pregame screens clears them all.
uint32_t s_flags;
// Taken from the record of the last map that loaded. It is handed to the game view and decides
// which of two messages finishes the loading screen.
uint32_t s_connectFlags;
// The mode waiting for OnTick to apply it. It goes back to 0 once applied, or when a map load
// overrides it.
uint32_t s_downloadMode;
uint32_t s_downloadModeFrameCount;
FrameId s_frame;

FrameId Child(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
// A frame under destruction may still be found by its code, so State has to filter it out or it
// would report a screen that is on its way down.
bool Live(FrameId child) { return child && !FrameIsDestroying(child); }
FrameId LiveChild(FrameId frame, int32_t code) {
  const FrameId child = Child(frame, code);
  return Live(child) ? child : 0;
}
// A missing child is no error, so callers clear a code without asking first whether anything uses
// it.
void DestroyChild(FrameId frame, int32_t code) {
  if (const FrameId child = Child(frame, code)) FrameDestroy(child);
}
FrameId Pregame(FrameId frame) { return Child(frame, UI_GAME_CHILD_PREGAME); }
// The message is dropped when there is no pregame frame. No reply address is passed, so a question
// such as the one in State has to be sent directly.
void PregameMessage(FrameId frame, uint32_t msg, uintptr_t value) {
  if (const FrameId pregame = Pregame(frame))
    FrameSendMessage(pregame, msg, reinterpret_cast<void*>(value), nullptr);
}
void Broadcast(uint32_t msg, void* param = nullptr) { FrameBroadcast(msg, param, nullptr); }
// The notice lives on the stack: a receiver that needs it after the broadcast has to copy it.
void BroadcastWorld(bool entered) {
  UiGameWorldNotice notice{entered ? 1u : 0u, 0};
  Broadcast(UI_GAME_MSG_WORLD_ENTERED, &notice);
}
// The answer starts at 0, so a question that no frame replies to reads as "no". UiGameResetWorld
// and UiGameOnConnectionEnded rely on this when there is no creation frame.
uintptr_t Ask(uint32_t msg) {
  uintptr_t answer = 0;
  FrameBroadcast(msg, nullptr, &answer);
  return answer;
}
bool IsZero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i]) return false;
  return true;
}
// The record type of a map (word 3 of its client data); maps without a record
// (877 and above) have none.
uint32_t MapRecordType(uint32_t mapId) {
  if (mapId >= CONST_MISSION_MAPS) return 0;
  uint32_t type;
  // Word 3 is bytes 12 to 15. They are copied and not read through a cast, so the byte pointer
  // needs no alignment.
  std::memcpy(&type, ConstMissionGetClientData(mapId) + 3 * sizeof(type), sizeof(type));
  return type;
}

// --- download pacing

void SetDownloadMode(FrameId frame, uint32_t mode) {
  // A call while another mode is still waiting replaces that mode and restarts the count, so just
  // the latest request is applied.
  s_downloadMode = mode;
  s_downloadModeFrameCount = 0;
  FrameRegisterMessage(frame, FRAME_MSG_TICK);
}
// Applies the waiting mode on the second tick after SetDownloadMode. The first tick raises the
// count from 0 to 1 and returns; the second reaches 2, sets the mode and unregisters the tick,
// which keeps the assertion true on entry.
void OnTick(FrameId frame) {
  ASSERTMSG(s_downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
  if (++s_downloadModeFrameCount < 2) return;
  DownloadSetMode(s_downloadMode);
  if (s_downloadMode == UI_GAME_DOWNLOAD_PREGAME) DownloadRequestBackgroundManifests();
  FrameUnregisterMessage(frame, FRAME_MSG_TICK);
  s_downloadMode = 0;
}

void EnableScreens(FrameId frame, bool enable) { UiGameEnableScreens(frame, enable); }

FrameId CreateNetCancel(FrameId frame, int32_t code) {
  DestroyChild(frame, code);  // one waiting dialog per code
  const FrameId dialog = FrameCreate(frame, 0, code, DlgNetCancelProc, 0, nullptr);
  // This must follow the removal of an older dialog: OnChildNotify answers that dialog's
  // destroying notification by enabling the screens, which would undo the disabling.
  EnableScreens(frame, false);
  return dialog;
}

// The parameter is a local, so the dialog has to take what it needs from it while it is being
// created. OnConnectResult passes countdown 1 with the retry text; the other callers pass 0.
FrameId CreateReconnect(FrameId frame, int32_t code, uintptr_t countdown, uint32_t text) {
  const UiReconnectCreateParam param{countdown, TextEncode(text)};
  return FrameCreate(frame, kStyleReconnect, code, UiReconnectDialogProc, uintptr_t(&param),
                     nullptr);
}

void ErrorDialog(FrameId frame, int32_t code, uint32_t text) {
  UiErrorDlgCreate(frame, code, TextEncode(text), false, false);
}

// Looks up the character that TakeCharacter last stored in the mission client, so it answers for
// the played character and not for the one highlighted on a screen.
bool CurrentCharacterHasReconnect() {
  uint8_t guid[16];
  MissionCliGetCharacterGuid(guid);
  return MissionCliHasReconnectRecord(guid);
}

// Identifier and name have to change together: UiGameSendCharacterSummary reads both back and
// sends them as one character.
void TakeCharacter(const uint8_t guid[16], const wchar* name) {
  MissionCliSetCharacterGuid(guid);
  MissionCliSetCharacterName(name);
}

// The reply address of error reports follows the account name, so each place that learns a new
// name goes through here.
void SetAccountName(const wchar* name) {
  MissionCliSetAccountName(name);
  ErrSetReplyAddress(name);
}

// --- create

void OnCreate(FrameId frame) {
  ASSERTMSG(!s_instance++, "!s_instance++");
  s_frame = frame;
  // The flags outlive a frame because they are static, so a new frame has to clear what the
  // previous one left.
  s_flags = 0;
  s_connectFlags = 0;
  FriendListStart();
  MissionCliRegisterConnectHandler();
  ASSERTMSG(!MapIsCreated(), "!MapIsCreated()");
  static const uint32_t kNotices[] = {
      UI_GAME_MSG_LOG_CLEARED,          UI_GAME_MSG_AGENT_INIT_REPORTING,
      UI_GAME_MSG_LOADING_DONE,         UI_GAME_MSG_CANCEL_CONNECT,
      MISSION_NOTICE_CREATE_ASK,        MISSION_NOTICE_MAP_LOAD,
      MISSION_NOTICE_SUMMARY_ASK,       UI_MSG_RETURN_TO_LOGIN,
      MISSION_NOTICE_CONNECTION_LOST,   MISSION_NOTICE_CONNECT_ENDED,
      MISSION_NOTICE_MAP_CONNECT,       MISSION_NOTICE_SKILL_FILES,
      UI_GAME_MSG_TRAVEL_QUESTION,      MISSION_NOTICE_DIALOG_TEXT,       UI_MSG_GET_STATE,
      UI_GAME_MSG_TRAVEL_OUTPOST,       UI_GAME_MSG_TRAVEL_KEY,
      UI_GAME_MSG_TRAVEL_HERE,          UI_GAME_MSG_TRAVEL_OTHER,
      UI_GAME_MSG_TRAVEL_MAP,
  };
  // The list has to match the broadcast notices handled in UiGameFrameProc. FRAME_MSG_TICK is
  // absent because SetDownloadMode registers it just while a mode is waiting.
  for (uint32_t notice : kNotices) FrameRegisterMessage(frame, notice);
  // The name has to be stored before the last call here, since UiGameReturnToPregame reads it back
  // to fill the login screen.
  SetAccountName(UiGetLoginRecord()->email);
  Controls::SkillImage::AddRefIconTextureCache();
  UiGameReturnToPregame(frame);
}

void OnDestroy(FrameId frame) {
  // The world is reset before the disconnect because the closing character summary takes its map
  // and value from the mission client.
  UiGameResetWorld();
  MissionCliDisconnect();
  FriendListStop();
  Controls::SkillImage::ReleaseIconTextureCache();
  if (s_frame == frame) s_frame = 0;
  s_downloadMode = 0;
  ASSERTMSG(!--s_instance, "!--s_instance");
}

// --- the UI state

uint32_t State(FrameId frame) {
  // Children can exist side by side, so the first match wins. The creation frame and the store are
  // opened while the pregame frame stays alive, which is why pregame is asked last; tested earlier
  // it would hide them.
  if (LiveChild(frame, UI_GAME_CHILD_CHAR_CREATE)) return UI_STATE_CHAR_CREATE;
  if (LiveChild(frame, UI_GAME_CHILD_STORE)) return UI_STATE_STORE;
  if (LiveChild(frame, UI_GAME_CHILD_GAME_VIEW))
    return (s_flags & UI_GAME_FLAG_LEAVING) ? UI_STATE_LEAVING_GAME : UI_STATE_GAME;
  if (LiveChild(frame, UI_GAME_CHILD_LOADING)) return UI_STATE_LOADING;
  if (LiveChild(frame, UI_GAME_CHILD_ACCOUNT_EDIT)) return UI_STATE_ACCOUNT_EDIT;
  if (const FrameId pregame = LiveChild(frame, UI_GAME_CHILD_PREGAME)) {
    // The preset stands if the pregame frame leaves the reply untouched; otherwise its own, finer
    // state is returned.
    uint32_t state = UI_STATE_PREGAME;
    FrameSendMessage(pregame, UI_PREGAME_MSG_GET_STATE, nullptr, &state);
    return state;
  }
  return UI_STATE_NONE;
}

// --- notices

void OnMapConnect(FrameId frame, const MissionNoticeMapConnect* notice) {
  // A connection made for character creation keeps the pregame screens. OnCreateAsk continues that
  // path, and destroying the children here would take away the frame it needs.
  if (s_flags & UI_GAME_FLAG_FROM_PREGAME) return;
  // This also drops LEAVING, so the next game view reports UI_STATE_GAME and not
  // UI_STATE_LEAVING_GAME.
  s_flags = 0;
  UiSetBackgroundDownloadFlag(0);
  FrameDestroyChildren(frame);
  LdFrameCreateParam param{};
  // Without a notice the loading screen is still created, with zeroed parameters.
  if (notice) param = LdFrameCreateParam{notice->mapId, notice->sameMap, notice->value};
  const FrameId loading =
      FrameCreate(frame, kStyleScreen, UI_GAME_CHILD_LOADING, LdFrameProc, uintptr_t(&param), nullptr);
  if (loading) FrameSetLayer(loading, 0);
  // OnMapLoad cancels this mode if the map arrives before the second tick.
  SetDownloadMode(frame, UI_GAME_DOWNLOAD_LOADING);
}

// Draws the new map once from an overview placement at the record's position, as the last step of
// OnMapLoad. The map has to be loaded and its world rect set by then.
void FirstRender(const MissionNoticeMapLoad& record) {
  Vec3 eye{}, target{};
  GmCamGetOverviewPlacement(Vec2{record.x, record.y}, record.facing, &eye, &target);
  const Vec3 look{0, 0, -1};
  Vec3 viewDir{0, 1, 0};
  MapUpdate(0, eye, target, look, &viewDir);
  ModelSetTexturesForcedReady(1);
  MapRenderReflection(0, 0, nullptr);
  // MapUpdate got viewDir by address, so the direction negated here is whatever that call left in
  // it and not necessarily the starting value 0, 1, 0.
  ModelSetView(eye.x, eye.y, eye.z, -viewDir.x, -viewDir.y, -viewDir.z);
  TArray<HandleRec*> models;
  MapRender(0, &models, nullptr, nullptr, nullptr);
  // The forced state brackets the reflection and the main pass. Left on, it would also apply to
  // everything drawn afterwards.
  ModelSetTexturesForcedReady(0);
  GrDeviceFlush(nullptr);
}

void OnMapLoad(FrameId frame, const MissionNoticeMapLoad* record) {
  // Drops the mode that OnMapConnect may still have waiting. A later tick would otherwise replace
  // the map-loaded mode set below with the loading mode.
  FrameUnregisterMessage(frame, FRAME_MSG_TICK);
  s_downloadMode = 0;
  DownloadSetMode(UI_GAME_DOWNLOAD_MAP_LOADED);
  SndStopAll(500);
  // A null record still switches the download mode and stops the sounds, but loads nothing.
  if (!record) return;
  const bool loaded = MapLoad(record->fileName, 0, nullptr, nullptr);
  // The result is written before the failure return, so the sender gets its 0 too. The address is
  // optional.
  if (record->result) *record->result = loaded ? 1 : 0;
  if (!loaded) return;
  // Stored after the load has succeeded: a failed load keeps the flags of the map before it.
  s_connectFlags = record->connectFlags;
  MapSetId(int32_t(record->mapId));
  SndSetMapId(record->mapId);
  SndSetMusicState(record->mapKind == 0 ? 1 : 0, 0);
  float rect[4];
  AgentSetWorldRect(MapGetRect(rect));
  AvResetForMap();
  FirstRender(*record);
}

void OnCreateAsk(FrameId frame) {
  // Closes the dialog that OnCardChosen opened. Its destruction also enables the screens again.
  DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
  if (!(s_flags & UI_GAME_FLAG_FROM_PREGAME)) return;
  // The server's go-ahead may come twice or late; only the first one while
  // the choice pane waits opens the creation frame.
  if (Child(frame, UI_GAME_CHILD_CHAR_CREATE) ||
      UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
    LogMsg(2, u"Character creation go-ahead ignored (state %u).", UiGetState());
    return;
  }
  DownloadCancelRequests();
  SetDownloadMode(frame, UI_GAME_DOWNLOAD_CREATE_OR_STORE);
  // The pregame frame handles this message before the creation frame exists and may change state
  // while doing so, hence the second round of the same checks below.
  PregameMessage(frame, UI_PREGAME_MSG_PREPARE_CREATION, 0);
  if (Child(frame, UI_GAME_CHILD_CHAR_CREATE) ||
      UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
    LogMsg(2, u"Character creation go-ahead ignored after preparing (state %u).", UiGetState());
    return;
  }
  // The creation frame is told which pregame frame it came from, so pregame has to stay alive
  // beneath it. UiGameOnConnectionEnded later sends that frame the way back.
  const CharCreateParam param{(s_flags & UI_GAME_FLAG_PVP) ? 1u : 0u, Pregame(frame)};
  const FrameId create = FrameCreate(frame, kStyleScreen, UI_GAME_CHILD_CHAR_CREATE,
                                     CharCreateFrameProc, uintptr_t(&param), nullptr);
  if (create) FrameSetLayer(create, 1);
}

void OnConnectResult(FrameId frame, const MissionNoticeConnectEnded* notice) {
  // A success takes down just the travel dialog. The one for character creation stays until
  // OnCreateAsk closes it, because the go-ahead is still to come.
  DestroyChild(frame, UI_GAME_CHILD_TRAVEL_CANCEL);
  // A null notice counts as success.
  const uint32_t result = notice ? notice->result : kResultOk;
  if (result == kResultOk) return;
  DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
  // These two results offer another try when the character has a reconnect record. The return
  // comes before the deletion below, since the retry needs that record.
  if ((result == 5 || result == 187) && CurrentCharacterHasReconnect()) {
    CreateReconnect(frame, UI_GAME_CHILD_RECONNECT, 1, kTextReconnectRetry);
    return;
  }
  MissionCliDeleteReconnectRecord();
  if (result == kResultLoggedOut) {
    // While character creation is connecting, a logged-out result leaves the pregame screens
    // standing. In the other cases it ends the session.
    if (!(s_flags & UI_GAME_FLAG_FROM_PREGAME)) UiGameLeaveWorld(frame);
  } else if (result == kResultAccountEdit1 || result == kResultAccountEdit2) {
    UiGameShowAccountEdit(frame, kStyleEditAccount);
    ErrorDialog(frame, UI_GAME_CHILD_EDIT_ERROR, kTextEditAccount);
  } else {
    UiErrorBoxCreate(frame, UI_GAME_CHILD_CONNECT_ERROR, UI_ERROR_KIND_CONNECT_ENDED, notice);
  }
}

// Records how the player wants to leave; nothing closes here. UiGameOnConnectionEnded reads
// TO_LOGIN later: set, it logs out through UiGameLeaveWorld; cleared, it shows the pregame screens
// with the session kept. A notice with leave 0, such as the one sent when creation is cancelled,
// changes nothing.
void OnLeaveNotice(const UiGameLeaveNotice* notice) {
  if (!notice || !notice->leave) return;
  if (notice->toCharacterSelect)
    s_flags = (s_flags | UI_GAME_FLAG_LEAVING) & ~UI_GAME_FLAG_TO_LOGIN;
  else
    s_flags |= UI_GAME_FLAG_LEAVING | UI_GAME_FLAG_TO_LOGIN;
}

// Turns each travel notice into a target for UiGameStartTravel. The last argument is the option
// that goes into the party request; it is 0 for travel to the player's own map and 1 for the
// others.
void OnTravelNotice(FrameId frame, uint32_t msg, const void* param) {
  switch (msg) {
    case UI_GAME_MSG_TRAVEL_OUTPOST:
      UiGameStartTravel(frame, UiTravelTarget(UI_GAME_TRAVEL_OUTPOST_MAP), 1);
      break;
    case UI_GAME_MSG_TRAVEL_KEY:
      if (param)
        UiGameStartTravel(frame, UiTravelTarget(static_cast<const UiGameTravelKeyNotice*>(param)->key), 1);
      break;
    case UI_GAME_MSG_TRAVEL_HERE: {
      const uint32_t map = MissionCliGetOwnMapId();
      // Without an own map there is no destination, and the notice is ignored.
      if (map != UI_TRAVEL_MAP_NONE) UiGameStartTravel(frame, UiTravelTarget(map), 0);
      break;
    }
    case UI_GAME_MSG_TRAVEL_OTHER: {
      UiTravelTarget target;
      target.kind = UI_TRAVEL_OTHER;
      UiGameStartTravel(frame, target, 1);
      break;
    }
    case UI_GAME_MSG_TRAVEL_MAP:
      if (param) {
        const auto* n = static_cast<const UiGameTravelMapNotice*>(param);
        UiGameStartTravel(frame, UiTravelTarget(n->mapId, n->district, n->language, n->territory), 1);
      }
      break;
    default:
      break;
  }
}

// --- child notifications

void OnCardChosen(FrameId frame, uintptr_t card) {
  CreateNetCancel(frame, UI_GAME_CHILD_NET_CANCEL);
  // Card 0 has to clear PVP explicitly, as an earlier choice of another card may have left it set.
  // Any nonzero card sets it.
  if (card == 0)
    s_flags = (s_flags | UI_GAME_FLAG_FROM_PREGAME) & ~UI_GAME_FLAG_PVP;
  else
    s_flags |= UI_GAME_FLAG_FROM_PREGAME | UI_GAME_FLAG_PVP;
  // The flags have to be in place before connecting, because OnMapConnect and OnCreateAsk choose
  // their path by FROM_PREGAME.
  MissionCliConnect(card != 0);
}

void OnReconnectYes(FrameId frame) {
  DestroyChild(frame, UI_GAME_CHILD_RECONNECT);
  // Once the attempt has started, its outcome arrives through the mission notices. The steps below
  // run when it could not start.
  if (MissionCliReconnect()) return;
  ChatLogClear();
  FriendSetPlayerStatus(0);
  GcApiLogout();
  BroadcastWorld(false);
  UiGameReturnToPregame(frame);
  // Created last because UiGameReturnToPregame destroys every child of the frame, and an earlier
  // dialog would go with them.
  ErrorDialog(frame, UI_GAME_CHILD_ERROR, kTextReconnectFailed);
}

void OnReconnectOfferYes(FrameId frame) {
  DestroyChild(frame, UI_GAME_CHILD_RECONNECT_OFFER);
  uint8_t guid[16];
  wchar name[20];
  // The character comes from the login connection and is stored before reconnecting. Until the
  // player accepts the offer, the mission client has not been given this character here.
  GcApiGetCharacterId(guid);
  GcApiGetCharacterName(name, 20);
  TakeCharacter(guid, name);
  BroadcastWorld(true);
  FriendSetPlayerStatus(1);
  if (!MissionCliReconnect()) ErrorDialog(frame, UI_GAME_CHILD_ERROR, kTextReconnectFailed);
}

void OnChildNotify(FrameId frame, const FrameNotifyRecord* n) {
  if (!n) return;
  // The child code has to be tested first, since notification numbers are reused: 6 from the store
  // also makes the pregame frame live again, while 6 from the account screens just shows it.
  switch (n->childCode) {
    case UI_GAME_CHILD_ACCOUNT_CREATE:
      if (n->code == 6) PregameMessage(frame, UI_PREGAME_MSG_SHOW_SCREEN, 1);
      break;
    case UI_GAME_CHILD_ACCOUNT_EDIT:
      if (n->code == 6) PregameMessage(frame, UI_PREGAME_MSG_SHOW_SCREEN, 1);
      else if (n->code == 7) UiLaunchUrl(kUrlAccountEdit);
      break;
    case UI_GAME_CHILD_CHAR_CREATE:
      if (n->code == CHAR_CREATE_NOTIFY_LEAVE) {
        UiGameLeaveWorld(frame);
      } else if (n->code == CHAR_CREATE_NOTIFY_CANCEL) {
        // Cleared before the broadcast, so frames that react to it find creation already over. The
        // notice carries leave 0, which OnLeaveNotice ignores.
        s_flags &= ~UI_GAME_FLAG_FROM_PREGAME;
        UiGameLeaveNotice notice{0, 0};
        Broadcast(UI_MSG_RETURN_TO_LOGIN, &notice);
      } else if (n->code == CHAR_CREATE_NOTIFY_CREATED && n->value1) {
        const auto* c = reinterpret_cast<const CharCreateRecord*>(n->value1);
        // Still set, this flag would make OnMapConnect return early, and the new character would
        // enter the world without a loading screen.
        s_flags &= ~UI_GAME_FLAG_FROM_PREGAME;
        uint8_t guid[16];
        std::memcpy(guid, c->words, sizeof(guid));
        // One zeroed unit more than CHAR_CREATE_NAME_CHARS, so a name that uses all its characters
        // is still terminated after the copy.
        wchar name[CHAR_CREATE_NAME_CHARS + 1] = {};
        std::memcpy(name, c->name, sizeof(c->name));
        TakeCharacter(guid, name);
        static const uint8_t kNoKey[16] = {};
        UiGameEnterWorld(frame, c->mapId, kNoKey, 4, c->summaryBytes, c->summary);
      }
      break;
    case UI_GAME_CHILD_STORE:
      if (n->code == 6) {
        if (const FrameId pregame = Pregame(frame)) {
          // Undoes what UI_PREGAME_NOTIFY_STORE did when the store opened: the pregame frame
          // becomes live before it is shown and told to take its place again.
          FrameSetLive(pregame, 1);
          FrameSendMessage(pregame, UI_PREGAME_MSG_SHOW_SCREEN, reinterpret_cast<void*>(uintptr_t(1)),
                           nullptr);
          FrameSendMessage(pregame, UI_PREGAME_MSG_REFRAMED, nullptr, nullptr);
        }
      }
      break;
    case UI_GAME_CHILD_PREGAME:
      switch (n->code) {
        case UI_PREGAME_NOTIFY_CREATE_ACCOUNT: UiGameShowAccountCreate(frame, 0, n->value1); break;
        case UI_PREGAME_NOTIFY_EDIT_ACCOUNT_SELECT: UiGameShowAccountEdit(frame, 0); break;
        case 8: UiGameShowAccountCreate(frame, kStyleCreateAccountSelect, 0); break;
        case UI_PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN: UiGameShowAccountEdit(frame, kStyleEditAccountLogin); break;
        case UI_PREGAME_NOTIFY_STORE: {
          DownloadCancelRequests();
          SetDownloadMode(frame, UI_GAME_DOWNLOAD_CREATE_OR_STORE);
          if (const FrameId pregame = Pregame(frame)) {
            // The pregame frame is suspended and hidden but not destroyed, so the screen is there
            // to return to when the store reports 6.
            FrameSetLive(pregame, 0);
            FrameSendMessage(pregame, UI_PREGAME_MSG_SHOW_SCREEN, nullptr, nullptr);
          }
          StoreParam param{};
          if (n->value1) param = *reinterpret_cast<const StoreParam*>(n->value1);
          FrameCreate(frame, kStyleStore, UI_GAME_CHILD_STORE, StoreProc, uintptr_t(&param), nullptr);
          break;
        }
        case UI_PREGAME_NOTIFY_LOGIN_DONE: {
          // The value is the address of a pointer to the reply, so both levels are tested before
          // the reply is used.
          const auto* holder = reinterpret_cast<const GcResultPortal* const*>(n->value1);
          if (holder && *holder) UiGameOnLoginDone(frame, **holder);
          break;
        }
        case UI_PREGAME_NOTIFY_PLAY:
          // The selection screen's play record (not the connection API's
          // character record, whose fields lie elsewhere).
          if (const auto* c = reinterpret_cast<const UiChSelectPlayRecord*>(n->value1)) {
            wchar name[21] = {};
            std::memcpy(name, c->name, sizeof(c->name));
            TakeCharacter(c->id, name);
            static const uint8_t kNoKey[16] = {};
            // No map is named, so UiGameEnterWorld picks the destination from the summary. A byte
            // count larger than the record's own buffer is passed on as 0, which keeps the decoder
            // inside that buffer.
            UiGameEnterWorld(frame, UI_TRAVEL_MAP_NONE, kNoKey, c->status,
                             c->summaryBytes <= sizeof(c->summary) ? c->summaryBytes : 0, c->summary);
          }
          break;
        case UI_PREGAME_NOTIFY_ACCOUNT_NAME:
          if (n->value1) SetAccountName(reinterpret_cast<const wchar*>(n->value1));
          break;
        case UI_PREGAME_NOTIFY_CARD_CHOSEN: OnCardChosen(frame, n->value1); break;
        default: break;
      }
      break;
    case UI_GAME_CHILD_NET_CANCEL:
    case UI_GAME_CHILD_TRAVEL_CANCEL:
      if (n->code == DLG_MSG_NOTIFY_BTN2) {
        MissionCliCancelRequests();
        EnableScreens(frame, true);
        FrameDestroy(n->childId);
        // Cancelling a travel also asks for a logout. Cancelling the creation dialog does not, and
        // leaves the player on the pregame screens.
        if (n->childCode == UI_GAME_CHILD_TRAVEL_CANCEL) Broadcast(kMsgLogoutRequest);
      } else if (n->code == FRAME_NOTIFY_DESTROYING) {
        // Covers the dialogs that the code itself closes, for example in OnConnectResult, so the
        // screens do not stay disabled without a dialog.
        EnableScreens(frame, true);
      }
      break;
    case UI_GAME_CHILD_RECONNECT:
      if (n->code == UI_RECONNECT_NOTIFY_NO) {
        // Refusing here ends the session, while refusing the offer made after login closes the
        // dialog and leaves the player where he is.
        MissionCliDeleteReconnectRecord();
        UiGameLeaveWorld(frame);
      } else if (n->code == UI_RECONNECT_NOTIFY_YES) {
        OnReconnectYes(frame);
      }
      break;
    case UI_GAME_CHILD_RECONNECT_OFFER:
      if (n->code == UI_RECONNECT_NOTIFY_NO) {
        FrameDestroy(n->childId);
        MissionCliDeleteReconnectRecord();
      } else if (n->code == UI_RECONNECT_NOTIFY_YES) {
        OnReconnectOfferYes(frame);
      }
      break;
    case UI_GAME_CHILD_TRAVEL_QUESTION:
      // Following goes to the target stored by the last UiGameStartTravel or by whoever last wrote
      // UiGetTravelTarget, as the question itself carries just a text.
      if (n->code == DLG_MSG_NOTIFY_BTN6) UiGameStartTravel(frame, UiGetTravelTarget(), 0);
      else if (n->code == DLG_MSG_NOTIFY_BTN4) Broadcast(kMsgLogoutRequest);
      break;
    case UI_GAME_CHILD_CONNECT_ERROR:
      if (n->code == UI_ERROR_NOTIFY_CLOSED) {
        UiGameLeaveWorld(frame);
        Broadcast(kMsgLogoutRequest);
      } else if (n->code == UI_ERROR_NOTIFY_RETRY) {
        // The error box asks to repeat the last connection, so the travel dialog goes up again
        // first: it disables the screens and offers the cancel button.
        CreateNetCancel(frame, UI_GAME_CHILD_TRAVEL_CANCEL);
        MissionCliRepeatConnect();
      }
      break;
    default:
      break;
  }
}

// --- the dialogs

uintptr_t DialogProc(const FrameMsgHeader* hdr, void* param, void* reply, uint32_t styles,
                     bool question) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      // The styles are added to those already present, and the base procedure makes both dialogs
      // message boxes. Their difference lies in the styles and in which buttons get a text.
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= styles;
      *info->baseProc = UiMsgDlgBodyProc;
      break;
    }
    case FRAME_MSG_CREATE: {
      const FrameId id = hdr->frameId;
      // The create parameter is the address of a word, and that word holds the text pointer given
      // to FrameCreate.
      const auto* text = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
      if (question) {
        DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(kTextTravelDecline));
        DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(kTextTravelFollow));
      } else {
        DlgMsgSetButtonText(id, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(kTextServerMsgOk));
      }
      if (text) DlgMsgSetText(id, text);
      FrameAddClass(id, UiCtlDlgProc, 0);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

void ShowTextDialog(FrameId frame, int32_t code, FrameProc proc, const wchar* text) {
  // The test comes before the removal: a notice without text leaves an open dialog of the same
  // code on the screen.
  if (!text || !text[0]) return;
  DestroyChild(frame, code);
  FrameCreate(frame, 0, code, proc, uintptr_t(text), nullptr);
}

}  // namespace

// --- the frame procedure

uintptr_t UiGameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId frame = hdr->frameId;
  switch (hdr->msgId) {
    // Creation and destruction go on to the default procedure after this work. The notices handled
    // below return 0 and stop here.
    case FRAME_MSG_CREATE: OnCreate(frame); break;
    case FRAME_MSG_DESTROY: OnDestroy(frame); break;
    case FRAME_MSG_NOTIFY: OnChildNotify(frame, static_cast<const FrameNotifyRecord*>(param)); return 0;
    case FRAME_MSG_TICK: OnTick(frame); return 0;
    case UI_GAME_MSG_LOG_CLEARED:
    case UI_GAME_MSG_AGENT_INIT_REPORTING:
      // 0x10000013 is also the character client's "log cleared" notice: with
      // a game view it has nothing to start.
      if (!Child(frame, UI_GAME_CHILD_GAME_VIEW)) UiGameOnAgentInitReporting(frame);
      return 0;
    case UI_GAME_MSG_LOADING_DONE:
      // With this flag the loading screen waits for this notice. Without it,
      // UiGameOnAgentInitReporting has already told the screen to finish.
      if (s_connectFlags & UI_GAME_CONNECT_NO_LOADING)
        if (const FrameId loading = Child(frame, UI_GAME_CHILD_LOADING))
          FrameSendMessage(loading, LD_MSG_FINISH, nullptr, nullptr);
      return 0;
    case UI_GAME_MSG_CANCEL_CONNECT: MissionCliCancelConnect(); return 0;
    case MISSION_NOTICE_CREATE_ASK: OnCreateAsk(frame); return 0;
    case MISSION_NOTICE_MAP_LOAD: OnMapLoad(frame, static_cast<const MissionNoticeMapLoad*>(param)); return 0;
    case MISSION_NOTICE_SUMMARY_ASK:
      if (const auto* n = static_cast<const MissionNoticeSummaryAsk*>(param))
        UiGameSendCharacterSummary(n->mapId, n->value32);
      return 0;
    case UI_MSG_RETURN_TO_LOGIN: OnLeaveNotice(static_cast<const UiGameLeaveNotice*>(param)); return 0;
    case MISSION_NOTICE_DIALOG_TEXT:
      if (const auto* n = static_cast<const MissionNoticeText*>(param))
        ShowTextDialog(frame, UI_GAME_CHILD_SERVER_MSG, UiGameServerMsgProc, n->text);
      return 0;
    case MISSION_NOTICE_CONNECTION_LOST:
      // A missing record reads as result 0, which raises no error box.
      UiGameOnConnectionEnded(frame, param ? static_cast<const MissionNoticeValue*>(param)->value : 0);
      return 0;
    case MISSION_NOTICE_MAP_CONNECT: OnMapConnect(frame, static_cast<const MissionNoticeMapConnect*>(param)); return 0;
    case MISSION_NOTICE_CONNECT_ENDED: OnConnectResult(frame, static_cast<const MissionNoticeConnectEnded*>(param)); return 0;
    case MISSION_NOTICE_SKILL_FILES:
      if (const auto* n = static_cast<const MissionNoticeSkillFiles*>(param))
        Controls::SkillImage::PreloadIcons(n->count, n->ids);
      return 0;
    case UI_GAME_MSG_TRAVEL_QUESTION:
      if (const auto* n = static_cast<const UiGameTravelQuestionNotice*>(param))
        ShowTextDialog(frame, UI_GAME_CHILD_TRAVEL_QUESTION, UiGameTravelQuestionProc, n->text);
      return 0;
    case UI_MSG_GET_STATE:
      ASSERTMSG(reply, "state");
      if (reply) *static_cast<uint32_t*>(reply) = State(frame);
      return 0;
    case UI_GAME_MSG_TRAVEL_OUTPOST:
    case UI_GAME_MSG_TRAVEL_KEY:
    case UI_GAME_MSG_TRAVEL_HERE:
    case UI_GAME_MSG_TRAVEL_OTHER:
    case UI_GAME_MSG_TRAVEL_MAP:
      OnTravelNotice(frame, hdr->msgId, param);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiGameServerMsgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return DialogProc(hdr, param, reply, 0x288000, false);
}
uintptr_t UiGameTravelQuestionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return DialogProc(hdr, param, reply, 0x294000, true);
}

// --- the screens

const uint8_t* UiGameLoginAccountKey(const GcResultPortal& reply) { return reply.accountBlock; }
const uint8_t* UiGameLoginReconnectId(const GcResultPortal& reply) { return reply.characterId; }

void UiGameReturnToPregame(FrameId frame) {
  // The flags are cleared before any new screen exists, so leaving and creation marks from the
  // last session cannot steer the next one.
  s_flags = 0;
  SetDownloadMode(frame, UI_GAME_DOWNLOAD_PREGAME);
  FrameDestroyChildren(frame);
  const wchar* account = MissionCliGetAccountName();
  const FrameId pregame = FrameCreate(frame, kStyleScreen, UI_GAME_CHILD_PREGAME, UiPregameFrameProc,
                                      uintptr_t(account), nullptr);
  // Credentials are passed on when account name, password and security character name are all
  // filled in. With one of them empty the login screen gets the account name alone.
  const UiLoginRecord* record = UiGetLoginRecord();
  if (pregame && account && account[0] && record->password[0] &&
      record->securityCharacterName[0]) {
    UiPregameCredentials credentials{account, record->password, record->securityCharacterName};
    FrameSendMessage(pregame, UI_PREGAME_MSG_CREDENTIALS, &credentials, nullptr);
  }
  // Sent after the frame exists and has its credentials, so a receiver finds the login screen
  // ready.
  Broadcast(UI_MSG_LOGIN_OPENED);
}

// The gentler way back, used when the connection ends without a wish to log in again. It does not
// log out, and unlike UiGameReturnToPregame it passes no account name or credentials and does not
// announce an opened login.
void UiGameShowPregame(FrameId frame) {
  FriendSetPlayerStatus(0);
  BroadcastWorld(false);
  s_flags = 0;
  SetDownloadMode(frame, UI_GAME_DOWNLOAD_PREGAME);
  FrameDestroyChildren(frame);
  FrameCreate(frame, kStyleScreen, UI_GAME_CHILD_PREGAME, UiPregameFrameProc, 0, nullptr);
}

void UiGameLeaveWorld(FrameId frame) {
  ChatLogClear();
  FriendSetPlayerStatus(0);
  GcApiLogout();
  // The world notice goes out before the next call destroys the children, so the frames of the
  // world can still react to it.
  BroadcastWorld(false);
  UiGameReturnToPregame(frame);
}

void UiGameShowAccountCreate(FrameId frame, uint32_t style, uintptr_t data) {
  const int32_t territory = InstallGetTerritory();
  // For this language in territory 5 or 6 the player gets a web page. The return comes before the
  // pregame screen is hidden, so he still has a screen to come back to.
  if (UiLanguageGetEffective(UI_LANGUAGE_TEXT) == UI_LANGUAGE_RESTRICTED &&
      (territory == 5 || territory == 6)) {
    UiLaunchUrl(kUrlAccountCreateRestricted);
    return;
  }
  // Hides the pregame screen. OnChildNotify shows it again when the account screen sends 6.
  PregameMessage(frame, UI_PREGAME_MSG_SHOW_SCREEN, 0);
  FrameCreate(frame, style, UI_GAME_CHILD_ACCOUNT_CREATE, ActCreateProc, data, nullptr);
}

void UiGameShowAccountEdit(FrameId frame, uint32_t style) {
  PregameMessage(frame, UI_PREGAME_MSG_SHOW_SCREEN, 0);
  FrameCreate(frame, style, UI_GAME_CHILD_ACCOUNT_EDIT, ActEditProc, 0, nullptr);
}

void UiGameEnableScreens(FrameId frame, bool enable) {
  // Dialogs and the loading screen are not in the list, so the waiting dialog that caused the
  // disabling can still take the cancel click.
  for (int32_t code : {int32_t(UI_GAME_CHILD_CHAR_CREATE), UI_GAME_CHILD_PREGAME, int32_t(UI_GAME_CHILD_GAME_VIEW)})
    if (const FrameId child = Child(frame, code)) FrameEnable(child, enable ? 1 : 0);
}

void UiGameOnLoginDone(FrameId frame, const GcResultPortal& reply) {
  uint32_t key[UI_ACCOUNT_KEY_WORDS];
  std::memcpy(key, UiGameLoginAccountKey(reply), sizeof(key));
  // The order matters: the account is set first, then the old account's preferences are reset, and
  // the new account's data is applied further down. A reset after that would wipe what was
  // applied.
  UiContextSetAccount(key);
  PrefResetAccount();
  GuildCliRefresh();
  wchar account[65] = {};
  std::memcpy(account, reply.accountName, sizeof(reply.accountName));
  SetAccountName(account);
  TArray<uint8_t> blob;
  GcApiGetAuthData(&blob);
  PrefApplyAccountData(blob.Count(), blob.Data());
  // The pregame frame gets the address of the caller's reply and has to copy anything it wants to
  // keep.
  PregameMessage(frame, UI_PREGAME_MSG_LOGIN_DONE, reinterpret_cast<uintptr_t>(&reply));
  const int32_t territory = GcApiGetAccountTerritory();
  // An account without a territory is sent to the edit screen, unless the reply carries a
  // character to reconnect.
  if (territory == -1 && IsZero(UiGameLoginReconnectId(reply), 16))
    UiGameShowAccountEdit(frame, kStyleEditAccount);
  InstallSetTerritory(territory);
  // Stored even when there is no territory: -1 then becomes 0xFFFFFFFF.
  PrefSetValue(kPrefValueTerritory, uint32_t(territory));
  const int32_t language = UiLanguageGet(UI_LANGUAGE_TEXT);
  uint32_t reason = 0;
  if (!UiLanguageIsAvailable(language, UI_LANGUAGE_TEXT, &reason)) {
    // The variable keeps the refused language, so the message below names that one and not the
    // default chosen here.
    UiLanguageChooseDefault();
    if (reason == UI_LANGUAGE_REASON_RESTRICTED)
      UiErrorDlgCreate(0, 0,
                       TextEncodeParams(kTextLanguageRestricted, TEXT_PARAM_SEGMENT_1,
                                        TextEncode(LangGetNameId(unsigned(language))), 0),
                       false, false);
  }
  wchar character[21] = {};
  std::memcpy(character, reply.characterName, sizeof(reply.characterName));
  // A character name in the reply is needed but not enough: the offer also depends on a reconnect
  // record for that character's identifier. OnReconnectOfferYes takes the character over if the
  // player agrees.
  if (character[0]) {
    uint8_t guid[16];
    GcApiGetCharacterId(guid);
    if (MissionCliHasReconnectRecord(guid))
      CreateReconnect(frame, UI_GAME_CHILD_RECONNECT_OFFER, 0, kTextReconnectOffer);
  }
  if (PrefGetFlag(kPrefFlagOfferConcise))
    FrameCreate(frame, 0, UI_GAME_CHILD_CONCISE_OFFER, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

void UiGameOnAgentInitReporting(FrameId frame) {
  if (Child(frame, UI_GAME_CHILD_GAME_VIEW)) {
    LogMsg(2, u"Agent init reporting with a game view; ignored.");
    return;
  }
  // Clears the screens and dialogs of the way in. The loading screen is looked up again below to
  // be finished, so its code has to stay outside this range.
  for (int32_t code = 1; code <= UI_GAME_CHILD_ERROR; ++code) DestroyChild(frame, code);
  // The view gets the connection flags as its create parameter, so OnMapLoad must have stored them
  // by now.
  const FrameId view = FrameCreate(frame, kStyleScreen, UI_GAME_CHILD_GAME_VIEW, GmViewFrameProc,
                                   s_connectFlags, nullptr);
  if (view) FrameSetLayer(view, -1);
  if (!(s_connectFlags & UI_GAME_CONNECT_NO_LOADING)) {
    if (const FrameId loading = Child(frame, UI_GAME_CHILD_LOADING))
      FrameSendMessage(loading, LD_MSG_FINISH, nullptr, nullptr);
    else
      LogMsg(2,
             u"UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
             u"(s_flags = %u) (s_missionConnectFlags = %u)",
             s_flags, s_connectFlags);
  }
  UiSetBackgroundDownloadFlag(1);
  const uint32_t type = MissionCliGetMapType();
  // The district is remembered on ordinary maps; guild halls, maps of the international type and a
  // nonzero MissionCliGetMap leave the preferences alone.
  if (MissionCliGetMap() != 0 || type == kMapTypeGuildHall || type == kMapTypeInternational) return;
  // The district is the server's: a language or territory out of range is
  // not remembered.
  const uint32_t language = MissionCliGetDistrictLanguage();
  const int32_t territory = GcApiGetTerritory();
  if (language >= kLanguages ||
      !((territory >= 0 && territory < kTerritories) || territory == kTerritoryInternational)) {
    LogMsg(2, u"District not remembered: language %u, territory %d.", language, territory);
    return;
  }
  PrefSetValue(kPrefValueDistrictLanguage, language);
  PrefSetValue(kPrefValueDistrictTerritory, uint32_t(territory));
  // This second pair keeps the last district outside the international one. After language 2 in
  // territory 0 and then a visit to territory -2, the first pair holds the visit and the second
  // still holds 2 and 0.
  if (territory != kTerritoryInternational) {
    PrefSetValue(kPrefValueNonIntlLanguage, language);
    PrefSetValue(kPrefValueNonIntlTerritory, uint32_t(territory));
  }
}

void UiGameResetWorld() {
  // The closing summary is sent first, while the controlled player it describes is still set.
  // Character creation has no played character to report, so it is skipped there.
  if (!(s_flags & UI_GAME_FLAG_FROM_PREGAME) && !Ask(UI_GAME_MSG_CREATE_BUSY))
    UiGameSendCharacterSummary(UI_TRAVEL_MAP_NONE, 0);
  CompositeSetControlledPlayer(nullptr);
  // The agent views are shut down before the map goes. Without a map, as after a failed load or on
  // the pregame screens, both steps are skipped.
  if (MapIsCreated()) {
    AvShutdown();
    MapDestroy();
  }
  GrFontUnloadIdleRanges();
}

void UiGameOnConnectionEnded(FrameId frame, uint32_t result) {
  uint8_t guid[16];
  // Copied before the teardown, so the reconnect test below asks about the character that was
  // playing when the connection ended.
  MissionCliGetCharacterGuid(guid);
  DestroyChild(frame, UI_GAME_CHILD_GAME_VIEW);
  Controls::SkillImage::TrimIconTextureCache();
  DistrictCountsExpire();
  UiGameResetWorld();
  // A pending creation or a connection already under way means this end was expected. The old
  // world is gone by now, but the screens and the waiting dialog stay.
  if (Ask(UI_GAME_MSG_CREATE_PENDING) || MissionCliIsConnecting()) return;
  // The connection ended while a character was being created: just the creation frame goes, and
  // the pregame frame is told to take over from it.
  if (Ask(UI_GAME_MSG_CREATE_BUSY)) {
    const FrameId create = Child(frame, UI_GAME_CHILD_CHAR_CREATE);
    ASSERTMSG(create, "createFrame");
    if (create) FrameDestroy(create);
    const FrameId pregame = Pregame(frame);
    ASSERTMSG(pregame, "pregameFrame");
    if (pregame) FrameSendMessage(pregame, UI_PREGAME_MSG_CREATION_BACK, nullptr, nullptr);
    SetDownloadMode(frame, UI_GAME_DOWNLOAD_PREGAME);
  } else if (result == kResultLost && MissionCliHasReconnectRecord(guid)) {
    CreateReconnect(frame, UI_GAME_CHILD_RECONNECT, 0, kTextReconnectLost);
    // Returns before the error box, as the reconnect dialog already tells the player what
    // happened.
    return;
  } else if (s_flags & (UI_GAME_FLAG_FROM_PREGAME | UI_GAME_FLAG_TO_LOGIN)) {
    s_flags &= ~(UI_GAME_FLAG_FROM_PREGAME | UI_GAME_FLAG_TO_LOGIN);
    UiGameLeaveWorld(frame);
  } else {
    UiGameShowPregame(frame);
  }
  // Results 0 and 1 are ordinary ends and show nothing. The box is created after the screens,
  // because both ways back to pregame destroy all children.
  if (result != 0 && result != 1) {
    const MissionNoticeValue record{result};
    UiErrorBoxCreate(frame, UI_GAME_CHILD_ERROR, kErrorKindConnection, &record);
  }
}

// --- travel

void UiGameEnterWorld(FrameId frame, uint32_t mapId, const uint8_t key[16], uint32_t status,
                      uint32_t summaryBytes, const uint8_t* summary) {
  BroadcastWorld(true);
  // Status 4 is turned into 1 and the others pass unchanged. A newly created character comes in
  // with 4.
  FriendSetPlayerStatus(status == 4 ? 1 : status);
  UiChSummary& decoded = UiChSummaryGetCurrent();
  bool converted = false;
  // This decodes into the shared current summary, from which UiGameSendCharacterSummary later
  // takes chapter and level when the character client has none.
  const bool ok = summary && decoded.Unpack(summaryBytes, summary, &converted);
  // The character client keeps the played character's chapter for the
  // summaries sent from now on.
  if (ok)
    CharCliSetSummaryWord(decoded.chapter);
  else
    CharCliForgetSummaryWord();
  // The destination is chosen in this order: a map named by the caller, a key, map 0 when a reset
  // is asked for or the summary cannot be read, and last the place in the summary, which is a
  // guild hall or a map.
  UiTravelTarget target;
  if (mapId != UI_TRAVEL_MAP_NONE) {
    target = UiTravelTarget(mapId);
  } else if (key && !IsZero(key, 16)) {
    target = UiTravelTarget(key);
  } else if (ParamGetFlag(PARAM_FLAG_RESETMAP) || !ok) {
    target = UiTravelTarget(0u);
  } else if (IsZero(decoded.guildHall, 16)) {
    if (decoded.mapId >= CONST_MISSION_MAPS) {
      // A summary's map without a record: no district to prefer.
      target = UiTravelTarget(decoded.mapId);
    } else {
      int32_t territory = 0, language = 0;
      // The preferred district is used when its territory fits the account's. Otherwise the map
      // alone is the target and its district is left open.
      UiGetPreferredDistrict(decoded.mapId, &territory, &language);
      if (GameTerritoryIsCompatible(unsigned(GcApiGetAccountTerritory()), unsigned(territory)))
        target = UiTravelTarget(decoded.mapId, 0, language, territory);
      else
        target = UiTravelTarget(decoded.mapId);
    }
  } else {
    target = UiTravelTarget(decoded.guildHall);
  }
  // The last filter, whichever branch chose the map: map 900 has no record and becomes map 0, as
  // does a map whose type is 21. Targets by key pass through.
  if (target.kind == UI_TRAVEL_BY_MAP &&
      (target.mapId >= CONST_MISSION_MAPS || MapRecordType(target.mapId) == kMapRecordNoTravel))
    target = UiTravelTarget(0u);
  UiGameStartTravel(frame, target, 0);
}

void UiGameStartTravel(FrameId frame, const UiTravelTarget& target, uint32_t option) {
  if (Pregame(frame)) FrameReleaseCursorLocks();
  // Stored before anything is sent, so the travel question can later pick it up. When that
  // question's button calls in, the argument is this same object and the assignment changes
  // nothing.
  UiGetTravelTarget() = target;
  // An ordinary player in the world travels by a request through the party client and keeps the
  // present screens. Observers, PvP mode and players without a connection open a new one below.
  if (MissionCliIsConnected() && !MissionCliIsObserver() && !MissionCliIsPvpMode()) {
    switch (target.kind) {
      case UI_TRAVEL_BY_KEY: PartyCliSendTravelToKey(target.key, option); break;
      case UI_TRAVEL_BY_MAP:
        PartyCliSendTravelToMap(target.mapId, uint32_t(target.territory), target.district,
                                uint32_t(target.language), option);
        break;
      case UI_TRAVEL_OTHER: PartyCliSendTravelOther(option); break;
      default: break;
    }
    return;
  }
  // From here on a connection is made, so the cancel dialog goes up first. The option has no place
  // in these calls and is not used.
  CreateNetCancel(frame, UI_GAME_CHILD_TRAVEL_CANCEL);
  switch (target.kind) {
    case UI_TRAVEL_BY_KEY: MissionCliConnectDistrict(2, target.key); break;
    case UI_TRAVEL_BY_MAP: {
      // Maps without a record (877 and above) have no type: the server
      // refuses them.
      const uint32_t type = MapRecordType(target.mapId);
      // Types 2, 14 and 18 set the flag that MissionCliGetMapGameType gets beside the map. A map
      // without a record has type 0 and clears it.
      const bool flag = type == 2 || type == 14 || type == 18;
      MissionCliRedirect(MissionCliGetMapGameType(target.mapId, flag), target.mapId, target.territory,
                         target.district, target.language);
      break;
    }
    case UI_TRAVEL_OTHER: MissionCliRedirect(1, 0, UI_TRAVEL_TERRITORY_CURRENT, 0, UI_TRAVEL_LANGUAGE_ANY); break;
    default: break;
  }
}

// Sends the played character's summary for the selection screen. With UI_TRAVEL_MAP_NONE, map,
// value and guild come from the current mission; a caller that names a map has it sent as an
// outpost without a guild.
void UiGameSendCharacterSummary(uint32_t mapId, uint32_t value) {
  CompositeSummary composite;
  if (!CompositeGetSummary(nullptr, &composite)) return;
  // Word 0 is the appearance, word 1 the item count, and the item words begin at 2.
  const uint32_t appearance = composite.words[0];
  const uint32_t count = composite.words[1];
  // The appearance and the items are the server's: a summary that could not
  // be shown is not sent.
  if (CharCliAppearanceDecodeSlot(3, appearance) > kSummaryProfessions) {
    LogMsg(2, u"Character summary profession invalid");
    return;
  }
  // Tested before the loop, because the count is used as an index: at most 5 items keep the reads
  // within words 2 to 6.
  if (count > kSummaryItems) {
    LogMsg(2, u"Character summary item invalid");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!CompositeIsItem(composite.words[2 + i])) {
      LogMsg(2, u"Character summary item invalid");
      return;
    }
  }
  uint32_t outpost = 1;
  uint8_t guild[16] = {};
  if (mapId == UI_TRAVEL_MAP_NONE) {
    mapId = MissionCliGetMapId();
    // The mission client may have no map either; then there is nothing to report.
    if (mapId == UI_TRAVEL_MAP_NONE) return;
    value = MissionCliGetSummaryValue();
    const uint32_t type = MissionCliGetMapType();
    // With a nonzero map type and MissionCliGetMap 0 this gives 1. Type 0, or MissionCliGetMap 1,
    // gives 0.
    outpost = (type != 0 && MissionCliGetMap() != 1) ? 1 : 0;
    // A guild hall is recorded when the player's guild state is at least 40 and the flagged
    // guild's info flag is clear. In the other cases the identifier stays zero and
    // UiGameEnterWorld later goes by the map.
    if (type == kMapTypeGuildHall && GuildCliGetGuildState(0) >= kGuildStateMember) {
      const uint32_t flagged = GuildCliGetFlaggedGuild();
      if (flagged && !GuildCliGetGuildInfoFlag(flagged))
        if (const uint8_t* guid = GuildCliGetPlayerGuildGuid()) std::memcpy(guild, guid, 16);
    }
  }
  // A chapter or level the character client does not know keeps the
  // summary's own: nothing unknown reaches the selection screen.
  UiChSummary& summary = UiChSummaryGetCurrent();
  uint32_t chapter = 0, level = 0, secondary = 0;
  if (!CharCliGetSummaryWord(&chapter)) chapter = summary.chapter;
  const uint32_t agent = CharCliAgentGetControlled();
  const bool shown = agent && AvValidate(agent);
  if (shown) {
    uint32_t primary = 0;
    AvGetCharProfessions(agent, &primary, &secondary);
  }
  // Falls back to the level of the last summary when the controlled agent is not shown or its
  // level is unknown. The secondary profession has no such fallback and stays 0.
  if (!shown || !CharCliAgentGetSummaryWord(agent, &level)) level = summary.level;
  // Three parallel blocks, each with room for 5 entries whatever the count: identifiers in words 2
  // to 6, colours in 7 to 11 and the second values in 12 to 16. With 3 items the colours still
  // start at 7.
  const uint32_t* ids = &composite.words[2];
  const uint32_t* colours = &composite.words[2 + kSummaryItems];
  const uint32_t* seconds = &composite.words[2 + 2 * kSummaryItems];
  if (!summary.Set(CharCliIsPvpCharacter() ? 1 : 0, outpost != 0, mapId, value, guild, appearance,
                   chapter, count, ids, colours, seconds, secondary, level,
                   CharCliIsStatVisible(3) ? 1 : 0))
    return;
  TArray<uint8_t> bytes;
  summary.Pack(&bytes);
  // The request carries at most 64 bytes; a longer summary is not sent.
  if (bytes.Count() > kSummaryMaxBytes) {
    LogMsg(2, u"Character summary too long (%u bytes)", unsigned(bytes.Count()));
    return;
  }
  uint8_t guid[16];
  MissionCliGetCharacterGuid(guid);
  // The name and identifier are those TakeCharacter stored, so the summary is filed under the
  // character last chosen.
  GcApiCreateCharacter(MissionCliGetCharacterName(), guid, bytes.Count(), bytes.Data());
}

uint32_t UiGameGetFlags() { return s_flags; }
uint32_t UiGameGetConnectFlags() { return s_connectFlags; }
// Reads 0 when no mode is waiting, which is also the case once OnTick has applied one.
uint32_t UiGameGetPendingDownloadMode() { return s_downloadMode; }
