// The gold display and its coin icons (see gmgold.h).
#include "krz/ui/game/gmgold.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlmodelview.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/text/text.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/uitip.h"

namespace {

// Draws a coin amount as a row of texts and coin icons and lets the player drag coins out of it.
// The display takes its amount from its creation styles, from coin notices or from a set message;
// each of these ends in Show, which writes the numbers, picks the visible parts, renews the colour
// and asks for a new size. Measuring and layout both build the same part list, so the wanted size
// and the placed row agree. The display creates the image list first and lends it to its icons,
// which take their own references. An icon reads the gold itself when pressed, runs the drag, and
// reports its end to the display, which passes it on to its own parent.
constexpr uint32_t kTextStyles = 0xA8300;
constexpr int32_t kTextFont = 16;
constexpr uint32_t kTextNumber = 4, kTextLabel = 31685;
constexpr uint32_t kTipGold = 765, kTipPlatinum = 766;
// Image order and child order run opposite ways: platinum is image 0 but child 1, gold is image 1
// but child 0.
constexpr uint32_t kImagePlatinum = 0, kImageGold = 1;
constexpr float kIconMax = 32, kGap = 4, kTextDrop = -1;
// One 64 x 32 art holds two 32 x 32 images side by side, so kCoinImages has to stay at 64 / 32 =
// 2.
constexpr ImgDims kCoinImage{32, 32}, kCoinArt{64, 32};
constexpr uint32_t kCoinTexOp = 7, kCoinLayerValue = 18, kCoinImages = 2;
constexpr uint32_t kIconLayer = 5;
constexpr int32_t kHandHotX = 7, kHandHotY = 14;
constexpr float kDragSide = 32;

// Without an inventory agent the amount counts as 0, so callers can't tell "no gold" from "no
// character yet" and treat both as nothing to drag or spend.
uint32_t CarriedGold() { return ItemCliGetInventoryAgent() ? ItemCliGetGold() : 0; }
uint32_t StorageGold() { return ItemCliGetInventoryAgent() ? ItemCliGetGoldStorage() : 0; }

void ArtPath(uint32_t fileId, wchar path[FILE_ID_MAX_PATH]) { FileIdToPath(fileId, path); }

// Position, then texture coordinates. The field order is handed to GrGeosetCreate together with
// FRAME_MODEL_FVF, so the two must change together.
struct Vertex {
  float x, y, z, u, v;
};

// One coin image that is a drag source only if a source style was given at creation. m_dragModel
// doubles as the state: it is set exactly while this icon's drag is running.
class GmGoldIcon : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    const auto* create = reinterpret_cast<const GmGoldIconCreate*>(createParam);
    ASSERTMSG(create && create->imageList, "createParam");
    m_image = create->image;
    // The create record lives on the creator's stack and the list belongs to the display, so the
    // icon takes a reference of its own, closed in OnDestroy.
    m_imageList = HandleDuplicate(create->imageList);
    // Only a source needs the coin notices, because they change nothing but its hand cursor. An
    // icon without a source is disabled instead.
    if (Source()) {
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_COINS);
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_STORAGE_COINS);
      RenewCursor();
    } else {
      FrameEnable(m_frameId, 0);
    }
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    // The icon can go away in the middle of a drag. The drag frame was created with the address of
    // m_dragModel, so it is destroyed before the model is closed.
    if (m_dragModel) {
      FrameDestroyDragFrame();
      HandleClose(m_dragModel);
      m_dragModel = nullptr;
    }
    HandleCloseSafe(m_imageList);
    m_imageList = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case FRAME_MSG_PAINT: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* paint = static_cast<const FrameMsgPaint*>(param);
        // The image is added again only when its layer is marked invalid: layer 5 is bit 1 << 5 =
        // 32 of the mask.
        if (paint->invalid & (1u << kIconLayer))
          FrameContentAddImage(m_frameId, paint->clientRect, m_imageList, m_image, kIconLayer, nullptr);
        return true;
      }
      case ITEM_NOTICE_COINS:
      case ITEM_NOTICE_STORAGE_COINS:
        RenewCursor();
        *result = 0;
        return true;
      case FRAME_MSG_MOUSE_DOWN:
        // The press is not consumed: returning false leaves it to the further handling as well.
        Press(*static_cast<const FrameMsgMouse*>(param));
        return false;
      case FRAME_MSG_DRAG_END: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        // DRAG_MOVE replaced the cursor with accept or refuse art; this brings back the hand, or
        // no cursor if the gold is gone.
        RenewCursor();
        ASSERTMSG(m_dragModel, "m_dragModel");
        FrameDestroyDragFrame();
        HandleClose(m_dragModel);
        m_dragModel = nullptr;
        // The cast through uint32_t passes the low 32 bits of the drop result without sign
        // extension. The icon's own state is already cleared here, so the parent may react by
        // starting over.
        FrameNotifyParent(m_frameId, GM_GOLD_NOTIFY_DRAG_END, uintptr_t(uint32_t(drag->result)), 0);
        *result = 0;
        return true;
      }
      case FRAME_MSG_DRAG_MOVE: {
        // Without a model this icon has no drag of its own running, so the message is left alone.
        if (!m_dragModel) return false;
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        wchar path[FILE_ID_MAX_PATH];
        // A result of 0 means the place under the cursor does not take the coins; it gets the
        // refusal art plus a mark, while other results get the accept art alone.
        if (drag->result == 0) {
          ArtPath(GM_GOLD_ART_REFUSE, path);
          FrameSetCursorArt(m_frameId, path, 0, 0);
          ArtPath(GM_GOLD_ART_REFUSE_MARK, path);
          FrameSetCursorImage(m_frameId, path);
        } else {
          ArtPath(GM_GOLD_ART_ACCEPT, path);
          FrameSetCursorArt(m_frameId, path, 0, 0);
        }
        *result = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  uint32_t Source() const {
    return FrameTestStyles(m_frameId, GM_GOLD_ICON_STYLE_CARRIED | GM_GOLD_ICON_STYLE_STORAGE);
  }
  // Carried gold wins if both source bits are set, the same order as in Press.
  uint32_t SourceGold() const {
    const uint32_t source = Source();
    if (source & GM_GOLD_ICON_STYLE_CARRIED) return CarriedGold();
    if (source & GM_GOLD_ICON_STYLE_STORAGE) return StorageGold();
    return 0;
  }
  // The hand appears only while there is something to take. It must run again whenever the amount
  // may cross zero, hence the calls from creation, the notices and the end of a drag.
  void RenewCursor() {
    if (!Source()) return;
    if (SourceGold()) {
      wchar path[FILE_ID_MAX_PATH];
      ArtPath(GM_GOLD_ART_HAND, path);
      FrameSetCursorArt(m_frameId, path, kHandHotX, kHandHotY);
    } else {
      FrameClearCursor(m_frameId);
    }
  }

  // Starts a drag of the whole amount held in the source. The amount is read afresh here, not
  // taken from the number shown, and zero ends the press before anything is created. The drag kind
  // tells the drop target whether the coins come from the character or from storage.
  void Press(const FrameMsgMouse& mouse) {
    const uint32_t source = Source();
    if (!source) return;
    ASSERTMSG(!m_dragModel, "!m_dragModel");
    const bool carried = source & GM_GOLD_ICON_STYLE_CARRIED;
    const uint32_t amount = carried ? CarriedGold() : StorageGold();
    if (!amount) return;
    // The coin's picture under the cursor where it was taken.
    Vec2 texDims{}, texPos{};
    HandleRec* material = FrameImageListGetImage(m_imageList, m_image, &texDims, &texPos);
    // The image's position and size in the texture give the corner coordinates. Vertices at y = 0
    // take v1 and those at y = 32 take v0, since the quad's y runs against the texture's v.
    const float u0 = texPos.x, v0 = texPos.y, u1 = texPos.x + texDims.x, v1 = texPos.y + texDims.y;
    const Vertex vertices[4] = {{0, 0, 0, u0, v1},
                                {kDragSide, 0, 0, u1, v1},
                                {0, kDragSide, 0, u0, v0},
                                {kDragSide, kDragSide, 0, u1, v0}};
    // Two triangles, 0-1-2 and 2-1-3, share the edge 1-2 and keep the same winding.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HandleRec* geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, vertices, 6, indices, 0);
    const HandleRec* geometry = geoset;
    const HandleRec* materials = material;
    m_dragModel = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
    // The local references to geometry and material end once the model is made. From here only
    // m_dragModel is left to close, at the drag's end or in OnDestroy.
    HandleClose(geoset);
    HandleClose(material);
    ASSERTMSG(m_dragModel, "m_dragModel");
    GrModelSetDebugTag(m_dragModel, FRAME_MODEL_TAG);
    GrModelSetLayer(m_dragModel, FRAME_MODEL_LAYER);
    // Model and drag frame exist before FrameDragStart, because the handlers for moving and ending
    // a drag rely on m_dragModel being set.
    FrameCreateDragFrame(0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&m_dragModel),
                         {kDragSide, kDragSide}, {mouse.x, mouse.y});
    FrameDragStart(m_frameId, mouse.button, 0, carried ? GM_GOLD_DRAG_CARRIED : GM_GOLD_DRAG_STORAGE,
                   &amount, sizeof amount);
  }

  uint32_t m_image = 0;
  HandleRec* m_imageList = nullptr;
  HandleRec* m_dragModel = nullptr;
};

// The row itself: up to three texts and two icons as children. m_amount keeps the last amount
// shown so the colour can be renewed when only the player's gold changes.
class GmGold : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
    const uint32_t styles = Styles();
    // The two affordability styles compare against different sums, so a display may have at most
    // one of them.
    ASSERTMSG(!((styles & GM_GOLD_STYLE_AFFORD) && (styles & GM_GOLD_STYLE_AFFORD_ACCOUNT)),
              "!(showAffordability && showAffordabilityWithAccount)");
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // Both texts are created even if platinum stays hidden, because Show writes to them by child
    // code. The label exists only in the plain style, and later code tests for it.
    Text(GM_GOLD_CHILD_PLATINUM_TEXT);
    Text(GM_GOLD_CHILD_GOLD_TEXT);
    if (styles & GM_GOLD_STYLE_PLAIN) CtlTextSetCodedText(Text(GM_GOLD_CHILD_LABEL), TextEncode(kTextLabel));
    // The coin icons: drag sources of the gold the display follows.
    wchar path[FILE_ID_MAX_PATH];
    ArtPath(GM_GOLD_ART_COINS, path);
    // The list has to exist before the Icon calls below, which hand it to the children.
    m_imageList = FrameImageListCreateFromArt(0, kCoinTexOp, kCoinLayerValue, kCoinImage, kCoinArt,
                                              path, kCoinImages);
    // Display styles and icon styles use different bits (carried is 0x8000 here but 0x1000 on an
    // icon), so they are translated, not passed through. Zero leaves the icons disabled.
    uint32_t iconStyles = 0;
    if (!(styles & GM_GOLD_STYLE_NO_DRAG)) {
      if (styles & GM_GOLD_STYLE_CARRIED)
        iconStyles = GM_GOLD_ICON_STYLE_CARRIED;
      else if (styles & GM_GOLD_STYLE_STORAGE)
        iconStyles = GM_GOLD_ICON_STYLE_STORAGE;
    }
    Icon(GM_GOLD_CHILD_PLATINUM_ICON, kImagePlatinum, iconStyles, kTipPlatinum);
    Icon(GM_GOLD_CHILD_GOLD_ICON, kImageGold, iconStyles, kTipGold);
    // The first amount is read directly, since a notice arrives only on a later change. Carried
    // goes before storage if both styles are set.
    if (styles & GM_GOLD_STYLE_CARRIED) {
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_COINS);
      Show(CarriedGold());
    } else if (styles & GM_GOLD_STYLE_STORAGE) {
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_STORAGE_COINS);
      Show(StorageGold());
    } else {
      // A display that follows nothing starts at 0 and waits for GM_GOLD_MSG_SET_AMOUNT.
      Show(0);
    }
    // Affordability needs the coin notices even where the amount is fixed, because the player's
    // gold can change under it.
    if (styles & (GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_COINS);
    if (styles & GM_GOLD_STYLE_AFFORD_ACCOUNT) FrameRegisterMessage(m_frameId, ITEM_NOTICE_STORAGE_COINS);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    HandleCloseSafe(m_imageList);
    m_imageList = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case GM_GOLD_MSG_SET_AMOUNT:
        ASSERTMSG(param, "data");
        Show(*static_cast<const uint32_t*>(param));
        break;
      case ITEM_NOTICE_COINS:
      case ITEM_NOTICE_STORAGE_COINS: {
        // A notice of the followed source brings the new amount in its value. Another notice, such
        // as storage coins arriving at a fixed price, leaves the amount alone and only renews the
        // affordability colour. With both follow styles set, storage notices never replace the
        // carried amount.
        const auto* notice = static_cast<const ItemNoticeBagSlot*>(param);
        const uint32_t follow =
            hdr->msgId == ITEM_NOTICE_COINS ? GM_GOLD_STYLE_CARRIED : GM_GOLD_STYLE_STORAGE;
        const uint32_t styles = Styles();
        if (notice && (styles & follow) &&
            (hdr->msgId == ITEM_NOTICE_COINS || !(styles & GM_GOLD_STYLE_CARRIED)))
          Show(notice->value);
        else if (styles & (GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))
          RenewColor();
        break;
      }
      case FRAME_MSG_NOTIFY: {
        // Only the end of a drag from one of the two icons goes up to the parent, with the drop
        // result unchanged in value 1.
        const auto* notify = static_cast<const FrameNotifyRecord*>(param);
        if (notify->code == GM_GOLD_NOTIFY_DRAG_END &&
            (notify->childCode == GM_GOLD_CHILD_GOLD_ICON ||
             notify->childCode == GM_GOLD_CHILD_PLATINUM_ICON))
          FrameNotifyParent(m_frameId, GM_GOLD_NOTIFY_DRAG_END, notify->value1, 0);
        return false;
      }
      case FRAME_MSG_MEASURE: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // Icons are squares as high as the offered height, up to 32. With height 20, texts 18 and
        // 27 wide and platinum shown, the width is 18 + 20 + 4 + 27 + 20 = 89.
        const float s = std::min(msg->height, kIconMax);
        float width = 0, height = s;
        for (const Part& part : Parts(s)) {
          width += part.width;
          height = std::max(height, part.height);
        }
        if (msg->result) *msg->result = {width, height};
        return true;
      }
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        Layout(msg->clientWidth, msg->clientHeight);
        *result = FrameDefProc(hdr, param, reply);
        return true;
      }
      default:
        return false;
    }
    *result = 0;
    return true;
  }

 private:
  // One piece of the row in the order drawn; the gap takes up width but has no child to place.
  struct Part {
    int32_t child;  // -1: the gap
    float width, height;
  };

  uint32_t Styles() const { return FrameTestStyles(m_frameId, ~0u); }

  // Creates a number or label text in the normal colour; RenewColor may turn it red later.
  FrameId Text(int32_t code) {
    const FrameId text = FrameCreate(m_frameId, kTextStyles, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, kTextFont);
    const uint32_t color = GM_GOLD_COLOR;
    CtlTextSetColor(text, &color);
    return text;
  }
  void Icon(int32_t code, uint32_t image, uint32_t styles, uint32_t tip) {
    // The record is a local, so the icon must copy what it needs during FrameCreate, as its
    // OnCreate does.
    const GmGoldIconCreate create{image, m_imageList};
    const FrameId icon =
        FrameCreate(m_frameId, styles, code, GmGoldIconProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    const wchar* coded = TextEncode(tip);
    FrameSetTip(icon, 0, UiTipTextProc, coded, uint32_t(StrBytes(coded)));
  }

  // The shown parts from left to right: platinum text and icon, the gap, gold
  // text and icon, label.
  std::vector<Part> Parts(float s) const {
    std::vector<Part> parts;
    const auto text = [&](int32_t code) {
      // A child that does not exist adds no part, so the row closes up without a hole.
      const FrameId id = FrameGetChild(m_frameId, code);
      if (!id) return;
      const Vec2 size = FrameCalcSize(id, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
      parts.push_back({code, std::max(size.x, 0.0f), size.y});
    };
    if (m_showPlatinum) {
      text(GM_GOLD_CHILD_PLATINUM_TEXT);
      parts.push_back({GM_GOLD_CHILD_PLATINUM_ICON, s, s});
      parts.push_back({-1, kGap, 0});
    }
    text(GM_GOLD_CHILD_GOLD_TEXT);
    parts.push_back({GM_GOLD_CHILD_GOLD_ICON, s, s});
    if (FrameGetChild(m_frameId, GM_GOLD_CHILD_LABEL)) text(GM_GOLD_CHILD_LABEL);
    return parts;
  }

  void Layout(float width, float height) {
    const float s = std::min(height, kIconMax);
    const std::vector<Part> parts = Parts(s);
    float total = 0;
    for (const Part& part : parts) total += part.width;
    // Packed right, the row starts where its end meets the right edge: width 200 and total 89 give
    // x = 111.
    float x = (Styles() & GM_GOLD_STYLE_LEFT) ? 0 : width - total;
    for (const Part& part : parts) {
      if (part.child >= 0) {
        // Text codes start at 2 and the icon codes are 0 and 1, so this comparison relies on the
        // order of the child enum.
        const bool isText = part.child >= GM_GOLD_CHILD_GOLD_TEXT;
        FrameSetRectFlags(FrameGetChild(m_frameId, part.child), {x, isText ? kTextDrop : 0},
                          {part.width, s}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
      }
      x += part.width;
    }
  }

  void SetNumber(int32_t code, uint32_t n) {
    CtlTextSetCodedText(FrameGetChild(m_frameId, code),
                        TextEncodeParams(kTextNumber, TEXT_PARAM_NUMBER_1, n, 0));
  }

  // The one way an amount gets on screen. m_amount is stored before RenewColor compares against
  // it, and the size update comes last because the new digits and the platinum part change the
  // row's width.
  void Show(uint32_t amount) {
    m_amount = amount;
    const uint32_t styles = Styles();
    // The plain style keeps the amount whole: 12345 stays one number, and the platinum text and
    // icon are hidden.
    if (styles & GM_GOLD_STYLE_PLAIN) {
      m_showPlatinum = false;
      SetNumber(GM_GOLD_CHILD_GOLD_TEXT, amount);
    } else {
      const GmGoldSplit split = GmGoldSplitAmount(amount, styles);
      m_showPlatinum = split.showPlatinum;
      SetNumber(GM_GOLD_CHILD_GOLD_TEXT, split.gold);
      SetNumber(GM_GOLD_CHILD_PLATINUM_TEXT, split.platinum);
    }
    FrameShow(FrameGetChild(m_frameId, GM_GOLD_CHILD_PLATINUM_TEXT), m_showPlatinum);
    FrameShow(FrameGetChild(m_frameId, GM_GOLD_CHILD_PLATINUM_ICON), m_showPlatinum);
    if (styles & (GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT)) RenewColor();
    FrameUpdateSize(m_frameId);
  }

  void RenewColor() {
    const uint32_t styles = Styles();
    // The sum is 64 bits wide so that two large 32-bit amounts can't wrap: 4,000,000,000 +
    // 500,000,000 would otherwise come out small and look unaffordable.
    uint64_t available = CarriedGold();
    if (styles & GM_GOLD_STYLE_AFFORD_ACCOUNT) available += StorageGold();
    // Having exactly the amount is enough; only less turns the texts red.
    const uint32_t color = available < m_amount ? GM_GOLD_COLOR_SHORT : GM_GOLD_COLOR;
    for (int32_t code : {GM_GOLD_CHILD_PLATINUM_TEXT, GM_GOLD_CHILD_GOLD_TEXT, GM_GOLD_CHILD_LABEL})
      if (const FrameId text = FrameGetChild(m_frameId, code)) CtlTextSetColor(text, &color);
  }

  uint32_t m_amount = 0;
  bool m_showPlatinum = false;
  HandleRec* m_imageList = nullptr;
};

}  // namespace

// Platinum shows from exactly 1000 on, or at any amount with the platinum style, so 999 then reads
// 0 and 999. The division has no upper limit of its own: the largest amount gives 4,294,967
// platinum.
GmGoldSplit GmGoldSplitAmount(uint32_t amount, uint32_t styles) {
  return {amount / 1000, amount % 1000, amount >= 1000 || (styles & GM_GOLD_STYLE_PLATINUM) != 0};
}

uintptr_t GmGoldProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmGold>(hdr, param, reply);
}

uintptr_t GmGoldIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmGoldIcon>(hdr, param, reply);
}
