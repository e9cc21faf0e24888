// The cursor part: cursor slots, the system cursors and their default image,
// the cursor in effect, the hardware cursor step, the software cursor model,
// and the drag frame.
#include <cmath>
#include <new>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

// A cursor image: a 32 x 32 texture, its hot spot (the texel at the mouse
// point, from the top left) and, for the software cursor, its material.
struct FrCursorSlot {
  int32_t hotX = 0, hotY = 0;
  HandleRec* material = nullptr;
  HGrTexture texture = nullptr;
  bool dirty = false;
};

namespace {

// The default picture: X black, o white, . transparent; everything outside it
// (rows 21..31, columns 12..31) is transparent.
constexpr unsigned kPictureRows = 21;
constexpr unsigned kPictureColumns = 12;
constexpr const char* kPicture[kPictureRows] = {
    "X...........",  //
    "XX..........",  //
    "XoX.........",  //
    "XooX........",  //
    "XoooX.......",  //
    "XooooX......",  //
    "XoooooX.....",  //
    "XooooooX....",  //
    "XoooooooX...",  //
    "XooooooooX..",  //
    "XoooooooooX.",  //
    "XooooooXXXXX",  //
    "XoooXooX....",  //
    "XooXXooX....",  //
    "XoX..XooX...",  //
    "XX...XooX...",  //
    "X.....XooX..",  //
    "......XooX..",  //
    ".......XooX.",  //
    ".......XooX.",  //
    "........XX..",  //
};

struct DefaultImage {
  uint8_t bytes[64 * 8];
};

// 8 x 8 DXT1 blocks, top row first. Colour 0 is black (0x0000) and colour 1
// white (0xFFFF); with colour 0 not above colour 1 a block is in the
// three-colour mode, where index 3 is transparent.
constexpr DefaultImage MakeDefaultImage() {
  DefaultImage image{};
  for (unsigned by = 0; by < 8; ++by) {
    for (unsigned bx = 0; bx < 8; ++bx) {
      uint8_t* block = image.bytes + (by * 8 + bx) * 8;
      block[0] = block[1] = 0x00;
      block[2] = block[3] = 0xFF;
      for (unsigned ty = 0; ty < 4; ++ty) {
        uint8_t row = 0;
        for (unsigned tx = 0; tx < 4; ++tx) {
          unsigned y = by * 4 + ty, x = bx * 4 + tx;
          unsigned index = 3;
          if (y < kPictureRows && x < kPictureColumns) {
            char c = kPicture[y][x];
            if (c == 'X') index = 0;
            else if (c == 'o') index = 1;
            else if (c != '.') throw "bad picture character";
          }
          row = uint8_t(row | index << (2 * tx));
        }
        block[4 + ty] = row;
      }
    }
  }
  for (unsigned y = 0; y < kPictureRows; ++y)
    if (kPicture[y][kPictureColumns] != 0) throw "bad picture width";
  return image;
}
constexpr DefaultImage kDefaultImage = MakeDefaultImage();

// An art texture opened by name; the key points at the entry's own copy.
struct ArtEntry : THashKeyStrI {
  THashLink<ArtEntry> hashLink;
  HGrTexture texture = nullptr;
};
using ArtTable = HASHTABLE_DECLARE(ArtEntry, THashKeyStrI, hashLink);

// The process-wide state (interactive thread only); it lives from the first
// cursor part (the root's) to the last.
FrCursorSlot s_sysArt[FRAME_CURSORS];
FrCursorSlot* s_activeArt = nullptr;
IFrame* s_effectFrame = nullptr;  // none: the non-client cursor applies
uint32_t s_nonClientCursor = 0;
uint32_t s_cursorCount = 0;
int32_t s_showCount = 0;
bool s_software = false;  // the device has no hardware cursor
HandleRec* s_swCursorModel = nullptr;
float s_mouseX = 0, s_mouseY = 0;  // normalised
ArtTable& Art() {
  static auto* table = new ArtTable;
  return *table;
}
IFrame* s_dragFrame = nullptr;
Vec2 s_dragHotSpot{0, 0};

HGrTexture ArtTexture(const wchar* filename) {
  if (ArtEntry* entry = HashFindStrI(&Art(), filename)) return entry->texture;
  ArtEntry* entry = new (MemAlloc(sizeof(ArtEntry), 0, __FILE__, __LINE__)) ArtEntry;
  entry->m_str = StrDup(filename);
  entry->texture = GrTextureCreateFromFile(filename, FRAME_CURSOR_TEXTURE_FLAGS);
  Art().Add(entry);
  return entry->texture;
}

void ReleaseArt() {
  while (ArtEntry* entry = Art().Head()) {
    Art().Remove(entry);
    HandleCloseSafe(entry->texture);
    MemFree(const_cast<wchar*>(entry->m_str));
    entry->~ArtEntry();
    MemFree(entry);
  }
}

void ReleaseSlot(FrCursorSlot* slot) {
  HandleCloseSafe(slot->material);
  HandleCloseSafe(slot->texture);
  *slot = FrCursorSlot{};
}

void CopyImage(FrCursorSlot* slot, HGrTexture texture, int32_t hotX, int32_t hotY) {
  if (slot->texture) {
    GrTextureBltWhole(slot->texture, ImgPoint{0, 0}, texture, 0);
  } else {
    slot->texture = GrTextureCreateReference(texture);
  }
  slot->hotX = hotX;
  slot->hotY = hotY;
  slot->dirty = true;
}

HandleRec* SlotMaterial(FrCursorSlot* slot) {
  if (!slot->material) {
    ASSERTMSG(slot->texture, "m_texture");
    const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    const uint32_t texFlags = 0;
    const int32_t texArray = 0;
    const int32_t texTransform = 0;
    slot->material = GrMaterialCreate(1, &slot->texture, &op, &texFlags, &texArray,
                                      &texTransform, 992, 11);
  }
  return slot->material;
}

// The slot becomes the software model's image, with the hot-spot texel's
// centre at the model's origin.
void ApplyToModel(FrCursorSlot* slot) {
  float p = FrameGetPixelSize();
  GrModelSetSubmodelMaterial(s_swCursorModel, 0, SlotMaterial(slot));
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD,
                       Vec3{-(float(slot->hotX) + 0.5f) * p, -(31.5f - float(slot->hotY)) * p, 0});
  GrModelSetWorldTransform(s_swCursorModel, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The mouse point in UI units. A replayed record may hold a finite position
// so far outside the window that it overflows here: such a point is not used
// (false).
bool MousePoint(Vec2* point) {
  Vec2 ui = FrameGetUiSize();
  *point = Vec2{s_mouseX * ui.x, s_mouseY * ui.y};
  return std::isfinite(point->x) && std::isfinite(point->y);
}

// The root frame's view moved to the mouse point, captured by the model.
void PositionModel() {
  ASSERTMSG(s_swCursorModel, "s_swCursorModel");
  IFrame* root = FrRelationGetRoot();
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  if (root) FrRectSetDrawTransforms(root, false);
  Vec2 point;
  if (!MousePoint(&point)) point = Vec2{0, 0};
  GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{point.x, point.y, 0});
  GrModelCaptureTransforms(s_swCursorModel);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void MakeModel() {
  float side = 32 * FrameGetPixelSize();
  FrCursorSlot* slot = s_activeArt ? s_activeArt : &s_sysArt[0];
  s_swCursorModel = FrModelCreateRect(FrameRect{0, 0, side, side}, Vec2{0, 0}, Vec2{1, 1},
                                      SlotMaterial(slot));
  ApplyToModel(slot);
  PositionModel();
}

// Whether the device has no hardware cursor (command 26 without flag 0x40).
// Without a device there is nothing to draw a cursor on. A failed query
// counts as no hardware cursor: the software cursor draws on any device.
bool DeviceNeedsSoftwareCursor() {
  if (!GrDeviceExists()) return false;
  uint32_t flags = 0;
  if (!GrDeviceGetAdapterInfo(GrDeviceGetInterface(nullptr), 0, 0, nullptr, &flags, nullptr))
    return true;
  return !(flags & 0x40);
}

void PutSlotInEffect(FrCursorSlot* slot) {
  if (slot == s_activeArt) return;
  s_activeArt = slot;
  if (s_swCursorModel) ApplyToModel(slot);
  else slot->dirty = true;
}

FrCursorSlot* OwnSlot(IFrame* frame, bool fromSystemCursor, bool* made) {
  *made = !frame->cursor.slot;
  if (*made) {
    frame->cursor.slot = new (MemAlloc(sizeof(FrCursorSlot), 0, __FILE__, __LINE__)) FrCursorSlot;
    if (fromSystemCursor) {
      const FrCursorSlot& normal = s_sysArt[FRAME_CURSOR_NORMAL];
      if (normal.texture) CopyImage(frame->cursor.slot, normal.texture, normal.hotX, normal.hotY);
    }
  }
  return frame->cursor.slot;
}

// A slot made by the call replaces system cursor 0 when the frame's cursor is
// in effect already.
void ReapplyIfMade(IFrame* frame, bool made) {
  if (made && s_effectFrame == frame) FrCursorPutInEffect(frame);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

void FrameSetCursor(FrameId frameId, uint32_t cursor) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
  bool made;
  FrCursorSlot* slot = OwnSlot(frame, false, &made);
  const FrCursorSlot& source = s_sysArt[cursor];
  if (source.texture) CopyImage(slot, source.texture, source.hotX, source.hotY);
  if (s_swCursorModel && slot == s_activeArt) ApplyToModel(slot);
  ReapplyIfMade(frame, made);
}

void FrameSetCursorArt(FrameId frameId, const wchar* filename, int32_t hotX, int32_t hotY) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(filename, "filename");
  bool made;
  FrCursorSlot* slot = OwnSlot(frame, false, &made);
  CopyImage(slot, ArtTexture(filename), hotX, hotY);
  if (s_swCursorModel && slot == s_activeArt) ApplyToModel(slot);
  FrCursorPutInEffect(frame);
}

void FrameSetCursorTexture(FrameId frameId, HandleRec* texture) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(texture, "texture");
  bool made;
  FrCursorSlot* slot = OwnSlot(frame, true, &made);
  if (slot->texture) {
    GrTextureBltWhole(slot->texture, ImgPoint{0, 0}, texture, 1);
  } else {
    slot->texture = GrTextureCreateReference(texture);
  }
  slot->dirty = true;
  ReapplyIfMade(frame, made);
}

void FrameSetCursorImage(FrameId frameId, const wchar* filename) {
  ASSERTMSG(filename, "filename");
  FrameSetCursorTexture(frameId, ArtTexture(filename));
}

void FrameClearCursor(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  FrCursorSlot* slot = frame->cursor.slot;
  if (!slot) return;
  if (s_effectFrame == frame) PutSlotInEffect(&s_sysArt[FRAME_CURSOR_NORMAL]);
  if (s_activeArt == slot) s_activeArt = &s_sysArt[FRAME_CURSOR_NORMAL];
  frame->cursor.slot = nullptr;
  ReleaseSlot(slot);
  MemFree(slot);
}

void FrameSetSystemCursor(uint32_t cursor, const wchar* filename, int32_t hotX, int32_t hotY) {
  ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
  ASSERTMSG(filename, "filename");
  FrCursorSlot* slot = &s_sysArt[cursor];
  CopyImage(slot, ArtTexture(filename), hotX, hotY);
  if (s_swCursorModel && slot == s_activeArt) ApplyToModel(slot);
}

void FrameShowCursor(bool show) {
  int32_t before = s_showCount;
  if (show) {
    ++s_showCount;
    if (before < 0 && s_activeArt) s_activeArt->dirty = true;
    return;
  }
  --s_showCount;
  if (before >= 0 && !s_swCursorModel && GrDeviceExists()) {
    const int32_t hotSpot[2] = {0, 0};
    GrDeviceSetCursor(nullptr, nullptr, hotSpot);
  }
}

FrameId FrameCreateDragFrame(uint32_t styles, FrameProc proc, uintptr_t param, const Vec2& size,
                             const Vec2& hotSpot) {
  ASSERTMSG(proc && !s_dragFrame, "frameProc && !s_dragFrame");
  IFrame* root = FrRelationGetRoot();
  ASSERTMSG(root, "root");
  FrameId id = FrameCreate(0, styles | FRAME_STYLE_POPUP, FRAME_CODE_DRAG, proc,
                           param, nullptr);
  IFrame* frame = IdMgrFind(id);
  if (!frame) return id;
  s_dragFrame = frame;
  FrameSetMouseFlags(id, 0, ~0u);
  s_dragHotSpot = hotSpot;
  Vec2 point;
  if (!MousePoint(&point)) point = Vec2{0, 0};
  FrameSetRectFlags(id, Vec2{point.x - hotSpot.x, point.y - hotSpot.y}, size,
                    FRAME_PLACE_BOTTOM | FRAME_PLACE_LEFT);
  return id;
}

bool FrameDestroyDragFrame() {
  IFrame* frame = s_dragFrame;
  if (!frame) return false;
  s_dragFrame = nullptr;
  return FrameCloseInternal(frame);
}

// ---------------------------------------------------------------------------
// For the other parts

void FrCursorPutInEffect(IFrame* frame) {
  FrCursorSlot* slot;
  if (frame) slot = frame->cursor.slot ? frame->cursor.slot : &s_sysArt[FRAME_CURSOR_NORMAL];
  else slot = &s_sysArt[s_nonClientCursor];
  PutSlotInEffect(slot);
  s_effectFrame = frame;
}

void FrCursorSetNonClientCursor(uint32_t cursor) {
  ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
  s_nonClientCursor = cursor;
  if (!s_effectFrame) PutSlotInEffect(&s_sysArt[cursor]);
}

void FrCursorMouseMove(float x, float y) {
  s_mouseX = x;
  s_mouseY = y;
  Vec2 point;
  if (!MousePoint(&point)) return;
  if (s_swCursorModel) PositionModel();
  if (s_dragFrame) {
    FrameSetOrigin(s_dragFrame->msg.m_id,
                   Vec2{point.x - s_dragHotSpot.x, point.y - s_dragHotSpot.y});
  }
}

void FrCursorUpdate() {
  if (s_swCursorModel || s_showCount < 0 || !s_activeArt || !s_activeArt->dirty) return;
  ASSERTMSG(s_activeArt->texture, "m_texture");
  if (!GrDeviceExists()) return;
  const int32_t hotSpot[2] = {s_activeArt->hotX, s_activeArt->hotY};
  GrDeviceSetCursor(nullptr, s_activeArt->texture, hotSpot);
  s_activeArt->dirty = false;
}

void FrCursorDraw(float) {
  if (!s_swCursorModel || s_showCount < 0) return;
  GrDeviceRenderModels(nullptr, 1, &s_swCursorModel, 0);
}

void FrCursorOnScreenSize() {
  if (!s_swCursorModel) return;
  HandleClose(s_swCursorModel);
  s_swCursorModel = nullptr;
  MakeModel();
}

bool FrCursorIsDragFrame(const IFrame* frame) { return frame && frame == s_dragFrame; }
void FrCursorSetDragFrame(IFrame* frame) { s_dragFrame = frame; }

void FrCursorCreate(IFrame*) {
  if (s_cursorCount++) return;
  // The first part (the root's): the default image in every system slot.
  void* bits[1] = {const_cast<uint8_t*>(kDefaultImage.bytes)};
  HGrTexture image = GrTextureCreate(bits, GR_FORMAT_DXT1, ImgDims{32, 32}, 1,
                                     FRAME_CURSOR_TEXTURE_FLAGS);
  for (FrCursorSlot& slot : s_sysArt) CopyImage(&slot, image, 0, 0);
  HandleClose(image);
  s_activeArt = nullptr;
  s_effectFrame = nullptr;
  s_software = DeviceNeedsSoftwareCursor();
  if (s_software) MakeModel();
  PutSlotInEffect(&s_sysArt[s_nonClientCursor]);
}

void FrCursorDestroy(IFrame* frame) {
  if (s_dragFrame == frame) s_dragFrame = nullptr;
  if (s_effectFrame == frame) FrCursorPutInEffect(nullptr);
  if (FrCursorSlot* slot = frame->cursor.slot) {
    if (s_activeArt == slot) s_activeArt = nullptr;
    frame->cursor.slot = nullptr;
    ReleaseSlot(slot);
    MemFree(slot);
  }
  ASSERTMSG(s_cursorCount, "s_cursorCount");
  if (--s_cursorCount) return;
  HandleCloseSafe(s_swCursorModel);
  s_swCursorModel = nullptr;
  for (FrCursorSlot& slot : s_sysArt) ReleaseSlot(&slot);
  ReleaseArt();
  s_activeArt = nullptr;
  s_effectFrame = nullptr;
  s_software = false;
  s_showCount = 0;
  s_nonClientCursor = 0;
}

FrCursorState FrCursorGetStateForTest() {
  FrCursorState state{};
  if (s_activeArt) {
    state.texture = s_activeArt->texture;
    state.hotX = s_activeArt->hotX;
    state.hotY = s_activeArt->hotY;
  }
  state.showCount = s_showCount;
  state.softwareModel = s_swCursorModel;
  state.nonClientCursor = s_nonClientCursor;
  return state;
}

const uint8_t* FrCursorGetDefaultImage() { return kDefaultImage.bytes; }
