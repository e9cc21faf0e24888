/*
 * Builds and lays out the marker over a player's character. Create chooses by the record's number
 * between a name label and a number with an icon; Layout and Measure then tell the two forms apart
 * by which children exist. The icon's picture comes from one list shared by the markers, made by
 * AtPartyStartup and closed by AtPartyShutdown, so a marker created outside that span gets no
 * picture. Messages not handled here go to the base procedure.
 */
#include "krz/ui/game/agenttext/atparty.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/gmagentdoll.h"

namespace {

constexpr uint32_t kLabelStyles = 0xA300;
constexpr uint32_t kIconStyles = 0x300;
constexpr uint32_t kNumberStyles = 0xA4000;
constexpr uint32_t kNumberFontOption = 16;
constexpr uint32_t kLabelLayout = 0x10;
constexpr uint32_t kArtTexOp = 7;
constexpr ImgDims kIconDims{16, 16};
// The label's inset from the left, the gap before the icon, and the margin
// added around the whole marker.
constexpr float kLabelX = 2;
constexpr float kIconGap = 3;
constexpr float kIconExtra = 17;
constexpr float kMargin = 4;

HandleRec* s_iconList = nullptr;

class AtParty : public AtAvoid {
 public:
  explicit AtParty(FrameId frame) : AtAvoid(frame) {}
  uint32_t color = 0;
  uint32_t textCount = 0;  // children made (a marker is made once)
};

// Create makes either the number or the label, so the order of the lookups does not matter. The
// result is zero when neither exists, which both callers check.
FrameId Label(FrameId frame) {
  const FrameId number = FrameGetChild(frame, AT_PARTY_CHILD_NUMBER);
  return number ? number : FrameGetChild(frame, AT_PARTY_CHILD_LABEL);
}

void Create(const FrameMsgHeader* hdr, const AtPartyCreate& create) {
  auto* marker = new AtParty(hdr->frameId);
  *hdr->param = reinterpret_cast<uintptr_t>(marker);
  ASSERTMSG(!marker->textCount, "!m_text.Count()");
  // The agent is looked up from the player id; the record's own agent field is not read here.
  marker->agent = CharCliPlayerGetAgent(create.playerId);
  marker->color = create.color;
  const FrameId frame = hdr->frameId;
  // Numbers 0 and 1 take the label form, 2 and above the number with the icon.
  if (create.number < AT_PARTY_ICON_NUMBER) {
    const FrameId label =
        FrameCreate(frame, kLabelStyles, AT_PARTY_CHILD_LABEL, GmAgentNameProfProc, 0, nullptr);
    // The id travels in the pointer value itself, whereas the colour message below is given an
    // address.
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_SET_PLAYER,
                     reinterpret_cast<void*>(uintptr_t{create.playerId}), nullptr);
    uint32_t color = create.color;
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_SET_HOVER_COLOR, &color, nullptr);
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_SET_LAYOUT,
                     reinterpret_cast<void*>(uintptr_t{kLabelLayout}), nullptr);
    marker->textCount = 1;
  } else {
    const FrameId icon =
        FrameCreate(frame, kIconStyles, AT_PARTY_CHILD_ICON, CtlImageListProc, 0, nullptr);
    // Without the list the icon child still exists, so it keeps its space in Measure and Layout.
    if (s_iconList) CtlImageListSetImage(icon, s_iconList, 0);
    const FrameId number =
        FrameCreate(frame, kNumberStyles, AT_PARTY_CHILD_NUMBER, CtlTextProc, 0, nullptr);
    CtlTextSetCodedText(number,
                        TextEncodeParams(AT_PARTY_TEXT_NUMBER, TEXT_PARAM_NUMBER_1, create.number, 0));
    CtlTextSetColor(number, &create.color);
    CtlTextSetEffectFlags(number, kNumberFontOption);
    marker->textCount = 2;
  }
  FrameSetTextStyle(frame, 0);
  marker->flags |= AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE | AT_FLAG_ABOVE_HEAD;
  marker->Hide();
}

// Both children are centred vertically. With a number 40 x 14 in a marker 20 high, the number goes
// to (2, 3) and the icon to (43, 2).
void Layout(FrameId frame, const FrameMsgRemeasured* m) {
  const FrameId label = Label(frame);
  Vec2 size{0, 0};
  if (label) {
    size = FrameCalcSize(label, {m->clientWidth, m->clientHeight});
    FrameSetRect(label, {kLabelX, (m->clientHeight - size.y) / 2}, size);
  }
  if (const FrameId icon = FrameGetChild(frame, AT_PARTY_CHILD_ICON))
    FrameSetRect(icon, {size.x + kIconGap, (m->clientHeight - AT_PARTY_ICON_SIZE) / 2},
                 {AT_PARTY_ICON_SIZE, AT_PARTY_ICON_SIZE});
}

// A 40 x 14 number with an icon measures 61 x 20: the icon raises the height to 16 before the
// margin is added. Layout ends that icon at x = 59, leaving 2 on the right as on the left. A label
// of the same size alone gives 44 x 18.
void Measure(FrameId frame, const FrameMsgMeasure* m) {
  const FrameId label = Label(frame);
  Vec2 size = label ? FrameCalcSize(label, {m->width, m->height}) : Vec2{0, 0};
  if (FrameGetChild(frame, AT_PARTY_CHILD_ICON)) {
    size.x += kIconExtra;
    if (size.y < AT_PARTY_ICON_SIZE) size.y = AT_PARTY_ICON_SIZE;
  }
  *m->result = {size.x + kMargin, size.y + kMargin};
}

}  // namespace

HandleRec* AtPartyIconList() { return s_iconList; }

void AtPartyStartup() {
  // A second startup would overwrite the handle and leave the first list unclosed.
  ASSERTMSG(!s_iconList, "!s_iconList");
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(AT_PARTY_ART_ICON, path);
  s_iconList = FrameImageListCreateFromArt(0, kArtTexOp, 0, kIconDims, kIconDims, path, 1);
}

void AtPartyShutdown() {
  if (s_iconList) HandleClose(s_iconList);
  // Clearing the handle lets startup run again and makes a repeated shutdown harmless.
  s_iconList = nullptr;
}

uintptr_t AtPartyFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create =
          reinterpret_cast<const AtPartyCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "create");
      Create(hdr, *create);
      return 0;
    }
    case FRAME_MSG_DESTROY:
      delete AtBaseFromHeader(hdr);
      *hdr->param = 0;
      return 0;
    case FRAME_MSG_REMEASURED:
      Layout(hdr->frameId, static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE:
      Measure(hdr->frameId, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    default:
      return AtBaseFrameProc(hdr, param, reply);
  }
}
