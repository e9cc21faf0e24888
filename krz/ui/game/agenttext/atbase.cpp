/*
 * Projects an agent's world position to a screen point, centres a frame on it, and answers paint
 * and mouse messages for that frame. UpdatePosition runs the chain: ComputeAnchor fills anchor,
 * PlaceBox turns anchor, offset and the measured size into rect and origin, and a caller then
 * applies origin to the frame. AT_FLAG_HIDDEN remembers the shown state, so ComputeAnchor calls
 * Show and Hide only on a change. The two background materials are shared between texts and have
 * to be built before a text with a background paints.
 */
#include "krz/ui/game/agenttext/atbase.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtransform.h"
#include "krz/agentview/avapi.h"
#include "krz/ui/game/gmview.h"

namespace {

constexpr uint32_t kBackgroundMaterialFlags = 992;
constexpr uint32_t kBackgroundColors[2] = {0x40000000u, 0x80000000u};
// Distances in world units: just under the feet, and the gap above the head.
constexpr float kUnderFeet = 2.0f;
constexpr float kOverHead = 12.0f;
// Added to the measured size of a text.
constexpr float kSizeMargin = 3.0f;
// The band of a two-line label that answers the mouse.
constexpr float kPointBand = 10.0f;

HandleRec* s_backgroundMaterial[2] = {nullptr, nullptr};

Vec2 MeasureUnlimited(FrameId frame) {
  return FrameCalcSize(frame, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
}

}  // namespace

AtBase::AtBase(FrameId frameId) : frame(frameId) {}

AtBase::~AtBase() = default;

void AtBase::Hide() {
  flags |= AT_FLAG_HIDDEN;
  FrameShow(frame, 0);
}

void AtBase::Show() {
  flags &= ~AT_FLAG_HIDDEN;
  FrameShow(frame, 1);
}

// Raises or lowers the agent's position to the height the flags choose, transforms it and divides
// x and y by z. A result outside -1..1 on either axis hides the text. On failure anchor keeps its
// previous value, so callers must test the result before using it.
bool AtBase::ComputeAnchor() {
  if (!AvValidate(agent)) {
    if (!(flags & AT_FLAG_HIDDEN)) Hide();
    return false;
  }
  Vec3 point;
  AvGetAgentPos(&point, agent);
  const float height = AvGetAgentHeight(agent);
  // The world's vertical coordinate decreases upward.
  if (flags & AT_FLAG_ABOVE_HEAD)
    point.z -= height + kOverHead;
  else if (flags & AT_FLAG_THREE_QUARTERS)
    point.z -= 0.75f * height + kOverHead;
  else
    point.z += kUnderFeet;
  // The projection works on view-space coordinates, so the view transform has to come first.
  GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &point);
  GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &point);
  // A negative divisor is behind the camera; a zero one (or a point that is
  // not finite) gives no value within -1..1.
  if (!(point.z < 0)) {
    const float nx = point.x / point.z, ny = point.y / point.z;
    if (nx >= -1 && nx <= 1 && ny >= -1 && ny <= 1) {
      if (flags & AT_FLAG_HIDDEN) Show();
      FrameMapNormalizedPoint(&anchor, FrameGetParent(frame), {nx, ny});
      return true;
    }
  }
  if (!(flags & AT_FLAG_HIDDEN)) Hide();
  return false;
}

float AtBaseScreenWidth(FrameId parent) {
  float width = 0, height = 0;
  GmViewGetScreenSize(&width, &height);
  if (width > 0) return width;
  Vec2 position, size, parentSize;
  uint32_t placement;
  FrameGetGeometry(parent, &position, &size, &parentSize, &placement);
  return size.x;
}

// With a 1024-wide screen, a 100-wide box centred at x = 30 spans -20..80; its left edge is below
// 1, so it shifts by 21 to 1..101. Only x is clamped; y may leave the screen. anchor and offset
// stay untouched, so the shift is worked out afresh on each call.
void AtBase::PlaceBox(float width, float height) {
  const float cx = anchor.x + offset.x, cy = anchor.y + offset.y;
  rect = {cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
  const float screen = AtBaseScreenWidth(FrameGetParent(frame));
  // At most one edge is corrected, the right one being tested first, so both margins can hold only
  // while the box is no wider than screen - 2.
  float shift = 0;
  if (rect.x1 > screen - 1)
    shift = screen - 1 - rect.x1;
  else if (rect.x0 < 1)
    shift = 1 - rect.x0;
  rect.x0 += shift;
  rect.x1 += shift;
  origin = {rect.x0, rect.y0};
}

bool AtBase::UpdatePosition() {
  if (!ComputeAnchor()) return false;
  // When child 0 exists, its size alone makes the box, so rect covers that child and not the whole
  // frame.
  const FrameId child = FrameGetChild(frame, 0);
  const Vec2 size = MeasureUnlimited(child ? child : frame);
  PlaceBox(size.x + kSizeMargin, size.y + kSizeMargin);
  if (child) {
    // Child 0 stays centred on the anchor; the rest of the frame hangs below.
    const Vec2 whole = MeasureUnlimited(frame);
    // The margins cancel, leaving the height below child 0: a frame 40 high with a child 16 high
    // lowers origin.y by 24. rect is left as it was.
    origin.y -= (whole.y + kSizeMargin) - (size.y + kSizeMargin);
  }
  return true;
}

// Any nonzero argument selects the darker material, so a caller can pass the masked AT_FLAG_DARK
// bit (value 2) directly.
HandleRec* AtBaseBackgroundMaterial(uint32_t dark) { return s_backgroundMaterial[dark ? 1 : 0]; }

void AtBaseStartupMaterials() {
  ASSERTMSG(!s_backgroundMaterial[0], "!s_backgroundMaterial[0]");
  ASSERTMSG(!s_backgroundMaterial[1], "!s_backgroundMaterial[1]");
  for (uint32_t i = 0; i < 2; ++i)
    s_backgroundMaterial[i] = GrBuildColorMaterial(&kBackgroundColors[i], kBackgroundMaterialFlags, 0);
}

// Must pair with AtBaseStartupMaterials. The pointers return to null because the next startup
// asserts that they are.
void AtBaseShutdownMaterials() {
  ASSERTMSG(s_backgroundMaterial[0], "s_backgroundMaterial[0]");
  ASSERTMSG(s_backgroundMaterial[1], "s_backgroundMaterial[1]");
  for (HandleRec*& material : s_backgroundMaterial) {
    HandleClose(material);
    material = nullptr;
  }
}

uintptr_t AtBaseFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  (void)reply;
  AtBase* text = AtBaseFromHeader(hdr);
  // Messages that come before the object is stored, or after its word is cleared, are ignored.
  if (!text) return 0;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if ((text->flags & AT_FLAG_BACKGROUND) && (paint->invalid & 1u)) {
        const FrameRect area{0, 0, paint->clientWidth, paint->clientHeight};
        FrameContentAddMaterial(hdr->frameId, area,
                                AtBaseBackgroundMaterial(text->flags & AT_FLAG_DARK), {0, 0},
                                {1, 1}, 0, nullptr);
      }
      return 0;
    }
    case FRAME_MSG_HIT_TEST_CLIENT: {
      if (!(text->flags & AT_FLAG_SELECTABLE)) return 0;
      auto* test = static_cast<FrameMsgHitTest*>(param);
      const FrameId name = FrameGetChild(hdr->frameId, 0);
      const FrameId desc = FrameGetChild(hdr->frameId, 1);
      // Without a shown second child the whole frame answers. Otherwise only a band around child 0
      // at the frame's top does: for a child of 80 x 16 in a frame 40 high, x must be below 90 and
      // y above 40 - 26 = 14.
      bool hit = !desc || !FrameIsShown(desc);
      if (!hit) {
        Vec2 position{0, 0}, size{0, 0}, parentSize;
        uint32_t placement;
        if (name) FrameGetGeometry(name, &position, &size, &parentSize, &placement);
        hit = test->point.x < size.x + kPointBand &&
              test->point.y > test->height - (size.y + kPointBand);
      }
      *test->result = hit ? 1 : 0;
      return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (!(text->flags & AT_FLAG_SELECTABLE) || mouse->button != 0 || !mouse->over) return 0;
      // The agent may have gone since the last position update, so it is checked again before its
      // id is broadcast.
      if (!AvValidate(text->agent)) return 0;
      UiMsgGameSelect select{mouse->doubleClick ? 3u : 2u, text->agent};
      FrameBroadcast(AT_NOTICE_SELECT_AGENT, &select, nullptr);
      return 0;
    }
    case FRAME_MSG_MOUSE_OVER: {
      if (!(text->flags & AT_FLAG_SELECTABLE) || !AvValidate(text->agent)) return 0;
      // param carries the enter flag itself here, not a pointer to a message structure, and must
      // not be dereferenced.
      const bool entered = reinterpret_cast<uintptr_t>(param) != 0;
      FrameBroadcast(AT_NOTICE_HOVER_AGENT,
                     reinterpret_cast<void*>(uintptr_t{entered ? text->agent : 0u}), nullptr);
      return 0;
    }
    default:
      return 0;
  }
}
