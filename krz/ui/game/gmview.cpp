// The game view frame: its state, the hide reasons of its children, the world
// map, the error text, the party markers, the layout and the dispatch of its
// frame messages. The HUD windows are made in gmviewhud.cpp, the world is
// drawn by the rendering steps of gmview_internal.h.
#include "krz/ui/game/gmview.h"

#include <cmath>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/controls/ctltext.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctchatedit.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/const/constfmt.h"
#include "engine/frame/frkey.h"
#include "krz/const/constdata.h"
#include "krz/comm/commcli.h"
#include "krz/guild/guildcli.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/game/agenttext/agenttext.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "krz/ui/game/controls/skilllistcontext.h"
#include "krz/ui/game/gmcinematiceffects.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmlabel.h"
#include "krz/ui/game/gmmatch.h"
#include "krz/ui/game/gmwalk.h"
#include "krz/ui/game/map/gmmapworld.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiicon.h"
#include "engine/text/text.h"

namespace {

// Runs the game view as a single frame whose state lives in this one shared record, which the
// helpers here and other code reach through GmViewGetState. GmViewFrameProc takes the frame's
// messages and hands them to input, layout, timer, notice and rendering functions. Creation first
// stores what kind of map and player it serves, then resets the state, and only then builds
// children, because the later steps read those fields and flags. Children are hidden by reason
// bits, so customization, a cinematic and the world map can each hide the same child without
// undoing one another. Destruction shuts down the helpers that the reset started and clears the
// frame id last.
GmViewState s_view;

// Flag preferences the game view reads.
enum : unsigned {
  PREF_FLAG_NO_CLICK_INTERACT_OFF = 21,  // off: a single click does not interact
  PREF_FLAG_INVERT_Y = 22,
  PREF_FLAG_NO_CLICK_WALK_OFF = 23,      // off: clicking the ground does not walk
  PREF_FLAG_OBSERVER_CAMERA = 24,
  PREF_FLAG_SELECT_FACING = 57,
  PREF_FLAG_SELECT_NEAREST = 58,
  PREF_FLAG_OVERLAY_FILTER = 59,
  PREF_FLAG_DOUBLE_TAP = 66,
  PREF_FLAG_SKILL_FLOATERS = 17,
  PREF_FLAG_NAMES_1 = 89,
  PREF_FLAG_NAMES_2 = 90,
};

constexpr uint32_t kTextHeroLine = 1643;
constexpr uint32_t kTextHintSkillBar = 56560;
constexpr uint32_t kTextHintAttributes = 56362;
constexpr uint32_t kTextHeroTutor = 82876;
constexpr uint32_t kTextHeroTutorParam = 82779;
constexpr uint32_t kActionSkills = 143;
constexpr uint32_t kTextHintWeapon = 56561;
constexpr uint32_t kActionInventory = 139;
constexpr uint32_t kHeroTutor = 16;
constexpr int32_t kHintAttributePoints = 10;
constexpr uint32_t kSoundDestroy = 265626;
constexpr uint32_t kSoundErrorText = 230194;
constexpr uint32_t kNoticeViewGone = 0x1000009B;
constexpr uint32_t kTradeIdleMs = 7500;
constexpr float kWorldMapFade = 0.3f;
constexpr float kErrorTextSeconds = 1.5f;
constexpr uint32_t kErrorTextColor = 0xFFFC423B;
constexpr uint32_t kErrorTextStyles = 0x24020;
constexpr int32_t kErrorTextStyle = 8;
constexpr uint32_t kErrorTextEffects = 8;
constexpr uint32_t kWorldMapStyles = 0xA0;
constexpr uint32_t kWorldMapMsgShow = 70;
constexpr uint32_t kMarkerStyles = 0x100;
constexpr int32_t kMarkerLayer = -7;

// The HUD customization lists: child code, forced visible, window preference.
constexpr int32_t kPlayerCodes[] = {11, 12, 13, 14, 15, 76, 77, 75, 79, 84, 85, 92, 93,
                                    94, 95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
// The three player arrays are parallel: index 0 is child 11, forced visible, preference 3, and
// index 10 is child 85, forced visible, preference 15. An entry must be inserted at the same index
// in all of them.
constexpr uint8_t kPlayerForced[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr uint32_t kPlayerPrefs[] = {3, 4, 7, 8, 6, 10, 11, 12, 29, 14, 15, 0, 1,
                                     2, 13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
// Codes may appear in both lists, but the preferences do not overlap: child 12 uses preference 4
// for a player and 5 for an observer, so each role keeps its own placement.
constexpr int32_t kObserverCodes[] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
constexpr uint8_t kObserverForced[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr uint32_t kObserverPrefs[] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
// These checks catch an array left one entry short, but not entries put in a different order.
static_assert(std::size(kPlayerCodes) == 26 && std::size(kPlayerForced) == 26 &&
              std::size(kPlayerPrefs) == 26);
static_assert(std::size(kObserverCodes) == 9 && std::size(kObserverForced) == 9 &&
              std::size(kObserverPrefs) == 9);
constexpr uint32_t kCustomizeCodeTerm = 135;

// The client record words the game view reads.
enum : unsigned {
  MAP_RECORD_LOCATION_KIND = 3,
  MAP_RECORD_GUILD_WORD = 10,
};
constexpr uint32_t kLocationKindGuildHall = 4;
constexpr uint32_t kLocationKindNoHelpGuide = 14;

// Reads one 32-bit word of a map's client record, so word 10 is at byte 40. An id outside the
// table gives 0, which callers treat as an ordinary word value. The copy avoids assuming that the
// record bytes are aligned.
uint32_t MapWord(uint32_t mapId, unsigned word) {
  if (mapId >= CONST_MISSION_MAPS) return 0;
  uint32_t value;
  std::memcpy(&value, ConstMissionGetClientData(mapId) + 4 * word, sizeof value);
  return value;
}
uint32_t MapRecordWord(unsigned word) { return MapWord(s_view.mapId, word); }
constexpr unsigned MAP_RECORD_WORLD = 1;

// Beyond the map kind, one particular world, two map types and either of two map flags rule the
// markers out. Creation asks this before searching for agents, and GmViewCreatePartyMarker asks
// again for calls that come later.
bool IsPartyMarkerMap() {
  if (MissionCliGetMap() != 0) return false;  // game maps have none
  if (MissionCliGetMapWorld() == 1) return false;
  const uint32_t type = MissionCliGetMapType();
  if (type == 19 || type == 13) return false;
  return (MissionCliGetMapFlags() & (0x10 | 0x80000)) == 0;
}

// The wider filter needs the preference, map kind 1 and map flag 0x40000 together; otherwise the
// base value 1028 is applied. It reads mapKind and observing from the state, so both must be set
// before the call.
void ApplyOverlayPref() {
  uint32_t filter = 1028;
  if (PrefGetFlag(PREF_FLAG_OVERLAY_FILTER) && s_view.mapKind == 1 &&
      (MissionCliGetMapFlags() & 0x40000))
    filter = s_view.observing ? 134227103u : 167781535u;
  AvSetOverlayFilter(filter);
}

void PrintChat(uint32_t channel, const wchar* coded) { CommCliPrintMessage(channel, coded); }

// Step 14: the guild invitation counts on an outpost-like map.
void PrintGuildInvites() {
  struct Row {
    uint32_t text;
    uint32_t kind;
  };
  // The rows are printed in this order, kind 2 first, then 0 and 1. A count of zero prints
  // nothing.
  static constexpr Row kRows[] = {{32923, 2}, {32921, 0}, {32922, 1}};
  for (const Row& row : kRows) {
    const uint32_t count = GuildCliGetInviteCount(row.kind);
    if (count) PrintChat(10, TextEncodeParams(row.text, TEXT_PARAM_NUMBER_1, count, 0));
  }
}

// The name of the first key bound to a key action; the action's own number
// names it when none is bound.
const wchar* KeyName(uint32_t action) {
  // Both cursors start at zero, so the single call asks for the first binding.
  uint32_t index = 0, osKey = 0;
  return ConstKeyGetName(FrameEnumKeys(action, &index, &osKey) ? osKey : action);
}

}  // namespace

// A hero's line on channel 11: text 1643 (speaker, hint), the speaker being
// the hero's own name when its record has one, else its agent's name.
void GmViewPrintHeroLine(const CharHeroActive& hero, const wchar* hint) {
  const CharHeroData* data = CharCliHeroGetData(hero.hero);
  // The record's name is plain text and goes in as a literal, while the agent's name is already
  // coded and goes in as a segment. The hint takes the second segment slot in each branch, because
  // the same text is used for all three.
  const wchar* line;
  const wchar* agentName = CharCliAgentGetName(hero.agent);
  if (data && data->name[0])
    line = TextEncodeParams(kTextHeroLine, TEXT_PARAM_LITERAL_1, data->name,
                            TEXT_PARAM_SEGMENT_1 + 1, hint, 0);
  else if (agentName)
    line = TextEncodeParams(kTextHeroLine, TEXT_PARAM_SEGMENT_1, agentName,
                            TEXT_PARAM_SEGMENT_1 + 1, hint, 0);
  else  // an agent without a name record: an empty speaker
    line = TextEncodeParams(kTextHeroLine, TEXT_PARAM_LITERAL_1, u"", TEXT_PARAM_SEGMENT_1 + 1,
                            hint, 0);
  PrintChat(11, line);
}

namespace {

// Whether the hero's inventory holds no item in equipment slot 0 (the weapon
// hand). The hero record and its inventory arrive in separate messages: a hero
// whose inventory is not known yet is not said to be without a weapon.
bool HeroLacksWeapon(const CharHeroActive& hero) {
  if (!ItemCliHasAgentInventory(hero.inventoryId)) return false;
  uint32_t shown = 0;
  return ItemCliGetEquippedItem(hero.inventoryId, 0, &shown) == 0;
}

// Step 15 for one hero: the skill-bar and weapon hints on game maps, and the
// hint of the hero of id 16 on maps of flag 0x40000.
void HeroHints(const CharHeroActive& hero) {
  // The attribute hint comes first and does not depend on the map kind; the skill-bar and weapon
  // hints below are limited to kind 1.
  GmViewOnHeroChanged(hero);
  if (s_view.mapKind == 1) {
    bool empty = true;
    // The scan stops at the first filled slot: one skill in slot 3 ends it there, and no skill-bar
    // hint is printed.
    for (uint32_t slot = 0; slot < 8 && empty; ++slot) {
      uint32_t skill = 0, copy = 0;
      CharCliSkillBarGetSlot(hero.agent, slot, &skill, &copy);
      empty = skill == 0;
    }
    if (empty)
      GmViewPrintHeroLine(hero, TextEncodeParams(kTextHintSkillBar, TEXT_PARAM_SEGMENT_1,
                                           KeyName(kActionSkills), 0));
    if (HeroLacksWeapon(hero))
      GmViewPrintHeroLine(hero, TextEncodeParams(kTextHintWeapon, TEXT_PARAM_SEGMENT_1,
                                           KeyName(kActionInventory), 0));
  }
  // This hint goes to channel 10 without a speaker, unlike the lines above, which name the hero on
  // channel 11.
  if (hero.hero == kHeroTutor && (MissionCliGetMapFlags() & 0x40000))
    PrintChat(10, TextEncodeParams(kTextHeroTutor, TEXT_PARAM_SEGMENT_1,
                                   TextEncode(kTextHeroTutorParam), 0));
}

// Makes the map fully transparent, so that it does not appear at full strength before
// GmViewShowWorldMap starts its fade. The create parameter is the world word of the player's own
// map, which is looked up separately from the map id held in the state.
void CreateWorldMap(FrameId view) {
  const FrameId map = FrameCreate(view, kWorldMapStyles, GMVIEW_CODE_WORLD_MAP, GmMapWorldProc,
                                  MapWord(MissionCliGetOwnMapId(), MAP_RECORD_WORLD), nullptr);
  FrameSetOpacity(map, 0.0f);
}

// Handles the view's two one-purpose timers. An error text stands for 1.5 s and then fades over
// another 1.5 s. The world map's timer ends its fade in: the map is marked as shown and only then
// is the HUD hidden, so the HUD stays visible behind the map while it fades. The children are
// looked up again because they may have gone since the timer was set.
void OnTimer(FrameId view, const FrameMsgTimer& timer) {
  if (timer.code == GMVIEW_TIMER_ERROR_TEXT) {
    if (const FrameId text = FrameGetChild(view, GMVIEW_CODE_ERROR_TEXT))
      FrameFadeOpacity(text, 1.0f, 0.0f, kErrorTextSeconds, FRAME_FADE_FROM_SOURCE);
  } else if (timer.code == GMVIEW_TIMER_WORLD_MAP) {
    if (const FrameId map = FrameGetChild(view, GMVIEW_CODE_WORLD_MAP))
      FrameSetUserData(map, GMVIEW_WORLD_MAP_SHOWN);
    s_view.flags |= GMVIEW_STATE_WORLD_MAP_OPAQUE;
    GmViewShowHudRange(view, GMVIEW_SHOW_WORLD_MAP, false);
  }
}

// Places the score summary and records the size that GmViewGetScreenSize reports. The summary may
// take up to 40% of the width, is centred, and has its top edge 95 below the view's top. In a
// 1000x800 view a 300x200 summary gets its origin at (350, 505), or (350, 605) while a cinematic
// is pending.
void Layout(FrameId view, float width, float height) {
  if (const FrameId summary = FrameGetChild(view, GMVIEW_CODE_SCORE_SUMMARY)) {
    const Vec2 size = FrameCalcSize(summary, Vec2{0.4f * width, height});
    FrameSetSize(summary, size);
    float y = height - 95.0f - size.y;
    if (s_view.flags & GMVIEW_STATE_CINEMATIC_PENDING) y += 100.0f;
    FrameSetOrigin(summary, Vec2{(width - size.x) / 2, y});
  }
  // The form is chosen again at each layout, so a change between full screen and windowed mode is
  // picked up with the next remeasure.
  FrameSetForm(view, GrDeviceGetMode(nullptr) == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
  s_view.screenSize = Vec2{width, height};
}

// Undoes what GmViewCreate and GmViewResetState started: chat edit, walking, camera, agent text
// and icons. An observer leaves without the sound.
void Destroy() {
  if (!s_view.observing) UiPlaySound(kSoundDestroy);
  ChatEditOnGameViewDestroyed();
  GmWalkDetach();
  GmCamReset();
  GmViewRenderForget();
  AgentTextShutdown();
  UiIconShutdown();
  uint32_t words[2] = {0, 0};
  // Sent while the state still holds the frame id and screen size; both are cleared after the
  // broadcast, so a listener that reads them still finds the view that is going.
  FrameBroadcast(kNoticeViewGone, words, nullptr);
  s_view.screenSize = Vec2{0, 0};
  s_view.frame = 0;
}

}  // namespace

// Returns the live record and not a copy, so a write through the reference is seen at once by the
// functions here.
GmViewState& GmViewGetState() { return s_view; }

void GmViewApplyOverlayPref() { ApplyOverlayPref(); }

// Prints the attribute hint when a hero has at least 10 free points and more than half of its
// total. With a total of 40, 20 points print nothing and 21 do. With a total of 15 the half is 7,
// but 9 points still fail the minimum of 10.
void GmViewOnHeroChanged(const CharHeroActive& hero) {
  // The free points against half of the attribute state's total. A hero
  // whose attribute state has not arrived (the server sends it apart from the
  // hero) has no points to speak of yet.
  if (!AttribHasState(hero.agent)) return;
  const int32_t points = CharCliAgentGetAttributePoints(hero.agent);
  // The signed comparison comes first, so a negative count returns here and never reaches the
  // unsigned cast, where it would look huge.
  if (points < kHintAttributePoints ||
      uint32_t(points) <= CharCliAgentGetAttributePointsTotal(hero.agent) / 2)
    return;
  GmViewPrintHeroLine(hero, TextEncodeParams(kTextHintAttributes, TEXT_PARAM_NUMBER_1, points,
                                       TEXT_PARAM_SEGMENT_1, KeyName(kActionSkills), 0));
}

bool GmViewIsCinematic() { return GmCamIsModeSet(GMCAM_MODE_CINEMATIC) != 0; }

// Maps an agent id to the child code of a frame that belongs to that agent, as the range's base
// plus the id. An id equal to the limit would fall into the next range and is refused.
int32_t GmViewAgentControlCode(uint32_t rangeBase, uint32_t agentId) {
  // The sum is made in 64 bits so that the range check sees an overflow: 0xFF000000 + 0x01000000
  // would wrap to 0 in 32 bits.
  const uint64_t code = uint64_t{rangeBase} + agentId;
  ASSERTMSG(code >= rangeBase && code < uint64_t{rangeBase} + GMVIEW_AGENT_ID_LIMIT,
            "code >= rangeBegin && code < rangeBegin + 0x01000000");
  return static_cast<int32_t>(code);
}

// Fills the record with pointers to constant tables, which the caller must not free. The list
// follows the observing flag, so the same index can mean different children for a player and an
// observer.
void GmViewGetCustomizeInfo(FrameId view, GmViewCustomizeInfo* info) {
  info->view = view;
  if (s_view.observing) {
    info->codeCount = std::size(kObserverCodes);
    info->codes = kObserverCodes;
    info->forcedVisible = kObserverForced;
    info->prefs = kObserverPrefs;
  } else {
    info->codeCount = std::size(kPlayerCodes);
    info->codes = kPlayerCodes;
    info->forcedVisible = kPlayerForced;
    info->prefs = kPlayerPrefs;
  }
  info->codeTerm = kCustomizeCodeTerm;
}

// Several children may share one code and a lookup gives one of them, so the loop repeats until
// none is found. It relies on a destroyed child no longer being returned by the lookup.
void GmViewDestroyChildren(FrameId view, int32_t code) {
  while (const FrameId child = FrameGetChild(view, code)) FrameDestroy(child);
}

// Rebuilds the marker over a player's agent, so it can be called again whenever the party data
// changes. The old marker goes first, and a new one is made only if the agent is valid, the party
// record belongs to this player and the player is not the local one. For a player who no longer
// qualifies, the call therefore just removes the marker.
void GmViewCreatePartyMarker(FrameId view, uint32_t playerId) {
  if (!IsPartyMarkerMap()) return;
  const uint32_t agent = CharCliPlayerGetAgent(playerId);
  // This has to come before GmViewAgentControlCode, which asserts on ids at or above the limit.
  if (agent >= GMVIEW_AGENT_ID_LIMIT) {
    // The agents' id limit is a profile setting that may exceed the range a
    // frame over an agent can take: such an agent gets no marker.
    LOG_MSG_ONCE(2, u"GmView: notice 0x%08x ignored: %s", 0u, u"agent id out of range");
    return;
  }
  GmViewDestroyChildren(view, GmViewAgentControlCode(GMVIEW_RANGE_PARTY_MARKER, agent));
  if (!agent || !AvValidate(agent)) return;
  const uint32_t* record = CharCliPlayerGetPartyRecord(playerId);
  if (!record || record[0] != playerId || playerId == MissionCliGetPlayerId()) return;
  // A local record passed by address: the marker's procedure has to take what it needs from it
  // while FrameCreate runs.
  AtPartyCreate create{playerId, record[1], record[1] == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu, agent};
  const FrameId marker =
      FrameCreate(view, kMarkerStyles, GmViewAgentControlCode(GMVIEW_RANGE_PARTY_MARKER, agent),
                  AtPartyFrameProc, reinterpret_cast<uintptr_t>(&create), nullptr);
  FrameSetLayer(marker, kMarkerLayer);
}

// Sets or clears one reason for hiding a child, and shows the child only when no reason is left.
// The bits are kept even if the child does not exist at the moment. A child created later is not
// touched by that; it takes on the bits at the next call for its code.
void GmViewSetControlShown(FrameId view, int32_t code, bool visible, uint32_t showType) {
  ASSERTMSG(code >= 0 && code < GMVIEW_CODE_DIRECT_TERM, "code < CONTROL_DIRECTLY_MAPPED_TERM");
  ASSERTMSG(showType < GMVIEW_SHOW_TYPES, "showType < SHOW_TYPES");
  // With types 1 and 2 both hiding, the value is 6; showing for type 1 leaves 4, and the child
  // stays hidden. The byte has room for eight types.
  uint8_t& bits = s_view.hide[code];
  if (visible)
    bits = static_cast<uint8_t>(bits & ~(1u << showType));
  else
    bits = static_cast<uint8_t>(bits | (1u << showType));
  if (const FrameId child = FrameGetChild(view, code)) FrameShow(child, bits == 0);
}

// Sets or clears one reason over a whole run of child codes, both ends included: 10 to 133 for a
// cinematic and 11 to 131 for the world map. Other types, such as GMVIEW_SHOW_CUSTOMIZE, have no
// run and end in the assertion.
void GmViewShowHudRange(FrameId view, uint32_t showType, bool visible) {
  int32_t first, last;
  switch (showType) {
    case GMVIEW_SHOW_CINEMATIC:
      first = 10, last = 133;
      break;
    case GMVIEW_SHOW_WORLD_MAP:
      first = 11, last = 131;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'showType'");
      return;
  }
  for (int32_t code = first; code <= last; ++code)
    GmViewSetControlShown(view, code, visible, showType);
  if (!s_view.observing) return;
  // Observed parties share one child code, so the per-code call above cannot reach each of them.
  // They are found by walking the siblings and follow the hide bits of the main party window.
  const bool partyShown = s_view.hide[GMVIEW_CODE_PARTY] == 0;
  for (FrameId child = FrameGetRelative(view, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(view, FRAME_REL_NEXT_SIBLING, child))
    if (FrameGetChildCode(child) == GMVIEW_CODE_OBSERVED_PARTY) FrameShow(child, partyShown);
}

// Applies the stored position and visibility of one entry of the current customization list. If
// the child does not exist, it returns before touching the hide bits, so it has to be called again
// once the child is there.
void GmViewApplyHudPlacement(FrameId view, uint32_t index) {
  GmViewCustomizeInfo info;
  GmViewGetCustomizeInfo(view, &info);
  ASSERTMSG(index < info.codeCount, "customizeIndex < create.codeCount");
  const int32_t code = info.codes[index];
  const FrameId child = FrameGetChild(view, code);
  if (!child) return;
  PrefWindowPlacement placement;
  PrefGetWindow(info.prefs[index], &placement);
  PrefWindowLayout layout;
  PrefWindowToLayout(placement, &layout);
  FrameSetPlacement(child, FramePlacement{layout.flags, layout.pos[0], layout.pos[1],
                                          layout.pos[2], layout.pos[3]});
  // A forced entry ignores the stored visible flag. It can still be hidden by a cinematic or the
  // world map, since only the customization reason is changed here.
  const bool visible = info.forcedVisible[index] || (placement.flags & PREF_WINDOW_VISIBLE);
  GmViewSetControlShown(view, code, visible, GMVIEW_SHOW_CUSTOMIZE);
}

// Opens or closes the world map, whose user data records its stage: hidden, fading in or shown.
// Opening starts the fade and a timer of the same length, and OnTimer makes the last move to
// shown. Closing depends on the stage reached, because the HUD is hidden only in the shown stage.
void GmViewShowWorldMap(FrameId view, bool show) {
  FrameId map = FrameGetChild(view, GMVIEW_CODE_WORLD_MAP);
  if (show) {
    // A map that is fading in or already shown is left alone, so asking twice does not restart the
    // fade.
    if (map && FrameGetUserData(map) != GMVIEW_WORLD_MAP_HIDDEN) return;
    // The map is made at its first opening. Closing only fades it out, so later openings reuse the
    // same frame while it exists.
    if (!map) {
      CreateWorldMap(view);
      map = FrameGetChild(view, GMVIEW_CODE_WORLD_MAP);
    }
    FrameSetUserData(map, GMVIEW_WORLD_MAP_FADING_IN);
    FrameFadeOpacity(map, 0.0f, 1.0f, kWorldMapFade, FRAME_FADE_FROM_SOURCE);
    FrameSetTimer(view, GMVIEW_TIMER_WORLD_MAP, kWorldMapFade);
    FrameSendMessage(map, kWorldMapMsgShow, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    return;
  }
  if (!map) return;
  const uintptr_t value = FrameGetUserData(map);
  // Closed before the 0.3 s are over, the map never hid the HUD, so stopping the timer is enough.
  // Left running, the timer would mark the closed map as shown and hide the HUD.
  if (value == GMVIEW_WORLD_MAP_FADING_IN) FrameKillTimer(view, GMVIEW_TIMER_WORLD_MAP);
  // The HUD is brought back before the map fades, so it is already there behind the map. Other
  // reasons for hiding still hold.
  if (value == GMVIEW_WORLD_MAP_SHOWN) {
    s_view.flags &= ~GMVIEW_STATE_WORLD_MAP_OPAQUE;
    GmViewShowHudRange(view, GMVIEW_SHOW_WORLD_MAP, true);
  }
  FrameSendMessage(map, kWorldMapMsgShow, nullptr, nullptr);
  FrameSetUserData(map, GMVIEW_WORLD_MAP_HIDDEN);
  FrameFadeOpacity(map, 1.0f, 0.0f, kWorldMapFade, FRAME_FADE_FROM_SOURCE);
}

// A map that is still fading in counts as open, so a second toggle during the fade closes it.
void GmViewToggleWorldMap(FrameId view) {
  const FrameId map = FrameGetChild(view, GMVIEW_CODE_WORLD_MAP);
  GmViewShowWorldMap(view, !map || FrameGetUserData(map) == GMVIEW_WORLD_MAP_HIDDEN);
}

// True from the end of the fade in until the map is closed, and false during both fades.
bool GmViewIsWorldMapOpaque(FrameId view) {
  const FrameId map = FrameGetChild(view, GMVIEW_CODE_WORLD_MAP);
  return map && FrameGetUserData(map) == GMVIEW_WORLD_MAP_SHOWN;
}

// Shows one error text at a time: a new one replaces the old child at once, even in the middle of
// its fade.
void GmViewShowErrorText(FrameId view, const wchar* codedText) {
  if (const FrameId old = FrameGetChild(view, GMVIEW_CODE_ERROR_TEXT)) FrameDestroy(old);
  // Drops the old text's countdown, so that it cannot fade the new text early; the new text gets
  // its own 1.5 s below.
  FrameKillTimer(view, GMVIEW_TIMER_ERROR_TEXT);
  const FrameId text = FrameCreate(view, kErrorTextStyles, GMVIEW_CODE_ERROR_TEXT, CtlTextProc,
                                   reinterpret_cast<uintptr_t>(codedText), u"TxtError");
  FrameSetLayer(text, 1);
  FrameSetTextStyle(text, kErrorTextStyle);
  uint32_t color = kErrorTextColor;
  FrameSendMessage(text, CTLTEXT_MSG_SET_COLOR, &color, nullptr);
  FrameSendMessage(text, CTLTEXT_MSG_SET_EFFECT_FLAGS,
                   reinterpret_cast<void*>(uintptr_t{kErrorTextEffects}), nullptr);
  FrameSetTimer(view, GMVIEW_TIMER_ERROR_TEXT, kErrorTextSeconds);
  UiPlaySound(kSoundErrorText);
  FrameSetForm(view, u"GmView-Popup");
}

void GmViewGetScreenSize(float* width, float* height) {
  *width = s_view.screenSize.x;
  *height = s_view.screenSize.y;
}

// Puts the shared state and the helpers back to their starting values from the preferences. It
// reads observing and mapKind, so GmViewCreate fills those in first. It also clears the hide bits
// and flags, so it must run before anything hides a child or sets a flag that should last.
void GmViewResetState() {
  s_view.flags = 0;
  s_view.npcAgent = 0;
  s_view.observedParties = 0;
  // Places the last trade one idle period in the past, so no wait applies at the start: at a clock
  // of 10000 ms it stores 2500.
  s_view.lastTradeMs = TimeGetMs() - kTradeIdleMs;
  AvSelectEnableFacingAuto(PrefGetFlag(PREF_FLAG_SELECT_FACING) != 0);
  AvSelectEnableNearestAuto(PrefGetFlag(PREF_FLAG_SELECT_NEAREST) != 0);
  AvSetSkillFloaterStyle(PrefGetFlag(PREF_FLAG_SKILL_FLOATERS));
  ApplyOverlayPref();
  if (!FrameIsInterfaceShown()) AvHideOverlays();
  std::memset(s_view.hide, 0, sizeof s_view.hide);
  UiIconInitOverlays();
  AgentTextStartup();
  GmCamSetSubject(AvGetFocusAgent());
  // The walking controls are detached before the local player is handed to
  // them: detaching after it would leave walking without a player until the
  // next change of the controlled player.
  GmWalkDetach();
  if (!s_view.observing) GmWalkSetPlayer(MissionCliGetPlayerId());
  GmCamReset();
  // The modes are set after GmCamReset, which would otherwise drop them. An observer with the
  // camera preference on gets both observer modes.
  if (s_view.observing) GmCamSetMode(GMCAM_MODE_OBSERVE, 1);
  if (s_view.observing && PrefGetFlag(PREF_FLAG_OBSERVER_CAMERA)) GmCamSetMode(GMCAM_MODE_OBSERVE2, 1);
  if (s_view.mapKind == 0) GmCamSetMode(GMCAM_MODE_OUTPOST, 1);
  if (s_view.observing && !PrefGetFlag(PREF_FLAG_OBSERVER_CAMERA)) CharCliSendRequest30(0);
  GmCamSetInvertY(PrefGetFlag(PREF_FLAG_INVERT_Y) != 0);
  SkillListContextAddUsers();
  GmWalkSetDoubleTap(PrefGetFlag(PREF_FLAG_DOUBLE_TAP) != 0);
  // The sense is inverted: the flag is set when the preference is off. Flags were cleared at the
  // top, so there is no need for a branch that clears it.
  if (!PrefGetFlag(PREF_FLAG_NO_CLICK_WALK_OFF)) s_view.flags |= GMVIEW_STATE_NO_CLICK_WALK;
  if (!PrefGetFlag(PREF_FLAG_NO_CLICK_INTERACT_OFF)) s_view.flags |= GMVIEW_STATE_NO_CLICK_INTERACT;
  if (s_view.mapKind == 1 && (MissionCliGetMapFlags() & 0x20000))
    s_view.flags |= GMVIEW_STATE_AGENT_REFLECTIONS;
}

// Builds the view in numbered steps whose order counts: state, markers, HUD, dialogs, placements,
// message registration, and then the cinematic and the map's opening lines. Bit 0 of createFlags
// asks for a start behind a cinematic.
void GmViewCreate(FrameId view, uintptr_t createFlags) {
  s_view.frame = view;
  // These are read once and kept for the life of the view; the layout, hints and customization
  // below use the stored values.
  s_view.observing = MissionCliIsObserver();
  s_view.mapId = MissionCliGetMapId();
  s_view.mapKind = MissionCliGetMap();
  s_view.screenSize = Vec2{0, 0};
  s_view.hoverPoint = Vec2{0, 0};
  s_view.clickCounter = 0;
  // Equal eye and target points mean that no camera has been set yet, and GmViewFrameProc then
  // leaves the view transform alone.
  s_view.eye = s_view.target = Vec3{0, 0, 0};
  s_view.fov = 0;
  std::memset(s_view.itemTool, 0, sizeof s_view.itemTool);
  ChatEditOnGameViewCreated();
  FrameSetHideWithInterface(view, 0);
  // 2.
  GmViewResetState();
  // 3.
  ASSERTMSG(!FrameGetChild(view, GMVIEW_CODE_PARTY), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
  // 4.
  if (IsPartyMarkerMap()) {
    TArray<uint32_t> agents;
    AvFindAgents(s_view.observing ? 0x100 : 0x2000100, &agents);
    for (const uint32_t agent : agents) {
      if (!AvValidate(agent)) continue;
      // A player id of 0 means the character belongs to no player. The local player is turned away
      // inside GmViewCreatePartyMarker.
      if (const uint32_t player = AvGetCharPlayerId(agent)) GmViewCreatePartyMarker(view, player);
    }
  }
  // 5.
  GmViewCreateHud(view);
  // 6.
  GmViewReopenDialogs(view);
  // 7.
  FrameSetForm(view, u"GmView");
  // This comes after the HUD and the dialogs, because a placement is skipped when its child does
  // not exist.
  GmViewCustomizeInfo info;
  GmViewGetCustomizeInfo(view, &info);
  for (uint32_t index = 0; index < info.codeCount; ++index) GmViewApplyHudPlacement(view, index);
  // 8. The notices and the engine's messages (tick, frame begin, render and
  // key remap reach only the frames that ask for them).
  GmViewRegisterNotices(view);
  FrameSetMouseFlags(view, 47, 0);
  GmViewRegisterKeys(view);
  if (MissionCliIsGameMaster()) GmViewRegisterDevKeys(view);
  // 9.
  if (MapRecordWord(MAP_RECORD_LOCATION_KIND) == kLocationKindGuildHall ||
      MapRecordWord(MAP_RECORD_GUILD_WORD))
    s_view.flags |= GMVIEW_STATE_GUILD_LABEL;
  // 10.
  uint32_t cinematicStyles = 0x80;
  // Behind a cinematic the HUD is hidden under its own reason, so the visibility just applied from
  // the preferences is kept underneath. The match is then not created here, and the cinematic
  // label flag also holds back the map name in step 13.
  if (createFlags & 1) {
    s_view.flags |= GMVIEW_STATE_CINEMATIC_LABEL | GMVIEW_STATE_CINEMATIC_PENDING;
    GmViewShowHudRange(view, GMVIEW_SHOW_CINEMATIC, false);
    cinematicStyles = 0x1080;
  } else {
    s_view.flags &= ~GMVIEW_STATE_CINEMATIC_LABEL;
    if (!(s_view.flags & GMVIEW_STATE_MATCH_CREATED)) {
      s_view.flags |= GMVIEW_STATE_MATCH_CREATED;
      GmMatchCreate(view);
    }
  }
  // 11.
  if (PrefGetFlag(PREF_FLAG_NAMES_1)) s_view.flags |= GMVIEW_STATE_NAMES_1;
  if (PrefGetFlag(PREF_FLAG_NAMES_2)) s_view.flags |= GMVIEW_STATE_NAMES_2;
  // 12.
  const FrameId bars =
      FrameCreate(view, cinematicStyles, GMVIEW_CODE_CINEMATIC, GmCinematicEffectsProc, 0, nullptr);
  FrameSetLayer(bars, 5);
  // 13.
  if (!(s_view.flags & (GMVIEW_STATE_CINEMATIC_LABEL | GMVIEW_STATE_GUILD_LABEL)))
    GmLabelShowMapName(view);
  // 14.
  if (s_view.mapKind == 0) PrintGuildInvites();
  // 15.
  unsigned index = 0;
  while (const CharHeroActive* hero = CharCliHeroEnum(&index)) HeroHints(*hero);
  // 16.
  if (MapRecordWord(MAP_RECORD_LOCATION_KIND) != kLocationKindNoHelpGuide)
    GmHelpGuideAddMission(s_view.mapId, s_view.mapKind == 1 ? 1 : 0);  // whether a game map
}

// Receives the frame's messages and passes them on. Cases that return 0 are finished here, while
// those that break, such as create, destroy, draw and layout, also go on to FrameDefProc.
uintptr_t GmViewFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId view = hdr->frameId;
  // The stored camera is applied again ahead of each message, so handlers that turn screen points
  // into world points work with the current view. With equal points there is no direction to look
  // in, so the step is skipped.
  if (view && (s_view.eye.x != s_view.target.x || s_view.eye.y != s_view.target.y ||
               s_view.eye.z != s_view.target.z))
    GmViewSetViewTransform(view, s_view.eye, s_view.target, s_view.fov);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
      return 0;
    case FRAME_MSG_CREATE:
      GmViewCreate(view, *static_cast<uintptr_t*>(param));
      break;
    case FRAME_MSG_DESTROY:
      Destroy();
      break;
    case GMVIEW_MSG_STEER: {
      const auto& steer = *static_cast<const GmViewMsgSteer*>(param);
      // One message carries two controls: the steer pair moves the player and the rotation pair
      // turns the camera.
      GmWalkSetSteerVector(Vec2{steer.steerX, steer.steerY});
      GmCamSetRotationRate(Vec2{steer.rotationX, steer.rotationY});
      return 0;
    }
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
      GmViewOnMouseLook(*static_cast<const FrameMsgMouse*>(param));
      return 0;
    case FRAME_MSG_MOUSE_WHEEL:
      GmViewOnMouseWheel(view, *static_cast<const FrameMsgMouse*>(param));
      return 0;
    case FRAME_MSG_MOUSE_DOWN:
      GmViewOnMouseButton(view, *static_cast<const FrameMsgMouse*>(param));
      return 0;
    case FRAME_MSG_MOUSE_MOVE:
      GmViewOnMouseMove(view, *static_cast<const FrameMsgMouse*>(param));
      return 0;
    case FRAME_MSG_MOUSE_UP:
      GmViewOnMouseUp(view, *static_cast<const FrameMsgMouse*>(param));
      return 0;
    case FRAME_MSG_DRAG_OVER:
      GmViewQueryCursor(*static_cast<const FrameMsgDrag*>(param));
      return 0;
    case FRAME_MSG_DRAG_DROP:
      GmViewOnDrop(view, *static_cast<const FrameMsgDrag*>(param));
      return 0;
    case FRAME_MSG_DRAW:
      GmViewPostProcess(view);
      break;
    case FRAME_MSG_REMEASURED: {
      const auto& size = *static_cast<const FrameMsgRemeasured*>(param);
      Layout(view, size.clientWidth, size.clientHeight);
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto& notify = *static_cast<const FrameNotifyRecord*>(param);
      // The floating dialogs are tried first and get their index within the range, so code
      // GMVIEW_CODE_FLOATING_FIRST + 3 becomes dialog 3. Other children go to the item dialogs and
      // then to the general handler; the first to report true ends the search.
      if (notify.childCode >= GMVIEW_CODE_FLOATING_FIRST && notify.childCode <= GMVIEW_CODE_FLOATING_LAST) {
        GmViewOnDialogNotify(view, static_cast<uint32_t>(notify.childCode - GMVIEW_CODE_FLOATING_FIRST), notify);
        return 0;
      }
      if (GmViewOnItemDialogNotify(view, notify)) return 0;
      if (GmViewOnChildNotify(view, notify)) return 0;
      break;
    }
    case FRAME_MSG_KEY_DOWN:
      GmViewOnKeyAction(view, *static_cast<const FrameMsgKey*>(param));
      return 0;
    case FRAME_MSG_KEY_UP:
      GmViewOnKeyRelease(view, *static_cast<const FrameMsgKey*>(param));
      return 0;
    case FRAME_MSG_KEY_REMAP:
      GmViewRetitleDialogs(view);
      break;
    case FRAME_MSG_TIMER:
      OnTimer(view, *static_cast<const FrameMsgTimer*>(param));
      return 0;
    case FRAME_MSG_RENDER:
      GmViewFrameBegin(view, *static_cast<const FrameMsgRender*>(param));
      return 0;
    case FRAME_MSG_TICK:
      GmViewTick(view, *static_cast<const FrameMsgTick*>(param));
      return 0;
    case FRAME_MSG_LAYOUT_DONE:
      GmViewRenderWorld(view, *static_cast<const FrameMsgLayoutDone*>(param));
      return 0;
    default:
      // Notices have ids strictly above 0x10000000, as 0x1000009B is. One that GmViewOnNotice does
      // not take goes on to FrameDefProc like any other message.
      if (hdr->msgId > 0x10000000u && GmViewOnNotice(view, hdr->msgId, param, reply)) return 0;
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
