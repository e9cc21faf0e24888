// The colour pick control and its swatches (see gmctlcolorpick.h).
#include "krz/ui/game/controls/gmctlcolorpick.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "krz/const/constcolor.h"
#include "krz/ui/controls/uictlanimselection.h"

namespace {

// The class styles of the swatch and its filter: click on press, drawn like a
// plain button, radio.
constexpr uint32_t kSwatchClassStyles =
    CTL_BTN_STYLE_CLICK_ON_PRESS | CTL_BTN_STYLE_PUSHLIKE | CTL_BTN_STYLE_RADIO;
// The lists draw with the art operation on the frame's own layer order.
constexpr uint32_t kListTexOp = 7;
constexpr uint32_t kListLayerValue = 0;
constexpr ImgDims kImage{GM_CTL_COLOR_PICK_IMAGE_SIDE, GM_CTL_COLOR_PICK_IMAGE_SIDE};
constexpr ImgDims kArt{128, 32};
constexpr uint32_t kArtImages = 4;
// The item dye colours are taken as a dye-based item's, on material 0.
constexpr uint32_t kItemColorFlags = ITEM_FLAG_DYE_BASED;
// Content layers of a swatch: its colour image, then its frame image.
constexpr uint32_t kLayerColor = 0;
constexpr uint32_t kLayerFrame = 1;
// Sibling layers of a swatch: resting, raised; the selection band over it.
constexpr int32_t kSiblingLayerRest = 0;
constexpr int32_t kSiblingLayerRaised = 1;
constexpr int32_t kSelectionLayer = 2;

// The image list of the swatch art, from the class's registration to its
// unregistration.
HFrameImageList s_sharedList = nullptr;

class GmCtlColorSwatch;

// The filter under the swatch: no background element and no insets, the rest
// to the button below.
uintptr_t SwatchFilterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      // baseProc is written unconditionally, while styles and baseParam may be null and are filled
      // only if asked for. The styles are or-ed in, so bits already set by others stay.
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = CtlBtnProc;
      if (info->styles) *info->styles |= kSwatchClassStyles;
      // The button gets no caption.
      if (info->baseParam) *info->baseParam = 0;
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DRAW_ELEMENT:
    case FRAME_MSG_INSETS:
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// Paint reads the button's state and sets the scale the spring aims at. Tick moves the scale there
// and invalidates the frame, which leads to the next Paint. The image lists arrive by message
// after creation, and until then Paint adds no images.
class GmCtlColorSwatch : public CtlInstance {
 public:
  // The class chain runs from the swatch through the filter to the button, so the filter can stop
  // button messages that the swatch leaves alone.
  static FrameProc Base() { return SwatchFilterProc; }
  static uint32_t ClassStyles() { return kSwatchClassStyles; }

  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    // The control passes the slot it allocated in its own image list, and Paint draws that slot.
    m_imageIndex = uint32_t(createParam);
    // The band starts hidden; Paint shows it once the button is checked or pushed.
    m_selection = FrameCreate(m_frameId, FRAME_STYLE_HIDDEN, GM_CTL_COLOR_SWATCH_CHILD_SELECTION,
                              UiCtlAnimSelectionProc, 0, nullptr);
    FrameSetLayer(m_selection, kSelectionLayer);
    // The band spans the whole swatch on a higher layer, so it must not take the mouse from the
    // button beneath.
    FrameSetMouseFlags(m_selection, 0, ~0u);
    // The spring advances only on ticks. Without this registration the scale would stay at 0.85
    // whatever the target.
    FrameRegisterMessage(m_frameId, FRAME_MSG_TICK);
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case GM_CTL_COLOR_SWATCH_MSG_SET_LISTS: {
        const auto* lists = static_cast<const GmCtlColorSwatchLists*>(param);
        ASSERT(lists);
        // Both handles are borrowed: the swatch closes neither. The control closes its own list in
        // OnDestroy, and the class closes the shared one when it is unregistered.
        m_sharedList = lists->shared;
        m_ownList = lists->own;
        m_hide = lists->hide != 0;
        // SetColors sends the same handles again after replacing the images behind them, so the
        // redraw is asked for without comparing old and new handles.
        FrameInvalidate(m_frameId);
        *result = 0;
        return true;
      }
      case FRAME_MSG_TICK:
        Tick(static_cast<const FrameMsgTick*>(param)->smoothed);
        *result = FrameDefProc(hdr, param, reply);
        return true;
      case FRAME_MSG_PAINT:
        Paint(*static_cast<const FrameMsgPaint*>(param));
        *result = FrameDefProc(hdr, param, reply);
        return true;
      case FRAME_MSG_REMEASURED: {
        // The band covers the swatch.
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        FrameSetRect(m_selection, {0, 0}, {msg->clientWidth, msg->clientHeight});
        // The message is only looked at here; false leaves it unhandled, so the classes below can
        // still act on it.
        return false;
      }
      default:
        return false;
    }
  }

  void Tick(float dt) {
    // At rest the offset and the velocity are both 0, the step returns the target exactly, and no
    // redraw is requested. A swatch that has settled that far costs no painting.
    const float before = m_current;
    GmCtlColorSwatchSpringStep(&m_current, &m_velocity, m_target, m_smoothTime, dt);
    if (m_current != before) FrameInvalidate(m_frameId);
  }

  void Paint(const FrameMsgPaint& paint) {
    // The state first: the band, the place among the siblings, the frame
    // image and the size the spring goes to.
    const bool selected = CtlBtnGetChecked(m_frameId) || CtlBtnIsPushed(m_frameId);
    const bool raised =
        selected || FrameIsMouseOver(m_frameId) || FrameHasFocus(m_frameId);
    // The band and the sibling layer are touched only when their state differs, so the repeated
    // paints of a running spring don't set them again.
    if (FrameIsShown(m_selection) != selected) FrameShow(m_selection, selected);
    const int32_t layer = raised ? kSiblingLayerRaised : kSiblingLayerRest;
    if (layer != m_siblingLayer) {
      m_siblingLayer = layer;
      FrameSetLayer(m_frameId, layer);
    }
    const uint32_t frameImage =
        raised ? GM_CTL_COLOR_PICK_IMAGE_FRAME_HIGHLIGHT : GM_CTL_COLOR_PICK_IMAGE_FRAME;
    // Tick only reads the target, so a change of hover, focus or check starts the spring after the
    // next paint, not before it.
    m_target = raised ? GM_CTL_COLOR_SWATCH_SCALE_GROWN : GM_CTL_COLOR_SWATCH_SCALE_REST;
    // The swatch at its current scale, centred in the frame.
    const FrameRect& f = paint.frameRect;
    const float cx = (f.x0 + f.x1) / 2, cy = (f.y0 + f.y1) / 2;
    // Half sizes at the current scale: a 50 wide frame at 0.85 gives 21.25, so the image is 42.5
    // wide with a margin of 3.75 on each side. At 1.0 it fills the frame.
    const float hw = (f.x1 - f.x0) * m_current / 2, hh = (f.y1 - f.y0) * m_current / 2;
    const FrameRect rect{cx - hw, cy - hh, cx + hw, cy + hh};
    // The shift binds tighter than the mask, so this tests bit 1 for the frame layer and the next
    // condition bit 0 for the colour layer. Only layers marked invalid get their image again.
    if ((paint.invalid & 1u << kLayerFrame) && m_sharedList)
      FrameContentAddImage(m_frameId, rect, m_sharedList, frameImage, kLayerFrame, nullptr);
    if ((paint.invalid & 1u << kLayerColor) && m_ownList && !m_hide)
      FrameContentAddImage(m_frameId, rect, m_ownList, m_imageIndex, kLayerColor, nullptr);
  }

  FrameId m_selection = 0;
  HFrameImageList m_sharedList = nullptr;
  uint32_t m_imageIndex = 0;
  HFrameImageList m_ownList = nullptr;
  bool m_hide = false;
  float m_smoothTime = GM_CTL_COLOR_SWATCH_SMOOTH_TIME;
  // Current and target start equal with no velocity, so a new swatch stands still until a paint
  // raises its target.
  float m_current = GM_CTL_COLOR_SWATCH_SCALE_REST;
  float m_target = GM_CTL_COLOR_SWATCH_SCALE_REST;
  float m_velocity = 0;
  int32_t m_siblingLayer = kSiblingLayerRest;
};

// Each swatch's child code is its colour index, so FrameGetChild, the click notification and
// m_selected all share one numbering. The control owns the list of tinted images; the swatch art
// belongs to the class.
class GmCtlColorPick : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    const auto* create = reinterpret_cast<const GmCtlColorPickCreate*>(createParam);
    ASSERTMSG(create, "create");
    // Arrange divides by the row count, so 0 is refused here. A count of 0 is allowed, and then
    // the colours may be null.
    ASSERTMSG(create->rows, "rows");
    ASSERTMSG(!create->count || create->colors, "colors");
    m_colorCount = create->count;
    m_hideFirst = create->hideFirst != 0;
    m_palette = create->palette;
    m_rows = create->rows;
    m_imageList = FrameImageListCreate(GR_FORMAT_DXT3, kListTexOp, kListLayerValue, kImage,
                                       m_colorCount);
    // The swatches must exist before SetColors, which sends each its lists. SetColors also writes
    // the tint of colour i to slot i, while a swatch draws the slot allocated here, so the indices
    // have to come out as 0, 1, 2 and so on.
    for (uint32_t i = 0; i < m_colorCount; ++i)
      FrameCreate(m_frameId, 0, int32_t(i), GmCtlColorSwatchProc,
                  FrameImageListAllocIndex(m_imageList), nullptr);
    SetColors(create->colors, create->selected);
  }

  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    HandleCloseSafe(m_imageList);
    m_imageList = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case GM_CTL_COLOR_PICK_MSG_GET_SELECTED:
        if (reply) *static_cast<int32_t*>(reply) = m_selected;
        *result = 0;
        return true;
      case GM_CTL_COLOR_PICK_MSG_SELECT: {
        // An index of -1 turns into 4294967295 and fails the assertion, so this message cannot
        // clear the selection; SET_COLORS with -1 does that.
        const auto index = uint32_t(reinterpret_cast<uintptr_t>(param));
        ASSERTMSG(index < m_colorCount, "colorIndex < m_colorCount");
        // The id is copied to a local because the member can't be read once the click has
        // destroyed the object.
        const FrameId frameId = m_frameId;
        // The click takes the same route as one by the mouse: the swatch notifies this control,
        // and the FRAME_MSG_NOTIFY case passes the pick on to the parent.
        CtlBtnClick(FrameGetChild(frameId, int32_t(index)));
        // The click's notification may have destroyed the control.
        if (FrameIsValid(frameId)) m_selected = int32_t(index);
        *result = 0;
        return true;
      }
      case GM_CTL_COLOR_PICK_MSG_SET_COLORS: {
        const auto* colors = static_cast<const GmCtlColorPickColors*>(param);
        ASSERT(colors);
        SetColors(colors->colors, colors->selected);
        *result = 0;
        return true;
      }
      case FRAME_MSG_NOTIFY: {
        const auto* note = static_cast<const FrameNotifyRecord*>(param);
        if (note->code == CTL_BTN_NOTIFY_CLICKED && note->childCode >= 0 &&
            uint32_t(note->childCode) < m_colorCount) {
          // The index is stored before the parent hears of it, so a GET_SELECTED sent from inside
          // the notification gets the new value. No member is read after the notification, as the
          // parent may destroy the control in it.
          m_selected = note->childCode;
          FrameNotifyParent(m_frameId, GM_CTL_COLOR_PICK_NOTIFY_PICKED, uintptr_t(m_selected), 0);
          *result = 0;
          return true;
        }
        return false;
      }
      case FRAME_MSG_REMEASURED:
        Arrange(*static_cast<const FrameMsgRemeasured*>(param));
        *result = FrameDefProc(hdr, param, reply);
        return true;
      default:
        return false;
    }
  }

  // Reads m_colorCount entries from colors, a count fixed at creation, so a shorter array would be
  // read past its end. The pointer is not kept.
  void SetColors(const uint32_t* colors, int32_t selected) {
    ASSERTMSG(selected == -1 || (selected >= 0 && uint32_t(selected) < m_colorCount),
              "selected < m_colorCount");
    // 1. The shape to tint, alone in a changeable texture (its copy from
    // the art waits in the texture's queue while the art loads).
    Vec2 texDims{}, texPos{};
    HGrTexture bits =
        FrameImageListGetImageBits(s_sharedList, GM_CTL_COLOR_PICK_IMAGE_SHAPE, &texDims, &texPos);
    HGrTexture shape =
        GrTextureCreateBlank(GR_FORMAT_DXT3, kImage, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    GrTextureBlt(shape, {0, 0}, bits, {0, 0, kImage.x, kImage.y}, 0, 0);
    HandleClose(bits);
    // 2.
    if (m_selected >= 0) CtlBtnSetChecked(FrameGetChild(m_frameId, m_selected), false);
    // 3. Each swatch's reference takes its own copy at its tint.
    for (uint32_t i = 0; i < m_colorCount; ++i) {
      HGrTexture texture = GrTextureCreateReference(shape);
      ConstColorShift shift{};
      GmCtlColorPickShift(colors[i], m_palette, &shift);
      GrTextureAdjustColor(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                           shift.lightness);
      FrameImageListSetImage(m_imageList, i, texture, {0, 0}, 0, 0);
      HandleClose(texture);
      const FrameId swatch = FrameGetChild(m_frameId, int32_t(i));
      // Only swatch 0 can be told to hide its colour. Its tinted image is still made, so the
      // list's slots stay in step with the colour indices. The swatch copies the fields while
      // handling the message, so a local record is enough.
      GmCtlColorSwatchLists lists{s_sharedList, m_imageList, i == 0 && m_hideFirst ? 1u : 0u};
      FrameSendMessage(swatch, GM_CTL_COLOR_SWATCH_MSG_SET_LISTS, &lists, nullptr);
      if (int32_t(i) == selected) CtlBtnSetChecked(swatch, true);
    }
    HandleClose(shape);
    // 4.
    m_selected = selected;
  }

  // Columns of ceil(count / rows); square cells as large as both sides allow,
  // rows from the top down, left to right.
  void Arrange(const FrameMsgRemeasured& msg) {
    const float w = msg.clientWidth, h = msg.clientHeight;
    // With no area or no colours the swatches keep the places they had.
    if (w <= 0 || h <= 0 || !m_colorCount) return;
    // Rounds up: 9 colours in 2 rows give (9 + 2 - 1) / 2 = 5 columns. In a 250 x 100 client the
    // cell is then min(250 / 5, 100 / 2) = 50.
    const uint32_t columns = (m_colorCount + m_rows - 1) / m_rows;
    const float cell = std::min(w / float(columns), h / float(m_rows));
    uint32_t placed = 0;
    for (uint32_t row = 0; row < m_rows && placed < m_colorCount; ++row) {
      // y grows upwards, so the first row gets the highest value: with a height of 100 and cells
      // of 50, row 0 lies at 50 and row 1 at 0.
      const float y = h - cell * float(row + 1);
      // The running count ends a short last row: 9 colours in 5 columns leave 4 for the second
      // row.
      for (uint32_t column = 0; column < columns && placed < m_colorCount; ++column, ++placed)
        FrameSetRect(FrameGetChild(m_frameId, int32_t(placed)), {cell * float(column), y},
                     {cell, cell});
    }
  }

  int32_t m_selected = -1;
  uint32_t m_colorCount = 0;
  HFrameImageList m_imageList = nullptr;
  bool m_hideFirst = false;
  uint32_t m_palette = GM_CTL_COLOR_PALETTE_ITEM;
  uint32_t m_rows = 1;
};

}  // namespace

// The smooth time must not be 0, as it is divided by. A step of 0 seconds leaves the velocity as
// it was and the value in place.
void GmCtlColorSwatchSpringStep(float* current, float* velocity, float target, float smoothTime,
                                float dt) {
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  // Approximates exp(-x) by the reciprocal of its series up to the cube. It shrinks faster than
  // the offset term grows, so a long frame lands near the target instead of flying off.
  const float decay = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
  const float change = *current - target;
  // Uses the velocity from before the step, and both updates below share it. From 0.85 toward 1
  // with T = 0.075 and dt = 0.05: x is 1.333, decay 0.276, temp -0.2, and the new value is 1 -
  // 0.35 * 0.276, about 0.903.
  const float temp = (*velocity + omega * change) * dt;
  *velocity = (*velocity - omega * temp) * decay;
  *current = target + (change + temp) * decay;
}

void GmCtlColorPickShift(uint32_t color, uint32_t palette, ConstColorShift* shift) {
  // Any palette value other than the guild one is taken as an item dye.
  if (palette == GM_CTL_COLOR_PALETTE_GUILD)
    ConstColorGuildGetPacked(color, shift);
  else
    ConstItemColorUnpack(color, kItemColorFlags, 0, shift);
}

// Hands out the class's own handle, so the caller must not close it.
HFrameImageList GmCtlColorPickGetSharedList() { return s_sharedList; }

// The class messages are handled here because they concern the shared list, not one control.
// Registration has to come before the first OnCreate, whose SetColors takes the shape from that
// list.
uintptr_t GmCtlColorPickProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
      ASSERTMSG(!s_sharedList, "!sm_imageList");
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(GM_CTL_COLOR_PICK_ART, path);
      s_sharedList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, kListTexOp, kListLayerValue,
                                                 kImage, kArt, path, kArtImages);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      ASSERTMSG(s_sharedList, "sm_imageList");
      HandleClose(s_sharedList);
      // Cleared so that a later registration of the class passes its assertion and getters see
      // null in between.
      s_sharedList = nullptr;
      return FrameDefProc(hdr, param, reply);
    default:
      return CtlInstanceProc<GmCtlColorPick>(hdr, param, reply);
  }
}

uintptr_t GmCtlColorSwatchProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    // The image index is the swatch's own; the filter and the button get none.
    auto* info = static_cast<FrameClassInfo*>(param);
    if (info->baseParam) *info->baseParam = 0;
  }
  return CtlInstanceProc<GmCtlColorSwatch>(hdr, param, reply);
}
