// The skill bar and its slots: the grid of eight slots in the bar's size, the
// edge art, and per slot the skill image fed from the character client's skill
// bar, the clicks that use skills, and the drags and drops that arrange them.
#include "krz/ui/game/gmskbar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/gmskilluse.h"
#include "krz/ui/game/gmtipskill.h"

namespace {

// Shows a bar of eight skill slots and turns clicks and drags on them into requests to the
// character client. GmSkBarProc lays the slots out in a grid, picks the edge art from the bar's
// place in its parent, and hands the agent and the mode down to its children as messages.
// GmSkSlotProc keeps a cached skill and copy per slot, read from the client, and passes what is to
// be shown on to an image child. Edits go to the client without touching the cache, which changes
// when a notice makes the slot read the client again.
constexpr uint32_t kMapOutpost = 0, kMapGame = 1;
constexpr uint32_t kSlotStyles =
    SKILL_BAR_STYLE_ALWAYS_TIP | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_BAR_STYLE_USABLE;
constexpr uint32_t kImageStyles = 0x2080, kDarkenerStyles = 0x80;
constexpr int32_t kImageLayer = 0, kDarkenerLayer = 2;
constexpr uint32_t kDarkenerColor = 0xA0000000, kDarkenerMaterialFlags = 992;
constexpr uint32_t kPrefTipsOff = 52, kPrefSealedSeed = 34;
// Slot i answers to key action 164 + i, so the eight slots take 164 to 171.
constexpr uint32_t kKeyActionFirstSlot = 164;
// Hints are numbered the same way: slot i flashes on hint 6 + i, from 6 to 13.
constexpr uint32_t kHintFirstSlot = 6;
constexpr uint32_t kCallTargetKind = 9;
constexpr uint32_t kSkillSubstituted = 3068, kSkillSubstitute = 411;
constexpr uint32_t kTextLimitedRemoved = 72196, kChannelReport = 10;
constexpr uint32_t kCursorAccept = 9075, kCursorRefuse = 8957, kCursorRefuseImage = 89820;
constexpr uint32_t kArtTexOp = 7;
// The mode query (a message past the bar's own).
constexpr uint32_t kMsgGetModeForTest = 0x7001;
// The edge art's size: border-thirds art is cut across its width, for the
// vertical edges as for the horizontal ones.
constexpr ImgDims kArtDims{256, 64};

// Indexed by type, then edge. Edges 1 and 2 share a file, as do 0 and 3; the second of each pair
// mirrors it, so its margins are swapped to match (left 11 and right 7 become 7 and 11) and its
// tip offset changes sign.
const GmSkBarArt kArt[MODE_TYPES][MODE_EDGES] = {
    {{143021, {16, 11, 16, 7}, 10, 3, 0, 18, false, false},
     {143022, {11, 16, 7, 16}, 12, 10, 18, 0, false, false},
     {143022, {7, 16, 11, 16}, 10, 12, -18, 0, true, false},
     {143021, {16, 7, 16, 11}, 3, 10, 0, -18, false, true}},
    {{143023, {16, 11, 16, 7}, 10, 3, 0, 18, false, false},
     {143024, {11, 16, 7, 16}, 12, 10, 18, 0, false, false},
     {143024, {7, 16, 11, 16}, 10, 12, -18, 0, true, false},
     {143023, {16, 7, 16, 11}, 3, 10, 0, -18, false, true}},
};

uint32_t Word(void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }
void* AsParam(uintptr_t value) { return reinterpret_cast<void*>(value); }

// ---- the bar

struct SkillBar {
  FrameId frame;
  uint32_t agent = 0;
  // Both start one past their last valid value, which stands for no mode yet. The first
  // SkillBarSetMode therefore differs from them and reaches the slots.
  uint32_t edge = MODE_EDGES, type = MODE_TYPES;
};

SkillBar* BarOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SkillBar*>(*hdr->param) : nullptr;
}

void SkillBarSetMode(SkillBar* bar, uint32_t edge, uint32_t type) {
  ASSERT(edge < MODE_EDGES);
  ASSERT(type < MODE_TYPES);
  if (edge == bar->edge && type == bar->type) return;
  bar->edge = edge;
  bar->type = type;
  GmSkSlotMode mode{edge, type};
  for (int32_t i = 0; i < int32_t(CHAR_SKILL_BAR_SLOTS); ++i)
    if (const FrameId slot = FrameGetChild(bar->frame, i)) FrameSendMessage(slot, GM_SKSLOT_MSG_SET_MODE, &mode, nullptr);
  FrameInvalidate(bar->frame);
}

void BarPaint(const FrameMsgHeader* hdr, const SkillBar* bar, const FrameMsgPaint* paint) {
  if (!(hdr->styles & SKILL_BAR_STYLE_BACKGROUND)) return;
  if (!(paint->invalid & (1u << FRAME_LAYER_BACKGROUND))) return;
  if (bar->edge >= MODE_EDGES || bar->type >= MODE_TYPES) return;
  const GmSkBarArt& art = kArt[bar->type][bar->edge];
  // Grows the client rect by the art's margins, so the art reaches out around the slots. Type 0,
  // edge 0 turns 0..400 by 0..50 into -16..416 by -11..57.
  FrameRect rect = paint->clientRect;
  rect.x0 -= art.margins[0];
  rect.y0 -= art.margins[1];
  rect.x1 += art.margins[2];
  rect.y1 += art.margins[3];
  // A reversed rect mirrors the art's ends.
  if (art.mirrorH) std::swap(rect.x0, rect.x1);
  if (art.mirrorV) std::swap(rect.y0, rect.y1);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(art.fileId, path);
  FrameContentAddArtBorderThirds(hdr->frameId, rect, path, kArtDims, kArtTexOp, 0,
                                 FRAME_LAYER_BACKGROUND, nullptr);
}

void BarLayout(FrameId frame, uint32_t styles, float width, float height) {
  const GmSkBarGrid grid = SkillBarComputeGrid(width, height, styles & SKILL_BAR_STYLE_SINGLE_ROW);
  for (uint32_t i = 0; i < CHAR_SKILL_BAR_SLOTS; ++i) {
    const FrameId slot = FrameGetChild(frame, int32_t(i));
    if (!slot) continue;
    const float x = grid.cell * float(i % grid.columns);
    // Row 0 gets the largest y. In a bar of 200 by 100 the grid is 4 by 2 with cells of 50, so
    // slot 0 sits at (0, 50) and slot 5 at (50, 0).
    const float y = (height - grid.cell) - grid.cell * float(i / grid.columns);
    FrameSetRect(slot, {x, y}, {grid.cell, grid.cell});
  }
}

// ---- the slots

struct SkillSlot {
  FrameId frame;
  uint32_t agent = 0;
  uint32_t index = 0;
  bool darkened = false;
  // The client's slot as last read. The copy number tells two slots with the same skill apart, so
  // notices are matched on both.
  uint32_t skill = 0, copy = 0;
  uint32_t edge = MODE_EDGES, type = MODE_TYPES;
  bool outOfStepLogged = false;
  uint32_t styles = 0;
};

SkillSlot* SlotOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SkillSlot*>(*hdr->param) : nullptr;
}

FrameId Image(const SkillSlot* s) { return FrameGetChild(s->frame, GM_SKSLOT_CHILD_IMAGE); }
void ToImage(const SkillSlot* s, uint32_t msg, void* param) {
  if (const FrameId image = Image(s)) FrameSendMessage(image, msg, param, nullptr);
}
void ToImageFlag(const SkillSlot* s, uint32_t msg, bool flag) { ToImage(s, msg, AsParam(flag ? 1 : 0)); }

uint32_t Styles(const SkillSlot* s) { return s->styles; }
bool IsDeckButton(const SkillSlot* s) { return Styles(s) & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON; }

void ReadSlot(SkillSlot* s) {
  // Cleared first so that a slot without an agent reads as empty.
  s->skill = s->copy = 0;
  if (s->agent) CharCliSkillBarGetSlot(s->agent, s->index, &s->skill, &s->copy);
  // A skill id past the table is no skill the slot can show.
  if (s->skill >= CONST_SKILLS) s->skill = s->copy = 0;
}

void SkillSlotUpdateTip(SkillSlot* s) {
  // The preference hides tips except on slots with the always-tip style; an empty slot has none
  // either way.
  if (!s->skill || (PrefGetFlag(kPrefTipsOff) && !(Styles(s) & SKILL_BAR_STYLE_ALWAYS_TIP))) {
    FrameClearTip(s->frame);
    return;
  }
  uint32_t flags = 0;
  // Hints are for hero agents: a disabled hot key gets the hint to enable it, an enabled one the
  // key hint. Other agents' tips carry no flag.
  if (s->agent && CharCliHeroFindByAgent(s->agent))
    flags = CharCliHotKeyIsDisabled(s->agent, s->index) ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                                        : TipSkillMsgCreate::FLAG_SHOW_KEY_HINT;
  const TipSkillMsgCreate create{s->skill, flags, TipSkillMsgCreate::POWER_AGENT, s->agent, 0};
  FrameSetTip(s->frame, 0, GmTipSkillProc, &create, sizeof create);
}

// Sends the slot's whole state to the image, from the cached skill and the client's hot key data.
// For an empty slot the adrenaline and the recharge are still sent, as null and 0, so that nothing
// of the previous skill stays on the image.
void SkillSlotRefresh(SkillSlot* s) {
  ToImage(s, SKILL_IMAGE_MSG_SKILL, AsParam(s->skill));
  const bool gameMap = MissionCliGetMap() == kMapGame;
  if (s->skill && gameMap) {
    const CharHotKey* key = CharCliHotKeyGet(s->agent, s->index);
    SkillImageAdrenaline adrenaline{key ? key->adrenalineShown : 0,
                                    LoadU16(ConstSkillGetData(s->skill) + CONST_SKILL_ADRENALINE_BYTE)};
    ToImage(s, SKILL_IMAGE_MSG_ADRENALINE, &adrenaline);
  } else {
    ToImage(s, SKILL_IMAGE_MSG_ADRENALINE, nullptr);
  }
  ToImageFlag(s, SKILL_IMAGE_MSG_DISABLED, s->skill && CharCliHotKeyIsDisabled(s->agent, s->index));
  ToImageFlag(s, SKILL_IMAGE_MSG_USE_PENDING, s->skill && CharCliHotKeyIsPending(s->agent, s->index));
  ToImageFlag(s, SKILL_IMAGE_MSG_ACTIVATING, s->skill && CharCliHotKeyIsCasting(s->agent, s->index));
  const uint32_t remaining = s->skill ? CharCliHotKeyGetRecharge(s->agent, s->index) : 0;
  SkillImageTimes recharge{0, 0};
  if (remaining == CHAR_RECHARGE_UNUSABLE) {
    // Infinity for both times marks a skill that has no end of recharge to count down to.
    recharge = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  } else if (remaining) {
    // Milliseconds become seconds, and the second time is kept from being less than the first:
    // 12500 with an own recharge of 10 gives 12.5 and 12.5, with 20 it gives 12.5 and 20. A skill
    // without an own recharge uses the remainder for both.
    const float r = float(remaining) / 1000.0f;
    const uint32_t own = LoadU32(ConstSkillGetData(s->skill) + CONST_SKILL_RECHARGE_BYTE);
    recharge = {r, own == CONST_SKILL_RECHARGE_NONE ? r : std::max(r, float(own))};
  }
  ToImage(s, SKILL_IMAGE_MSG_RECHARGE, &recharge);
  ToImageFlag(s, SKILL_IMAGE_MSG_NOT_ALLOWED, !GmSkillIsAllowedHere(s->skill));
  ToImageFlag(s, SKILL_IMAGE_MSG_USABLE, (Styles(s) & SKILL_BAR_STYLE_USABLE) && s->skill && gameMap);
  SkillSlotUpdateTip(s);
}

void SkillSlotApplyMode(SkillSlot* s) {
  // SlotCreate calls this before the bar has sent a mode, and the range test keeps that call from
  // indexing outside kArt.
  if (s->edge >= MODE_EDGES || s->type >= MODE_TYPES) return;
  const GmSkBarArt& art = kArt[s->type][s->edge];
  FrameSetTipPlacement(s->frame, art.tipOwner, art.tipTip, {art.tipX, art.tipY});
}

void SkillSlotUpdateKeyLabel(SkillSlot* s) {
  // The none value is sent too, so that an old label goes away when the slot passes to another
  // agent or its key is unmapped.
  uint32_t label = SKILL_IMAGE_KEY_NONE;
  if ((Styles(s) & SKILL_BAR_STYLE_USABLE) && s->agent && s->agent == CharCliAgentGetControlled()) {
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    for (uint32_t key = 0; key < FRAME_KEY_REMAP_COUNT; ++key)
      if (table[key] == kKeyActionFirstSlot + s->index) {
        label = key;
        break;
      }
  }
  ToImage(s, SKILL_IMAGE_MSG_KEY_LABEL, AsParam(label));
}

// The darkener: a solid colour over its whole client area (texture rect 0..1).
uintptr_t DarkenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const uintptr_t result = FrameDefProc(hdr, param, reply);
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & (1u << FRAME_LAYER_BACKGROUND)) {
      const uint32_t color = kDarkenerColor;
      HGrMaterial material = GrBuildColorMaterial(&color, kDarkenerMaterialFlags, 0);
      FrameContentAddMaterial(hdr->frameId, paint->clientRect, material, {0, 0}, {1, 1}, FRAME_LAYER_BACKGROUND,
                              nullptr);
      HandleClose(material);
    }
    return result;
  }
  return FrameDefProc(hdr, param, reply);
}

void SkillSlotSetDarkened(SkillSlot* s, uint32_t deckAgent) {
  const bool darkened = IsDeckButton(s) && deckAgent != 0;
  // Without this test a repeated deck notice would create a second cover under the same child
  // code.
  if (darkened == s->darkened) return;
  s->darkened = darkened;
  ToImageFlag(s, SKILL_IMAGE_MSG_DESATURATED, darkened);
  if (darkened) {
    const FrameId cover = FrameCreate(s->frame, kDarkenerStyles, GM_SKSLOT_CHILD_DARKENER, DarkenerProc, 0, nullptr);
    // Takes every mouse flag off the cover, as SlotCreate does for the image, so the slot beneath
    // still gets the clicks.
    FrameSetMouseFlags(cover, 0, ~0u);
    FrameSetLayer(cover, kDarkenerLayer);
    // The cover can be made after the slot was measured, so it takes the slot's present size here;
    // FRAME_MSG_REMEASURED handles later changes.
    Vec2 position{}, size{}, parent{};
    uint32_t placement = 0;
    FrameGetGeometry(s->frame, &position, &size, &parent, &placement);
    FrameSetRectFlags(cover, {0, 0}, size, 0);
  } else if (const FrameId cover = FrameGetChild(s->frame, GM_SKSLOT_CHILD_DARKENER)) {
    FrameDestroy(cover);
  }
}

uint32_t QueryDeckAgent() {
  uint32_t agent = 0;
  FrameBroadcast(GM_SKBAR_NOTICE_QUERY_DECK, nullptr, &agent);
  return agent;
}

// The cached skill and copy against the client's: the server may drop an
// agent's whole bar without a notice, so a mismatch is logged once and the
// slot reads the client again.
void SkillSlotCheckSync(SkillSlot* s) {
  uint32_t skill = 0, copy = 0;
  if (s->agent) CharCliSkillBarGetSlot(s->agent, s->index, &skill, &copy);
  // The same cut as in ReadSlot: without it an id past the table would differ from the cached 0 on
  // each check and refresh the slot again and again.
  if (skill >= CONST_SKILLS) skill = copy = 0;
  if (skill == s->skill && copy == s->copy) return;
  if (!s->outOfStepLogged) {
    LogMsgA(2, "GmSkSlot: slot %u of agent %u out of step", s->index, s->agent);
    s->outOfStepLogged = true;
  }
  s->skill = skill;
  s->copy = copy;
  SkillSlotRefresh(s);
}

void SkillSlotSetAgent(SkillSlot* s, uint32_t agent) {
  if (agent == s->agent) return;
  // The order matters: the agent must be set before ReadSlot asks the client, and the cache filled
  // before the refresh sends it on. The key label also depends on the new agent.
  s->agent = agent;
  ToImage(s, SKILL_IMAGE_MSG_AGENT, AsParam(agent));
  ReadSlot(s);
  SkillSlotRefresh(s);
  SkillSlotUpdateKeyLabel(s);
  SkillSlotSetDarkened(s, QueryDeckAgent());
}

// Whether the sealed deck of the current map holds the skill (no deck: false).
bool SealedDeckHolds(uint32_t skill, uint32_t profession, bool elite) {
  if (!ConstSealedDeckIsMap(MissionCliGetMapId())) return false;
  const uint32_t seed = PrefGetValue(kPrefSealedSeed);
  if (!seed) return false;
  // An unknown profession counts as 0, and a skill is looked for under 0 as well as under its own
  // profession.
  if (profession >= CONST_CHAR_PROFESSIONS) profession = 0;
  return ConstSealedDeckContainsSkill(skill, seed, profession, elite) ||
         ConstSealedDeckContainsSkill(skill, seed, 0, elite);
}

// Puts a skill dragged from outside the bar into this slot. It settles which skill is really
// stored, counts the copies owned, finds a free copy number and empties conflicting slots. The
// changes are asked of the client; s->skill is not written here.
void SkillSlotPlaceSkill(SkillSlot* s, uint32_t sourceSkill) {
  ASSERTMSG(sourceSkill && sourceSkill != s->skill, "sourceSkillId && sourceSkillId != m_skillId");
  if (sourceSkill >= CONST_SKILLS) return;
  const uint8_t* source = ConstSkillGetData(sourceSkill);
  const uint32_t sourceFlags = LoadU32(source + CONST_SKILL_FLAGS_BYTE);
  uint32_t skill = sourceSkill;
  // A skill flagged to use its linked skill is replaced by it if the link is in the table; the
  // substitution after that works on the result.
  const uint32_t linked = LoadU32(source + CONST_SKILL_LINKED_BYTE);
  if ((sourceFlags & SKILLFLAG_USE_LINKED) && linked != CONST_SKILL_LINKED_NONE && linked < CONST_SKILLS)
    skill = linked;
  if (skill == kSkillSubstituted) skill = kSkillSubstitute;
  // 2. The copies owned.
  uint32_t copies = 0;
  if (s->agent && s->agent == CharCliAgentGetControlled()) {
    // The inventory's count holds unless the map passes ConstSealedDeckIsMapB or the sealed deck
    // holds the skill; then it counts as one copy, whatever the inventory says.
    copies = CharCliSkillInventoryGetCopies(skill);
    if (ConstSealedDeckIsMapB(MissionCliGetMapId()) ||
        SealedDeckHolds(skill, source[CONST_SKILL_PROFESSION_BYTE], sourceFlags & SKILLFLAG_ELITE))
      copies = 1;
  } else if (s->agent && CharCliHeroFindByAgent(s->agent)) {
    // A hero has one copy if the account has unlocked the skill, otherwise none. Agents that are
    // neither heroes nor controlled keep 0, and nothing is placed for them.
    copies = AccountCliSkillUnlockGetBits().TestBit(skill) ? 1 : 0;
  }
  if (!copies) return;
  // 3. The copies of the skill on the bar.
  uint32_t marked = 0;
  int32_t copyZeroSlot = -1;
  uint32_t bar[CHAR_SKILL_BAR_SLOTS] = {};
  // Going down from the last slot leaves copyZeroSlot at the lowest slot that holds copy 0. bar
  // also keeps what was held before the slots are emptied.
  for (int32_t i = int32_t(CHAR_SKILL_BAR_SLOTS) - 1; i >= 0; --i) {
    uint32_t held = 0, copy = 0;
    CharCliSkillBarGetSlot(s->agent, uint32_t(i), &held, &copy);
    bar[i] = held < CONST_SKILLS ? held : 0;
    if (held != skill) continue;
    // Copy numbers become bits, and 32 or more would overflow the shift. With copies 0 and 2 on
    // the bar marked is binary 101, so the free copy is 1; that is used if at least two are owned,
    // otherwise the skill is moved.
    if (copy < 32) marked |= 1u << copy;
    if (copy == 0) copyZeroSlot = i;
  }
  // 4. The lowest copy not on the bar.
  uint32_t freeCopy = 0;
  while (freeCopy < 32 && (marked >> freeCopy & 1)) ++freeCopy;
  // 5. Every owned copy is on the bar: the skill moves here as copy 0.
  if (freeCopy >= copies) {
    // Cleared before the skill is set here, so that copy 0 does not stand in two slots.
    if (copyZeroSlot >= 0) CharCliHotKeySet(s->agent, uint32_t(copyZeroSlot), 0, 0);
    CharCliHotKeySet(s->agent, s->index, skill, 0);
    return;
  }
  // 6. The slots the new skill conflicts with are emptied.
  const uint32_t conflicts = ConstSkillGetConflicts(skill, s->index, bar);
  for (uint32_t i = 0; i < CHAR_SKILL_BAR_SLOTS; ++i) {
    if (!(conflicts >> i & 1)) continue;
    CharCliHotKeySet(s->agent, i, 0, 0);
    // Read from the copy in bar, as the client has just been told to empty the slot. The player
    // gets a message for PvP-limited skills; others go without one.
    const uint8_t* emptied = ConstSkillGetData(bar[i]);
    if (LoadU32(emptied + CONST_SKILL_FLAGS_BYTE) & SKILLFLAG_PVP_LIMITED) {
      TArray<wchar> name;
      const wchar* coded = TextEncode(LoadU32(emptied + CONST_SKILL_NAME_BYTE));
      name.SetCount(0);
      for (const wchar* c = coded;; ++c) {
        name.Add(*c);
        if (!*c) break;
      }
      CommCliPrintMessage(kChannelReport, TextEncodeParams(kTextLimitedRemoved, 1, 3, 10, name.Data(), 0));
    }
  }
  // 7.
  CharCliHotKeySet(s->agent, s->index, skill, freeCopy);
}

// The first case that applies decides: the AI key on a hero's skill, the action key in an outpost,
// the deck button, using the skill, and last a drag. With this order a slot that has the deck
// button style never gets as far as the last two.
void SkillSlotOnClick(SkillSlot* s) {
  const bool hero = s->agent && CharCliHeroFindByAgent(s->agent);
  if (hero && s->skill) {
    uint32_t held = 0;
    FrameBroadcast(GM_SKBAR_NOTICE_QUERY_AI_KEY, nullptr, &held);
    if (held) {
      CharCliSkillUseHotKey(s->agent, s->index);
      return;
    }
  }
  if (GmChatIsActionKeyHeld() && MissionCliGetMap() == kMapOutpost) {
    CharCliSendCallTarget(kCallTargetKind, s->agent);
    return;
  }
  if (IsDeckButton(s)) {
    uint32_t agent = s->agent;
    FrameBroadcast(GM_SKBAR_NOTICE_TOGGLE_DECK, &agent, nullptr);
    return;
  }
  if (Styles(s) & SKILL_BAR_STYLE_USABLE) {
    if (!s->skill || !s->agent) return;
    // On other maps a usable slot falls through to the drag, so the same click there starts moving
    // the skill.
    if (MissionCliGetMap() == kMapGame) {
      if (hero) {
        // A click on a hero's skill that is being cast cancels it; otherwise the skill is used on
        // the current target.
        if (CharCliHotKeyIsCasting(s->agent, s->index))
          CharCliHotKeyCancel(s->agent, s->index);
        else
          CharCliHotKeyUse(s->agent, s->index, AvSelectGetTarget());
      } else {
        GmSkillUseHotKey(s->agent, s->index);
      }
      return;
    }
  }
  // 5. A drag of the skill.
  if (!s->skill) return;
  Vec2 position{}, size{}, parent{};
  uint32_t placement = 0;
  FrameGetGeometry(Image(s) ? Image(s) : s->frame, &position, &size, &parent, &placement);
  FrameDestroyDragFrame();
  const FrameId drag = FrameCreateDragFrame(0, SkillImageProc, 0, size, {size.x / 2, size.y / 2});
  FrameSendMessage(drag, SKILL_IMAGE_MSG_SKILL, AsParam(s->skill), nullptr);
  // The index here is 0 to 7; a source outside the bar has CHAR_SKILL_BAR_SLOTS in its place,
  // which the drop reads as placing instead of swapping.
  const SkillDragData data{s->skill, s->agent, s->index};
  FrameDragStart(s->frame, FRAME_MOUSE_BUTTON_LEFT, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof data);
}

// Drops are taken for the same agent and for a skill other than the one held, which
// SkillSlotPlaceSkill asserts. Away from an outpost a skill from outside the bar is refused, which
// leaves rearranging the slots.
bool Accepts(const SkillSlot* s, const SkillDragData& data) {
  return s->agent && data.agent == s->agent && data.skill != s->skill &&
         (MissionCliGetMap() == kMapOutpost || data.hotKey != CHAR_SKILL_BAR_SLOTS);
}

void SlotCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
  ASSERTMSG(createParam < CHAR_SKILL_BAR_SLOTS, "slotIndex < CHAR_SKILL_HOTKEYS");
  auto* s = new SkillSlot{hdr->frameId};
  s->index = uint32_t(createParam);
  s->styles = hdr->styles;
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  const FrameId image = FrameCreate(hdr->frameId, kImageStyles, GM_SKSLOT_CHILD_IMAGE, SkillImageProc, 0, nullptr);
  FrameSetMouseFlags(image, 0, ~0u);
  FrameSetLayer(image, kImageLayer);
  FrameSetRectFlags(image, {0, 0}, {0, 0}, 0);
  SkillSlotRefresh(s);
  SkillSlotApplyMode(s);
  SkillSlotUpdateKeyLabel(s);
  FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_FLAG_DROP, 0);
  FrameRegisterMessage(hdr->frameId, FRAME_MSG_KEY_REMAP);
  if (IsDeckButton(s)) FrameRegisterMessage(hdr->frameId, FRAME_MSG_MOUSE_OVER_FRAME);
  // GmSkSlotProc tests for the same range of ids, so the two must be kept alike.
  for (uint32_t notice = CHAR_NOTICE_ADRENALINE_GAIN; notice <= CHAR_NOTICE_HOTKEY; ++notice)
    FrameRegisterMessage(hdr->frameId, notice);
  FrameRegisterMessage(hdr->frameId, PREF_MSG_FLAG);
  FrameRegisterMessage(hdr->frameId, GM_SKBAR_NOTICE_DECK_AGENT);
  FrameRegisterMessage(hdr->frameId, GM_SKBAR_NOTICE_HINT);
}

// The notices of the character client, for the slot's agent only.
void SlotNotice(SkillSlot* s, uint32_t msg, const void* param) {
  if (!param) return;
  // Relies on the agent id being the first word of these notices, whichever struct msg stands for.
  const uint32_t agent = *static_cast<const uint32_t*>(param);
  if (!s->agent || agent != s->agent) return;
  // Handled ahead of SkillSlotCheckSync, since a change is expected with this notice and must not
  // be logged as out of step.
  if (msg == CHAR_NOTICE_HOTKEY) {
    const uint32_t old = s->skill;
    ReadSlot(s);
    if (s->skill && s->skill != old && MissionCliGetMap() == kMapGame) ToImage(s, SKILL_IMAGE_MSG_FLASH, nullptr);
    SkillSlotRefresh(s);
    return;
  }
  SkillSlotCheckSync(s);
  switch (msg) {
    case CHAR_NOTICE_ADRENALINE_GAIN: {
      const auto* n = static_cast<const CharNoticeAdrenalineGain*>(param);
      // Converting a negative float to an unsigned integer is undefined, so it is raised to 0
      // first.
      ToImage(s, SKILL_IMAGE_MSG_ADRENALINE_TIMER, AsParam(uint32_t(std::max(n->strike, 0.0f))));
      return;
    }
    case CHAR_NOTICE_ADRENALINE:
      SkillSlotRefresh(s);
      return;
    case CHAR_NOTICE_HOTKEY_FLAG: {
      const auto* n = static_cast<const CharNoticeHotKeyFlag*>(param);
      if (n->hotKey == s->index) {
        ToImageFlag(s, SKILL_IMAGE_MSG_DISABLED, n->value != 0);
        SkillSlotUpdateTip(s);
      }
      return;
    }
    case CHAR_NOTICE_SKILL_PENDING:
    case CHAR_NOTICE_SKILL_CASTING: {
      const auto* n = static_cast<const CharNoticeSkillState*>(param);
      // With the same skill in two slots the copy decides which one shows the state.
      if (s->skill && n->skill == s->skill && n->copy == s->copy)
        ToImageFlag(s, msg == CHAR_NOTICE_SKILL_PENDING ? SKILL_IMAGE_MSG_USE_PENDING : SKILL_IMAGE_MSG_ACTIVATING,
                    n->value != 0);
      return;
    }
    case CHAR_NOTICE_SKILL_RECHARGE: {
      const auto* n = static_cast<const CharNoticeSkillRecharge*>(param);
      if (s->skill && n->skill == s->skill && n->copy == s->copy) {
        SkillImageTimes times{n->value, n->seconds};
        ToImage(s, SKILL_IMAGE_MSG_RECHARGE, &times);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Takes type before edge, the reverse of SkillBarSetMode and GmSkBarGetMode.
const GmSkBarArt& GmSkBarGetArt(uint32_t type, uint32_t edge) {
  ASSERT(type < MODE_TYPES);
  ASSERT(edge < MODE_EDGES);
  return kArt[type][edge];
}

GmSkBarGrid SkillBarComputeGrid(float width, float height, bool singleRow) {
  // Guards the division below; the slots then get cells of size 0.
  if (height <= 0) return {CHAR_SKILL_BAR_SLOTS, 1, 0};
  if (singleRow) return {CHAR_SKILL_BAR_SLOTS, 1, std::min(width / 8, height)};
  const float aspect = width / height;
  uint32_t best = 1;
  float bestDistance = std::fabs(1.0f / 8 - aspect);
  for (uint32_t n : {2u, 4u, 8u}) {
    // n columns leave 8 / n rows, so the grid's aspect is n * n / 8: 0.125, 0.5, 2 or 8. A bar of
    // 400 by 100 has 4, two away from 2 and four away from 8, so n is 4 and the cell 50. On a tie
    // the fewer columns stay.
    const float distance = std::fabs(float(n * n) / 8 - aspect);
    if (distance < bestDistance) {
      best = n;
      bestDistance = distance;
    }
  }
  const uint32_t rows = CHAR_SKILL_BAR_SLOTS / best;
  return {best, rows, std::min(height / float(rows), width / float(best))};
}

bool GmSkBarGetMode(FrameId bar, uint32_t* edge, uint32_t* type) {
  uint32_t mode[2] = {MODE_EDGES, MODE_TYPES};
  // The answer 1 tells a bar from another frame; on false the outputs are left as they were.
  if (!FrameIsValid(bar) || FrameSendMessage(bar, kMsgGetModeForTest, nullptr, mode) != 1) return false;
  *edge = mode[0];
  *type = mode[1];
  return true;
}

uintptr_t GmSkBarProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  SkillBar* bar = BarOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!bar, "!obj");
      bar = new SkillBar{hdr->frameId};
      *hdr->param = reinterpret_cast<uintptr_t>(bar);
      for (uint32_t i = 0; i < CHAR_SKILL_BAR_SLOTS; ++i)
        FrameCreate(hdr->frameId, hdr->styles & kSlotStyles, int32_t(i), GmSkSlotProc, i, nullptr);
      // Comes after the slots are made, so that they get the mode. Edge 0 is a starting value that
      // FRAME_MSG_GEOMETRY can change, while the type stays.
      SkillBarSetMode(bar, 0, MissionCliGetMap() == kMapOutpost ? 1 : 0);
      FrameInvalidate(hdr->frameId);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete bar;
      *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!bar) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      BarPaint(hdr, bar, static_cast<const FrameMsgPaint*>(param));
      return result;
    }
    case FRAME_MSG_GEOMETRY: {
      const auto* g = static_cast<const FrameMsgGeometry*>(param);
      uint32_t edge;
      // The bar's longer side gives the pair of edges and its centre picks one: 50 by 400 at x 700
      // in a parent 800 wide has its centre at 725, past 400, so edge 2. A square bar goes with
      // the wide ones.
      if (g->height > g->width)
        edge = g->x + g->width / 2 > g->parentWidth / 2 ? 2 : 1;
      else
        edge = g->y + g->height / 2 > g->parentHeight / 2 ? 3 : 0;
      if (edge != bar->edge && bar->type < MODE_TYPES) SkillBarSetMode(bar, edge, bar->type);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      const auto* r = static_cast<const FrameMsgRemeasured*>(param);
      BarLayout(hdr->frameId, hdr->styles, r->clientWidth, r->clientHeight);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      const GmSkBarGrid grid = SkillBarComputeGrid(m->width, m->height, hdr->styles & SKILL_BAR_STYLE_SINGLE_ROW);
      // Reports the grid's size, which may be less than what was offered: 400 by 100 comes back as
      // 200 by 100.
      if (m->result) *m->result = {float(grid.columns) * grid.cell, float(grid.rows) * grid.cell};
      return 0;
    }
    case kMsgGetModeForTest: {
      auto* mode = static_cast<uint32_t*>(reply);
      mode[0] = bar->edge;
      mode[1] = bar->type;
      return 1;
    }
    case GM_SKBAR_MSG_GET_ICON_SIZE: {
      Vec2 position{}, size{}, parent{};
      uint32_t placement = 0;
      if (const FrameId slot = FrameGetChild(hdr->frameId, 0))
        FrameGetGeometry(slot, &position, &size, &parent, &placement);
      if (reply) *static_cast<Vec2*>(reply) = size;
      return 0;
    }
    case GM_SKBAR_MSG_SET_AGENT: {
      const uint32_t agent = Word(param);
      if (agent == bar->agent) return 0;
      bar->agent = agent;
      for (int32_t i = 0; i < int32_t(CHAR_SKILL_BAR_SLOTS); ++i)
        if (const FrameId slot = FrameGetChild(hdr->frameId, i))
          FrameSendMessage(slot, GM_SKSLOT_MSG_SET_AGENT, param, nullptr);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t GmSkSlotProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  SkillSlot* s = SlotOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s, "!obj");
      SlotCreate(hdr, *static_cast<const uintptr_t*>(param));
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_DESTROY:
      delete s;
      *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_REMEASURED: {
      const auto* r = static_cast<const FrameMsgRemeasured*>(param);
      if (const FrameId image = Image(s)) FrameSetRectFlags(image, {0, 0}, {r->clientWidth, r->clientHeight}, 0);
      if (const FrameId cover = FrameGetChild(s->frame, GM_SKSLOT_CHILD_DARKENER))
        FrameSetRectFlags(cover, {0, 0}, {r->clientWidth, r->clientHeight}, 0);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT) SkillSlotOnClick(s);
      return 0;
    }
    case FRAME_MSG_MOUSE_OVER:
      // Slots with the deck button style light up together through FRAME_MSG_MOUSE_OVER_FRAME, so
      // entering one of them must not change its highlight alone.
      if (IsDeckButton(s)) return 0;
      ToImageFlag(s, SKILL_IMAGE_MSG_HOVER, Word(param) && s->skill);
      return 0;
    case FRAME_MSG_MOUSE_OVER_FRAME: {
      if (!IsDeckButton(s) || !param) return 0;
      const FrameId bar = FrameGetParent(s->frame);
      // Walks up from the frame under the mouse; reaching the bar means the mouse is somewhere in
      // it, and a null frame counts as outside.
      FrameId over = static_cast<const FrameMsgMouseOverFrame*>(param)->current;
      bool inside = false;
      for (; over; over = FrameGetParent(over))
        if (over == bar) {
          inside = true;
          break;
        }
      ToImageFlag(s, SKILL_IMAGE_MSG_HOVER, inside);
      return 0;
    }
    case FRAME_MSG_DRAG_END: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      ASSERTMSG(drag->kind == MOUSE_OP_DRAG_SKILL, "dragInfo->kind == MOUSE_OP_DRAG_SKILL");
      // This arrives at the slot the drag began on, so a drop that asks for removal empties the
      // source.
      if (drag->result == SKILL_DROP_REMOVE && s->agent) CharCliHotKeySet(s->agent, s->index, 0, 0);
      FrameClearCursor(s->frame);
      FrameDestroyDragFrame();
      return 0;
    }
    case FRAME_MSG_DRAG_MOVE: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      ASSERTMSG(drag->kind == MOUSE_OP_DRAG_SKILL, "dragInfo->kind == MOUSE_OP_DRAG_SKILL");
      wchar path[FILE_ID_MAX_PATH];
      if (drag->result != SKILL_DROP_REFUSE) {
        FileIdToPath(kCursorAccept, path);
        FrameSetCursorArt(s->frame, path, 0, 0);
      } else {
        FileIdToPath(kCursorRefuse, path);
        FrameSetCursorArt(s->frame, path, 0, 0);
        FileIdToPath(kCursorRefuseImage, path);
        FrameSetCursorImage(s->frame, path);
      }
      return 0;
    }
    case FRAME_MSG_DRAG_OVER: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      if (drag->kind != MOUSE_OP_DRAG_SKILL || !drag->data) return FrameDefProc(hdr, param, reply);
      const bool accept = Accepts(s, *static_cast<const SkillDragData*>(drag->data));
      ToImageFlag(s, SKILL_IMAGE_MSG_DROP_TARGET, accept);
      if (drag->resultPtr) *drag->resultPtr = accept ? SKILL_DROP_PLACE : SKILL_DROP_REFUSE;
      return 0;
    }
    case FRAME_MSG_DRAG_TARGET:
      if (!Word(param)) ToImageFlag(s, SKILL_IMAGE_MSG_DROP_TARGET, false);
      return 0;
    case FRAME_MSG_DRAG_DROP: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      if (drag->kind != MOUSE_OP_DRAG_SKILL || !drag->data) return FrameDefProc(hdr, param, reply);
      const SkillDragData data = *static_cast<const SkillDragData*>(drag->data);
      // Checked in full before acting, as the hot key picks the action: 0 to 7 is a source slot to
      // swap with, 8 a skill from outside the bar.
      if (data.skill && data.agent && data.hotKey <= CHAR_SKILL_BAR_SLOTS && Accepts(s, data)) {
        if (data.hotKey == CHAR_SKILL_BAR_SLOTS) {
          SkillSlotPlaceSkill(s, data.skill);
        } else {
          uint32_t held = 0, copy = 0;
          CharCliSkillBarGetSlot(s->agent, data.hotKey, &held, &copy);
          // A source slot that no longer holds the skill is a stale drag.
          if (held == data.skill) CharCliHotKeySwap(s->agent, data.hotKey, s->index);
        }
      }
      ToImageFlag(s, SKILL_IMAGE_MSG_DROP_TARGET, false);
      return 0;
    }
    case FRAME_MSG_KEY_REMAP:
      SkillSlotUpdateKeyLabel(s);
      return 0;
    case GM_SKSLOT_MSG_SET_AGENT:
      SkillSlotSetAgent(s, Word(param));
      return 0;
    case GM_SKSLOT_MSG_SET_MODE: {
      const auto* mode = static_cast<const GmSkSlotMode*>(param);
      ASSERT(mode && mode->edge < MODE_EDGES && mode->type < MODE_TYPES);
      if (mode->edge == s->edge && mode->type == s->type) return 0;
      s->edge = mode->edge;
      s->type = mode->type;
      SkillSlotApplyMode(s);
      return 0;
    }
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // Done whichever preference changed, not just the tips one: the notice serves as a further
      // occasion to catch a bar that changed silently.
      if (s->agent) SkillSlotCheckSync(s);
      if (notice && notice->pref == kPrefTipsOff) SkillSlotUpdateTip(s);
      return 0;
    }
    case GM_SKBAR_NOTICE_DECK_AGENT:
      if (s->agent) SkillSlotCheckSync(s);
      SkillSlotSetDarkened(s, param ? *static_cast<const uint32_t*>(param) : 0);
      return 0;
    case GM_SKBAR_NOTICE_HINT:
      if (param && *static_cast<const uint32_t*>(param) == kHintFirstSlot + s->index && s->agent &&
          s->agent == CharCliAgentGetControlled())
        ToImage(s, SKILL_IMAGE_MSG_FLASH, nullptr);
      return 0;
    default:
      if (hdr->msgId >= CHAR_NOTICE_ADRENALINE_GAIN && hdr->msgId <= CHAR_NOTICE_HOTKEY) {
        SlotNotice(s, hdr->msgId, param);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
  }
}
