// Margin placement.
#include "engine/frame/frmargins.h"

#include <algorithm>

#include "engine/frame/frrect.h"

namespace {

// Cuts frames' rectangles out of a margins rect that the caller passes on from child to child.
// Place works out a frame's size and position from the free area as it stands, Advance then takes
// the used strip off that area, and Output hands the result back through params. FrameSetMargins
// applies the rectangle to the frame, while FrameMarginsMeasure adds its size to a running total
// instead. The margins rect is changed in place, so the order of calls decides where children
// land.
struct Placed {
  float x, y, width, height;
};

Placed Place(FrameId frameId, uint32_t flags, FrameRect* m, FrameMarginsParams* params) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(m, "margins");
  ASSERTMSG(m->x0 <= m->x1 && m->y0 <= m->y1, "MathRectIsValid(*margins)");
  FrameMarginsParams none{};
  const FrameMarginsParams& p = params ? *params : none;
  ASSERTMSG(p.inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
            "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
  float mw = m->x1 - m->x0, mh = m->y1 - m->y0;
  // An exact input size replaces the free size as the measuring limit, so the other axis is
  // measured for the size the frame will really get: width 200 in a 300 wide area measures the
  // height at 200.
  Vec2 limits{(p.inputMask & FrameMarginsParams::INPUT_WIDTH) ? p.width : mw,
              (p.inputMask & FrameMarginsParams::INPUT_HEIGHT) ? p.height : mh};
  bool widthFixed = (flags & FRAME_MARGINS_FILL_WIDTH) || (p.inputMask & FrameMarginsParams::INPUT_WIDTH);
  bool heightFixed =
      (flags & FRAME_MARGINS_FILL_HEIGHT) || (p.inputMask & FrameMarginsParams::INPUT_HEIGHT);
  Vec2 measured{0, 0};
  // Skipped when neither measured component would be read below.
  if (!widthFixed || !heightFixed) measured = FrameCalcSize(frameId, limits);

  Placed r{};
  // The first match wins, so AT_MOST hides AT_LEAST if both are set. With a measured width of 120,
  // at most 100 gives 100 and at least 150 gives 150.
  if (flags & FRAME_MARGINS_FILL_WIDTH)
    r.width = mw;
  else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH)
    r.width = p.width;
  else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH_AT_MOST)
    r.width = std::min(p.width, measured.x);
  else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH_AT_LEAST)
    r.width = std::max(p.width, measured.x);
  else
    r.width = measured.x;
  if (flags & FRAME_MARGINS_FILL_HEIGHT)
    r.height = mh;
  else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT)
    r.height = p.height;
  else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT_AT_MOST)
    r.height = std::min(p.height, measured.y);
  else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT_AT_LEAST)
    r.height = std::max(p.height, measured.y);
  else
    r.height = measured.y;

  // An edge flag beats CENTER on its own axis, so LEFT | CENTER means left in x and centred in y.
  // With x from 10 to 100 and width 30, RIGHT gives 70 and CENTER gives 40.
  if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_WIDTH))
    r.x = m->x0;
  else if (flags & FRAME_MARGINS_RIGHT)
    r.x = m->x1 - r.width;
  else if (flags & FRAME_MARGINS_CENTER)
    r.x = m->x0 + (mw - r.width) / 2;
  else
    ASSERTMSG(false, "No horizontal placement flags were specified.");
  if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_HEIGHT))
    r.y = m->y0;
  else if (flags & FRAME_MARGINS_TOP)
    r.y = m->y1 - r.height;
  else if (flags & FRAME_MARGINS_CENTER)
    r.y = m->y0 + (mh - r.height) / 2;
  else
    ASSERTMSG(false, "No vertical placement flags were specified.");
  return r;
}

// Must run after Place, which needs the area before the cut. A filled axis collapses to its
// midpoint (10 to 50 becomes 30 to 30), and a child that is merely centred on an axis leaves that
// axis unchanged.
void Advance(uint32_t flags, FrameRect* m, const Placed& r) {
  if (flags & FRAME_MARGINS_ADVANCE_X) {
    if (flags & FRAME_MARGINS_FILL_WIDTH)
      m->x0 = m->x1 = (m->x0 + m->x1) / 2;
    else if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT))
      FrameMarginsShrink(r.width, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), m);
  }
  if (flags & FRAME_MARGINS_ADVANCE_Y) {
    if (flags & FRAME_MARGINS_FILL_HEIGHT)
      m->y0 = m->y1 = (m->y0 + m->y1) / 2;
    else if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP))
      FrameMarginsShrink(r.height, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), m);
  }
}

void Output(FrameMarginsParams* params, const Placed& r) {
  if (!params) return;
  params->outX = r.x;
  params->outY = r.y;
  params->outWidth = r.width;
  params->outHeight = r.height;
}

}  // namespace

void FrameSetMargins(FrameId frameId, uint32_t flags, FrameRect* margins,
                     FrameMarginsParams* params) {
  Placed r = Place(frameId, flags, margins, params);
  FrameSetRectFlags(frameId, {r.x, r.y}, {r.width, r.height},
                    FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  Advance(flags, margins, r);
  Output(params, r);
}

void FrameMarginsMeasure(FrameId frameId, uint32_t flags, FrameRect* margins, Vec2* occupiedDims,
                         FrameMarginsParams* params) {
  ASSERTMSG(occupiedDims, "occupiedDims");
  Placed r = Place(frameId, flags, margins, params);
  Advance(flags, margins, r);
  // Advancing axes add up and the others keep the largest: 40 x 20 then 30 x 25 with ADVANCE_X
  // occupies 70 x 25. The caller sets the starting value.
  occupiedDims->x = (flags & FRAME_MARGINS_ADVANCE_X) ? occupiedDims->x + r.width
                                                      : std::max(occupiedDims->x, r.width);
  occupiedDims->y = (flags & FRAME_MARGINS_ADVANCE_Y) ? occupiedDims->y + r.height
                                                      : std::max(occupiedDims->y, r.height);
  Output(params, r);
}

void FrameMarginsAdvance(float amount, uint32_t marginsFlags, FrameRect* margins,
                         Vec2* occupiedDims) {
  ASSERTMSG(margins, "margins");
  ASSERTMSG(occupiedDims, "occupiedDims");
  // The copy lets the totals grow by what was really cut, not by amount: taking 30 from a 20 wide
  // area adds 20.
  FrameRect before = *margins;
  FrameMarginsShrink(amount, marginsFlags, margins);
  occupiedDims->x += (margins->x0 - before.x0) + (before.x1 - margins->x1);
  occupiedDims->y += (margins->y0 - before.y0) + (before.y1 - margins->y1);
}

void FrameMarginsShrink(float amount, uint32_t marginsFlags, FrameRect* margins) {
  ASSERTMSG(margins, "margins");
  ASSERTMSG(marginsFlags & EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
  // Each edge stops at the opposite one, so the rect stays valid for the check in Place. With both
  // LEFT and RIGHT, amount comes off each side, and the right edge is clamped against the already
  // moved left one.
  if (marginsFlags & FRAME_MARGINS_BOTTOM) margins->y0 = std::min(margins->y0 + amount, margins->y1);
  if (marginsFlags & FRAME_MARGINS_LEFT) margins->x0 = std::min(margins->x0 + amount, margins->x1);
  if (marginsFlags & FRAME_MARGINS_RIGHT) margins->x1 = std::max(margins->x1 - amount, margins->x0);
  if (marginsFlags & FRAME_MARGINS_TOP) margins->y1 = std::max(margins->y1 - amount, margins->y0);
}
