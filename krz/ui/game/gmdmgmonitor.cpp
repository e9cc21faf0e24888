// The damage monitor and its rows (see gmdmgmonitor.h).
#include "krz/ui/game/gmdmgmonitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/gmeffectfloater.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmtipskill.h"
#include "krz/ui/uiicon.h"

namespace {

// Turns broadcast damage notices into a list of rows, each tallying the hits of one skill. For a
// notice the window looks for a row that already holds the skill, then a freed row, then room for
// a new one, and last takes over the oldest. It talks to its rows by frame messages, so total,
// count and age live in the row. A row ages on the layout-done message, fades out and frees itself
// by setting its skill to 0, which the window reads back with GET_HIT.
constexpr uint32_t kSkillLimit = 3433;
constexpr uint32_t kIconStyles = FRAME_STYLE_PARENT_REMEASURE;
constexpr int32_t kCountTextStyle = 7;
constexpr float kCountSide = 25;
constexpr float kNameMinWidth = 100;
constexpr float kRightSideShare = 0.75f;
constexpr uint32_t kIconMouseFlags = 16;
constexpr uint32_t kMsgGetStateForTest = 0x7000;

// The icon's arrival: it fades in while it shrinks from half again its size.
constexpr GmEffectFloaterKey kArriveOpacity[] = {{0, 0, 0}, {0.15f, GM_EFFECT_FLOATER_LINEAR, 1}};
// With a single key the position stays at (16, 16), the middle of the 32 unit icon, while the
// scale changes.
constexpr GmEffectFloaterKey2 kArrivePosition[] = {{0, 0, GM_DMGMON_ICON_SIDE / 2, GM_DMGMON_ICON_SIDE / 2}};
constexpr GmEffectFloaterKey kArriveScale[] = {{0, 0, 1.5f}, {0.3f, GM_EFFECT_FLOATER_EASE_OUT, 1}};

// The record is addressed in bytes, so the id is copied out instead of being read through a cast
// pointer that would have to be aligned.
uint32_t SkillNameId(uint32_t skill) {
  uint32_t nameId = 0;
  std::memcpy(&nameId, ConstSkillGetData(skill) + CONST_SKILL_NAME_BYTE, sizeof nameId);
  return nameId;
}

// ---------------------------------------------------------------- row

class Row : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    // OnDamage passes the address of a local, so the hit is good only during creation; Show copies
    // both of its fields.
    const auto* hit = reinterpret_cast<const GmDmgMonitorHit*>(createParam);
    ASSERTMSG(hit, "msg.createParam");
    // Each row owns a list with a single slot, which MakeIcon redraws whenever the row shows a
    // hit.
    m_icons = UiIconCreateImageList(1, UI_ICON_LIST_OVERLAY_LAYER);
    if (m_icons) m_iconIndex = FrameImageListAllocIndex(m_icons);
    const FrameId name = FrameCreate(m_frameId, 0, GM_DMGMON_ROW_CHILD_NAME, CtlTextProc, 0, nullptr);
    FrameSetMouseFlags(name, 0, ~0u);
    const FrameId count = FrameCreate(m_frameId, 0, GM_DMGMON_ROW_CHILD_COUNT, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(count, kCountTextStyle);
    FrameSetMouseFlags(count, 0, ~0u);
    FrameShow(count, 0);
    FrameRegisterMessage(m_frameId, FRAME_MSG_LAYOUT_DONE);
    // Comes last because Show fills the name and count children created above.
    Show(*hit);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    FrameUnregisterMessage(m_frameId, FRAME_MSG_LAYOUT_DONE);
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_icons);
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    *result = 0;
    switch (hdr->msgId) {
      // Leaves the text of the count as it was; the SHOW that follows writes the new 1 into it.
      case GM_DMGMON_ROW_MSG_RESET:
        m_count = 1;
        FrameShow(Child(GM_DMGMON_ROW_CHILD_COUNT), 0);
        return true;
      case GM_DMGMON_ROW_MSG_GET_AGE:
        if (reply) *static_cast<float*>(reply) = m_age;
        return true;
      case GM_DMGMON_ROW_MSG_GET_HIT:
        // A skill of 0 in the reply tells the monitor that the row is free.
        if (reply) *static_cast<GmDmgMonitorHit*>(reply) = {m_total, m_skill};
        return true;
      case GM_DMGMON_ROW_MSG_ONE_MORE:
        ++m_count;
        SetCountText();
        FrameShow(Child(GM_DMGMON_ROW_CHILD_COUNT), 1);
        return true;
      case GM_DMGMON_ROW_MSG_SHOW:
        if (param) Show(*static_cast<const GmDmgMonitorHit*>(param));
        return true;
      case FRAME_MSG_LAYOUT_DONE:
        if (param) Age(static_cast<const FrameMsgLayoutDone*>(param)->elapsed);
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        Arrange(msg->clientWidth, msg->clientHeight);
        return true;
      }
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        if (msg && msg->result) *msg->result = {-1, GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId))};
        return true;
      }
      // Answers 1 where the row's other messages answer 0, which is how
      // GmDmgMonitorRowGetStateForTest knows that a row filled the state.
      case kMsgGetStateForTest: {
        auto* state = static_cast<GmDmgMonitorRowState*>(reply);
        state->total = m_total;
        state->skill = m_skill;
        state->count = m_count;
        state->age = m_age;
        state->countShown = FrameIsShown(Child(GM_DMGMON_ROW_CHILD_COUNT));
        state->mirrored = m_mirrored;
        *result = 1;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void SetCountText() {
    CtlTextSetCodedText(Child(GM_DMGMON_ROW_CHILD_COUNT),
                        TextEncodeParams(GM_DMGMON_TEXT_COUNT, TEXT_PARAM_NUMBER_1, m_count, 0));
  }

  // Serves new, reused and repeated hits alike: damage is the total to show, already summed by the
  // caller, and the age starts again. The count is left alone, so a reused row needs RESET before
  // this and a repeated hit ONE_MORE after it.
  void Show(const GmDmgMonitorHit& hit) {
    ASSERTMSG(hit.skill && hit.skill < kSkillLimit, "skillId && skillId < CONST_SKILLS");
    FrameFadeOpacity(m_frameId, 1, 1, GM_DMGMON_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Must go with the return to full opacity: left true, it would keep Age from starting the next
    // fade-out.
    m_fading = false;
    m_age = 0;
    m_total = hit.damage;
    m_skill = hit.skill;
    MakeIcon();
    CtlTextSetCodedText(Child(GM_DMGMON_ROW_CHILD_NAME), TextEncode(SkillNameId(m_skill)));
    // MakeIcon leaves no icon when the image list, the material or the model is missing; the row
    // then shows its texts only.
    if (const FrameId icon = Child(GM_DMGMON_ROW_CHILD_ICON)) {
      const TipSkillMsgCreate tip{m_skill, 0, TipSkillMsgCreate::POWER_TOP, 0, 0};
      FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
      if (GmDamageMonitorIsRightSide(m_frameId))
        FrameSetTipPlacement(icon, 12, 10, {0, 0});
      else
        FrameSetTipPlacement(icon, 10, 12, {0, 0});
      FrameSetMouseFlags(icon, kIconMouseFlags, ~kIconMouseFlags);
    }
    SetCountText();
  }

  // The skill's icon drawn into the row's slot and shown through a floater
  // over a quad that maps that slot of the list's page onto (0, 0)..(1, 1).
  void MakeIcon() {
    // The old icon is destroyed before the model it was given is closed. From here m_model stays
    // null until a new quad is built, so the early returns leave no old model behind.
    if (const FrameId old = Child(GM_DMGMON_ROW_CHILD_ICON)) FrameDestroy(old);
    HandleCloseSafe(m_model);
    m_model = nullptr;
    if (!m_icons) return;
    UiIconDraw(m_icons, m_iconIndex, m_skill, 0);
    Vec2 dims{0, 0}, pos{0, 0};
    HGrMaterial material = FrameImageListGetImage(m_icons, m_iconIndex, &dims, &pos);
    if (!material) return;
    // Guards the divisions below; an empty slot leaves m_model null and ends at the check after
    // the material is closed.
    if (dims.x > 0 && dims.y > 0) {
      // Scales the whole page so that the slot fills the unit square, with the page's y running
      // down and the quad's running up. For dims (0.25, 0.25) and pos (0.5, 0.25), x0 is -2 and y1
      // is 2, so the quad spans -2 to 2 both ways; page x 0.5 to 0.75 lands on 0 to 1, and page y
      // 0.25 to 0.5 on 1 to 0.
      const float x0 = -pos.x / dims.x, y1 = (pos.y + dims.y) / dims.y;
      const float rect[4] = {x0, y1 - 1 / dims.y, x0 + 1 / dims.x, y1};
      m_model = GrBuildQuadModel(rect, 0, 1, material);
    }
    // Closed before the model is checked, so the material is released when no quad was built too.
    HandleClose(material);
    if (!m_model) return;
    GmEffectFloaterCreate create{};
    create.model = m_model;
    create.left = 0, create.bottom = 0, create.right = 1, create.top = 1;
    create.width = GM_DMGMON_ICON_SIDE, create.height = GM_DMGMON_ICON_SIDE;
    create.opacityKeys = kArriveOpacity, create.opacityCount = 2;
    create.positionKeys = kArrivePosition, create.positionCount = 1;
    create.scaleKeys = kArriveScale, create.scaleCount = 2;
    FrameCreate(m_frameId, kIconStyles, GM_DMGMON_ROW_CHILD_ICON, GmEffectFloaterProc,
                reinterpret_cast<uintptr_t>(&create), nullptr);
    // A rebuilt icon has no place yet, and the row's size may not change again, so the last known
    // size is applied. On the first Show the size is still 0 and FRAME_MSG_REMEASURED does it.
    if (m_width > 0 && m_height > 0) Arrange(m_width, m_height);
  }

  // True while the controlled character has the hold flag, unless observing, or while the mouse is
  // over this row's icon.
  bool Held() const {
    const uint32_t controlled = CharCliAgentGetControlled();
    if (controlled && !AvIsObserving()) {
      AvCharBarRecord stats{};
      AvGetCharStats(controlled, &stats);
      if (stats.status & GM_DMGMON_HOLD_STATE) return true;
    }
    const FrameId icon = Child(GM_DMGMON_ROW_CHILD_ICON);
    // The test for an icon keeps a row without one from matching when no frame is under the mouse.
    return icon && FrameGetMouseOver() == icon;
  }

  void Age(float elapsed) {
    // The negated comparison also catches NaN, so a bad time step counts as 0 and cannot spoil the
    // age for good.
    if (!(elapsed > 0) || !std::isfinite(elapsed)) elapsed = 0;
    // Age grows during a hold too, so a row released after 4.75 seconds starts to fade at once.
    m_age += elapsed;
    if (!m_skill) return;
    if (Held()) {
      // A hold that begins in mid-fade brings the row back, but only until its skill has been
      // cleared.
      if (m_fading) {
        FrameFadeOpacity(m_frameId, 1, 1, GM_DMGMON_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        m_fading = false;
      }
    } else if (m_age > GM_DMGMON_AGE_SECONDS) {
      // The fade is started once, not on each frame. It begins after 4.75 seconds and takes 0.25,
      // so a row is gone about 5 seconds after its last hit.
      if (!m_fading) {
        FrameFadeOpacity(m_frameId, 1, 0, GM_DMGMON_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        m_fading = true;
      }
      // This frees the row for OnDamage; the frame itself stays in the list.
      if (FrameGetOpacity(m_frameId) < GM_DMGMON_FREE_OPACITY) m_skill = 0;
    }
    FrameInvalidate(m_frameId);
  }

  void Arrange(float w, float h) {
    // A collapsed size is ignored so that m_width and m_height keep the last usable one for
    // MakeIcon.
    if (w == 0 || h == 0) return;
    m_width = w;
    m_height = h;
    m_mirrored = GmDamageMonitorIsRightSide(m_frameId);
    const float side = GM_DMGMON_ICON_SIDE;
    // The icon sits at the outer end: in a mirrored row 300 wide it starts at 268, otherwise at 0.
    const float iconX = m_mirrored ? w - side : 0, iconY = (h - side) / 2;
    if (const FrameId icon = Child(GM_DMGMON_ROW_CHILD_ICON)) {
      FrameSetRect(icon, {iconX, iconY}, {side, side});
      if (m_mirrored)
        FrameSetTipPlacement(icon, 12, 12, {-side, 0});
      else
        FrameSetTipPlacement(icon, 10, 10, {side, 0});
    }
    const float inset = FrameGetFontHeight(m_frameId) / 2;
    const float nameWidth = w - side - inset;
    const FrameId name = Child(GM_DMGMON_ROW_CHILD_NAME);
    // With a font height of 16 the inset is 8, so a row 300 wide leaves 260 for the name, and one
    // below 140 hides it.
    if (nameWidth < kNameMinWidth) {
      FrameShow(name, 0);
    } else {
      FrameShow(name, 1);
      FrameSetRect(name, {m_mirrored ? 0 : side + inset, 0}, {nameWidth, h});
    }
    // Puts the count on the icon's side nearest the name: 7 to 32 in a plain row, 268 to 293 in a
    // mirrored one 300 wide.
    const float countX = m_mirrored ? iconX : iconX + side - kCountSide;
    FrameSetRect(Child(GM_DMGMON_ROW_CHILD_COUNT), {countX, iconY}, {kCountSide, kCountSide});
  }

  HFrameImageList m_icons = nullptr;
  uint32_t m_iconIndex = 0;
  HGrModel m_model = nullptr;
  uint32_t m_count = 1;
  float m_age = 0;
  // m_skill 0 means that the row is free.
  uint32_t m_total = 0, m_skill = 0;
  bool m_fading = false, m_mirrored = false;
  float m_width = 0, m_height = 0;
};

// ---------------------------------------------------------------- window

class DmgMonitor : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr, (void)createParam;
    FrameRegisterMessage(m_frameId, AV_NOTICE_DAMAGE);
    const FrameId list = FrameCreate(m_frameId, 0, GM_DMGMON_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    FrameSetMouseFlags(list, 0, ~0u);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    FrameUnregisterMessage(m_frameId, AV_NOTICE_DAMAGE);
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case AV_NOTICE_DAMAGE:
        if (param) OnDamage(*static_cast<const AvNoticeDamage*>(param));
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        // A height of 0 would make DropExtraRows cut the list down to one row.
        if (msg->clientWidth == 0 || msg->clientHeight == 0) return true;
        m_width = msg->clientWidth;
        m_height = msg->clientHeight;
        FrameSetRect(List(), {0, 0}, {m_width, m_height});
        DropExtraRows();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId List() const { return FrameGetChild(m_frameId, GM_DMGMON_CHILD_LIST); }
  float RowHeight() const { return GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId)); }
  // Rows being destroyed can still be in the list; they are left out so that they neither take up
  // room nor receive a hit.
  std::vector<FrameId> Rows() const {
    std::vector<FrameId> rows;
    const FrameId list = List();
    for (FrameId row = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); row;
         row = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, row))
      if (!FrameIsDestroying(row)) rows.push_back(row);
    return rows;
  }

  void OnDamage(const AvNoticeDamage& notice) {
    const uint32_t skill = notice.style;
    // 0 marks a free row, so letting it through would match one below as if it held this skill.
    if (!skill) return;
    if (skill >= kSkillLimit) {
      LOG_MSG_ONCE_A(2, "Damage monitor: skill %u out of range, notice ignored", skill);
      return;
    }
    GmHelpGuideAddSkill(skill);
    FrameId free = 0;
    const std::vector<FrameId> rows = Rows();
    for (FrameId row : rows) {
      GmDmgMonitorHit hit{};
      FrameSendMessage(row, GM_DMGMON_ROW_MSG_GET_HIT, nullptr, &hit);
      // All rows are searched for the skill before a free one is used, since a free row may stand
      // ahead of the match and the skill would get two rows.
      if (hit.skill == skill) {
        // SHOW restarts the age and writes the old count; ONE_MORE then raises it and shows the
        // text, so the second hit displays 2.
        const GmDmgMonitorHit sum{GmDmgMonitorAddDamage(hit.damage, notice.points), skill};
        FrameSendMessage(row, GM_DMGMON_ROW_MSG_SHOW, const_cast<GmDmgMonitorHit*>(&sum), nullptr);
        FrameSendMessage(row, GM_DMGMON_ROW_MSG_ONE_MORE, nullptr, nullptr);
        return;
      }
      if (!hit.skill && !free) free = row;
    }
    // A single hit is capped like a sum: 0xFFFFFFFF becomes 0x7FFFFFFF.
    GmDmgMonitorHit hit{std::min(notice.points, GM_DMGMON_TOTAL_MAX), skill};
    if (!free) {
      // The new row must fit whole: at row height 40 a window 100 high takes a second row (80) but
      // not a third (120).
      if (float(rows.size() + 1) * RowHeight() <= m_height) {
        CtlFrameListAddItem(List(), 0, int32_t(m_nextCode++), GmDmgMonitorRowProc, reinterpret_cast<uintptr_t>(&hit));
        return;
      }
      // Starting below 0 lets a row of age 0 be chosen; among equal ages the first in the list
      // wins.
      float oldest = -1;
      for (FrameId row : rows) {
        float age = 0;
        FrameSendMessage(row, GM_DMGMON_ROW_MSG_GET_AGE, nullptr, &age);
        if (age > oldest) oldest = age, free = row;
      }
    }
    // Reached with no rows and no room for one, as before the window has its first size; the hit
    // is then not shown.
    if (!free) return;
    FrameSendMessage(free, GM_DMGMON_ROW_MSG_RESET, nullptr, nullptr);
    FrameSendMessage(free, GM_DMGMON_ROW_MSG_SHOW, &hit, nullptr);
  }

  // One row more than fit may stay (a new row needs a whole one).
  void DropExtraRows() {
    const float rowHeight = RowHeight();
    if (!(rowHeight > 0)) return;
    // For a height of 60 and rows of 40 this keeps 1 + 1 = 2. Rows are cut from the end of the
    // list, whatever their age.
    const auto keep = size_t(std::floor(m_height / rowHeight)) + 1;
    const std::vector<FrameId> rows = Rows();
    for (size_t i = keep; i < rows.size(); ++i) FrameDestroy(rows[i]);
  }

  float m_width = 0, m_height = 0;
  uint32_t m_nextCode = 0;
};

}  // namespace

// The icon's 32 plus half the font height: 16 gives 40, which leaves 4 above and below the centred
// icon.
float GmDmgMonitorRowHeight(float fontHeight) { return fontHeight * 0.5f + 32; }

uint32_t GmDmgMonitorAddDamage(uint32_t total, uint32_t damage) {
  // Added in 64 bits because 32 would wrap: 0x7FFFFFFE + 0xFFFFFFFF would come out as 0x7FFFFFFD,
  // below the cap.
  const uint64_t sum = uint64_t(total) + damage;
  return sum > GM_DMGMON_TOTAL_MAX ? GM_DMGMON_TOTAL_MAX : uint32_t(sum);
}

// Compares the mapped right end with the UI width. At 1024 wide the limit is 768, so a frame from
// 704 to 1004 is on the right side and one from 100 to 400 is not.
bool GmDamageMonitorIsRightSide(FrameId frame) {
  Vec2 size{0, 0}, right{0, 0};
  FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
  FrameMapPoint(&right, frame, {size.x, 0}, 0);
  return right.x > kRightSideShare * FrameGetUiSize().x;
}

bool GmDmgMonitorRowGetStateForTest(FrameId row, GmDmgMonitorRowState* state) {
  if (!FrameIsValid(row)) return false;
  return FrameSendMessage(row, kMsgGetStateForTest, nullptr, state) == 1;
}

uintptr_t GmDmgMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<DmgMonitor>(hdr, param, reply);
}

uintptr_t GmDmgMonitorRowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<Row>(hdr, param, reply);
}
