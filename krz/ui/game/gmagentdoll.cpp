/*
 * Implements three frame procedures: a text label showing an agent's or player's name and
 * professions, a character doll dressed as one agent, and the border overlay drawn around that
 * doll. The label and the doll each keep a heap object in the frame's parameter word, made on
 * create and freed on destroy. The owner first sends an agent or player id, which fills everything
 * in once. Game notices that name the same agent then rerun just the affected renewals. The doll
 * procedure draws nothing itself: it turns agent state into messages for an inner doll child, so
 * that child must exist before the renewals have an effect.
 */
#include "krz/ui/game/gmagentdoll.h"

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avitem.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/const/constdata.h"
#include "krz/gadget/cli/gdcliapi.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/frtip.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclistats.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstex.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmitemhelpers.h"
#include "krz/ui/uitip.h"
#include <cstring>

namespace {

constexpr uint32_t kLevelUnknown = 255;

constexpr uint32_t kTextEmpty = 1;
constexpr uint32_t kTextLevel = 705;
constexpr uint32_t kTextOneProfession = 825;
constexpr uint32_t kTextTwoProfessions = 826;
constexpr uint32_t kLineStyles = 0x300;
constexpr uint32_t kItemNameFlags = 255;
// Both lines stand left to right, centred vertically.
constexpr uint32_t kLineMargins =
    FRAME_MARGINS_CENTER | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_X;
constexpr float kFadedOpacity = 0.5f;

// Per-label state, allocated in Create and deleted on FRAME_MSG_DESTROY. An id of 0 means none. A
// label set by player holds both ids, the agent being looked up from the player; a label set by
// agent leaves player at 0.
struct GmAgentLabel {
  FrameId frame;
  uint32_t agent = 0;
  uint32_t player = 0;
  uint32_t flags = 0;  // bit 0: hidden
};
constexpr uint32_t kHidden = 1;

// Gives null before create and after destroy, because the destroy case zeroes the stored word. The
// procedure relies on that to route such messages to the default handler.
GmAgentLabel* LabelOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmAgentLabel*>(*hdr->param) : nullptr;
}

// A profession's short name, or null for a value the table does not hold
// (the professions are the server's).
const wchar* Abbrev(uint32_t profession) {
  if (profession >= CONST_CHAR_PROFESSIONS) {
    LOG_MSG_ONCE(2, u"GmAgentLabel: profession %u out of range", profession);
    // Null makes the formatter leave this profession out, so a bad value shortens the text and
    // never indexes past the table.
    return nullptr;
  }
  return TextEncode(ConstCharGetProfessionAbbrevId(profession));
}

// A line of 0 is normal, not an error: a label made with GM_AGENT_LABEL_STYLE_NO_NAME has no name
// child.
void SetText(FrameId line, const wchar* coded) {
  if (line) CtlTextMlSetCodedText(line, coded);
}

// The player id and the style are tested first, so the agent view is asked for the type only when
// neither settles it.
bool IsCharacter(const FrameMsgHeader* hdr, const GmAgentLabel* label) {
  return label->player || (hdr->styles & GM_AGENT_LABEL_STYLE_CHARACTER) ||
         AvGetAgentType(label->agent) == IAgentView::VIEW_TYPE_CHAR;
}

// Looks the name up by player id if there is one, which needs no agent view. Otherwise the agent
// must be valid in the agent view, and its type picks the client that knows the name. The hidden
// flag stops the renewal before any lookup.
void RenewName(const FrameMsgHeader* hdr, GmAgentLabel* label) {
  const FrameId line = FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME);
  if (!line || (label->flags & kHidden)) return;
  const wchar* name = nullptr;
  if (label->player) {
    name = CharCliPlayerGetEncodedName(label->player);
  } else if (label->agent && AvValidate(label->agent)) {
    const uint32_t type = AvGetAgentType(label->agent);
    // This test comes before the gadget and item types, so a label with the character style asks
    // the character client whatever the agent's type is.
    if (IsCharacter(hdr, label))
      name = CharCliAgentGetName(label->agent);
    else if (type == IAgentView::VIEW_TYPE_GADGET)
      name = GadgetCliGetName(label->agent);
    else if (type == IAgentView::VIEW_TYPE_ITEM)
      name = ItemCliGetName(AvItemGetItemId(label->agent), kItemNameFlags, 1);
  }
  // With no name found the line keeps its text. That is why Reset has to blank it when the label
  // moves to another agent, and why a name pushed by GM_AGENT_LABEL_MSG_SET_NAME stays until a
  // lookup succeeds.
  if (name && name[0]) SetText(line, name);
}

// Unlike RenewName this blanks the line when there is nothing to show, for example when the agent
// is not in the agent view or is no character.
void RenewProfessions(const FrameMsgHeader* hdr, GmAgentLabel* label) {
  const FrameId line = FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS);
  if (!line || (label->flags & kHidden)) return;
  if (label->agent && AvValidate(label->agent) && IsCharacter(hdr, label)) {
    const uint32_t flags =
        (hdr->styles & GM_AGENT_LABEL_STYLE_NO_LEVEL) ? GM_FORMAT_NO_LEVEL : 0u;
    SetText(line, GmFormatAgentProfessionLevel(label->agent, flags));
  } else {
    SetText(line, TextEncode(kTextEmpty));
  }
}

// Has to run before the new id is stored, since it zeroes both ids. It clears the hidden flag too,
// so GM_AGENT_LABEL_MSG_SET_SHOWN with 0 does not carry over to the next agent or player.
void Reset(const FrameMsgHeader* hdr, GmAgentLabel* label) {
  label->agent = label->player = label->flags = 0;
  SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME), TextEncode(kTextEmpty));
  SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS), TextEncode(kTextEmpty));
}

void Create(const FrameMsgHeader* hdr) {
  auto* label = new GmAgentLabel{hdr->frameId};
  *hdr->param = reinterpret_cast<uintptr_t>(label);
  // Without the name style there is neither a child 0 nor a registration for name notices; the
  // other functions cope with the missing child.
  const bool withName = !(hdr->styles & GM_AGENT_LABEL_STYLE_NO_NAME);
  for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSIONS}) {
    if (code == GM_AGENT_LABEL_CHILD_NAME && !withName) continue;
    const FrameId line = FrameCreate(hdr->frameId, kLineStyles, code, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(line, 0, ~0u);
    CtlTextMlSetCodedText(line, TextEncode(kTextEmpty));
  }
  // Each notice registered here has its own case in GmAgentNameProfProc; a new one needs both.
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_VIEW_CREATED);
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_LEVEL);
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_PROFESSIONS);
  if (withName) FrameRegisterMessage(hdr->frameId, CHAR_NOTICE_AGENT_NAME);
  FrameSetMouseFlags(hdr->frameId, 0, ~0u);
  if (hdr->styles & GM_AGENT_LABEL_STYLE_FADED) FrameSetOpacity(hdr->frameId, kFadedOpacity);
}

// Treats a hidden child like a missing one, so that Layout and Measure agree on leaving no room
// for it.
FrameId ShownChild(FrameId frame, int32_t code) {
  const FrameId child = FrameGetChild(frame, code);
  return child && FrameIsShown(child) ? child : 0;
}

// The professions line is placed first and the rectangle is passed by pointer, so that it is used
// up from the left. The name then gets what remains after the gap. Swapping the two steps would
// swap the lines on screen.
void Layout(const FrameMsgHeader* hdr, const FrameMsgRemeasured* m) {
  FrameRect r{0, 0, m->clientWidth, m->clientHeight};
  if (const FrameId professions = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS)) {
    FrameSetMargins(professions, kLineMargins, &r, nullptr);
    FrameMarginsShrink(GM_AGENT_LABEL_GAP, FRAME_MARGINS_LEFT, &r);
  }
  if (const FrameId name = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME))
    FrameSetMargins(name, kLineMargins, &r, nullptr);
}

// Sums the widths and takes the larger height. Professions of 40 x 12 and a name of 80 x 14 give
// 40 + 6 + 80 = 126 wide and 14 high. Both lines are measured against the full offered size, not
// against what the other leaves. The gap is counted even when no name follows, as in Layout.
void Measure(const FrameMsgHeader* hdr, const FrameMsgMeasure* m) {
  Vec2 total{0, 0};
  if (const FrameId professions = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS)) {
    const Vec2 size = FrameCalcSize(professions, {m->width, m->height});
    total = {size.x + GM_AGENT_LABEL_GAP, size.y};
  }
  if (const FrameId name = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME)) {
    const Vec2 size = FrameCalcSize(name, {m->width, m->height});
    total.x += size.x;
    if (size.y > total.y) total.y = size.y;
  }
  *m->result = total;
}

// Takes a plain function pointer, so the callbacks cannot capture anything and get their value
// through param. Missing lines are skipped.
void ForEachLine(FrameId frame, void (*apply)(FrameId line, void* param), void* param) {
  for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSIONS})
    if (const FrameId line = FrameGetChild(frame, code)) apply(line, param);
}

}  // namespace

// Zero and unknown professions both become null and are dropped, and what is left picks the text.
// For example (0, 5, 20) uses the one-profession text with profession 5 and level 20, provided the
// table holds 5. Level 0 is still a level; only -1 leaves it out.
const wchar* GmFormatProfessionLevel(uint32_t primary, uint32_t secondary, int32_t level) {
  const wchar* first = primary ? Abbrev(primary) : nullptr;
  const wchar* second = secondary ? Abbrev(secondary) : nullptr;
  // A lone secondary profession moves to the first place, so the cases below need not handle a
  // second name without a first.
  if (!first && second) {
    first = second;
    second = nullptr;
  }
  const bool withLevel = level != -1;
  const uint32_t levelWord = uint32_t(level);
  if (first && second) {
    // The parameter list is variadic and ends with 0. The level is passed as an unsigned word,
    // matching the other number arguments.
    return withLevel ? TextEncodeParams(kTextTwoProfessions, TEXT_PARAM_SEGMENT_1, first,
                                        TEXT_PARAM_SEGMENT_1 + 1, second, TEXT_PARAM_NUMBER_1,
                                        levelWord, 0)
                     : TextEncodeParams(kTextTwoProfessions, TEXT_PARAM_SEGMENT_1, first,
                                        TEXT_PARAM_SEGMENT_1 + 1, second, 0);
  }
  if (first) {
    return withLevel ? TextEncodeParams(kTextOneProfession, TEXT_PARAM_SEGMENT_1, first,
                                        TEXT_PARAM_NUMBER_1, levelWord, 0)
                     : TextEncodeParams(kTextOneProfession, TEXT_PARAM_SEGMENT_1, first, 0);
  }
  if (withLevel) return TextEncodeParams(kTextLevel, TEXT_PARAM_NUMBER_1, levelWord, 0);
  return TextEncode(kTextEmpty);
}

const wchar* GmFormatAgentProfessionLevel(uint32_t agent, uint32_t flags) {
  uint32_t primary = 0, secondary = 0;
  AvGetCharProfessions(agent, &primary, &secondary);
  // 255 is the level before the server sent one: shown as none.
  const uint32_t known = AvGetCharLevel(agent);
  // Both reasons to omit the level become -1, the formatter's own mark for none: a known level of
  // 20 passes through as 20, while 255 or the flag gives -1.
  const int32_t level = (flags & GM_FORMAT_NO_LEVEL) || known == kLevelUnknown ? -1 : int32_t(known);
  return GmFormatProfessionLevel(primary, secondary, level);
}

// Create and destroy are handled in a first switch because they work on the parameter word itself.
// The second switch can then count on a label being there.
uintptr_t GmAgentNameProfProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  GmAgentLabel* label = LabelOf(hdr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!label, "!obj");
      Create(hdr);
      return 0;
    case FRAME_MSG_DESTROY:
      // The word is zeroed after the delete so that LabelOf finds no stale pointer if another
      // message arrives.
      delete label;
      *hdr->param = 0;
      return 0;
    default:
      break;
  }
  if (!label) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_REMEASURED:
      Layout(hdr, static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE:
      Measure(hdr, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    case GM_AGENT_LABEL_MSG_SET_AGENT:
      // Order matters: Reset wipes the ids and texts, then the id is stored, then the renewals
      // read it. If the agent has no view yet the lines stay empty until AV_NOTICE_VIEW_CREATED.
      Reset(hdr, label);
      label->agent = uint32_t(value);
      RenewName(hdr, label);
      RenewProfessions(hdr, label);
      return 0;
    case GM_AGENT_LABEL_MSG_SET_PLAYER:
      Reset(hdr, label);
      label->player = uint32_t(value);
      // The agent is looked up here and stored, because the view, level and name notices below are
      // matched by agent id and not by player id.
      label->agent = label->player ? CharCliPlayerGetAgent(label->player) : 0;
      RenewName(hdr, label);
      RenewProfessions(hdr, label);
      return 0;
    case GM_AGENT_LABEL_MSG_SET_HOVER_COLOR:
      ASSERTMSG(param, "color");
      ForEachLine(hdr->frameId,
                  [](FrameId line, void* p) {
                    CtlTextMlSetHoverColor(line, static_cast<const uint32_t*>(p));
                  },
                  param);
      return 0;
    // The option itself travels in the pointer, unlike the hover colour, which is passed by
    // address and must not be null.
    case GM_AGENT_LABEL_MSG_SET_LAYOUT:
      ForEachLine(hdr->frameId,
                  [](FrameId line, void* p) {
                    CtlTextMlSetTextEffects(line, uint32_t(reinterpret_cast<uintptr_t>(p)));
                  },
                  param);
      return 0;
    case GM_AGENT_LABEL_MSG_SET_SHOWN:
      // This changes the flag alone. RenewName and RenewProfessions test it the next time they
      // run, while texts pushed by the two messages below are written regardless.
      label->flags = value ? label->flags & ~kHidden : label->flags | kHidden;
      return 0;
    case GM_AGENT_LABEL_MSG_SET_NAME:
      ASSERTMSG(param, "name");
      SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME),
              static_cast<const wchar*>(param));
      return 0;
    case GM_AGENT_LABEL_MSG_SET_PROFESSIONS: {
      const auto* p = static_cast<const GmAgentLabelProfessions*>(param);
      SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS),
              GmFormatProfessionLevel(p->primary, p->secondary, p->level));
      return 0;
    }
    case AV_NOTICE_VIEW_CREATED:
      // The notice carries the agent id as its value, not a pointer to a record. The test for a
      // nonzero agent keeps an unassigned label from matching an id of 0.
      if (label->agent && uint32_t(value) == label->agent) {
        RenewName(hdr, label);
        RenewProfessions(hdr, label);
      }
      return 0;
    case AV_NOTICE_LEVEL:
    case AV_NOTICE_PROFESSIONS:
      // Both records begin with the agent id.
      if (label->agent && *static_cast<const uint32_t*>(param) == label->agent) {
        RenewName(hdr, label);
        RenewProfessions(hdr, label);
      }
      return 0;
    case CHAR_NOTICE_AGENT_NAME:
      if (label->agent && static_cast<const CharNoticeAgentName*>(param)->agent == label->agent)
        RenewName(hdr, label);
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// ---------------------------------------------------------------------------
// The agent doll

namespace {

// Guild notices that change capes: the guild records and the player's cape.
constexpr uint32_t kNoticeGuildC9 = 0x100000C9;
constexpr uint32_t kNoticeGuildCA = 0x100000CA;
constexpr uint32_t kNoticeGuildCape = 0x100000DE;
// CreateDoll registers the frame for each entry, and GmAgentDollProc has a case for each; keep the
// two in step.
constexpr uint32_t kNotices[] = {
    AV_NOTICE_VIEW_CREATED, CHAR_NOTICE_HERO_VALUE, CHAR_NOTICE_STATS_VIS, kNoticeGuildC9,
    kNoticeGuildCA,         kNoticeGuildCape,       ITEM_NOTICE_EQUIPPED,  ITEM_NOTICE_UNEQUIPPED,
};
// The map kinds of the display-flag table.
constexpr uint32_t kMapOutpost = 0, kMapGame = 1;
constexpr uint32_t kMapFlagCapeSlots = 0x40000, kMapFlagCapeSlotsOff = 0x40000000;
// The appearance shown without an agent: slot 3 (the profession) set to 1.
constexpr unsigned kDefaultAppearanceSlot = 3;
// Doll message 73's part masks: the head framing of view 3, none.
constexpr uint32_t kPartMaskHeadView = 0xFF70;
constexpr uint32_t kPartMaskHidden = 0xFFFFFFFF;
// The name tip's placement: the doll's point 4, the tip's point 2.
constexpr uint32_t kTipOwnerPoint = 4, kTipPoint = 2;
// The appearance record's five entries; entries whose low half is a
// composite item id below the composite items' count are worn.
constexpr unsigned kDialogEntries = 5;
// Ids 1 to 3802 pass the test in RenewLook; 0 marks an empty entry and 3803 upward is logged and
// skipped.
constexpr uint32_t kCompositeItems = 3803;
// The hero shown close up.
constexpr uint32_t kCloseUpHero = 16;
// The nine equipment slots the doll shows; the equipment notices name
// slots of the server's bag, which may be more.
constexpr uint32_t kDollSlots = DOLL_ITEM_SLOTS;
// The selection and drag borders: art 32 x 32, grown by 4.
constexpr ImgDims kHighlightArt{32, 32};
constexpr float kHighlightGrow = 4;
// The borders' texture operations and layer values: the art's own for the
// selection, the additive operation for the drag.
constexpr uint32_t kHighlightSelectTexOp = 7;
constexpr uint32_t kHighlightSelectLayerValue = 26;
constexpr uint32_t kHighlightDragTexOp = 14;
constexpr uint32_t kHighlightDragLayerValue = 5;

// State of one agent doll, owned by its frame. teamRecord is a copy held by value and counts only
// while hasTeamRecord is set, so the sender need not keep its record alive.
struct GmAgentDoll {
  FrameId frameId = 0;
  uint32_t agent = 0;
  bool hasTeamRecord = false;
  CompositeTabard teamRecord{};
};

GmAgentDoll* DollOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmAgentDoll*>(*hdr->param) : nullptr;
}

FrameId Doll(const GmAgentDoll* s) { return FrameGetChild(s->frameId, GM_AGENT_DOLL_CHILD_DOLL); }

// Returns 0 when the doll child does not exist. Callers pass addresses of local records, which are
// good only for the duration of the call.
uintptr_t SendDoll(const GmAgentDoll* s, uint32_t msgId, const void* param) {
  const FrameId doll = Doll(s);
  return doll ? FrameSendMessage(doll, msgId, const_cast<void*>(param), nullptr) : 0;
}
uintptr_t SendDollValue(const GmAgentDoll* s, uint32_t msgId, uintptr_t value) {
  return SendDoll(s, msgId, reinterpret_cast<const void*>(value));
}
// An item of 0 empties the slot.
void SetSlot(const GmAgentDoll* s, uint32_t item, uint32_t slot) {
  const GmDollItemSlot record{item, slot, 0};
  SendDoll(s, DOLL_MSG_SET_ITEM_SLOT, &record);
}

// The test for a nonzero agent matters when no character is controlled: without it an empty doll
// could match on 0 == 0 and take the player's look.
bool IsControlled(const GmAgentDoll* s) {
  return s->agent && s->agent == CharCliAgentGetControlled();
}

void ShowComposite(const GmAgentDoll* s, uint32_t msgId, HComposite composite) {
  const GmDollComposite record{composite};
  SendDoll(s, msgId, &record);
}

// Tries the sources in order and stops at the first that applies. Equipment is not touched here,
// so the notices that change the look can call this alone.
void RenewLook(const GmAgentDoll* s) {
  const uint32_t agent = s->agent;
  // 1. The controlled character: the player composite's appearance.
  if (IsControlled(s)) {
    // No composite is handed over in this case; the doll gets an appearance word instead, read
    // from the summary of the null handle.
    ShowComposite(s, DOLL_MSG_SHOW_COMPOSITE, nullptr);
    CompositeSummary summary{};
    CompositeGetSummary(nullptr, &summary);
    SendDollValue(s, DOLL_MSG_SET_APPEARANCE, summary.words[0]);
    return;
  }
  // 2. An appearance record of the character client, with its worn items.
  if (const uint32_t appearance = CharCliAgentGetDialog(agent)) {
    ShowComposite(s, DOLL_MSG_SHOW_COMPOSITE, nullptr);
    SendDollValue(s, DOLL_MSG_SET_APPEARANCE, appearance);
    for (unsigned e = 0; e < kDialogEntries; ++e) {
      // Each entry packs two 16-bit values. For example 0x00020064 gives id 100 in the low half
      // and 2 in the high half, which goes along as the second field.
      const uint32_t entry = CharCliAgentGetDialogButton(agent, e);
      const uint32_t id = entry & 0xFFFF;
      if (!id) continue;
      // The record is the server's: an id beyond the composite items is none.
      if (id >= kCompositeItems) {
        LOG_MSG_ONCE_A(2, "GmAgentDoll: composite item %u of agent %u is no item", id, agent);
        continue;
      }
      const GmDollCompositeItem item{id, entry >> 16, CharCliAgentGetDialogButtonLabel(agent, e)};
      SendDoll(s, DOLL_MSG_SET_ITEM, &item);
    }
    return;
  }
  // 3.-5. Heroes, pets and every other agent: the agent view's copy of the
  // character, made from its class; hero 16 (the tutor) framed close up.
  const CharHeroActive* hero = CharCliHeroFindByAgent(agent);
  const uint32_t msgId =
      hero && hero->hero == kCloseUpHero ? DOLL_MSG_SHOW_CLOSE_UP : DOLL_MSG_SHOW_COMPOSITE;
  HandleRec* model = nullptr;
  HandleRec* composite = nullptr;
  // When no composite comes back, nothing is sent and the doll keeps what it had.
  // AV_NOTICE_VIEW_CREATED calls this function again once the agent's view exists.
  AvCharCreateModelCopy(agent, &model, &composite);
  if (composite) ShowComposite(s, msgId, composite);
  // Both handles belong to this function, so they are closed here on either outcome, after the
  // message has been sent.
  HandleCloseSafe(model);
  HandleCloseSafe(composite);
}

// A team record wins over the guild cape, and the guild cape is used for the controlled character
// alone. In the remaining case null is sent on purpose, so that the cape of an earlier agent does
// not stay on the doll. The guild's cape data is read as a CompositeTabard, so the two layouts
// must stay the same.
void RenewCape(const GmAgentDoll* s) {
  const CompositeTabard* cape = nullptr;
  if (s->hasTeamRecord)
    cape = &s->teamRecord;
  else if (IsControlled(s))
    cape = reinterpret_cast<const CompositeTabard*>(GuildCliGetGuildCape(GuildCliGetPlayerGuild()));
  SendDoll(s, DOLL_MSG_SET_TEAM_RECORD, cape);
}

// Works the flags out anew each time from the current state, so callers need not know what was set
// before. The map and visibility are queried for the controlled character only; other agents pass
// zeros.
void RenewDisplayFlags(const GmAgentDoll* s) {
  const bool controlled = IsControlled(s);
  const GmDollDisplayFlags flags{
      0xFFFFFFFFu,
      GmAgentDollDisplayFlags(controlled, controlled ? MissionCliGetMap() : 0,
                              controlled ? CharCliGetStatsVisibility() : 0,
                              controlled ? MissionCliGetMapFlags() : 0, s->hasTeamRecord)};
  SendDoll(s, DOLL_MSG_SET_DISPLAY_FLAGS, &flags);
}

void RenewEquipment(const GmAgentDoll* s) {
  const uint32_t inventory = GmItemGetAgentInventory(s->agent);
  // Returning here leaves the slots as they are, which is why SetAgent empties them beforehand.
  if (!inventory || !ItemCliHasAgentInventory(inventory)) return;
  // An appearance record dresses the figure: only the weapons are its items.
  const uint32_t slots = CharCliAgentGetDialog(s->agent) ? 2 : kDollSlots;
  for (uint32_t slot = 0; slot < slots; ++slot) {
    uint32_t shown = 0;
    // An item can be equipped but not shown; such a slot is sent as empty.
    const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &shown);
    SetSlot(s, shown ? item : 0, slot);
  }
}

// Setting the same agent again does nothing, so this cannot be used to force a refresh. The new id
// is stored before the renewals because they read it from the state.
void SetAgent(GmAgentDoll* s, uint32_t agent) {
  if (agent == s->agent) return;
  s->agent = agent;
  const FrameId doll = Doll(s);
  // 1.
  FrameShow(doll, agent != 0);
  // Clearing the agent hides the doll and drops its tip but leaves its look and items in place;
  // the next agent replaces them.
  if (!agent) {
    FrameClearTip(doll);
    return;
  }
  // 2.
  for (uint32_t slot = 0; slot < kDollSlots; ++slot) SetSlot(s, 0, slot);
  // The slots were emptied just above because RenewEquipment may return early or fill only two of
  // them, which would leave the previous agent's items on the figure.
  RenewLook(s);
  RenewCape(s);
  RenewDisplayFlags(s);
  // 3.
  RenewEquipment(s);
  // 4.
  if (FrameTestStyles(s->frameId, AGENT_DOLL_STYLE_NAME_TIP)) {
    const wchar* name = CharCliAgentGetName(agent);
    if (name && name[0]) {
      FrameSetTip(doll, 0, UiTipTextProc, name, uint32_t(StrBytes(name)));
      FrameSetTipPlacement(doll, kTipOwnerPoint, kTipPoint, {0, 0});
    } else {
      // Without this an agent whose name is not known would keep showing the previous agent's tip.
      FrameClearTip(doll);
    }
  }
}

// Creates the overlay on first use, so dolls that never get a highlight message have no such
// child. A message that only clears a flag creates it as well.
FrameId Highlight(GmAgentDoll* s) {
  FrameId highlight = FrameGetChild(s->frameId, GM_AGENT_DOLL_CHILD_HIGHLIGHT);
  if (!highlight) {
    highlight = FrameCreate(s->frameId, FRAME_STYLE_PARENT_CLIENT, GM_AGENT_DOLL_CHILD_HIGHLIGHT,
                            GmAgentDollHighlightProc, 0, nullptr);
    // Layer 2 goes with layer 1 for the panel and layer 0 for the doll in CreateDoll.
    FrameSetLayer(highlight, 2);
  }
  return highlight;
}

void CreateDoll(const FrameMsgHeader* hdr) {
  auto* s = new GmAgentDoll;
  s->frameId = hdr->frameId;
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  if (hdr->styles & AGENT_DOLL_STYLE_PANEL) {
    const FrameId panel = FrameCreate(hdr->frameId, FRAME_STYLE_PARENT_CLIENT,
                                      GM_AGENT_DOLL_CHILD_PANEL, FrameDefProc, 0, nullptr);
    FrameSetLayer(panel, 1);
    FrameSetMouseFlags(panel, 0, ~0u);
    FrameAddClass(panel, UiCtlPanelProc, 0);
  }
  // The background style is fixed here for the life of the child, so
  // GM_AGENT_DOLL_MSG_SET_BACKGROUND asserts that the owner asked for it at creation.
  const uint32_t dollStyles = (hdr->styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND)
                                  ? GM_AGENT_DOLL_DOLL_STYLES_BACKGROUND
                                  : GM_AGENT_DOLL_DOLL_STYLES;
  const FrameId doll =
      FrameCreate(hdr->frameId, dollStyles, GM_AGENT_DOLL_CHILD_DOLL, GmDollFrameProc, 0, nullptr);
  FrameSetLayer(doll, 0);
  // The doll has to start hidden: the state begins with agent 0, and SetAgent returns early for an
  // unchanged agent, so a first call with 0 would not hide it.
  FrameShow(doll, 0);
  for (uint32_t id : kNotices) FrameRegisterMessage(hdr->frameId, id);
}

// The drop query's answer (0: refused).
int32_t DropResult(const GmAgentDoll* s, const FrameMsgDrag& drag) {
  if (!s->agent) return 0;
  if (drag.kind == GM_AGENT_DOLL_DRAG_GOLD)
    return IsControlled(s) && GmGoldGetWithdrawable() ? int32_t(GM_AGENT_DOLL_DROP_GOLD) : 0;
  // Drag kinds and drop results are separate numberings that overlap: 5 is the item kind here but
  // the gold result in the answer.
  if (drag.kind != GM_AGENT_DOLL_DRAG_ITEM || !drag.data) return 0;
  uint32_t item = 0;
  // The drag data is untyped bytes, so the id is copied out instead of being read through a cast
  // pointer, which would need the right alignment.
  std::memcpy(&item, drag.data, sizeof item);
  const uint32_t inventory = GmItemGetAgentInventory(s->agent);
  if (!inventory || !ItemCliHasAgentInventory(inventory)) return 0;
  // The id comes from the drag, so it is validated before its detail is asked for, and the detail
  // must be there before the equip test.
  if (!item || !ItemCliValidate(item) || !ItemCliHasDetail(item) || !ItemCliCanEquip(item))
    return 0;
  // A hero wears the armour its record gives it.
  if (GmItemEquipMaskIsArmor(ItemCliGetEquipMask(item)) && CharCliHeroFindByAgent(s->agent))
    return 0;
  return GM_AGENT_DOLL_DROP_EQUIP;
}

// The equipment notices name an agent and a slot of the server's equipment
// bag; the doll shows nine.
bool DollSlot(uint32_t slot) {
  // Slots 0 to 8 pass. The log appears once, while each further notice for a higher slot is still
  // ignored.
  if (slot < kDollSlots) return true;
  LOG_MSG_ONCE_A(2, "GmAgentDoll: equipment slot %u beyond the doll's nine ignored", slot);
  return false;
}

}  // namespace

// A visibility bit that is set means shown, so a flag is raised where the bit is missing. Each
// slot has two neighbouring bits, the lower for game maps and the higher for outposts. Visibility
// 0x82 gives 0x6 in an outpost, since 0x2 and 0x80 are set, but 0xF on a game map, where 0x1, 0x4,
// 0x10 and 0x40 are all missing. Other map kinds add nothing.
uint32_t GmAgentDollDisplayFlags(bool controlled, uint32_t mapKind, uint32_t visibility,
                                 uint32_t mapFlags, bool teamRecord) {
  uint32_t f = 0;
  if (controlled) {
    if (mapKind == kMapOutpost) {
      if (!(visibility & 0x2)) f |= 0x1;
      if (!(visibility & 0x8)) f |= 0x2;
      if (!(visibility & 0x20)) f |= 0x4;
      if (!(visibility & 0x80)) f |= 0x8;
    } else if (mapKind == kMapGame) {
      if (!(visibility & 0x1)) f |= 0x1;
      if (!(visibility & 0x4)) f |= 0x2;
      if (!(visibility & 0x10)) f |= 0x4;
      if (!(visibility & 0x40)) f |= 0x8;
      // This can only add flags: the two slots are raised whatever the visibility word says,
      // unless the second map flag cancels it.
      if ((mapFlags & kMapFlagCapeSlots) && !(mapFlags & kMapFlagCapeSlotsOff)) f |= 0x4 | 0x8;
    }
  }
  // Applies to any agent, controlled or not, and comes last so that it overrides the result of the
  // map rules.
  if (teamRecord) f = (f & ~uint32_t(DOLL_DISPLAY_NO_TEAM_COLOR)) | 0xC;
  return f;
}

uintptr_t GmAgentDollProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Ids in this range belong to the inner doll. The assert catches a caller that sends them to
  // this wrapper instead of using the wrapper's own messages.
  ASSERTMSG(!((hdr->msgId >= FRAME_MSG_EX) && (hdr->msgId < DOLL_MSG_EX)),
            "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
  GmAgentDoll* s = DollOf(hdr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s, "!obj");
      CreateDoll(hdr);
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
    case GM_AGENT_DOLL_MSG_SET_AGENT:
      SetAgent(s, uint32_t(value));
      return 0;
    case GM_AGENT_DOLL_MSG_SET_BACKGROUND:
      ASSERTMSG(FrameTestStyles(s->frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND),
                "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
      ASSERT(param);
      SendDoll(s, DOLL_MSG_SET_BACKGROUND, param);
      if (!s->agent) {
        SendDollValue(s, DOLL_MSG_SET_APPEARANCE,
                      CharCliAppearanceEncodeSlot(kDefaultAppearanceSlot, 1));
        SendDollValue(s, DOLL_MSG_SET_PART_MASK, kPartMaskHidden);
      }
      return 0;
    case GM_AGENT_DOLL_MSG_DRAG_HIGHLIGHT:
      FrameSendMessage(Highlight(s), GM_AGENT_DOLL_HIGHLIGHT_MSG_DRAG, param, nullptr);
      return 0;
    case GM_AGENT_DOLL_MSG_SELECT_HIGHLIGHT:
      FrameSendMessage(Highlight(s), GM_AGENT_DOLL_HIGHLIGHT_MSG_SELECT, param, nullptr);
      return 0;
    case GM_AGENT_DOLL_MSG_SET_INTERACTION:
      ASSERT(param);
      SendDoll(s, DOLL_MSG_SET_INTERACTION, param);
      return 0;
    case GM_AGENT_DOLL_MSG_SET_TEAM_RECORD:
      s->hasTeamRecord = param != nullptr;
      s->teamRecord = param ? *static_cast<const CompositeTabard*>(param) : CompositeTabard{};
      // With no agent the record is just stored; SetAgent applies it later. With one, both calls
      // are needed, since the record changes the cape and the display flags alike.
      if (s->agent) {
        RenewCape(s);
        RenewDisplayFlags(s);
      }
      return 0;
    case GM_AGENT_DOLL_MSG_FRAME_VIEW: {
      const auto* view = static_cast<const GmDollFrameView*>(param);
      ASSERT(view);
      SendDoll(s, DOLL_MSG_FRAME_VIEW, view);
      // The head mask is used only when the head view is taken at once; every other view resets
      // the mask to 0, which undoes an earlier head framing.
      SendDollValue(s, DOLL_MSG_SET_PART_MASK,
                    view->view == DOLL_VIEW_HEAD_COMPUTED && view->immediate ? kPartMaskHeadView : 0);
      return 0;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* note = static_cast<const FrameNotifyRecord*>(param);
      // Passes the doll's two mouse notifications up under this frame's own codes, with their
      // values unchanged. Notifications from other children, or with other codes, go to the
      // default handler.
      if (note->childCode == GM_AGENT_DOLL_CHILD_DOLL && note->code == DOLL_NOTIFY_MOUSE_DOWN) {
        FrameNotifyParent(hdr->frameId, GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN, note->value1, note->value2);
        return 0;
      }
      if (note->childCode == GM_AGENT_DOLL_CHILD_DOLL && note->code == DOLL_NOTIFY_MOUSE_OVER) {
        FrameNotifyParent(hdr->frameId, GM_AGENT_DOLL_NOTIFY_MOUSE_OVER, note->value1, note->value2);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DRAG_OVER: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      const int32_t result = DropResult(s, *drag);
      // A refusal writes nothing, so whatever answer is already in the result stays.
      if (result && drag->resultPtr) *drag->resultPtr = result;
      return 0;
    }
    case FRAME_MSG_DRAG_DROP: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      // The full check runs again at the drop, because the agent or the item may have changed
      // since the last drag-over. Passing it also guarantees that the drag data is not null for
      // the copy below. Gold is answered during drag-over but not acted on here.
      if (drag->kind == GM_AGENT_DOLL_DRAG_ITEM && DropResult(s, *drag) == GM_AGENT_DOLL_DROP_EQUIP) {
        uint32_t words[2] = {0, s->agent};
        std::memcpy(&words[0], drag->data, sizeof words[0]);
        // The doll is not changed at this point. It shows the item when ITEM_NOTICE_EQUIPPED
        // arrives for this agent.
        FrameBroadcast(GM_AGENT_DOLL_NOTICE_EQUIP, words, nullptr);
      }
      return 0;
    }
    case AV_NOTICE_VIEW_CREATED:
      if (s->agent && uint32_t(value) == s->agent) RenewLook(s);
      return 0;
    case CHAR_NOTICE_HERO_VALUE:
      if (s->agent && param && static_cast<const CharHeroData*>(param)->agent == s->agent)
        RenewLook(s);
      return 0;
    case CHAR_NOTICE_STATS_VIS:
      // Visibility settings affect the display flags of the controlled character alone, so other
      // dolls ignore this.
      if (IsControlled(s)) RenewDisplayFlags(s);
      return 0;
    case kNoticeGuildC9:
    case kNoticeGuildCA:
    case kNoticeGuildCape:
      // The notice is not matched to a guild or agent; RenewCape works out again which cape
      // applies.
      if (s->agent) RenewCape(s);
      return 0;
    case ITEM_NOTICE_EQUIPPED: {
      const auto* n = static_cast<const ItemNoticeSlot*>(param);
      // The agent is compared before the slot is checked, so notices about other agents do not
      // reach the slot log. An item that is equipped but not shown empties the slot, as in
      // RenewEquipment.
      if (s->agent && n && n->agent == s->agent && DollSlot(n->a)) SetSlot(s, n->b ? n->item : 0, n->a);
      return 0;
    }
    case ITEM_NOTICE_UNEQUIPPED: {
      // This is a different record type from the equipped notice, and the slot is not read from
      // the same field; do not merge the two cases.
      const auto* n = static_cast<const ItemNoticeBag*>(param);
      if (s->agent && n && n->agent == s->agent && DollSlot(n->b)) SetSlot(s, 0, n->b);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// Needs no object and so no destroy case: two bits in the parameter word are the whole state. The
// messages flip a bit, and painting reads it.
uintptr_t GmAgentDollHighlightProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The flags live in the class's own word: bit 0 drag, bit 1 selection.
  uintptr_t* flags = hdr->param;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      return FrameDefProc(hdr, param, reply);
    case GM_AGENT_DOLL_HIGHLIGHT_MSG_DRAG:
    case GM_AGENT_DOLL_HIGHLIGHT_MSG_SELECT: {
      const uintptr_t bit = hdr->msgId == GM_AGENT_DOLL_HIGHLIGHT_MSG_DRAG ? 1 : 2;
      const uintptr_t next = param ? *flags | bit : *flags & ~bit;
      // Repeated messages with the same value cause no repaint, so an owner can send them freely
      // during a drag.
      if (next != *flags) {
        *flags = next;
        FrameInvalidate(hdr->frameId);
      }
      return 0;
    }
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      const FrameRect& f = paint->frameRect;
      // A frame from 0,0 to 64,64 gives a border rectangle from -4,-4 to 68,68.
      const FrameRect grown{f.x0 - kHighlightGrow, f.y0 - kHighlightGrow, f.x1 + kHighlightGrow,
                            f.y1 + kHighlightGrow};
      wchar path[FILE_ID_MAX_PATH];
      // The shift binds before the mask, so each layer tests its own bit: layer 0 tests 0x1 and
      // layer 5 tests 0x20. A border is added only if its layer is being repainted and its flag is
      // set.
      if ((paint->invalid & 1u << GM_AGENT_DOLL_HIGHLIGHT_LAYER_SELECT) && (*flags & 2)) {
        FileIdToPath(GM_AGENT_DOLL_HIGHLIGHT_ART_SELECT, path);
        FrameContentAddArtBorderThirds(hdr->frameId, grown, path, kHighlightArt,
                                       kHighlightSelectTexOp, kHighlightSelectLayerValue,
                                       GM_AGENT_DOLL_HIGHLIGHT_LAYER_SELECT, nullptr);
      }
      if ((paint->invalid & 1u << GM_AGENT_DOLL_HIGHLIGHT_LAYER_DRAG) && (*flags & 1)) {
        FileIdToPath(GM_AGENT_DOLL_HIGHLIGHT_ART_DRAG, path);
        FrameContentAddArtBorderThirds(hdr->frameId, grown, path, kHighlightArt,
                                       kHighlightDragTexOp, kHighlightDragLayerValue,
                                       GM_AGENT_DOLL_HIGHLIGHT_LAYER_DRAG, nullptr);
      }
      return FrameDefProc(hdr, param, reply);
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
