// The skill tool tip (see gmtipskill.h).
#include "krz/ui/game/gmtipskill.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/controls/gmctlskstat.h"
#include "krz/ui/game/gmskhelpers.h"

namespace {

constexpr uint32_t kStatStyles = 768;
// The stats from right to left.
constexpr int32_t kStatOrder[] = {6, 5, 1, 3, 9, 4, 7};
// A stat type doubles as the child code of its control, so stat codes run from 0 to just below
// this bound. The title and description codes have to stay outside that range, or FrameGetChild
// would find the wrong child.
constexpr int32_t kChildStatTerm = int32_t(GM_CTL_SKILL_STAT_TYPES);
constexpr uint32_t kTitleMargins = FRAME_MARGINS_ADVANCE_X | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t kStatMargins = FRAME_MARGINS_ADVANCE_X | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;
constexpr float kHeaderTrim = 4, kGap = 5, kTitleGap = 2, kStatMinWidth = 35, kNarrow = 200;
constexpr unsigned kPrefConcise = 50;
constexpr uint32_t kHintKey = 54515, kHintAi = 56680;
constexpr uint32_t kKeyActionHint = 208;
// The notices of attribute and title changes.
constexpr uint32_t kNoticeAttribute = 0x10000030, kNoticeTitle = 0x10000065;

// One record per tip frame, owned through the frame's param word: Create allocates it and
// FRAME_MSG_DESTROY deletes it. The create record is kept by value because the description is
// built again from it whenever a notice arrives.
struct GmTipSkill {
  FrameId frame;
  TipSkillMsgCreate create;
};

// Builds the coded description from the kept record: the power type picks the rank, then at most
// one hint is appended. The two hint flags exclude each other. Without a hint the skill's text is
// returned as it is.
const wchar* Description(const GmTipSkill& tip) {
  const TipSkillMsgCreate& c = tip.create;
  const wchar* text = nullptr;
  switch (c.powerType) {
    case TipSkillMsgCreate::POWER_AGENT:
      text = GmSkillGetDescriptionAtRank(c.skillId, GmSkillGetRank(c.skillId, c.agentId));
      break;
    case TipSkillMsgCreate::POWER_TOP:
      text = GmSkillGetMaxRankDescription(c.skillId);
      break;
    case TipSkillMsgCreate::POWER_RANK:
      text = GmSkillGetDescriptionAtRank(c.skillId, c.rank);
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'm_powerType'");
  }
  const bool keyHint = c.flags & TipSkillMsgCreate::FLAG_SHOW_KEY_HINT;
  const bool aiHint = c.flags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT;
  ASSERTMSG(!(keyHint && aiHint), "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
  if (!keyHint && !aiHint) return text;
  uint32_t index = 0, key = 0;
  // With no key bound to the action, the action code itself goes to ConstKeyGetName, so the hint
  // still has something to name.
  if (!FrameEnumKeys(kKeyActionHint, &index, &key)) key = kKeyActionHint;
  // The description, a line break, then the hint naming the key.
  const wchar* withBreak = TextAppendParams(text, 8, TEXT_PARAM_LITERAL_1, u"\n", 0);
  return TextAppendParams(withBreak, keyHint ? kHintKey : kHintAi, TEXT_PARAM_SEGMENT_1,
                          ConstKeyGetName(key), 0);
}

void RenewDescription(const GmTipSkill& tip) {
  CtlTextMlSetCodedText(FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_DESCRIPTION), Description(tip));
}

// Null before Create has stored the record and after destruction, which is why the message handler
// tests the result before using it.
GmTipSkill* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmTipSkill*>(*hdr->param) : nullptr;
}

// Takes the skill record from the create parameter, stores a copy in the frame, then builds the
// children. The tip has to be stored before RenewDescription, and the description child has to
// exist by then because its text is set there.
void Create(const FrameMsgHeader* hdr, void* param) {
  const auto* record = reinterpret_cast<const TipSkillMsgCreate*>(*static_cast<const uintptr_t*>(param));
  ASSERTMSG(record, "msg.createParam");
  ASSERTMSG(record->skillId, "m_skillId");
  ASSERTMSG(!*hdr->param, "!obj");
  auto* tip = new GmTipSkill{hdr->frameId, *record};
  *hdr->param = reinterpret_cast<uintptr_t>(tip);
  const FrameId frame = hdr->frameId;
  const FrameId title = FrameCreate(frame, 0, GM_TIP_SKILL_CHILD_TITLE, CtlTextMlProc, 0, nullptr);
  const uint8_t* data = ConstSkillGetData(record->skillId);
  CtlTextMlSetCodedText(title, TextEncode(LoadU32(data + CONST_SKILL_NAME_BYTE)));
  FrameCreate(frame, 0, GM_TIP_SKILL_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
  const uint32_t stats = GmTipSkillStats(record->skillId);
  // Only the stats in the mask get a control. A mask of 66 (bits 1 and 6) creates the children 1
  // and 6, and the layout code skips the codes it does not find.
  for (uint32_t type = 0; type < GM_CTL_SKILL_STAT_TYPES; ++type) {
    if (!(stats & (1u << type))) continue;
    // This record lives for one turn of the loop, so the stat control has to take what it needs
    // from it while it is being created.
    const GmCtlSkillStatCreate create{record->skillId, type};
    const FrameId stat = FrameCreate(frame, kStatStyles, int32_t(type), GmCtlSkillStatProc,
                                     reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSetMouseFlags(stat, 0, ~0u);
  }
  RenewDescription(*tip);
  FrameRegisterMessage(frame, PREF_MSG_FLAG);
  // Attribute and title changes matter only when the rank is looked up from an agent. The other
  // power types have a fixed rank.
  if (record->powerType == TipSkillMsgCreate::POWER_AGENT) {
    FrameRegisterMessage(frame, kNoticeAttribute);
    FrameRegisterMessage(frame, kNoticeTitle);
  }
}

float StatWidth(FrameId stat) {
  return std::max(FrameCalcSize(stat, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}).x, kStatMinWidth);
}

// Places the title from the left and the stats from the right in one shrinking rectangle, then
// gives the description the space below the tallest of them. The header height has to be worked
// out as in Measure, or the text would not fit the measured size.
void Arrange(const GmTipSkill& tip, const FrameMsgRemeasured& m) {
  FrameRect margins{0, 0, m.clientWidth, m.clientHeight};
  FrameMarginsParams params{};
  float header = 0;
  if (const FrameId title = FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_TITLE)) {
    FrameSetMargins(title, kTitleMargins, &margins, &params);
    header = params.outHeight;
  }
  for (int32_t type : kStatOrder) {
    ASSERTMSG(uint32_t(type) < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    ASSERTMSG(type < kChildStatTerm, "childCode < CHILD_STAT_TERM");
    const FrameId stat = FrameGetChild(tip.frame, type);
    if (!stat) continue;
    // The parameters are cleared before each stat so that outHeight belongs to this child and not
    // to the one before.
    params = {};
    FrameSetMargins(stat, kStatMargins, &margins, &params);
    header = std::max(header, params.outHeight);
  }
  header = std::max(header - kHeaderTrim, 0.0f);
  FrameRect rest{0, 0, m.clientWidth, m.clientHeight};
  FrameMarginsShrink(header + kGap, FRAME_MARGINS_TOP, &rest);
  if (const FrameId description = FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_DESCRIPTION))
    FrameSetMargins(description, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_WIDTH,
                    &rest, nullptr);
}

// Adds up the title and stat widths and widens a narrow header towards its description. Title 80
// by 18 and one stat 20 by 16: width 80 + 2 + 35 = 117, header 18 - 4 = 14. As 117 is below 200, a
// description needing 180 makes the tip 180 wide, and its height is 14 + 5 + the text's height at
// that width.
void Measure(const GmTipSkill& tip, const FrameMsgMeasure& m) {
  const Vec2 unlimited{FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED};
  const FrameId titleFrame = FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_TITLE);
  const Vec2 title = titleFrame ? FrameCalcSize(titleFrame, unlimited) : Vec2{0, 0};
  float width = title.x + kTitleGap, header = title.y;
  for (int32_t type : kStatOrder) {
    const FrameId stat = FrameGetChild(tip.frame, type);
    if (!stat) continue;
    width += StatWidth(stat);
    header = std::max(header, FrameCalcSize(stat, unlimited).y);
  }
  header = std::max(header - kHeaderTrim, 0.0f);
  const FrameId description = FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_DESCRIPTION);
  if (width < kNarrow && description)
    width = std::max(width, FrameCalcSize(description, {kNarrow, FRAME_SIZE_UNLIMITED}).x);
  const float body = description ? FrameCalcSize(description, {width, FRAME_SIZE_UNLIMITED}).y : 0;
  if (m.result) *m.result = {width, header + kGap + body};
}

}  // namespace

// Create uses this mask to decide which stat controls exist. A field that is zero, or that holds
// its "none" value, sets no bit.
uint32_t GmTipSkillStats(uint32_t skillId) {
  const uint8_t* data = ConstSkillGetData(skillId);
  uint32_t stats = 0;
  if (LoadU16(data + CONST_SKILL_ADRENALINE_BYTE)) stats |= 1u << 1;
  const uint8_t energy = data[CONST_SKILL_ENERGY_BYTE];
  // The energy byte is an index into a table and not an amount, so the range is checked before the
  // lookup.
  if (energy < CONST_ENERGIES && ConstSkillGetEnergy(energy)) stats |= 1u << 3;
  if (data[CONST_SKILL_SACRIFICE_BYTE]) stats |= 1u << 4;
  // The cost byte counts only together with its flag; a value without the flag shows nothing.
  if (data[CONST_SKILL_COST3_BYTE] && (LoadU32(data + CONST_SKILL_FLAGS_BYTE) & CONST_SKILL_FLAG_COST3))
    stats |= 1u << 9;
  const uint32_t recharge = LoadU32(data + CONST_SKILL_RECHARGE_BYTE);
  if (recharge != 0 && recharge != CONST_SKILL_RECHARGE_NONE) stats |= 1u << 6;
  float activation = 0;
  // The record is a plain byte array, so the float is copied out instead of being read through a
  // cast pointer, which alignment and aliasing rules would forbid.
  std::memcpy(&activation, data + CONST_SKILL_ACTIVATION_BYTE, sizeof activation);
  if (activation != 0) stats |= 1u << 5;
  if (LoadU32(data + CONST_SKILL_KIND_WORD_BYTE) == CONST_SKILL_KIND_UPKEEP) stats |= 1u << 7;
  return stats;
}

uintptr_t GmTipSkillProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  GmTipSkill* tip = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlTipProc;
      break;
    case FRAME_MSG_CREATE:
      Create(hdr, param);
      break;
    // The param word is cleared after the delete, so a message that arrives later finds no tip.
    case FRAME_MSG_DESTROY:
      delete tip;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_REMEASURED:
      if (tip) Arrange(*tip, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE: {
      // The base classes answer first; Measure then writes the tip's own size over the result.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (tip) Measure(*tip, *static_cast<const FrameMsgMeasure*>(param));
      return result;
    }
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // Only the concise-text preference changes the wording, so notices for other preferences
      // leave the description alone.
      if (tip && notice && notice->pref == kPrefConcise) RenewDescription(*tip);
      return 0;
    }
    case kNoticeAttribute:
    case kNoticeTitle:
      if (tip) RenewDescription(*tip);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
