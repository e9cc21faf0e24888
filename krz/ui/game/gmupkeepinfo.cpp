// The upkeep tip (see gmupkeepinfo.h).
#include "krz/ui/game/gmupkeepinfo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictltip.h"

namespace {

// Builds a tip of three text lines, one above the other, from a create record that is read only
// while the frame is being created. The create message resolves the skill and caster ids to coded
// text and makes one child per line. Measuring and laying out then walk the same child codes, 0 to
// 2, so the size the tip asks for agrees with the stack it later places. A skill or caster that
// can't be resolved yields a substitute text, so the tip keeps its three lines.
constexpr uint32_t kChildStyles = 0x300;

// The skill's name; a skill id outside the skill table (the server's) shows
// the empty text.
std::u16string SkillName(uint32_t skill) {
  // The bound is tested before the table is read: an id equal to CONST_SKILLS is already one past
  // the last record.
  if (skill >= CONST_SKILLS) {
    LOG_MSG_ONCE_A(2, "GmUpkeepInfo: skill %u is outside the skill table", skill);
    return TextEncode(1);
  }
  uint32_t nameId = 0;
  std::memcpy(&nameId, ConstSkillGetData(skill) + CONST_SKILL_NAME_BYTE, sizeof nameId);
  return TextEncode(nameId);
}

std::u16string CasterName(uint32_t caster) {
  // The order matters: id 0 and ids that no longer validate are turned away before the agent's
  // type is asked for, and the name is looked up just for characters. A null or empty name also
  // ends in the no-caster text.
  if (caster && AvValidate(caster) && AvGetAgentType(caster) == IAgentView::VIEW_TYPE_CHAR) {
    const wchar* name = CharCliAgentGetName(caster);
    if (name && name[0]) return name;
  }
  return TextEncode(GM_UPKEEP_INFO_TEXT_NO_CASTER);
}

void Line(FrameId tip, int32_t code, const std::u16string& coded, uint32_t color) {
  const FrameId text = FrameCreate(tip, kChildStyles, code, CtlTextProc, 0, nullptr);
  CtlTextSetColor(text, &color);
  CtlTextSetCodedText(text, coded.c_str());
}

}  // namespace

uintptr_t GmUpkeepInfoProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      if (info->styles) *info->styles |= FRAME_STYLE_POPUP;
      *info->baseProc = UiCtlTipProc;
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_CREATE: {
      const auto* create =
          reinterpret_cast<const GmUpkeepInfoCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      Line(self, GM_UPKEEP_INFO_CHILD_SKILL, SkillName(create->skill), GM_UPKEEP_INFO_SKILL_COLOR);
      Line(self, GM_UPKEEP_INFO_CHILD_CASTER, CasterName(create->caster), GM_UPKEEP_INFO_COLOR);
      Line(self, GM_UPKEEP_INFO_CHILD_LINE, TextEncode(GM_UPKEEP_INFO_TEXT_LINE), GM_UPKEEP_INFO_COLOR);
      FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      // The y axis grows upward, so the stack starts at the client height and works down. With a
      // height of 50 and lines of 20, 15 and 15, the origins are 30, 15 and 0.
      float top = m->clientHeight;
      for (int32_t code = 0; code < 3; ++code) {
        const FrameId line = FrameGetChild(self, code);
        const Vec2 size = FrameCalcSize(line, {m->clientWidth, FRAME_SIZE_UNLIMITED});
        FrameSetRect(line, {0, top - size.y}, {m->clientWidth, size.y});
        top -= size.y;
      }
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // The widest line sets the width and the heights add up: lines of 80x20, 120x15 and 60x15
      // give 120x50.
      Vec2 total{};
      for (int32_t code = 0; code < 3; ++code) {
        const Vec2 size = FrameCalcSize(FrameGetChild(self, code), {m->width, FRAME_SIZE_UNLIMITED});
        total.x = std::max(total.x, size.x);
        total.y += size.y;
      }
      if (m->result) *m->result = total;
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
