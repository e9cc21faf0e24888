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

namespace {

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

struct GmAgentLabel {
  FrameId frame;
  uint32_t agent = 0;
  uint32_t player = 0;
  uint32_t flags = 0;  // bit 0: hidden
};
constexpr uint32_t kHidden = 1;

GmAgentLabel* LabelOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmAgentLabel*>(*hdr->param) : nullptr;
}

// A profession's short name, or null for a value the table does not hold
// (the professions are the server's).
const wchar* Abbrev(uint32_t profession) {
  if (profession >= CONST_CHAR_PROFESSIONS) {
    LOG_MSG_ONCE(2, u"GmAgentLabel: profession %u out of range", profession);
    return nullptr;
  }
  return TextEncode(ConstCharGetProfessionAbbrevId(profession));
}

void SetText(FrameId line, const wchar* coded) {
  if (line) CtlTextMlSetCodedText(line, coded);
}

bool IsCharacter(const FrameMsgHeader* hdr, const GmAgentLabel* label) {
  return label->player || (hdr->styles & GM_AGENT_LABEL_STYLE_CHARACTER) ||
         AvGetAgentType(label->agent) == IAgentView::VIEW_TYPE_CHAR;
}

void RenewName(const FrameMsgHeader* hdr, GmAgentLabel* label) {
  const FrameId line = FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME);
  if (!line || (label->flags & kHidden)) return;
  const wchar* name = nullptr;
  if (label->player) {
    name = CharCliPlayerGetEncodedName(label->player);
  } else if (label->agent && AvValidate(label->agent)) {
    const uint32_t type = AvGetAgentType(label->agent);
    if (IsCharacter(hdr, label))
      name = CharCliAgentGetName(label->agent);
    else if (type == IAgentView::VIEW_TYPE_GADGET)
      name = GadgetCliGetName(label->agent);
    else if (type == IAgentView::VIEW_TYPE_ITEM)
      name = ItemCliGetName(AvItemGetItemId(label->agent), kItemNameFlags, 1);
  }
  if (name && name[0]) SetText(line, name);
}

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

void Reset(const FrameMsgHeader* hdr, GmAgentLabel* label) {
  label->agent = label->player = label->flags = 0;
  SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME), TextEncode(kTextEmpty));
  SetText(FrameGetChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS), TextEncode(kTextEmpty));
}

void Create(const FrameMsgHeader* hdr) {
  auto* label = new GmAgentLabel{hdr->frameId};
  *hdr->param = reinterpret_cast<uintptr_t>(label);
  const bool withName = !(hdr->styles & GM_AGENT_LABEL_STYLE_NO_NAME);
  for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSIONS}) {
    if (code == GM_AGENT_LABEL_CHILD_NAME && !withName) continue;
    const FrameId line = FrameCreate(hdr->frameId, kLineStyles, code, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(line, 0, ~0u);
    CtlTextMlSetCodedText(line, TextEncode(kTextEmpty));
  }
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_VIEW_CREATED);
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_LEVEL);
  FrameRegisterMessage(hdr->frameId, AV_NOTICE_PROFESSIONS);
  if (withName) FrameRegisterMessage(hdr->frameId, CHAR_NOTICE_AGENT_NAME);
  FrameSetMouseFlags(hdr->frameId, 0, ~0u);
  if (hdr->styles & GM_AGENT_LABEL_STYLE_FADED) FrameSetOpacity(hdr->frameId, kFadedOpacity);
}

FrameId ShownChild(FrameId frame, int32_t code) {
  const FrameId child = FrameGetChild(frame, code);
  return child && FrameIsShown(child) ? child : 0;
}

void Layout(const FrameMsgHeader* hdr, const FrameMsgRemeasured* m) {
  FrameRect r{0, 0, m->clientWidth, m->clientHeight};
  if (const FrameId professions = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_PROFESSIONS)) {
    FrameSetMargins(professions, kLineMargins, &r, nullptr);
    FrameMarginsShrink(GM_AGENT_LABEL_GAP, FRAME_MARGINS_LEFT, &r);
  }
  if (const FrameId name = ShownChild(hdr->frameId, GM_AGENT_LABEL_CHILD_NAME))
    FrameSetMargins(name, kLineMargins, &r, nullptr);
}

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

void ForEachLine(FrameId frame, void (*apply)(FrameId line, void* param), void* param) {
  for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSIONS})
    if (const FrameId line = FrameGetChild(frame, code)) apply(line, param);
}

}  // namespace

const wchar* GmFormatProfessionLevel(uint32_t primary, uint32_t secondary, int32_t level) {
  const wchar* first = primary ? Abbrev(primary) : nullptr;
  const wchar* second = secondary ? Abbrev(secondary) : nullptr;
  if (!first && second) {
    first = second;
    second = nullptr;
  }
  const bool withLevel = level != -1;
  const uint32_t levelWord = uint32_t(level);
  if (first && second) {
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
  const int32_t level = (flags & GM_FORMAT_NO_LEVEL) ? -1 : int32_t(AvGetCharLevel(agent));
  return GmFormatProfessionLevel(primary, secondary, level);
}

uintptr_t GmAgentNameProfProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  GmAgentLabel* label = LabelOf(hdr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!label, "!obj");
      Create(hdr);
      return 0;
    case FRAME_MSG_DESTROY:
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
      Reset(hdr, label);
      label->agent = uint32_t(value);
      RenewName(hdr, label);
      RenewProfessions(hdr, label);
      return 0;
    case GM_AGENT_LABEL_MSG_SET_PLAYER:
      Reset(hdr, label);
      label->player = uint32_t(value);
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
    case GM_AGENT_LABEL_MSG_SET_LAYOUT:
      ForEachLine(hdr->frameId,
                  [](FrameId line, void* p) {
                    CtlTextMlSetTextEffects(line, uint32_t(reinterpret_cast<uintptr_t>(p)));
                  },
                  param);
      return 0;
    case GM_AGENT_LABEL_MSG_SET_SHOWN:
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
