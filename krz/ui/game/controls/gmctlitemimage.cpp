// The item image control (see gmctlitemimage.h).
#include "krz/ui/game/controls/gmctlitemimage.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmtipitem.h"
#include "krz/ui/uiicon.h"

namespace {

// One vertex of the frame models' format: position and one texture set.
struct Vertex {
  float x, y, z, u, v;
};
// The vertices go to GrGeosetCreate as raw memory described by FRAME_MODEL_FVF, so the struct must
// stay five packed floats; padding or a new field would shift the ones after it.
static_assert(sizeof(Vertex) == 20);

// Six single quads plus the four digit slots. It sizes m_models too, because a model is kept under
// the index of its geoset.
constexpr uint32_t kGeosets = 10;
enum : uint32_t {
  GEOSET_PLATE = 0,
  GEOSET_KEY = 1,
  GEOSET_ICON = 2,
  GEOSET_STATE = 3,
  GEOSET_OVERLAY_A = 4,
  GEOSET_OVERLAY_B = 5,
  GEOSET_DIGIT0 = 6,  // 6..9: digit slots 0..3
};
// The model units the paint scales by the height.
constexpr float kHeightScale = 1.1111112f;
// The step is smaller than the side, so neighbouring digits overlap by 0.125: slot 0 spans 0 to
// 0.3125 and slot 1 starts at 0.1875.
constexpr float kDigitStep = 12.0f / 64.0f, kDigitSide = 0.3125f;
// Overlay A is this cell of the digits art.
constexpr uint32_t kOverlayACell = 11;
// The dimmed icon's alpha.
constexpr uint32_t kDimmedAlpha = 192;
constexpr uint32_t kWhite = 0xFFFFFFFF;
// The rarity tints and the item flags that pick them.
constexpr uint32_t kTintGreen = 0xFF00FF00, kTintRed = 0xFFED1C24, kTintPurple = 0xFFAF78FF,
                   kTintGold = 0xFFFFD232;
// Red counts only together with green; see GmCtlItemImagePlateColor for the order of the tests.
constexpr uint32_t kFlagGreen = 0x10, kFlagRed = 0x10000000, kFlagPurple = 0x400000,
                   kFlagGold = 0x20000;
// An item flag: the item's model is a composite whose geometry depends on the
// controlled player.
constexpr uint32_t kFlagComposite = 0x4;
// The tool tip: its frame styles, the description flags, its placements.
constexpr uint32_t kTipStyles = 0x1000;
constexpr uint32_t kTipFlags = 255;
// The art's materials: the frame art's texture operation and layer value.
constexpr uint32_t kArtTextureFlags = FRAME_ART_TEXTURE_FLAGS;
constexpr uint32_t kArtTexOp = 7;
// The layer value: the frame art's (alpha from the model's colour) with the
// colour modulated too (the plate's tint) and the texture transform (the cell).
constexpr uint32_t kIconLayerValue = 0x192;
constexpr uint32_t kArtLayerValue = kIconLayerValue | GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_TRANSFORM;
constexpr uint32_t kMaterialFlags = 992;
// The placeholder's image list.
constexpr ImgDims kPlaceholderImage{56, 56}, kPlaceholderArt{64, 64};
constexpr uint32_t kPlaceholderTexOp = 7, kPlaceholderLayerValue = 18;
constexpr uint32_t kPlaceholderLayer = 1;
constexpr uint32_t kPlaceholderTimer = 1;
// The layers the control paints.
constexpr uint32_t kPaintLayers =
    1u << GM_CTL_ITEM_IMAGE_LAYER_PLATE | 1u << GM_CTL_ITEM_IMAGE_LAYER_ICON |
    1u << GM_CTL_ITEM_IMAGE_LAYER_STATE | 1u << GM_CTL_ITEM_IMAGE_LAYER_BADGE |
    1u << GM_CTL_ITEM_IMAGE_LAYER_DIGITS;

// The class's art: a texture's grid of cells.
struct Art {
  uint32_t fileId;
  // Sizes in texels. Cells are numbered along the rows from the texture's top left, and only whole
  // cells count: 128 / 52 gives 2 per row.
  float cellW, cellH, texW, texH;
};
// The same index selects the row of kArts and the material in sm_materials, so the enum and the
// table must keep one order.
enum : uint32_t { ART_BASE, ART_STATE, ART_KEY, ART_DIGITS, ART_OVERLAY_B, ART_FIXED_ICON, ARTS };
// The fixed icon's sizes are not read: it is drawn with the icon's quad, which uses no cell.
constexpr Art kArts[ARTS] = {
    {GM_CTL_ITEM_IMAGE_ART_BASE, 52, 64, 128, 128},
    {GM_CTL_ITEM_IMAGE_ART_STATE, 52, 64, 128, 128},
    {GM_CTL_ITEM_IMAGE_ART_KEY, 24, 24, 128, 128},
    {GM_CTL_ITEM_IMAGE_ART_DIGITS, 20, 20, 128, 64},
    {GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, 32, 32, 32, 32},
    {GM_CTL_ITEM_IMAGE_ART_FIXED_ICON, 1, 1, 1, 1},
};

// The class resources (frame messages 5 to 6).
HandleRec* sm_iconGeosets[kGeosets] = {};
// One per ART_ index, shared by the instances, whose models differ in scale, cell and colour.
HandleRec* sm_materials[ARTS] = {};
HandleRec* sm_fixedIcon = nullptr;  // the fixed icon's texture
HFrameImageList sm_imageList = nullptr;  // the placeholder's

// A quad of the model units with the texture coordinates of one cell (half a
// texel inside its edges) at the texture's origin; the paint moves it to the
// cell with the texture transform.
HandleRec* QuadGeoset(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                      float v1) {
  // y grows upward and v downward: the cell's top row goes to the top edge.
  const Vertex vertices[4] = {
      {x0, y0, 0, u0, v1}, {x1, y0, 0, u1, v1}, {x0, y1, 0, u0, v0}, {x1, y1, 0, u1, v0}};
  // Both triangles run counterclockwise with y upward and share the edge from vertex 1 to vertex
  // 2. Changing the order of one would make the two face opposite ways.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  HandleRec* geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, vertices, 6, indices, 0);
  ASSERTMSG(geoset, "geoset");
  return geoset;
}

HandleRec* CellGeoset(const Art& art, float x0, float y0, float x1, float y1) {
  // The half texel keeps filtering from picking up the neighbouring cell. For the plate's 52 texel
  // cell in a 128 texel texture, u runs from 0.5 / 128 to 51.5 / 128.
  return QuadGeoset(x0, y0, x1, y1, 0.5f / art.texW, 0.5f / art.texH, (art.cellW - 0.5f) / art.texW,
                    (art.cellH - 0.5f) / art.texH);
}

// Makes the material of one art file. With outTexture the caller receives the texture reference
// created here and must close it; without it the reference is closed as soon as the material has
// been made.
HandleRec* ArtMaterial(uint32_t fileId, HandleRec** outTexture) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  HandleRec* texture = GrTextureCreateFromFile(path, kArtTextureFlags);
  ASSERTMSG(texture, "texture");
  const int32_t zero = 0;
  // The counts are 1, so the addresses of single values serve as the arrays of textures,
  // operations and layer values.
  HandleRec* material = GrMaterialCreate(1, &texture, &kArtTexOp, &kArtLayerValue, &zero, &zero,
                                         kMaterialFlags, 0);
  if (outTexture)
    *outTexture = texture;
  else
    HandleClose(texture);
  return material;
}

// Like ArtMaterial but for a texture that already exists, whose reference stays the caller's to
// close. The layer value lacks the texture transform and the constant colour, as an icon fills its
// texture and is not one cell of a grid.
HandleRec* TextureMaterial(HandleRec* texture) {
  const int32_t zero = 0;
  return GrMaterialCreate(1, &texture, &kArtTexOp, &kIconLayerValue, &zero, &zero, kMaterialFlags, 0);
}

// Builds the quads and materials that the instances share. The slots must be empty, so a second
// registration needs an UnregisterClass first. The quads are in units of the paint's scale and
// show cell 0; MakeModel adds the size and the cell.
void RegisterClass() {
  const Art& base = kArts[ART_BASE];
  const Art& key = kArts[ART_KEY];
  const Art& digits = kArts[ART_DIGITS];
  const Art& overlayB = kArts[ART_OVERLAY_B];
  for (HandleRec* geoset : sm_iconGeosets) ASSERTMSG(!geoset, "!sm_iconGeosets[i]");
  sm_iconGeosets[GEOSET_PLATE] = CellGeoset(base, 0, 0, 0.734375f, 1.0f);
  sm_iconGeosets[GEOSET_KEY] = CellGeoset(key, 0.34375f, -0.03125f, 0.84375f, 0.46875f);
  // Takes the left 0.8125 (52 / 64) of the texture onto a quad 0.8125 wide and 1 high, so a square
  // icon keeps its proportions. There is no neighbouring cell, hence no half texel inset.
  sm_iconGeosets[GEOSET_ICON] = QuadGeoset(0, 0, 0.8125f, 1.0f, 0, 0, 0.8125f, 1.0f);
  sm_iconGeosets[GEOSET_STATE] = CellGeoset(kArts[ART_STATE], 0, 0, 0.734375f, 1.0f);
  sm_iconGeosets[GEOSET_OVERLAY_A] = CellGeoset(digits, 0.4375f, 0.0625f, 0.75f, 0.375f);
  sm_iconGeosets[GEOSET_OVERLAY_B] = CellGeoset(overlayB, 0.3125f, 0, 0.8125f, 0.5f);
  for (uint32_t k = 0; k < GM_CTL_ITEM_IMAGE_DIGIT_SLOTS; ++k) {
    // Slot 2 starts at 2 * 0.1875 = 0.375 and ends at 0.6875.
    const float x0 = float(k) * kDigitStep;
    sm_iconGeosets[GEOSET_DIGIT0 + k] = CellGeoset(digits, x0, 0.625f, x0 + kDigitSide, 0.9375f);
  }
  for (uint32_t i = 0; i < ARTS; ++i) {
    ASSERTMSG(!sm_materials[i], "!sm_materials[i]");
    // Just the fixed icon's texture is kept beside its material; the other textures are closed in
    // ArtMaterial.
    sm_materials[i] = ArtMaterial(kArts[i].fileId, i == ART_FIXED_ICON ? &sm_fixedIcon : nullptr);
  }
}

// Closes what RegisterClass made and nulls each slot, which the asserts of a later registration
// rely on.
void UnregisterClass() {
  for (HandleRec*& geoset : sm_iconGeosets) {
    ASSERTMSG(geoset, "sm_iconGeosets[i]");
    HandleClose(geoset);
    geoset = nullptr;
  }
  for (HandleRec*& material : sm_materials) {
    HandleCloseSafe(material);
    material = nullptr;
  }
  HandleCloseSafe(sm_fixedIcon);
  sm_fixedIcon = nullptr;
}

// The model file of the item's picture, or 0 when the item has none: an
// item's from its data, a PvP item's and an unlock's from their tables;
// composite items through the controlled player's geometry.
uint32_t ModelFile(uint32_t itemId, uint32_t type) {
  uint32_t file = 0, flags = 0;
  if (type == GM_CTL_ITEM_TYPE_ITEM) {
    // The id is checked before its data is read, because the item client may have dropped the item
    // since it was set.
    if (!ItemCliValidate(itemId)) return 0;
    const ItemData* data = ItemCliGetData(itemId);
    file = data->fileId;
    flags = data->flags;
  } else if (type == GM_CTL_ITEM_TYPE_PVP_ITEM) {
    // The id is not checked against the table here. ItemIsShown does that before an id is stored,
    // and callers must keep to that order.
    const uint8_t* record = ConstItemPvpGetItem(itemId);
    file = LoadU32(record + ITEM_PVP_ITEM_FILE_BYTE);
    flags = LoadU32(record + ITEM_PVP_ITEM_FLAGS_BYTE);
  } else {
    const uint8_t* record = ConstItemPvpGetUnlock(itemId);
    file = LoadU32(record + ITEM_PVP_UNLOCK_FIRST_WORD_BYTE);
    flags = LoadU32(record + ITEM_PVP_UNLOCK_FLAGS_BYTE);
  }
  // A composite's file is looked up on each call, since it depends on the controlled player. A
  // file of 0 skips the lookup and stays "none".
  return (flags & kFlagComposite) && file ? CompositeGetItemGeometry(file) : file;
}

// Whether the picture's file is here; an item the item client no longer
// knows has none to wait for.
bool FileIsHere(uint32_t itemId, uint32_t type) {
  if (type == GM_CTL_ITEM_TYPE_ITEM && !ItemCliValidate(itemId)) return true;
  const uint32_t file = ModelFile(itemId, type);
  // A file of 0 counts as not here, so a known item without a picture file keeps its placeholder.
  return file && FileArchiveHasFile(nullptr, file, 0);
}

// The item flags the rarity tint reads.
uint32_t ItemFlags(uint32_t itemId, uint32_t type) {
  // An item that is no longer known reads as flags 0, which leaves the plate white.
  if (type == GM_CTL_ITEM_TYPE_ITEM) return ItemCliValidate(itemId) ? ItemCliGetData(itemId)->flags : 0;
  if (type == GM_CTL_ITEM_TYPE_PVP_ITEM)
    return LoadU32(ConstItemPvpGetItem(itemId) + ITEM_PVP_ITEM_FLAGS_BYTE);
  return 0;
}

// Whether an item named by a window (from the item client or the server's
// PvP and unlock records) can be shown. A PvP item or unlock beyond its table
// is none, so is a PvP item without a model file.
bool ItemIsShown(uint32_t itemId, uint32_t type) {
  // The tests are ordered: the type and table bounds come before ModelFile, which reads the PvP
  // record unchecked. An inventory item is not looked up here, so Count, ItemFlags and ModelFile
  // each validate it again.
  if (!itemId || type >= GM_CTL_ITEM_TYPES) return false;
  if (type == GM_CTL_ITEM_TYPE_PVP_ITEM && itemId >= ITEM_PVP_ITEM_COUNT) {
    LOG_MSG_ONCE_A(2, "Item image: PvP item %u beyond the PvP item table shown as no item", itemId);
    return false;
  }
  if (type == GM_CTL_ITEM_TYPE_PVP_UNLOCK && itemId >= ITEM_PVP_UNLOCK_COUNT) {
    LOG_MSG_ONCE_A(2, "Item image: PvP unlock %u beyond the unlock table shown as no item", itemId);
    return false;
  }
  if (type == GM_CTL_ITEM_TYPE_PVP_ITEM && !ModelFile(itemId, type)) return false;
  return true;
}

// The placeholder's state.
struct Placeholder {
  FrameId frame;
  uint32_t itemId;
  HandleRec* material;  // a reference to the control's icon material
  uint32_t type;
};
// Lives on the stack of the control's paint, so the placeholder copies the fields and duplicates
// the material during its creation instead of keeping the pointer.
struct PlaceholderCreate {
  uint32_t itemId;
  HandleRec* material;
  uint32_t type;
};

// One control's state and painting. The setters store a value and invalidate the frame, and Paint
// rebuilds the models from the stored state, so nothing else has to be kept in step. While the
// picture's file is absent Paint adds a placeholder as child 0; its ready notification causes
// another paint, and SetItem destroys it when the item changes.
class GmCtlItemImage final : public CtlInstance {
 public:
  // OnDestroy has normally released the handles already; ReleaseModels nulls what it closes, so
  // nothing is closed twice.
  ~GmCtlItemImage() override { ReleaseModels(); }

  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    // Without a record the control starts as an empty slot: item id 0 and type GM_CTL_ITEM_TYPES.
    if (!createParam) return;
    const auto& create = *reinterpret_cast<const GmCtlItemImageCreate*>(createParam);
    // The style must be stored before SetItem, whose RenewTip reads it to decide on a tip and its
    // placement.
    m_style = create.style;
    SetItem({create.iconParam, create.itemId, create.itemType}, false);
  }
  void OnLayout(Ui::CLayout& layout) override {
    // The placeholder covers the control.
    layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, false);
    layout.AddFrame(0, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, false);
    layout.End();
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    ReleaseModels();
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case FRAME_MSG_PAINT:
        *result = FrameDefProc(hdr, param, reply);
        // The default handling has already run at this point, so the frame is tested again before
        // content is added to it.
        if (FrameIsValid(m_frameId)) Paint(*static_cast<const FrameMsgPaint*>(param));
        return true;
      case FRAME_MSG_MEASURE: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* m = static_cast<const FrameMsgMeasure*>(param);
        // The control asks for the size last set by message, or 1 x 1, whatever item it shows.
        if (m->result) *m->result = m_size;
        return true;
      }
      case FRAME_MSG_NOTIFY:
        // The repaint fetches the icon from the icon cache again now that the file has arrived.
        // The message is then reported as unhandled, so other handling of notifications still
        // happens.
        if (static_cast<const FrameNotifyRecord*>(param)->code == GM_CTL_ITEM_IMAGE_NOTIFY_READY)
          FrameInvalidate(m_frameId);
        return false;
      // Replies 0 for an empty slot and also for an item that ItemIsShown refused.
      case GM_CTL_ITEM_IMAGE_MSG_GET_ITEM:
        *static_cast<uint32_t*>(reply) = m_itemId;
        break;
      case GM_CTL_ITEM_IMAGE_MSG_GET_COUNT:
        *static_cast<uint32_t*>(reply) = Count();
        break;
      case GM_CTL_ITEM_IMAGE_MSG_SET_COUNT:
        SetCount(*static_cast<const uint32_t*>(param));
        break;
      case GM_CTL_ITEM_IMAGE_MSG_SET_STYLE:
        m_style = *static_cast<const uint32_t*>(param);
        FrameInvalidate(m_frameId);
        break;
      case GM_CTL_ITEM_IMAGE_MSG_SET_KEY:
        m_keyChar = *static_cast<const uint32_t*>(param);
        FrameInvalidate(m_frameId);
        break;
      case GM_CTL_ITEM_IMAGE_MSG_SET_ITEM:
        ASSERTMSG(param, "data");
        SetItem(*static_cast<const GmCtlItemImageSetItem*>(param), true);
        break;
      case GM_CTL_ITEM_IMAGE_MSG_SET_SIZE:
        ASSERTMSG(param, "data");
        // Stored before the size update, because the measure message answers with m_size.
        m_size = *static_cast<const Vec2*>(param);
        FrameUpdateSize(m_frameId);
        break;
      default:
        return false;
    }
    *result = 0;
    return true;
  }

 private:
  // The count shown: the override, else an inventory item's quantity. The
  // server may take the item away before its window sets another: an item
  // the item client no longer knows counts 0 (and draws as the icon cache's
  // unknown item) until then.
  uint32_t Count() const {
    // The override wins for each item type and even on an empty slot; an override of 0 is a real
    // count, not "none".
    if (m_countOverride != GM_CTL_ITEM_IMAGE_NO_COUNT) return m_countOverride;
    if (!m_itemId || m_itemType != GM_CTL_ITEM_TYPE_ITEM || !ItemCliValidate(m_itemId)) return 0;
    return ItemCliGetQuantity(m_itemId);
  }

  // The override comes with the server's stacks: a count beyond the usual
  // largest stack is kept (and logged once), never fatal.
  void SetCount(uint32_t count) {
    // "None" is 0xFFFFFFFF and thus above the limit, so it has to be excluded or clearing the
    // override would be logged.
    if (count != GM_CTL_ITEM_IMAGE_NO_COUNT && count > GM_CTL_ITEM_IMAGE_STACK_SIZE_MAX)
      LOG_MSG_ONCE_A(2, "Item image: stack count %u above %u", count,
                     GM_CTL_ITEM_IMAGE_STACK_SIZE_MAX);
    m_countOverride = count;
    // The count shows at once (the slots of a trade or vendor window change
    // it in place).
    FrameInvalidate(m_frameId);
    // The tip of an inventory item is given the override, so it must be made again with the new
    // count.
    RenewTip();
  }

  // Replaces the item, its tip and its placeholder. A refused item is stored as an empty slot,
  // with id 0 and type GM_CTL_ITEM_TYPES together. The count override is left alone, so it carries
  // over to the next item until SetCount changes it.
  void SetItem(const GmCtlItemImageSetItem& item, bool renew) {
    m_iconParam = item.iconParam;
    if (ItemIsShown(item.itemId, item.itemType)) {
      m_itemId = item.itemId;
      m_itemType = item.itemType;
    } else {
      m_itemId = 0;
      m_itemType = GM_CTL_ITEM_TYPES;
    }
    // During creation an empty slot has no old picture, placeholder or tip to remove. On a message
    // it may have, so the rest runs even for no item.
    if (!renew && !m_itemId) return;
    FrameInvalidate(m_frameId);
    // The placeholder holds the old item's id and would wait for the wrong file. The next paint
    // makes a new one if the new item needs it.
    if (const FrameId placeholder = FrameGetChild(m_frameId, 0)) FrameDestroy(placeholder);
    RenewTip();
  }

  void RenewTip() {
    if (m_style & (GM_CTL_ITEM_IMAGE_STYLE_DIMMED | GM_CTL_ITEM_IMAGE_STYLE_NO_TIP)) return;
    if (!m_itemId) {
      FrameClearTip(m_frameId);
      return;
    }
    // Only an inventory item with an override takes the tip that carries a count; the other cases
    // pass just the id to the tip of their type.
    if (m_itemType == GM_CTL_ITEM_TYPE_ITEM && m_countOverride != GM_CTL_ITEM_IMAGE_NO_COUNT) {
      const GmTipItemContextCreate create{m_itemId, m_countOverride, kTipFlags};
      FrameSetTip(m_frameId, kTipStyles, GmTipItemContextProc, &create, sizeof(create));
    } else {
      const GmTipItemCreate create{m_itemId, kTipFlags};
      const FrameProc proc = m_itemType == GM_CTL_ITEM_TYPE_PVP_ITEM     ? GmTipItemPvpProc
                             : m_itemType == GM_CTL_ITEM_TYPE_PVP_UNLOCK ? GmTipItemUnlockProc
                                                                         : GmTipItemProc;
      FrameSetTip(m_frameId, kTipStyles, proc, &create, sizeof(create));
    }
    const bool low = m_style & GM_CTL_ITEM_IMAGE_STYLE_TIP_LOW;
    FrameSetTipPlacement(m_frameId, low ? 10 : 12, low ? 5 : 3, {0, 0});
  }

  // Closes this instance's references and leaves the slots null, so it can run at each paint, on
  // destroy and in the destructor.
  void ReleaseModels() {
    for (HandleRec*& model : m_models) {
      HandleCloseSafe(model);
      model = nullptr;
    }
    HandleCloseSafe(m_iconMaterial);
    m_iconMaterial = nullptr;
  }

  // A model of a geoset with a material, scaled to the frame and showing the
  // art's cell.
  void MakeModel(uint32_t geoset, HandleRec* material, float scale, const Art* art, uint32_t cell) {
    const HandleRec* geometry = sm_iconGeosets[geoset];
    const HandleRec* materials = material;
    HandleRec* model = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
    ASSERTMSG(model, "model");
    GrModelSetDebugTag(model, FRAME_MODEL_TAG);
    GrModelSetLayer(model, FRAME_MODEL_LAYER);
    // The model takes its world and texture transforms from the current ones. Each is pushed,
    // reset to identity and popped, so the caller's transforms neither leak into the model nor
    // change.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {scale, scale, 1}, {0, 0, 0});
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    if (art) {
      // For the digits art 128 / 20 gives 6 cells per row, so cell 11 is column 5 of row 1, and
      // the shift is 100 / 128 in u and 20 / 64 in v.
      const uint32_t perRow = uint32_t(art->texW / art->cellW);
      GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                           {float(cell % perRow) * art->cellW / art->texW,
                            float(cell / perRow) * art->cellH / art->texH, 0});
    }
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    HandleCloseSafe(m_models[geoset]);
    // The slot owns the model from here on; Add and ReleaseModels find it by its geoset.
    m_models[geoset] = model;
  }

  // Puts a geoset's model into the frame's content, but only if its layer is being repainted:
  // layer 6, the digits, needs bit 0x40 of invalid. The colour multiplies the art, so white leaves
  // it unchanged.
  void Add(uint32_t invalid, uint32_t geoset, uint32_t layer, uint32_t argb = kWhite) {
    HandleRec* model = m_models[geoset];
    if (!model || !(invalid & (1u << layer))) return;
    GrModelSetColor(model, argb);
    FrameContentAddModels(m_frameId, 1, &model, layer);
  }

  // Rebuilds the control from its stored state. The models are made anew at each paint because
  // height, style, item and count may all have changed. The icon step must precede the
  // placeholder, which takes a reference to the icon's material.
  void Paint(const FrameMsgPaint& paint) {
    // Layers 1, 2, 4, 5 and 6 make the mask 0x76; a repaint of other layers leaves the models as
    // they are.
    if (!(paint.invalid & kPaintLayers)) return;
    // 1. The models again, the icon's material from the icon cache.
    ReleaseModels();
    // The quads are in units of this scale. A client height of 90 gives about 100, so the plate's
    // quad becomes about 73.4 wide and 100 high.
    const float scale = paint.clientHeight * kHeightScale;
    const int32_t plateCell = GmCtlItemImagePlateCell(m_style);
    const uint32_t stateCell = GmCtlItemImageStateCell(m_style);
    // 2.-4. The back plate and the state overlay.
    MakeModel(GEOSET_PLATE, sm_materials[ART_BASE], scale, &kArts[ART_BASE],
              plateCell < 0 ? 0 : uint32_t(plateCell));
    MakeModel(GEOSET_STATE, sm_materials[ART_STATE], scale, &kArts[ART_STATE], stateCell);
    // With no plate (-1) the model was still made, with cell 0, but it is not added.
    if (plateCell >= 0) {
      const uint32_t color = GmCtlItemImagePlateColor(
          PrefGetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY) != 0, plateCell, m_itemId != 0, m_itemType,
          m_itemId ? ItemFlags(m_itemId, m_itemType) : 0);
      Add(paint.invalid, GEOSET_PLATE, GM_CTL_ITEM_IMAGE_LAYER_PLATE, color);
    }
    Add(paint.invalid, GEOSET_STATE, GM_CTL_ITEM_IMAGE_LAYER_STATE);
    // An empty slot ends here with its plate and state; what follows needs an item id, and the
    // placeholder asserts one.
    if (!m_itemId) return;
    // 5. The icon.
    if (m_style & GM_CTL_ITEM_IMAGE_STYLE_FIXED_ICON) {
      // Duplicated so that m_iconMaterial is this instance's own reference in both branches and
      // ReleaseModels can close it without taking the class's.
      m_iconMaterial = HandleDuplicate(sm_materials[ART_FIXED_ICON]);
    } else {
      HandleRec* texture = m_itemType == GM_CTL_ITEM_TYPE_ITEM ? UiIconGetItemTexture(m_itemId)
                           : m_itemType == GM_CTL_ITEM_TYPE_PVP_ITEM
                               ? UiIconGetPvpItemTexture(m_itemId, m_iconParam)
                               : UiIconGetPvpUnlockTexture(m_itemId);
      ASSERTMSG(texture, "iconTexture");
      m_iconMaterial = TextureMaterial(texture);
      // The reference from the icon cache is given back once the material has been built on the
      // texture.
      HandleClose(texture);
    }
    MakeModel(GEOSET_ICON, m_iconMaterial, scale, nullptr, 0);
    // Dimmed gives 0xC0FFFFFF: the icon's colours stay and its alpha falls to about three
    // quarters.
    Add(paint.invalid, GEOSET_ICON, GM_CTL_ITEM_IMAGE_LAYER_ICON,
        (m_style & GM_CTL_ITEM_IMAGE_STYLE_DIMMED) ? (kDimmedAlpha << 24 | 0xFFFFFF) : kWhite);
    // 6. The corner overlay.
    if (m_style & GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_B) {
      MakeModel(GEOSET_OVERLAY_B, sm_materials[ART_OVERLAY_B], scale, &kArts[ART_OVERLAY_B], 0);
      Add(paint.invalid, GEOSET_OVERLAY_B, GM_CTL_ITEM_IMAGE_LAYER_BADGE);
    } else if (m_style & GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_A) {
      MakeModel(GEOSET_OVERLAY_A, sm_materials[ART_DIGITS], scale, &kArts[ART_DIGITS], kOverlayACell);
      Add(paint.invalid, GEOSET_OVERLAY_A, GM_CTL_ITEM_IMAGE_LAYER_BADGE);
    }
    // 7. The key badge.
    const int32_t keyCell = GmCtlItemImageKeyCell(m_keyChar);
    if (keyCell >= 0) {
      MakeModel(GEOSET_KEY, sm_materials[ART_KEY], scale, &kArts[ART_KEY], uint32_t(keyCell));
      Add(paint.invalid, GEOSET_KEY, GM_CTL_ITEM_IMAGE_LAYER_BADGE);
    }
    // 8. The stack count.
    if (m_style & GM_CTL_ITEM_IMAGE_STYLE_COUNT) {
      uint8_t digits[GM_CTL_ITEM_IMAGE_DIGIT_SLOTS];
      // Counts 0 and 1 give no digits, so a single item shows no number.
      const uint32_t n = GmCtlItemImageCountDigits(Count(), digits);
      for (uint32_t k = 0; k < n; ++k) {
        // A digit's value is its cell in the digits art, so cells 0 to 9 must hold the digits in
        // order.
        MakeModel(GEOSET_DIGIT0 + k, sm_materials[ART_DIGITS], scale, &kArts[ART_DIGITS], digits[k]);
        Add(paint.invalid, GEOSET_DIGIT0 + k, GM_CTL_ITEM_IMAGE_LAYER_DIGITS);
      }
    }
    // 9. The placeholder while the picture's file is not here.
    if (!FileIsHere(m_itemId, m_itemType) && !FrameGetChild(m_frameId, 0)) {
      const PlaceholderCreate create{m_itemId, m_iconMaterial, m_itemType};
      const FrameId placeholder =
          FrameCreate(m_frameId, GM_CTL_ITEM_IMAGE_PLACEHOLDER_STYLES, 0,
                      GmCtlItemImagePlaceholderProc, reinterpret_cast<uintptr_t>(&create), nullptr);
      FrameSetLayer(placeholder, kPlaceholderLayer);
      FrameSetMouseFlags(placeholder, 0, ~0u);
    }
  }

  uint32_t m_style = 0;
  uint32_t m_keyChar = 0;
  HandleRec* m_iconMaterial = nullptr;
  // Indexed by GEOSET_ value; null where the last paint made no such part.
  HandleRec* m_models[kGeosets] = {};
  // 0 means no item, and m_itemType is then GM_CTL_ITEM_TYPES; SetItem changes the two together.
  uint32_t m_itemId = 0;
  Vec2 m_size{1.0f, 1.0f};
  uint32_t m_iconParam = 0;
  uint32_t m_countOverride = GM_CTL_ITEM_IMAGE_NO_COUNT;
  uint32_t m_itemType = GM_CTL_ITEM_TYPES;
};

}  // namespace

// The first match wins, so a style of 0x1004 gives cell 3, not 2, and either bit of NO_PLATE
// overrides both.
int32_t GmCtlItemImagePlateCell(uint32_t style) {
  if (style & GM_CTL_ITEM_IMAGE_STYLE_NO_PLATE) return -1;
  if (style & GM_CTL_ITEM_IMAGE_STYLE_PLATE3) return 3;
  if (style & GM_CTL_ITEM_IMAGE_STYLE_PLATE2) return 2;
  return 0;
}

// Tested in order of precedence: 0x808 is dimmed and state 1 at once and gives cell 2.
uint32_t GmCtlItemImageStateCell(uint32_t style) {
  if (style & GM_CTL_ITEM_IMAGE_STYLE_PLATE3) return 3;
  if (style & GM_CTL_ITEM_IMAGE_STYLE_DIMMED) return 2;
  if (style & GM_CTL_ITEM_IMAGE_STYLE_STATE1) return 1;
  return 0;
}

uint32_t GmCtlItemImagePlateColor(bool rarityPref, int32_t plateCell, bool hasItem,
                                  uint32_t itemType, uint32_t itemFlags) {
  if (plateCell != 0 || !hasItem || !rarityPref || itemType == GM_CTL_ITEM_TYPE_PVP_UNLOCK ||
      itemType >= GM_CTL_ITEM_TYPES)
    return kWhite;
  // Flags 0x10000010 give red and 0x10 alone green. 0x10000000 without green picks no tint itself,
  // and the purple and gold tests below still apply.
  if (itemFlags & kFlagGreen) return (itemFlags & kFlagRed) ? kTintRed : kTintGreen;
  if (itemFlags & kFlagPurple) return kTintPurple;
  if (itemFlags & kFlagGold) return kTintGold;
  return kWhite;
}

int32_t GmCtlItemImageKeyCell(uint32_t character) {
  // '1' to '9' take cells 0 to 8, and '0' follows them as cell 9.
  if (character >= '1' && character <= '9') return int32_t(character - '1');
  if (character == '0' || character == '_') return 9;
  // Codes 32 to 43 take cells 10 to 21, so a space is 10 and '+' is 21.
  if (character >= 32 && character <= 43) return int32_t(character - 32 + 10);
  // Codes 96 to 104 share cells 0 to 8 with the characters '1' to '9'.
  if (character >= 96 && character <= 104) return int32_t(character - 96);
  return -1;
}

// The tests look at the whole number and not at the single digit, so inner zeros are kept: 1203
// gives 1, 2, 0, 3 and 105 gives 1, 0, 5. 12345 is first cut to 9999. Entries beyond the returned
// count are not written.
uint32_t GmCtlItemImageCountDigits(uint32_t n, uint8_t digits[GM_CTL_ITEM_IMAGE_DIGIT_SLOTS]) {
  if (n > GM_CTL_ITEM_IMAGE_COUNT_SHOWN_MAX) n = GM_CTL_ITEM_IMAGE_COUNT_SHOWN_MAX;
  uint32_t count = 0;
  if (n >= 1000) digits[count++] = uint8_t(n / 1000 % 10);
  if (n >= 100) digits[count++] = uint8_t(n / 100 % 10);
  if (n > 9) digits[count++] = uint8_t(n / 10 % 10);
  if (n > 1) digits[count++] = uint8_t(n % 10);
  for (uint32_t k = 0; k < count; ++k) ASSERTMSG(digits[k] <= 9, "num <= 9");
  return count;
}

// The two class messages build and drop the shared art and bypass the instance, then still go to
// the default procedure. Other messages go through CtlInstanceProc to GmCtlItemImage.
uintptr_t GmCtlItemImageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
    RegisterClass();
    return FrameDefProc(hdr, param, reply);
  }
  if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
    UnregisterClass();
    return FrameDefProc(hdr, param, reply);
  }
  return CtlInstanceProc<GmCtlItemImage>(hdr, param, reply);
}

// Runs without an instance class: the frame's param slot holds the Placeholder, made on create and
// deleted on destroy. Each message also ends in the default procedure.
uintptr_t GmCtlItemImagePlaceholderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto* state = hdr->param ? reinterpret_cast<Placeholder*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
      ASSERTMSG(!sm_imageList, "!sm_imageList");
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, path);
      sm_imageList = FrameImageListCreateFromArt(0, kPlaceholderTexOp, kPlaceholderLayerValue,
                                                 kPlaceholderImage, kPlaceholderArt, path, 1);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      ASSERTMSG(sm_imageList, "sm_imageList");
      HandleClose(sm_imageList);
      sm_imageList = nullptr;
      break;
    case FRAME_MSG_CREATE: {
      // The message's param points at the creation value, which is itself the address of the
      // record, hence the two steps.
      const auto* create =
          reinterpret_cast<const PlaceholderCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      ASSERTMSG(create->itemId, "m_itemId");
      ASSERTMSG(create->type < GM_CTL_ITEM_TYPES, "m_type < GM_CTL_ITEM_TYPES");
      ASSERTMSG(create->material, "m_material");
      // Needs its own reference to the material, because the control closes m_iconMaterial at each
      // repaint of its layers.
      state = new Placeholder{hdr->frameId, create->itemId, HandleDuplicate(create->material),
                              create->type};
      *hdr->param = reinterpret_cast<uintptr_t>(state);
      FrameSetTimer(hdr->frameId, kPlaceholderTimer, GM_CTL_ITEM_IMAGE_PLACEHOLDER_PERIOD);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (state) {
        HandleCloseSafe(state->material);
        delete state;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (sm_imageList && (paint->invalid & 1u))
        FrameContentAddImage(hdr->frameId, paint->clientRect, sm_imageList, 0, 0, nullptr);
      break;
    }
    case FRAME_MSG_TIMER:
      if (!state) break;
      // Once the file is here the timer is not set again, so the fade and the notification happen
      // once.
      if (FileIsHere(state->itemId, state->type)) {
        FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, GM_CTL_ITEM_IMAGE_PLACEHOLDER_FADE,
                         FRAME_FADE_FROM_SOURCE);
        FrameNotifyParent(hdr->frameId, GM_CTL_ITEM_IMAGE_NOTIFY_READY, 0, 0);
      } else {
        // The timer fires once per setting, so waiting on means setting it again, for another
        // check after 0.1 s.
        FrameSetTimer(hdr->frameId, kPlaceholderTimer, GM_CTL_ITEM_IMAGE_PLACEHOLDER_PERIOD);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
