// The cursor part of the frame system: which cursor image is shown (the
// mouse-over frame's, or the non-client elements' where no frame's client
// area is under the mouse) and showing it, as the device's hardware cursor or
// as a software cursor model drawn after the frame tree; and the drag frame,
// a popup that follows the mouse during drag and drop.
#pragma once

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct IFrame;
struct HandleRec;

// The system cursors: 0 normal; for the non-client elements 2 left and right
// edges, 3 top and bottom edges, 4 top-right and bottom-left corners, 5
// top-left and bottom-right corners.
constexpr uint32_t FRAME_CURSORS = 6;
enum : uint32_t {
  FRAME_CURSOR_NORMAL = 0,
  FRAME_CURSOR_SIZE_WE = 2,
  FRAME_CURSOR_SIZE_NS = 3,
  FRAME_CURSOR_SIZE_NESW = 4,
  FRAME_CURSOR_SIZE_NWSE = 5,
};
// Texture flags of cursor images.
constexpr uint32_t FRAME_CURSOR_TEXTURE_FLAGS = 68;

// The frame's own cursor: a copy of system cursor `cursor` (below 6).
void FrameSetCursor(FrameId frameId, uint32_t cursor);
// The frame's own cursor from an art file; it takes effect at once, whether or
// not the mouse is over the frame.
void FrameSetCursorArt(FrameId frameId, const wchar* filename, int32_t hotX, int32_t hotY);
// The image of the file (or the texture) copied into the frame's own cursor,
// which starts from system cursor 0 when absent; the hot spot stays.
void FrameSetCursorImage(FrameId frameId, const wchar* filename);
void FrameSetCursorTexture(FrameId frameId, HandleRec* texture);
// Back to system cursor 0.
void FrameClearCursor(FrameId frameId);
void FrameSetSystemCursor(uint32_t cursor, const wchar* filename, int32_t hotX, int32_t hotY);
// A show counter: the cursor is shown while it is 0 or more.
void FrameShowCursor(bool show);
// The drag frame: a popup under the root (child code -2) never hit by the
// mouse, placed at the mouse point minus the hot spot (UI units) and moved
// with the mouse. Fatal when one exists already.
FrameId FrameCreateDragFrame(uint32_t styles, FrameProc proc, uintptr_t param, const Vec2& size,
                             const Vec2& hotSpot);
// Closes and forgets the drag frame (forgotten also when the close is
// refused); true when it is gone.
bool FrameDestroyDragFrame();

// For the other parts of the frame system.
// The frame's cursor (none: the non-client cursor) takes effect.
void FrCursorPutInEffect(IFrame* frame);
// The non-client elements' cursor id (below 6).
void FrCursorSetNonClientCursor(uint32_t cursor);
// A mouse move (normalised position): the software cursor and the drag frame follow.
void FrCursorMouseMove(float x, float y);
// Each rendered frame: the hardware cursor step (before the frame cache is
// drawn) and the software cursor's draw (after it).
void FrCursorUpdate();
void FrCursorDraw(float elapsed);
// The screen size changed: the software cursor is made again.
void FrCursorOnScreenSize();
bool FrCursorIsDragFrame(const IFrame* frame);
// Tests of the popup order name a drag frame directly.
void FrCursorSetDragFrame(IFrame* frame);

struct FrCursorSlot;
struct FrCursorPart {
  FrCursorSlot* slot = nullptr;  // the frame's own cursor, or none (system cursor 0)
};
void FrCursorCreate(IFrame* frame);
void FrCursorDestroy(IFrame* frame);

// Tests: the slot in effect's texture and hot spot, the show counter, the
// software cursor model (null on the hardware path) and the default image.
struct FrCursorState {
  HandleRec* texture;
  int32_t hotX, hotY;
  int32_t showCount;
  HandleRec* softwareModel;
  uint32_t nonClientCursor;
};
FrCursorState FrCursorGetStateForTest();
// The default image: 64 DXT1 blocks of 8 bytes, rows of 8 blocks, top row first.
const uint8_t* FrCursorGetDefaultImage();
