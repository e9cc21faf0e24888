// The creation wizard's state bar: six state buttons in a centred row over
// the bottom-bar art; a click jumps to that state. The update also chooses the
// pregame scene's camera mode for the state.
#include "krz/ui/game/charcreate/crstate.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uicharcreateprep.h"
#include "krz/ui/uipregame.h"

namespace {

// Shows the wizard's progress as a row of buttons and turns a click into a state change. The bar
// creates the buttons, reads the state from CrContext and sends it on; each button keeps a copy,
// from which it picks its size, art and label visibility. Clicks and the context's change messages
// both end in the bar's Update, which also informs the pregame scene. The image list and label
// material are shared by the buttons and live from class registration to unregistration.
constexpr uint32_t kLabels[CR_STATES] = {348, 349, 351, 346, 347, 350};
constexpr uint32_t kButtonStyle = 256, kLabelStyle = 0x20300;
constexpr int32_t kButtonTextStyle = 8, kLabelTextStyle = 7;
constexpr uint32_t kTextButtonMsg = 76;
constexpr uintptr_t kTextButtonValue = 16;
constexpr float kCell = 32, kLabelEnd = 16, kLabelDrop = 9;
constexpr float kArtLow = 1.0f / 64, kArtHigh = 63.0f / 64;
// The shared image list: four 32 x 32 images of a 64 x 64 art.
constexpr uint32_t kListKind = 17, kListFlags = 7, kListImages = 4;
constexpr uint32_t kImageDone = 1, kImageState = 2;
constexpr uint32_t kRenderMsg = 67;

HFrameImageList s_images = nullptr;
HGrMaterial s_labelMaterial = nullptr;

// ---------------------------------------------------------------------------
// The state button

class CrStateButton : public UiCtlInstance {
 public:
  // createParam points at a word holding the parameter's address. The struct is copied, and its
  // state must be below CR_STATES because it indexes kLabels. The label starts hidden, as no
  // button is current yet.
  void OnCreate(const uintptr_t* createParam) override {
    const auto* p = reinterpret_cast<const CrStateButtonParam*>(*createParam);
    ASSERTMSG(p, "param");
    ASSERTMSG(p->state < CR_STATES, "state < CREATE_STATES");
    ASSERTMSG(p->layoutType < CR_STATE_LAYOUT_TYPES, "layoutType < LAYOUT_TYPES");
    m_param = *p;
    const FrameId label = FrameCreate(m_frameId, kLabelStyle, CR_STATE_BUTTON_CHILD_LABEL, CtlTextProc,
                                      uintptr_t(TextEncode(kLabels[m_param.state])), u"Label");
    FrameSetTextStyle(label, kLabelTextStyle);
    FrameShow(label, 0);
  }

  // Only the width grows for the current state: a label 80 wide gives 112 x 32, while the other
  // buttons stay 32 x 32.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    Vec2 size{kCell, kCell};
    if (IsCurrent()) size.x += LabelSize().x;
    *msg->result = size;
  }

  // Centres the label across the button, leaving 16 units on each side at the measured width. The
  // vertical offset is turned into a distance from the bottom: in a button 32 high, a label 12
  // high gets y = 32 - 9 - 12 = 11.
  void OnResized(const FrameMsgRemeasured* msg) override {
    const FrameId label = Label();
    if (!label) return;
    const Vec2 size = LabelSize();
    const float top = (msg->clientHeight - kCell) / 2 + kLabelDrop;
    FrameSetRect(label, {(msg->clientWidth - size.x) / 2, msg->clientHeight - top - size.y}, size);
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    const FrameRect& r = msg->clientRect;
    if (IsCurrent()) {
      // The label background: the state art's ends (16 units each) around a
      // stretched middle.
      HGrMaterial material = s_labelMaterial;
      if (!material) return;
      const float w = r.x1 - r.x0;
      // Below 32 units the two ends share the width so that they cannot overlap: at w = 20 each is
      // 10 wide and the middle has no width.
      const float end = w < 2 * kLabelEnd ? w / 2 : kLabelEnd;
      const float mid = (kArtLow + kArtHigh) / 2;
      const float span = kArtHigh - kArtLow;
      FrameContentAddMaterial(m_frameId, {r.x0, r.y0, r.x0 + end, r.y1}, material, {kArtLow, kArtLow},
                              {span / 2, span}, 0, nullptr);
      // A texture width of 0 stretches the art's centre column over the whole middle, so a long
      // label does not distort the ends.
      FrameContentAddMaterial(m_frameId, {r.x0 + end, r.y0, r.x1 - end, r.y1}, material, {mid, kArtLow},
                              {0, span}, 0, nullptr);
      FrameContentAddMaterial(m_frameId, {r.x1 - end, r.y0, r.x1, r.y1}, material, {mid, kArtLow},
                              {span / 2, span}, 0, nullptr);
      return;
    }
    if (!s_images) return;
    const FrameRect cell{r.x0, r.y0, r.x0 + kCell, r.y0 + kCell};
    FrameContentAddImage(m_frameId, cell, s_images, kImageState, 0, nullptr);
    if (m_param.state < m_current) FrameContentAddImage(m_frameId, cell, s_images, kImageDone, 0, nullptr);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_CLASS_REGISTER: {
        ASSERTMSG(!s_images, "!s_imageList");
        wchar path[FILE_ID_MAX_PATH];
        FileIdToPath(CR_STATE_ART_IMAGES, path);
        s_images = FrameImageListCreateFromArt(0, kListFlags, kListKind, {32, 32}, {64, 64}, path, kListImages);
        s_labelMaterial = LabelMaterial();
        return true;
      }
      // Clearing the handles lets a later registration pass its assertion.
      case FRAME_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_images);
        s_images = nullptr;
        HandleCloseSafe(s_labelMaterial);
        s_labelMaterial = nullptr;
        return true;
      case CR_STATE_MSG_CURRENT: {
        auto* self = UiCtlInstanceGet<CrStateButton>(hdr);
        // Stored first, because IsCurrent and OnMeasure both read it. The button's width changes
        // when it becomes or stops being current, hence the new size as well as the repaint.
        self->m_current = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (const FrameId label = self->Label()) FrameShow(label, self->IsCurrent() ? 1 : 0);
        FrameUpdateSize(hdr->frameId);
        FrameInvalidate(hdr->frameId);
        return true;
      }
      case kTextButtonMsg:
        // The text-button flags: the label child carries the caption.
        UiCtlInstanceGet<CrStateButton>(hdr)->m_textFlags = uint32_t(reinterpret_cast<uintptr_t>(param));
        return true;
      default:
        return false;
    }
  }

 private:
  bool IsCurrent() const { return m_param.state == m_current; }
  FrameId Label() const { return FrameGetChild(m_frameId, CR_STATE_BUTTON_CHILD_LABEL); }
  Vec2 LabelSize() const {
    const FrameId label = Label();
    return label ? FrameCalcSize(label, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}) : Vec2{0, 0};
  }
  // Returns null when the texture cannot be loaded; OnPaint then leaves the background out. The
  // caller owns the material, while the texture handle is closed here whether or not a material
  // was made.
  static HGrMaterial LabelMaterial() {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(CR_STATE_ART_LABEL, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    if (!texture) return nullptr;
    const uint32_t texOp = 7, texFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return material;
  }

  CrStateButtonParam m_param{};
  // CR_STATES matches no button, so each one measures as a plain cell until the first
  // CR_STATE_MSG_CURRENT.
  uint32_t m_current = CR_STATES;

 public:
  uint32_t m_textFlags = 0;
};

// ---------------------------------------------------------------------------
// The state bar

class CrStateBar : public UiCtlInstance {
 public:
  // Keeps the context pointer without owning it, so the context must outlive the bar. Update comes
  // last because it messages the buttons made in the loop.
  void OnCreate(const uintptr_t* createParam) override {
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    for (uint32_t i = 0; i < CR_STATES; ++i) {
      m_params[i] = {i, i, 1};
      const FrameId button =
          FrameCreate(m_frameId, kButtonStyle, int32_t(i), CrStateButtonProc, uintptr_t(&m_params[i]), nullptr);
      FrameSetTextStyle(button, kButtonTextStyle);
      FrameSendMessage(button, kTextButtonMsg, reinterpret_cast<void*>(kTextButtonValue), nullptr);
    }
    FrameRegisterMessage(m_frameId, CR_MSG_STATE_CHANGED);
    FrameRegisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
    FrameRegisterMessage(m_frameId, kRenderMsg);
    FrameSetLayer(m_frameId, 1);
    Update();
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    UiArtAddBanner(m_frameId, {msg->clientWidth, msg->clientHeight}, 0);
  }

  // Takes two passes, since the row's start depends on its total width. In a 1024 x 64 bar with
  // the current button 112 wide, the total is 112 + 5 * 32 = 272, so the row starts at x = 376 and
  // y = 16.
  void OnResized(const FrameMsgRemeasured* msg) override {
    Vec2 sizes[CR_STATES] = {};
    float total = 0;
    for (uint32_t i = 0; i < CR_STATES; ++i) {
      if (const FrameId b = FrameGetChild(m_frameId, int32_t(i)))
        sizes[i] = FrameCalcSize(b, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
      total += sizes[i].x;
    }
    float x = (msg->clientWidth - total) / 2;
    for (uint32_t i = 0; i < CR_STATES; ++i) {
      if (const FrameId b = FrameGetChild(m_frameId, int32_t(i)))
        FrameSetRect(b, {x, (msg->clientHeight - sizes[i].y) / 2}, sizes[i]);
      x += sizes[i].x;
    }
  }

  // Acts on the press, not the release. The child code is range-checked because it becomes the new
  // state, and a notification without a mouse record counts as a left click.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->code != FRAME_NOTIFY_MOUSE_DOWN || rec->childCode < 0 || rec->childCode >= int32_t(CR_STATES)) return;
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(rec->value2);
    if (mouse && mouse->button != FRAME_MOUSE_BUTTON_LEFT) return;
    m_context->SetState(uint32_t(rec->childCode));
    Update();
    UiPlaySound(UI_SOUND_CLICK);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)param, (void)reply;
    *result = 0;
    if (hdr->msgId == CR_MSG_STATE_CHANGED || hdr->msgId == CR_MSG_PROFESSION_CHANGED) {
      if (hdr->param && *hdr->param) UiCtlInstanceGet<CrStateBar>(hdr)->Update();
      return true;
    }
    return false;
  }

 private:
  // Brings buttons, row and camera in line with the context; a state out of range changes nothing.
  // The layout follows the messages because the buttons' widths depend on the state just sent.
  void Update() {
    const uint32_t state = m_context->GetState();
    if (state >= CR_STATES) return;
    for (uint32_t i = 0; i < CR_STATES; ++i)
      if (const FrameId b = FrameGetChild(m_frameId, int32_t(i)))
        FrameSendMessage(b, CR_STATE_MSG_CURRENT, reinterpret_cast<void*>(uintptr_t(state)), nullptr);
    FrameUpdateLayout(m_frameId);
    // Never reset in this class: going back from state 3 to state 1 keeps camera mode 3 for as
    // long as this bar lives.
    if (state >= 3) m_appearanceReached = true;
    if (const FrameId pregame = m_context->GetPregame())
      FrameSendMessage(pregame, UI_PREGAME_MSG_CAMERA_MODE,
                       reinterpret_cast<void*>(uintptr_t(CrStateCameraMode(state, m_appearanceReached))), nullptr);
  }

  CrContext* m_context = nullptr;
  CrStateButtonParam m_params[CR_STATES] = {};
  bool m_appearanceReached = false;
};

}  // namespace

uint32_t CrStateLabelText(uint32_t state) { return state < CR_STATES ? kLabels[state] : 0; }

// States 3 to 5 have fixed modes whatever the flag. For the others the flag decides: state 1 gives
// 0 at first and 3 once an appearance state was shown.
uint32_t CrStateCameraMode(uint32_t state, bool appearanceReached) {
  switch (state) {
    case 5: return 3;
    case 3: return 2;
    case 4: return 1;
    default: return appearanceReached ? 3 : 0;
  }
}

uintptr_t CrStateButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrStateButton>(hdr, param, reply);
}

uintptr_t CrStateFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrStateBar>(hdr, param, reply);
}
