// The PvP/role-play choice pane.
#include "krz/ui/uicharcreateprep.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uicardselect.h"

namespace {

// Builds the choice pane from two buttons, a title and a carousel, and turns what they report into
// one answer for the parent. OnCreate makes the children and fills the carousel; afterwards their
// notifications arrive in OnChildNotify. Next and a double click on a card both end in Confirm,
// while Back answers directly. The pane keeps no copy of the selection: the carousel holds it and
// is asked at the moment of confirming.
constexpr UiCardSelectParams CAROUSEL_PARAMS{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
constexpr uint32_t BACK_TEXT = 27, NEXT_TEXT = 28;

class UiCharCreatePrepare : public UiCtlInstance {
 public:
  void OnPaint(const FrameMsgPaint* msg) override {
    UiArtAddBanner(m_frameId, {msg->clientWidth, msg->clientHeight}, 0);
  }
  void OnCreate(const uintptr_t* createParam) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnShow(uintptr_t shown) override {
    if (shown) {
      // Hiding does nothing; each show replays the cards' fade, leaving cards and selection as
      // they were.
      if (FrameId carousel = FrameGetChild(m_frameId, UI_CHOICE_CHILD_CAROUSEL))
        FrameSendMessage(carousel, UI_CARD_MSG_RESTART_FADE, nullptr, nullptr);
    }
  }

 private:
  void Confirm();
};

void UiCharCreatePrepare::OnCreate(const uintptr_t* createParam) {
  (void)createParam;
  const FrameId id = m_frameId;
  FrameCreate(id, 0x22000, UI_CHOICE_CHILD_BACK, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(BACK_TEXT)), u"Back");
  FrameCreate(id, 0x24000, UI_CHOICE_CHILD_NEXT, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(NEXT_TEXT)), u"Next");
  const FrameId title = FrameCreate(id, 0x24000, UI_CHOICE_CHILD_TITLE, UiCtlTextProc,
                                    reinterpret_cast<uintptr_t>(TextEncode(UI_CHOICE_TEXT_TITLE)),
                                    u"Title");
  FrameSetLayer(title, 1);
  const FrameId carousel = FrameCreate(id, FRAME_STYLE_PARENT_CLIENT, UI_CHOICE_CHILD_CAROUSEL,
                                       UiCardSelectProc,
                                       reinterpret_cast<uintptr_t>(&CAROUSEL_PARAMS), nullptr);
  FrameSetLayer(carousel, -1);
  FrameSetTextStyle(carousel, 9);
  // The order is the pane's answer: index 0 is role-play and 1 is PvP, as the parent reads them.
  // Both arrays must keep the same order.
  const uint32_t pictures[2] = {UI_CHOICE_PICTURE_ROLEPLAY, UI_CHOICE_PICTURE_PVP};
  const uint32_t captions[2] = {UI_CHOICE_TEXT_ROLEPLAY, UI_CHOICE_TEXT_PVP};
  for (uint32_t i = 0; i < 2; ++i) {
    UiCardAddMsg add{1, UiCardMaterialCreate(pictures[i], true), {0, 0, 1, 1}};
    FrameSendMessage(carousel, UI_CARD_MSG_ADD, &add, nullptr);
    // The card took its own reference when added, so this one is given up here.
    HandleClose(add.material);
    // The add message carries no index; i fits because the carousel starts empty and cards are
    // added in order.
    UiCardCaptionMsg caption{i, 0, carousel, TextEncode(captions[i])};
    FrameSendMessage(carousel, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
  }
  // The null parameter is card index 0, so Next has a valid answer before any click. With nothing
  // selected the carousel would return -1, which Confirm would pass on as 4294967295.
  FrameSendMessage(carousel, UI_CARD_MSG_SELECT, nullptr, nullptr);
  FrameSetForm(id, u"CharCreate-PvpPvm");
}

void UiCharCreatePrepare::Confirm() {
  const FrameId carousel = FrameGetChild(m_frameId, UI_CHOICE_CHILD_CAROUSEL);
  if (!carousel) return;
  const uint32_t index = uint32_t(FrameSendMessage(carousel, UI_CARD_MSG_GET_SELECTED, nullptr, nullptr));
  FrameNotifyParent(m_frameId, UI_CHOICE_NOTIFY_CHOSEN, index, 0);
}

void UiCharCreatePrepare::OnChildNotify(const FrameNotifyRecord* rec) {
  const FrameId id = m_frameId;
  switch (rec->childCode) {
    case UI_CHOICE_CHILD_CAROUSEL:
      // The flag marks a double click: {1, 0} confirms card 0, while {0, 1}, from a single click
      // or a key, only moves the selection.
      if (rec->code == UI_CARD_NOTIFY_SELECTED && rec->value1 &&
          reinterpret_cast<const UiCardNotice*>(rec->value1)->flag)
        Confirm();
      break;
    case UI_CHOICE_CHILD_BACK:
      // This 6 is the button's own code; childCode keeps it apart from the carousel's highlight
      // notification, also 6.
      if (rec->code != 6) break;
      // Disabled first: the parent destroys the pane, and a second click
      // before that must not notify again.
      FrameEnable(id, 0);
      FrameNotifyParent(id, UI_CHOICE_NOTIFY_BACK, 0, 0);
      UiPlaySound(UI_SOUND_CLICK);
      break;
    case UI_CHOICE_CHILD_NEXT:
      if (rec->code != 6) break;
      Confirm();
      UiPlaySound(UI_SOUND_CLICK);
      break;
    default:
      break;
  }
}

}  // namespace

HGrMaterial UiCardMaterialCreate(uint32_t picture, bool enabled) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(picture, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 64);
  if (!enabled) GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
  const uint32_t texOp = 0, texFlags = 384;
  // With a count of one, the addresses of single locals serve as the arrays.
  HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 256, 0);
  HandleCloseSafe(texture);
  return material;
}

uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiCharCreatePrepare>(hdr, param, reply);
}
