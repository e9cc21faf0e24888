// The concise skill text offer.
#include "krz/ui/account/actconciseoffer.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmapi.h"

namespace {

// Builds a dialog that shows one skill's description in concise and in full form and stores which
// form the player picks. Create makes two buttons and three texts; kStack then feeds both Measure
// and Layout, so the size asked for and the placement follow the same rows. A click on either
// button goes to Choose, which saves the answer, tells the parent and destroys the frame.
constexpr uint32_t kClassFlags = 0x30;
constexpr uint32_t kStyleButton = 0x20300, kStyleText = 768;
constexpr uint32_t kTextConcise = 81865, kTextFull = 81866, kTextIntro = 81867,
                   kTextConciseExample = 81868, kTextFullExample = 81869;
constexpr float kMinWidth = 400;

FrameId Child(FrameId id, int32_t code) { return FrameGetChild(id, code); }

// Coded texts live in the encoder's per-thread scratch buffer until the next
// encoding call: each part is copied out before the next one is made.
void Keep(TArray<wchar>* out, const wchar* coded) {
  // The count includes the terminator: a text of 3 characters copies 4, so Data() can be handed on
  // as a string.
  const unsigned n = StrLen(coded) + 1;
  out->SetCount(n);
  memcpy(out->Data(), coded, n * sizeof(wchar));
}

const wchar* Example(uint32_t text, uint32_t flag) {
  uint32_t name = 0;
  memcpy(&name, ConstSkillGetData(ACT_CONCISE_OFFER_SKILL) + CONST_SKILL_NAME_BYTE, 4);
  TArray<wchar> nameText, description;
  Keep(&nameText, TextEncode(name));
  Keep(&description, GmApiSkillDescription(ACT_CONCISE_OFFER_SKILL, flag));
  // The result is again in the scratch buffer, so the caller must use it before encoding anything
  // else; Create does so by encoding inside each FrameCreate call.
  return TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, nameText.Data(), TEXT_PARAM_SEGMENT_1 + 1,
                          description.Data(), 0);
}

void Create(FrameId id) {
  FrameCreate(id, kStyleButton, ACT_CONCISE_OFFER_CHILD_CONCISE, UiCtlBtnProc,
              uintptr_t(TextEncode(kTextConcise)), nullptr);
  FrameCreate(id, kStyleButton, ACT_CONCISE_OFFER_CHILD_FULL, UiCtlBtnProc,
              uintptr_t(TextEncode(kTextFull)), nullptr);
  FrameCreate(id, kStyleText, ACT_CONCISE_OFFER_CHILD_INTRO, CtlTextMlProc,
              uintptr_t(TextEncode(kTextIntro)), nullptr);
  FrameCreate(id, kStyleText, ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT, CtlTextMlProc,
              uintptr_t(Example(kTextConciseExample, 1)), nullptr);
  FrameCreate(id, kStyleText, ACT_CONCISE_OFFER_CHILD_FULL_TEXT, CtlTextMlProc,
              uintptr_t(Example(kTextFullExample, 0)), nullptr);
}

void Choose(FrameId id, bool concise) {
  // Both preferences are written before the parent is told, so a parent that reads them in its
  // handler finds the new choice.
  PrefSetFlag(ACT_CONCISE_OFFER_PREF_CONCISE, concise ? 1 : 0);
  PrefSetFlag(ACT_CONCISE_OFFER_PREF_PENDING, 0);
  FrameNotifyParent(id, concise ? ACT_CONCISE_OFFER_NOTIFY_CONCISE : ACT_CONCISE_OFFER_NOTIFY_FULL,
                    0, 0);
  // The parent may already have destroyed the frame while handling the notice.
  if (FrameIsValid(id)) FrameDestroy(id);
}

// From the top: text 2; 2f; text 4; f; button 1; 2f; text 3; f; button 0.
constexpr struct {
  int32_t code;
  float gapBefore;  // in font heights
} kStack[] = {{ACT_CONCISE_OFFER_CHILD_INTRO, 0},    {ACT_CONCISE_OFFER_CHILD_FULL_TEXT, 2},
              {ACT_CONCISE_OFFER_CHILD_FULL, 1},     {ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT, 2},
              {ACT_CONCISE_OFFER_CHILD_CONCISE, 1}};

void Layout(FrameId id, const FrameMsgRemeasured& msg) {
  // r is the space still free; gaps and placed children come off its top. With a font height of 16
  // a gap of 2 takes 32.
  FrameRect r{0, 0, msg.clientWidth, msg.clientHeight};
  const float f = FrameGetFontHeight(id);
  for (const auto& row : kStack) {
    if (row.gapBefore) FrameMarginsShrink(row.gapBefore * f, FRAME_MARGINS_TOP, &r);
    const FrameId child = Child(id, row.code);
    // A missing child is skipped but its gap stays, which agrees with Measure counting all the
    // gaps.
    if (!child) continue;
    // Buttons have codes 0 and 1, texts 2 to 4; a further button with a higher code would be laid
    // out as text.
    const bool button = row.code <= ACT_CONCISE_OFFER_CHILD_FULL;
    FrameSetMargins(child,
                    FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_Y |
                        (button ? FRAME_MARGINS_CENTER : FRAME_MARGINS_FILL_WIDTH),
                    &r, nullptr);
  }
}

Vec2 Measure(FrameId id, float width) {
  // Never narrower than 400: an offered width of 300 measures the children at 400.
  float w = kMinWidth, h = 0;
  for (const auto& row : kStack) {
    const FrameId child = Child(id, row.code);
    if (!child) continue;
    // Texts wrap at the offered width; buttons take their natural size.
    const Vec2 size = FrameCalcSize(child, {std::max(width, kMinWidth), FRAME_SIZE_UNLIMITED});
    w = std::max(w, size.x);
    h += size.y;
  }
  // The gaps in kStack add up to 0 + 2 + 1 + 2 + 1 = 6 font heights; a change there must be made
  // here too.
  return {w, h + 6 * FrameGetFontHeight(id)};
}

}  // namespace

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseFlags |= kClassFlags;
      break;
    }
    case FRAME_MSG_CREATE:
      ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
      *hdr->param = id;
      Create(id);
      break;
    case FRAME_MSG_CREATED:
      FrameAddClass(id, UiCtlDlgProc, 0);
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_BTN_NOTIFY_CLICKED &&
          (n->childCode == ACT_CONCISE_OFFER_CHILD_CONCISE ||
           n->childCode == ACT_CONCISE_OFFER_CHILD_FULL)) {
        // Choose may have destroyed the frame, so this returns at once instead of passing its id
        // to FrameDefProc.
        Choose(id, n->childCode == ACT_CONCISE_OFFER_CHILD_CONCISE);
        return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED:
      Layout(id, *static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      if (msg->result) *msg->result = Measure(id, msg->width);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
