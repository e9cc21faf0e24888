// The weapon bar and its slots (see gmweaponbar.h).
#include "krz/ui/game/gmweaponbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmtipitem.h"
#include "krz/ui/uiicon.h"

namespace {

constexpr int32_t kNoSet = -1;
// The quarter-cell overlap of neighbouring slots.
constexpr float kOverlap = 0.25f;
// The slot's scales and their speed (per second).
constexpr float kScaleInactive = 0.75f, kScaleActive = 1.0f, kScaleSpeed = 2.0f;
// The key font: cells of 0.1875 of the texture in five columns, sampled half a
// texel (0.0390625 cells) inside.
constexpr float kKeyCell = 0.1875f, kKeyInset = 0.0390625f;
constexpr uint32_t kKeyColumns = 5;
// The materials.
constexpr uint32_t kTexOp = 7;
constexpr uint32_t kLayerBackground = 0x980, kLayerGlow = 0x99A, kLayerIcon = 0x980;
constexpr int32_t kTransformBackground = 0, kTransformGlow = 1, kTransformBadge = 2,
                  kTransformIcon = 3;
// Passed unchanged for both materials in MakeModel, so a change here affects the picture and the
// badge alike.
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kSortPicture = 11, kSortBadge = 15;
// Decimal 2432 is 0x980, the same layer value the background and the icons use.
constexpr uint32_t kBadgeLayerValue = 2432;
// Two background layers plus at most two item icons fill this exactly; another layer in
// PictureMaterial needs a larger limit or its assert fires.
constexpr uint32_t kMaxLayers = 4;
// The content layer of the slot's model.
constexpr uint32_t kContentLayer = 4;
// The item tips' description flags.
constexpr uint32_t kTipFlags = 255;
// The equipment slots of weapons (0 main hand, 1 off hand).
constexpr uint32_t kWeaponSlotMask = 3;

// The art of the bar, made by its creation and released by its destruction.
HandleRec* s_bgTex = nullptr;
// Both textures are shared by the bar and its slots. The bar owns the handles, so slots use them
// in their materials but do not close them.
HandleRec* s_keyTex = nullptr;

HandleRec* LoadTexture(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  HandleRec* texture = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS);
  ASSERTMSG(texture, "texture");
  return texture;
}

// One vertex of the frame models' format: position and one texture set.
struct Vertex {
  // GrGeosetCreate gets only FRAME_MODEL_FVF and a pointer, so these five floats must keep
  // matching that format in order and size.
  float x, y, z, u, v;
};

// Builds a square from (0, 0) to (side, side) out of two triangles sharing the edge 1-2. v runs
// from 1 at y = 0 down to 0 at y = side. The caller owns the returned geoset.
HandleRec* Quad(float side) {
  const Vertex vertices[4] = {
      {0, 0, 0, 0, 1}, {side, 0, 0, 1, 1}, {0, side, 0, 0, 0}, {side, side, 0, 1, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  HandleRec* geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, vertices, 6, indices, 0);
  ASSERTMSG(geoset, "geoset");
  return geoset;
}

// The item client's active set and a set's items; before the player's
// inventory arrives, set 0 and no items.
uint32_t ActiveSet() { return ItemCliGetInventoryAgent() ? ItemCliGetEquipSet() : 0; }
// Both entries are zeroed first, so a caller gets 0 for an empty place and no stale ids while
// there is no inventory agent.
void SetItems(uint32_t set, uint32_t items[2]) {
  items[0] = items[1] = 0;
  if (ItemCliGetInventoryAgent()) ItemCliGetEquipSetItems(set, items);
}

// Sends a set to every slot of the bar: message ITEM_NOTICE_CURRENT_SET {0, set}.
void TellSlots(FrameId bar, int32_t set) {
  for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s) {
    // A set whose preference is off has no child frame, so a missing slot is normal and skipped. A
    // set of kNoSet turns into the largest unsigned value, matches no slot and would leave them
    // all inactive.
    const FrameId slot = FrameGetChild(bar, GM_WEAPON_BAR_SLOT_CODE + int32_t(s));
    if (!slot) continue;
    ItemNoticeBagSlot notice{0, uint32_t(set)};
    FrameSendMessage(slot, ITEM_NOTICE_CURRENT_SET, &notice, nullptr);
  }
}

// One weapon set's picture, key badge, tip and drop target. It does not change the set itself: a
// click or a drop on an inactive slot notifies the parent bar, which decides and answers with
// ITEM_NOTICE_CURRENT_SET. That message starts the scale animation, which runs on ticks. Changed
// items only invalidate the frame, and the model is built again in Paint.
class GmWeaponSlot : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    // The creation parameter is the set index given by the bar's CreateSlot. It also selects the
    // key action and the name digit, so it has to stay below the number of sets.
    ASSERTMSG(createParam < GM_WEAPON_BAR_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    m_set = uint32_t(createParam);
    FrameSetTipPlacement(m_frameId, 10, 3, {0, 0});
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_FLAG_DROP, 0);
    SetItems(m_set, m_items);
    RenewTip();
    FrameRegisterMessage(m_frameId, GM_WEAPON_SLOT_NOTICE_ITEM_CHANGED);
    FrameRegisterMessage(m_frameId, ITEM_NOTICE_SET_CHANGED);
    FrameRegisterMessage(m_frameId, FRAME_MSG_KEY_REMAP);
    // No model exists yet, so this only records the key; the first Paint puts it on the badge.
    UpdateKey();
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    ReleaseModel();
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case FRAME_MSG_PAINT:
        *result = FrameDefProc(hdr, param, reply);
        if (FrameIsValid(m_frameId)) Paint(*static_cast<const FrameMsgPaint*>(param));
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        // Pixels per unit of the slot's design side, taken from the shorter edge so that the
        // square fits. The hit test needs it.
        m_unitScale = std::min(msg->clientWidth, msg->clientHeight) / GM_WEAPON_SLOT_SIDE;
        return false;
      }
      case FRAME_MSG_HIT_TEST_CLIENT: {
        const auto* msg = static_cast<const FrameMsgHitTest*>(param);
        // The hit area follows the drawn, centred and scaled square rather than the whole frame,
        // because neighbouring frames overlap. With a 100 pixel slot at scale 0.75 the size is 75
        // and the offset 12.5, so points strictly between 12.5 and 87.5 hit.
        const float size = GM_WEAPON_SLOT_SIDE * m_unitScale * m_scale;
        const float offset = GM_WEAPON_SLOT_SIDE * m_unitScale * (1.0f - m_scale) / 2;
        const float x = msg->point.x - offset, y = msg->point.y - offset;
        *msg->result = x > 0 && x < size && y > 0 && y < size ? 1 : 0;
        *result = 0;
        return true;
      }
      case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMsgMouse*>(param)->button == FRAME_MOUSE_BUTTON_LEFT)
          FrameNotifyParent(m_frameId, GM_WEAPON_BAR_NOTIFY_SELECT, m_set, 0);
        return false;
      case FRAME_MSG_DRAG_OVER: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        // The result is written only for an item this slot can take; otherwise the value already
        // behind the pointer stays as it was.
        if (drag->kind == GM_WEAPON_SLOT_DRAG_ITEM && drag->resultPtr && Equippable(*drag))
          *drag->resultPtr = GM_WEAPON_SLOT_DROP_EQUIP;
        *result = 0;
        return true;
      }
      case FRAME_MSG_DRAG_DROP: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        if (drag->kind == GM_WEAPON_SLOT_DRAG_ITEM && Equippable(*drag)) {
          // A drop on an inactive slot only asks for its set and does not equip the item. On the
          // active slot, the item and the controlled agent are broadcast for a listener to equip.
          if (!m_active) {
            FrameNotifyParent(m_frameId, GM_WEAPON_BAR_NOTIFY_SELECT, m_set, 0);
          } else {
            uint32_t words[2] = {DragItem(*drag), CharCliAgentGetControlled()};
            FrameBroadcast(GM_WEAPON_SLOT_NOTICE_EQUIP, words, nullptr);
          }
        }
        *result = 0;
        return true;
      }
      case FRAME_MSG_KEY_REMAP:
        UpdateKey();
        return false;
      case FRAME_MSG_TICK:
        Tick(static_cast<const FrameMsgTick*>(param)->smoothed);
        return false;
      case ITEM_NOTICE_CURRENT_SET: {
        const auto* notice = static_cast<const ItemNoticeBagSlot*>(param);
        // The value may be a choice the server has not confirmed yet, since the bar sends this
        // message as soon as a set is selected.
        m_active = notice && notice->value == m_set;
        FrameSetLayer(m_frameId, m_active ? 1 : 0);
        // The flag keeps the tick registration single: a second change during the animation only
        // reverses its direction, and Tick unregisters once at the end.
        if (!m_ticking) {
          m_ticking = true;
          FrameRegisterMessage(m_frameId, FRAME_MSG_TICK);
        }
        *result = 0;
        return true;
      }
      case ITEM_NOTICE_SET_CHANGED: {
        const auto* notice = static_cast<const ItemNoticeBagSlot*>(param);
        // The notice goes to every registered slot, so each one reacts only to its own set.
        if (notice && notice->value == m_set) {
          SetItems(m_set, m_items);
          RebuildMaterial();
          RenewTip();
        }
        *result = 0;
        return true;
      }
      case GM_WEAPON_SLOT_NOTICE_ITEM_CHANGED: {
        const auto* notice = static_cast<const ItemNoticeWords*>(param);
        // Word 0 is the changed item. Zero is refused first, because an empty place in m_items is
        // zero too and would match.
        if (notice && notice->words[0] &&
            (notice->words[0] == m_items[0] || notice->words[0] == m_items[1]))
          RebuildMaterial();
        *result = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static uint32_t DragItem(const FrameMsgDrag& drag) {
    uint32_t item = 0;
    // The id is copied out bytewise, so the drag data needs no alignment. Missing data gives 0,
    // which Equippable rejects.
    if (drag.data) std::memcpy(&item, drag.data, sizeof item);
    return item;
  }
  // A dragged item that can be equipped as a weapon or off-hand item. Its
  // type is part of the detail, which the server may not have sent (the
  // item client then holds the item's general data only): such an item is
  // none (logged once).
  static bool Equippable(const FrameMsgDrag& drag) {
    const uint32_t item = DragItem(drag);
    // The order matters: the id must be valid before its detail is asked for, and the detail must
    // be present before the type-dependent equip checks below.
    if (!item || !ItemCliValidate(item)) return false;
    if (!ItemCliHasDetail(item)) {
      LOG_MSG_ONCE_A(2, "Weapon bar: dragged item %u has no detail, not equippable", item);
      return false;
    }
    // One matching bit is enough: an equip mask of 2 (off hand) gives 2 & 3 = 2 and passes, while
    // a mask of 4 gives 0 and fails.
    return ItemCliCanEquip(item) && (ItemCliGetEquipMask(item) & kWeaponSlotMask);
  }

  void UpdateKey() {
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    // The count is one past the last table index and so stands for "no key bound". If several keys
    // hold the action, the lowest index wins and is the one shown.
    uint32_t key = FRAME_KEY_REMAP_COUNT;
    for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i) {
      if (table[i] == GM_WEAPON_BAR_KEY_ACTION_SET0 + m_set) {
        key = i;
        break;
      }
    }
    if (key == m_key) return;
    m_key = key;
    // The badge is a texture transform on the model, so a new key needs no rebuild, only a model
    // to set it on.
    if (m_model) SetBadge();
  }

  // Two items get the comparison tip, one item the plain tip whichever place it is in, and an
  // empty set has its tip cleared so that the old one does not linger.
  void RenewTip() {
    if (!m_items[0] && !m_items[1]) {
      FrameClearTip(m_frameId);
    } else if (m_items[0] && m_items[1]) {
      const GmTipItemCompareCreate create{m_items[0], m_items[1], kTipFlags};
      FrameSetTip(m_frameId, 0, GmTipItemCompareProc, &create, sizeof create);
    } else {
      const GmTipItemCreate create{m_items[0] ? m_items[0] : m_items[1], kTipFlags};
      FrameSetTip(m_frameId, 0, GmTipItemProc, &create, sizeof create);
    }
  }

  // Called before each rebuild and on destruction. Clearing the members keeps a handle from being
  // closed twice and lets the m_model checks elsewhere see that there is no model.
  void ReleaseModel() {
    HandleCloseSafe(m_model);
    m_model = nullptr;
    for (HandleRec*& geoset : m_geosets) {
      HandleCloseSafe(geoset);
      geoset = nullptr;
    }
  }

  // The picture's material: the background's two halves, then the second
  // item's icon and the first item's over it.
  HandleRec* PictureMaterial() const {
    HandleRec* textures[kMaxLayers];
    uint32_t ops[kMaxLayers], values[kMaxLayers];
    int32_t arrays[kMaxLayers] = {}, transforms[kMaxLayers];
    uint32_t count = 0;
    auto add = [&](HandleRec* texture, uint32_t value, int32_t transform) {
      ASSERTMSG(count < kMaxLayers, "numLayers <= MAX_LAYERS");
      textures[count] = texture;
      ops[count] = kTexOp;
      values[count] = value;
      transforms[count] = transform;
      ++count;
    };
    add(s_bgTex, kLayerBackground, kTransformBackground);
    add(s_bgTex, kLayerGlow, kTransformGlow);
    HandleRec* icons[2] = {};
    // Place 1 is added before place 0 so that the first item ends up on top. Empty places add no
    // layer, so the material has two to four layers.
    for (uint32_t k : {1u, 0u}) {
      if (!m_items[k]) continue;
      icons[k] = UiIconGetItemTexture(m_items[k]);
      ASSERTMSG(icons[k], "iconTexture");
      add(icons[k], kLayerIcon, kTransformIcon);
    }
    HandleRec* material =
        GrMaterialCreate(count, textures, ops, values, arrays, transforms, kMaterialFlags, kSortPicture);
    // The icon handles were obtained in this call and are given back here. s_bgTex is not closed,
    // since the bar still owns it.
    for (HandleRec* icon : icons) HandleCloseSafe(icon);
    return material;
  }

  // Nothing is built here: the frame is invalidated and the next Paint makes the whole model
  // again. Without a model the first Paint is still to come and will read the current items
  // anyway.
  void RebuildMaterial() {
    if (!m_model) return;
    FrameInvalidate(m_frameId);
  }

  // Replaces the model and sets only the three picture transforms. A new model has no world
  // transform, colour or badge cell from the old one, so ApplyScale and SetBadge must follow, as
  // they do in Paint.
  void MakeModel(float width, float height) {
    ReleaseModel();
    m_geosets[0] = Quad(GM_WEAPON_SLOT_SIDE);
    m_geosets[1] = Quad(GM_WEAPON_SLOT_BADGE_SIDE);
    HandleRec* materials[2] = {PictureMaterial(), nullptr};
    const uint32_t badgeOp = kTexOp, badgeValue = kBadgeLayerValue;
    const int32_t badgeArray = 0, badgeTransform = kTransformBadge;
    materials[1] = GrMaterialCreate(1, &s_keyTex, &badgeOp, &badgeValue, &badgeArray,
                                    &badgeTransform, kMaterialFlags, kSortBadge);
    const HandleRec* geometry[2] = {m_geosets[0], m_geosets[1]};
    const HandleRec* mats[2] = {materials[0], materials[1]};
    m_model = GrModelCreate(2, geometry, mats, nullptr, nullptr);
    ASSERTMSG(m_model, "model");
    for (HandleRec* material : materials) HandleCloseSafe(material);
    GrModelSetDebugTag(m_model, FRAME_MODEL_TAG);
    GrModelSetLayer(m_model, FRAME_MODEL_LAYER);
    // ApplyScale reads these sizes on later ticks, when no paint message is at hand.
    m_modelWidth = width;
    m_modelHeight = height;
    // The background's halves and the icons' identity.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The order of these calls carries meaning, because the transform accumulates. The icons take
    // the identity, then the scale of 0.5 gives the background the left half (u from 0 to 0.5),
    // and the added translation of 1 in scaled units gives the glow the right half (0.5 to 1).
    GrModelSetTextureTransform(m_model, kTransformIcon);
    GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, 1.0f, 1.0f});
    GrModelSetTextureTransform(m_model, kTransformBackground);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {1.0f, 0.0f, 0.0f});
    GrModelSetTextureTransform(m_model, kTransformGlow);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  }

  // Needs a model. The translation counts in cells because the scale comes first: cell 12 is
  // column 2, row 2, so its corner lies at (2 + 0.0390625) * 0.1875, about 0.382, on both axes.
  void SetBadge() {
    const uint32_t cell = GmWeaponSlotKeyCell(m_key);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScale(GR_TRANSFORM_TEXTURE, {kKeyCell, kKeyCell, 1.0f});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {float(cell % kKeyColumns) + kKeyInset,
                                                float(cell / kKeyColumns) + kKeyInset, 0.0f});
    GrModelSetTextureTransform(m_model, kTransformBadge);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  }

  void ApplyScale() {
    if (!m_model) return;
    const float s = m_scale;
    // Turns design units into pixels and applies the slot's scale. The translation below then
    // centres the result: in a 100 by 100 frame at scale 0.75 the picture is 75 wide and moves in
    // by 12.5.
    const float k = std::min(m_modelWidth, m_modelHeight) * s / GM_WEAPON_SLOT_SIDE;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {k, k, 1.0f},
                              {(1.0f - s) * m_modelWidth / 2, (1.0f - s) * m_modelHeight / 2, 0.0f});
    GrModelSetWorldTransform(m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The alpha goes into the top byte over a white colour, so growing and fading in follow the
    // same scale value.
    GrModelSetColor(m_model, GmWeaponSlotAlpha(s) << 24 | 0xFFFFFF);
  }

  // Moves the scale toward the end that m_active names and clamps it there. The range of 0.25 at
  // speed 2 takes an eighth of a second: with steps of 0.05 s it goes 0.75, 0.85, 0.95, 1.0, and
  // the last step stops the ticks.
  void Tick(float dt) {
    bool done;
    if (m_active) {
      m_scale = std::min(kScaleActive, m_scale + kScaleSpeed * dt);
      done = m_scale >= kScaleActive;
    } else {
      m_scale = std::max(kScaleInactive, m_scale - kScaleSpeed * dt);
      done = m_scale <= kScaleInactive;
    }
    if (done && m_ticking) {
      m_ticking = false;
      FrameUnregisterMessage(m_frameId, FRAME_MSG_TICK);
    }
    ApplyScale();
  }

  void Paint(const FrameMsgPaint& paint) {
    // Bit 4 of the mask stands for the content layer. If only other layers are invalid, the model
    // already there is kept.
    if (!(paint.invalid & (1u << kContentLayer))) return;
    SetItems(m_set, m_items);
    // The picture's material follows the items: the model is made again.
    MakeModel(paint.clientWidth, paint.clientHeight);
    // Painting takes the active state from the item client and jumps to the matching end scale, so
    // a new slot appears settled instead of animating. A tick still registered then finds itself
    // done and unregisters.
    m_active = ActiveSet() == m_set;
    m_scale = m_active ? kScaleActive : kScaleInactive;
    FrameSetLayer(m_frameId, m_active ? 1 : 0);
    ApplyScale();
    SetBadge();
    RenewTip();
    FrameContentAddModels(m_frameId, 1, &m_model, kContentLayer);
  }

  uint32_t m_set = 0;
  bool m_active = false;
  // True exactly while this slot is registered for FRAME_MSG_TICK.
  bool m_ticking = false;
  float m_unitScale = 1.0f;
  float m_scale = kScaleInactive;
  HandleRec* m_model = nullptr;
  // Picture square first, key badge second; held beside the model until ReleaseModel closes them.
  HandleRec* m_geosets[2] = {};
  float m_modelWidth = 0, m_modelHeight = 0;
  uint32_t m_items[2] = {};
  // The start value is no table index and differs from the "unbound" count, so the first UpdateKey
  // stores its finding.
  uint32_t m_key = uint32_t(-1);
};

// Owns the slot frames and the choice of set. Clicks, select and cycle messages all end in Select,
// which highlights the new set at once, sends the request and holds it in m_pending until a notice
// arrives. A matching ITEM_NOTICE_CURRENT_SET makes it current, while ITEM_NOTICE_VALUE_E8 puts
// the highlight back to m_current.
class GmWeaponBar : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
    m_current = int32_t(ActiveSet());
    // The art is static, so only one bar may exist at a time; its destruction clears the pointers
    // for the next. The textures are loaded before any slot is created because the slots paint
    // with them.
    ASSERTMSG(!s_bgTex, "!s_bgTex");
    s_bgTex = LoadTexture(GM_WEAPON_BAR_ART_BACKGROUND);
    s_keyTex = LoadTexture(GM_WEAPON_BAR_ART_KEY_FONT);
    FrameRegisterMessage(m_frameId, PREF_MSG_FLAG);
    FrameRegisterMessage(m_frameId, ITEM_NOTICE_CURRENT_SET);
    FrameRegisterMessage(m_frameId, ITEM_NOTICE_VALUE_E8);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s)
      if (PrefGetFlag(GM_WEAPON_BAR_PREF_SET0 + s)) CreateSlot(s);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    HandleCloseSafe(s_bgTex);
    HandleCloseSafe(s_keyTex);
    s_bgTex = s_keyTex = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case FRAME_MSG_MEASURE: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // Measures the offered space as a grid, then reports what the overlapped cells really
        // cover. For 400 by 100 the grid is 4 by 1 with cells of 100, and the width is 400 - 3 *
        // 25 = 325.
        const GmWeaponBarGrid g = GmWeaponBarGridFit(msg->width, msg->height);
        if (msg->result)
          *msg->result = {g.cell * float(g.columns) - g.cell * float(g.columns - 1) * kOverlap,
                          g.cell * float(g.rows) - g.cell * float(g.rows - 1) * kOverlap};
        return true;
      }
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        m_width = msg->clientWidth;
        m_height = msg->clientHeight;
        Layout();
        *result = FrameDefProc(hdr, param, reply);
        return true;
      }
      case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyRecord*>(param);
        // The range is checked here because Select asserts on it.
        if (notify->code == GM_WEAPON_BAR_NOTIFY_SELECT && notify->value1 < GM_WEAPON_BAR_SETS)
          Select(uint32_t(notify->value1));
        return false;
      }
      case GM_WEAPON_BAR_MSG_SELECT:
        ASSERTMSG(param, "data");
        Select(*static_cast<const uint32_t*>(param));
        break;
      case GM_WEAPON_BAR_MSG_CYCLE:
        ASSERTMSG(param, "data");
        Cycle(*static_cast<const uint32_t*>(param) != 0);
        break;
      case ITEM_NOTICE_CURRENT_SET: {
        const auto* notice = static_cast<const ItemNoticeBagSlot*>(param);
        if (notice && m_pending != kNoSet && notice->value == uint32_t(m_pending)) {
          m_current = m_pending;
          TellSlots(m_frameId, m_current);
        }
        // Cleared on every such notice, since Select refuses all choices while one is pending.
        m_pending = kNoSet;
        break;
      }
      case ITEM_NOTICE_VALUE_E8:
        m_pending = kNoSet;
        // Sends the last confirmed set again, which takes the early highlight off the slot that
        // Select had marked.
        TellSlots(m_frameId, m_current);
        break;
      case PREF_MSG_FLAG: {
        const auto* notice = static_cast<const PrefNotice*>(param);
        if (!notice || notice->pref < GM_WEAPON_BAR_PREF_SET0 ||
            notice->pref >= GM_WEAPON_BAR_PREF_SET0 + GM_WEAPON_BAR_SETS)
          break;
        const uint32_t set = notice->pref - GM_WEAPON_BAR_PREF_SET0;
        const FrameId slot = FrameGetChild(m_frameId, GM_WEAPON_BAR_SLOT_CODE + int32_t(set));
        const bool on = PrefGetFlag(notice->pref) != 0;
        // The slot is looked up first, so a repeated notice neither creates a second frame nor
        // destroys a missing one.
        if (on && !slot) CreateSlot(set);
        if (!on && slot) FrameDestroy(slot);
        Layout();
        break;
      }
      default:
        return false;
    }
    *result = 0;
    return true;
  }

 private:
  void CreateSlot(uint32_t set) {
    wchar name[8];
    const char16_t digits[] = u"1234";
    std::memcpy(name, u"Slot", 4 * sizeof(wchar));
    // Gives the names "Slot1" to "Slot4" for sets 0 to 3; set must be below four, the number of
    // digits.
    name[4] = digits[set];
    name[5] = 0;
    FrameCreate(m_frameId, 0, GM_WEAPON_BAR_SLOT_CODE + int32_t(set), GmWeaponSlotProc, set, name);
  }

  // Only existing slots advance i, so hidden sets leave no gap, although the cell size is still
  // fitted for all four. In 200 by 200 the cells are about 114.3 and the step 85.7, so the third
  // slot lands in the second row at y = 200 - 85.7 - 114.3 = 0.
  void Layout() {
    const GmWeaponBarGrid g = GmWeaponBarGridFit(m_width, m_height);
    const float step = (1.0f - kOverlap) * g.cell;
    uint32_t i = 0;
    for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s) {
      const FrameId slot = FrameGetChild(m_frameId, GM_WEAPON_BAR_SLOT_CODE + int32_t(s));
      if (!slot) continue;
      const float x = step * float(i % g.columns);
      const float y = m_height - step * float(i / g.columns) - g.cell;
      FrameSetRectFlags(slot, {x, y}, {g.cell, g.cell}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
      ++i;
    }
  }

  void Select(uint32_t set) {
    ASSERTMSG(set < GM_WEAPON_BAR_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // A choice is dropped while an earlier one is unanswered, and so is one of a set whose slot is
    // switched off.
    if (m_pending != kNoSet || !PrefGetFlag(GM_WEAPON_BAR_PREF_SET0 + set)) return;
    if (int32_t(set) != m_current) {
      // The slots change before the server answers; m_current keeps the old set so that the
      // highlight can be put back.
      TellSlots(m_frameId, int32_t(set));
      m_pending = int32_t(set);
      CharCliSendWeaponSet(set);
    } else {
      // The request checks that the controlled character carries a bundle.
      CharCliDropBundle();
    }
    // Applies to a newly chosen set and to the current one alike, and sends nothing if the set has
    // no items.
    if (GmChatIsActionKeyHeld()) {
      uint32_t items[2] = {};
      SetItems(set, items);
      if (items[0] || items[1]) CharCliSendRequest35(CharCliAgentGetControlled(), items[0], items[1]);
    }
  }

  // The cycle starts from the current set; a current set the server gave
  // beyond the four starts it at set 0. Coming back to the start, it stays.
  void Cycle(bool next) {
    // kNoSet becomes the largest unsigned value here and so falls into the range check below.
    uint32_t start = uint32_t(m_current);
    if (start >= GM_WEAPON_BAR_SETS) start = ActiveSet();
    if (start >= GM_WEAPON_BAR_SETS) {
      LOG_MSG_ONCE_A(2, "Weapon bar: active set %u out of range", start);
      start = 0;
    }
    uint32_t set = start;
    do {
      // Going back adds 3 modulo 4 instead of subtracting 1, which keeps the unsigned value in
      // range: from set 0 it reaches 3. The loop ends at a set that is switched on, or back at the
      // start.
      set = (set + (next ? 1 : GM_WEAPON_BAR_SETS - 1)) % GM_WEAPON_BAR_SETS;
    } while (set != start && !PrefGetFlag(GM_WEAPON_BAR_PREF_SET0 + set));
    // Selecting the current set would drop a carried bundle, so a cycle that finds no other set
    // must not reach Select. If the start was replaced above, it is not the current set and is
    // still selected.
    if (set == start && int32_t(start) == m_current) return;
    Select(set);
  }

  int32_t m_current = kNoSet;
  // The set requested but not yet answered, or kNoSet; at most one request is open at a time.
  int32_t m_pending = kNoSet;
  float m_width = 0, m_height = 0;
};

}  // namespace

GmWeaponBarGrid GmWeaponBarGridFit(float width, float height) {
  // Avoids dividing by zero. The column count stays nonzero because Layout divides by it.
  if (height <= 0) return {GM_WEAPON_BAR_SETS, 1, 0.0f};
  const float ratio = width / height;
  uint32_t columns = 1;
  float best = -1;
  for (uint32_t c : {1u, 2u, 4u}) {
    // c * c / 4 is the aspect ratio of four cells in c columns: 0.25, 1 and 4. At a ratio of 1 the
    // distances are 0.75, 0 and 3, so two columns win. On a tie, as at 2.5, the strict comparison
    // keeps the smaller count.
    const float distance = std::fabs(float(c * c) * 0.25f - ratio);
    if (best < 0 || distance < best) {
      best = distance;
      columns = c;
    }
  }
  const uint32_t rows = GM_WEAPON_BAR_SETS / columns;
  // The overlap is taken out of the divisor: two columns span 1.75 cells, so a width of 200 allows
  // 114.3. The smaller of both limits fits the grid in each direction.
  const float cell = std::min(width / (float(columns) - float(columns - 1) * kOverlap),
                              height / (float(rows) - float(rows - 1) * kOverlap));
  return {columns, rows, cell};
}

// Maps a key index to a cell of the key font, with two ranges sharing cells: 49 and 96 both give
// 0, 48 and 95 both give 9, and 32 to 43 give 10 to 21. Any other key gives the blank cell.
uint32_t GmWeaponSlotKeyCell(uint32_t key) {
  if (key >= 32 && key <= 43) return key - 32 + 10;
  if (key == 48 || key == 95) return 9;
  if (key >= 49 && key <= 57) return key - 49;
  if (key >= 96 && key <= 104) return key - 96;
  return GM_WEAPON_SLOT_KEY_CELL_BLANK;
}

uint32_t GmWeaponSlotAlpha(float scale) {
  // Spreads the scale range over a byte: 0.75 gives 0, 0.875 gives 127.5 and rounds to 128, and
  // 1.0 gives 255. The clamp comes before the unsigned conversion, so a smaller scale cannot wrap
  // to a large value.
  const float alpha = std::lround((scale - kScaleInactive) * 4.0f * 255.0f);
  return uint32_t(std::clamp(alpha, 0.0f, 255.0f));
}

uintptr_t GmWeaponBarProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmWeaponBar>(hdr, param, reply);
}

uintptr_t GmWeaponSlotProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmWeaponSlot>(hdr, param, reply);
}
