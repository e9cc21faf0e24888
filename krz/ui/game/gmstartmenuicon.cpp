// The start-menu icon (see gmstartmenuicon.h).
#include "krz/ui/game/gmstartmenuicon.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlmodelview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uitip.h"

namespace {

// Maps each item to its group of four pictures in the icon list. Items 13 and 14 share group 13,
// and no item uses groups 4 and 16.
constexpr uint32_t kGroups[GM_START_MENU_ITEMS] = {2,  0,  3,  9,  8, 7,  17, 1, 6,
                                                   12, 14, 15, 11, 13, 13, 5, 10};
constexpr uint32_t kImagesPerGroup = 4;
// This is 18 groups of four. The highest group in kGroups, 17, takes images 68 to 71, so a higher
// group number needs a larger count.
constexpr uint32_t kImageCount = 72;
constexpr ImgDims kImageDims{24, 24}, kArtDims{256, 256};
constexpr uint32_t kListFormat = 3, kListTexOp = 1, kListLayerValue = 0;
constexpr uint32_t kPictureLayer = 5;
constexpr float kSize = 24.0f;
// Kept squared so that the mouse-move test can compare it with dx * dx + dy * dy without a square
// root.
constexpr float kDragThresholdSq = 8.0f * 8.0f;
constexpr int32_t kHoverHotX = 7, kHoverHotY = 14;
constexpr uint32_t kClassPushlike = 0x20000;
constexpr uint32_t kMouseFlagDrop = FRAME_MOUSE_FLAG_DROP;
// The drag model: a material of the picture (op 7, value 18, flags 992,
// sort 9) over 7/8 of the image, half-transparent grey.
constexpr uint32_t kModelTexOp = 7, kModelLayerValue = 18, kModelFlags = 992, kModelSort = 9;
constexpr float kModelShare = 7.0f / 8.0f;
constexpr uint32_t kModelColor = 0x80808080;

// The state of one icon frame. OnCreate stores it in the frame's parameter slot and OnDestroy
// frees it.
struct Icon {
  Vec2 press{0, 0};
  // True from StartDrag until DragEnded or the next left press, so further mouse moves cannot
  // start a second drag.
  bool dragging = false;
  FrameId frame = 0;
  bool highlight = false;
  // First image of the item's group, which only the drag model uses. Paint works out its own image
  // from the current button state.
  uint32_t imageBase = 0;
  uint32_t item = 0;
};

uint32_t s_instanceCount = 0;
// Shared by every icon frame. It exists only while s_instanceCount is above zero.
HFrameImageList s_icons = nullptr;

// Holds the path in its own buffer, so the path pointer is good only as long as the object lives.
struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

void OnCreate(const FrameMsgHeader* hdr, uintptr_t item) {
  const FrameId id = hdr->frameId;
  ASSERTMSG(item < GM_START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
  auto* icon = new Icon{};
  *hdr->param = reinterpret_cast<uintptr_t>(icon);
  icon->frame = id;
  FrameSetMouseFlags(id, kMouseFlagDrop, 0);
  // The first icon loads the shared list and later ones only raise the count. OnDestroy must lower
  // it once per icon, or the list is closed too early or never.
  if (s_instanceCount++ == 0) {
    ASSERTMSG(!s_icons, "!s_icons");
    const ArtPath art(GM_START_MENU_ART_ICONS);
    s_icons = FrameImageListCreateFromArt(kListFormat, kListTexOp, kListLayerValue, kImageDims,
                                          kArtDims, art.path, kImageCount);
  }
  icon->item = uint32_t(item);
  // Item 0, for example, has group 2, so its pictures start at image 8.
  icon->imageBase = kImagesPerGroup * kGroups[item];
  if (!FrameTestStyles(id, GM_START_MENU_ICON_STYLE_NO_TIP)) {
    const wchar* text = GmStartMenuGetItemText(icon->item);
    FrameSetTip(id, 0, UiTipTextProc, text, uint32_t(StrBytes(text)));
  }
}

// Clearing the parameter slot makes later messages see a null icon instead of the freed one.
// Resetting s_icons with the last icon lets the next first icon pass the assertion in OnCreate.
void OnDestroy(const FrameMsgHeader* hdr, Icon* icon) {
  delete icon;
  *hdr->param = 0;
  ASSERTMSG(s_instanceCount, "s_instanceCount");
  if (--s_instanceCount == 0) {
    HandleCloseSafe(s_icons);
    s_icons = nullptr;
  }
}

void Paint(FrameId id, const Icon& icon, const FrameMsgPaint& paint) {
  if (!(paint.invalid & (1u << kPictureLayer))) return;
  ASSERTMSG(s_icons, "s_icons");
  const bool hot = FrameIsMouseOver(id) || FrameHasFocus(id) || icon.highlight;
  const uint32_t image = GmStartMenuIconImage(icon.item, CtlBtnIsPushed(id), hot);
  // The rectangle is given by its corners and reaches past the client area: a client 24 units wide
  // and high gets a picture from x 0 to about 27.4 and from y -3 to 24.
  const FrameRect rect{0, -3, paint.clientWidth * 24.0f / 21.0f, paint.clientHeight};
  FrameContentAddImage(id, rect, s_icons, image, kPictureLayer, nullptr);
}

// Builds the picture that follows the pointer, using the group's first image whatever state the
// icon is in. The caller owns the returned model and must close it.
HandleRec* MakeModel(const Icon& icon, const GmStartMenuIconModelRequest& request) {
  ASSERTMSG(s_instanceCount && s_icons, "s_icons");
  Vec2 texDims{0, 0}, texPos{0, 0};
  HandleRec* texture = FrameImageListGetImageBits(s_icons, icon.imageBase, &texDims, &texPos);
  const int32_t zero = 0;
  HandleRec* material = GrMaterialCreate(1, &texture, &kModelTexOp, &kModelLayerValue, &zero, &zero,
                                         kModelFlags, kModelSort);
  // The local handles are closed only once the object built from them has been created: the
  // texture after the material, the geoset and material after the model.
  HandleClose(texture);
  static constexpr Vec2 kSquare[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const FrameRect texRect{texPos.x, texPos.y, texPos.x + texDims.x * kModelShare,
                          texPos.y + texDims.y * kModelShare};
  HandleRec* geoset = UiCreateOutlineGeoset(kSquare, 4, {request.width, request.height}, texRect);
  const HandleRec* geometry = geoset;
  const HandleRec* materials = material;
  HandleRec* model = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
  HandleClose(geoset);
  HandleClose(material);
  ASSERTMSG(model, "model");
  GrModelSetDebugTag(model, FRAME_MODEL_TAG);
  GrModelSetLayer(model, FRAME_MODEL_LAYER);
  GrModelSetColor(model, kModelColor);
  // The push and pop leave the shared world transform as it was. Shifting by the negative hot spot
  // puts that spot at the origin, so a hot spot of 12, 12 centres a 24-unit picture there.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, {-request.hotSpot.x, -request.hotSpot.y, 0});
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  return model;
}

// Asks its own frame for the model through GmStartMenuIconProc, then hands the drag frame the
// address of the local handle. The handle may therefore be closed only after FrameCreateDragFrame
// returns.
void StartDrag(FrameId id, Icon* icon) {
  const GmStartMenuIconModelRequest request{kSize, kSize, {kSize * 0.5f, kSize * 0.5f}};
  HandleRec* model = nullptr;
  FrameSendMessage(id, GM_START_MENU_ICON_MSG_MAKE_MODEL, const_cast<GmStartMenuIconModelRequest*>(&request),
                   &model);
  FrameCreateDragFrame(0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&model), {kSize, kSize},
                       request.hotSpot);
  HandleCloseSafe(model);
  icon->dragging = true;
  const uint32_t data = icon->item;
  FrameDragStart(id, FRAME_MOUSE_BUTTON_LEFT, 0, GM_START_MENU_DRAG_ICON, &data, sizeof data);
}

void DragEnded(FrameId id, Icon* icon, const FrameMsgDrag& drag) {
  icon->dragging = false;
  FrameDestroyDragFrame();
  // Takes away the cursor that GmStartMenuSetDragCursor set while the drag was moving.
  FrameClearCursor(id);
  const FrameId parent = FrameGetParent(id);
  if (drag.result == GM_START_MENU_DROP_ICON) {
    Vec2 point{0, 0};
    // Turns the pointer position into the icon's corner before mapping it to the parent: a drop at
    // 30, 40 gives 18, 28 in this frame's coordinates. The parent gets the address of a local,
    // valid only during the notification.
    FrameMapPoint(&point, id, {drag.x - kSize * 0.5f, drag.y - kSize * 0.5f}, parent);
    FrameNotifyParent(id, GM_START_MENU_ICON_NOTIFY_MOVED, icon->item, reinterpret_cast<uintptr_t>(&point));
  } else if (drag.result == GM_START_MENU_DROP_BAR) {
    FrameNotifyParent(id, GM_START_MENU_ICON_NOTIFY_RETURNED, icon->item, 0);
  }
}

}  // namespace

void GmStartMenuSetDragCursor(FrameId id, int32_t result) {
  if (result == 0) {
    const ArtPath cursor(GM_START_MENU_ART_REFUSE_CURSOR), mark(GM_START_MENU_ART_REFUSE_MARK);
    FrameSetCursorArt(id, cursor.path, 0, 0);
    FrameSetCursorImage(id, mark.path);
  } else if (result == GM_START_MENU_DROP_BAR || result == GM_START_MENU_DROP_ICON) {
    const ArtPath cursor(GM_START_MENU_ART_ACCEPT_CURSOR);
    FrameSetCursorArt(id, cursor.path, 0, 0);
  }
}

uint32_t GmStartMenuIconGroup(uint32_t item) {
  ASSERTMSG(item < GM_START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
  return kGroups[item];
}

uint32_t GmStartMenuIconImage(uint32_t item, bool pushed, bool hot) {
  // The low bit means hot and the next bit means pushed. For group 2 the images are 8 plain, 9
  // hot, 10 pushed and 11 pushed and hot.
  const uint32_t state = hot ? 3 : 2;
  return kImagesPerGroup * GmStartMenuIconGroup(item) + (pushed ? state : (state & 1));
}

void GmStartMenuIconTipPlacement(Vec2 position, Vec2 parentSize, uint32_t* ownerFlags,
                                 uint32_t* tipFlags) {
  // The horizontal half picks 10 or 12, and the vertical half decides whether owner or tip gets
  // that value less 7. At 10, 10 in an 800 by 600 parent the owner gets 10 and the tip 3. A
  // position exactly on the middle counts as right and upper.
  const uint32_t c = position.x < parentSize.x * 0.5f ? 10 : 12;
  const bool lower = position.y < parentSize.y * 0.5f;
  *ownerFlags = lower ? c : c - 7;
  *tipFlags = lower ? c - 7 : c;
}

uint32_t GmStartMenuIconCount() { return s_instanceCount; }
HandleRec* GmStartMenuIconImageList() { return s_icons; }

// Cases that break go on to FrameDefProc and so to the button class, while those that return 0 end
// here. A handler that notifies the parent must check that the frame still exists before going on.
uintptr_t GmStartMenuIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* icon = hdr->param ? reinterpret_cast<Icon*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT:
    case FRAME_MSG_INSETS:
      return 0;
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= kClassPushlike;
      *info->baseProc = UiCtlBtnProc;
      *info->baseParam = 0;  // no caption: the create parameter is the item
      break;
    }
    case FRAME_MSG_CREATE:
      OnCreate(hdr, *static_cast<const uintptr_t*>(param));
      break;
    case FRAME_MSG_DESTROY:
      // The local icon pointer dangles after this call, so nothing below may use it for this
      // message.
      if (icon) OnDestroy(hdr, icon);
      break;
    case FRAME_MSG_PAINT: {
      // The default painting runs first, so the picture is added after the button's own content.
      // The frame is then checked again before it is used.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (icon && FrameIsValid(id)) Paint(id, *icon, *static_cast<const FrameMsgPaint*>(param));
      return result;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (icon && mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT) {
        icon->press = {mouse->x, mouse->y};
        icon->dragging = false;
      }
      break;
    }
    case FRAME_MSG_MOUSE_OVER: {
      const bool entered = reinterpret_cast<uintptr_t>(param) != 0;
      if (FrameTestStyles(id, GM_START_MENU_ICON_STYLE_HOVER_CURSOR)) {
        if (entered) {
          const ArtPath cursor(GM_START_MENU_ART_HOVER_CURSOR);
          FrameSetCursorArt(id, cursor.path, kHoverHotX, kHoverHotY);
        } else {
          FrameClearCursor(id);
        }
      }
      FrameNotifyParent(id, GM_START_MENU_ICON_NOTIFY_HOVER, entered, 0);
      // The parent may destroy this frame while handling the notification, and the message must
      // then not reach FrameDefProc.
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_DRAG_END:
      if (icon && param) {
        const FrameMsgDrag drag = *static_cast<const FrameMsgDrag*>(param);
        DragEnded(id, icon, drag);
        // Answering a move with GmStartMenuPlaceIcon destroys the old child frame and creates a
        // new one, so this frame may be gone by now.
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_DRAG_MOVE:
      if (param) GmStartMenuSetDragCursor(id, static_cast<const FrameMsgDrag*>(param)->result);
      break;
    case FRAME_MSG_DRAG_OVER: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      // An icon accepts another icon dropped on it with the result that DragEnded reports as a
      // move. Other kinds of drag leave the result untouched.
      if (drag && drag->kind == GM_START_MENU_DRAG_ICON && drag->resultPtr)
        *drag->resultPtr = GM_START_MENU_DROP_ICON;
      break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (icon && mouse && !icon->dragging && (mouse->buttonState & 1u)) {
        const float dx = mouse->x - icon->press.x, dy = mouse->y - icon->press.y;
        // The distance is measured from the press, not from the last move: 5 across and 6 up gives
        // 61 and does nothing, while 8 straight across gives 64 and starts the drag.
        if (dx * dx + dy * dy >= kDragThresholdSq) StartDrag(id, icon);
      }
      break;
    }
    case FRAME_MSG_GEOMETRY:
      if (!FrameTestStyles(id, GM_START_MENU_ICON_STYLE_NO_TIP)) {
        Vec2 position{0, 0}, parentSize{0, 0};
        FrameGetGeometry(id, &position, nullptr, &parentSize, nullptr);
        uint32_t owner = 0, tip = 0;
        // Worked out again at each geometry message, so the tip changes sides when the icon moves
        // to another quarter of the parent.
        GmStartMenuIconTipPlacement(position, parentSize, &owner, &tip);
        FrameSetTipPlacement(id, owner, tip, {0, 0});
      }
      break;
    case FRAME_MSG_MEASURE: {
      FrameDefProc(hdr, param, reply);
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      // Overwrites whatever size the button class measured, so it must come after FrameDefProc.
      if (measure && measure->result) *measure->result = {kSize, kSize};
      return 0;
    }
    case GM_START_MENU_ICON_MSG_MAKE_MODEL:
      ASSERTMSG(param && reply, "param");
      ASSERTMSG(icon, "s_instanceCount");
      *static_cast<HandleRec**>(reply) =
          MakeModel(*icon, *static_cast<const GmStartMenuIconModelRequest*>(param));
      return 0;
    case GM_START_MENU_ICON_MSG_SET_HIGHLIGHT:
      if (icon) {
        icon->highlight = reinterpret_cast<uintptr_t>(param) != 0;
        // Paint reads the highlight only when the frame is redrawn, so the change needs this to
        // show.
        FrameInvalidate(id);
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
