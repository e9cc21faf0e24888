// The overhead labels that keep clear of one another (speech bubbles, names,
// party markers): the registry of every such label by frame id, and the
// once-per-frame pass that sorts the visible ones by height and pushes each
// up until it overlaps none below it. Interactive thread only.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "krz/ui/game/agenttext/atbase.h"

class AtAvoid : public AtBase, public THashKeyVal<uint32_t> {
 public:
  // Enters the registry under the frame id.
  explicit AtAvoid(FrameId frame);
  // Leaves the registry and whatever sorted list holds it.
  ~AtAvoid() override;
  bool UpdatePosition() override;

  THashLink<AtAvoid> m_registryLink;  // registry list and slot list
  TLink<AtAvoid> m_sortedLink;
};

using AtAvoidList = TListDeclare<AtAvoid, &AtAvoid::m_sortedLink>;

// The number of labels in the registry.
uint32_t AtAvoidGetCount();
// The label of a frame, or null.
AtAvoid* AtAvoidFind(FrameId frame);

// Steps 3 and 4 of the pass over a list sorted by vertical centre: each text
// after the lowest moves up to the lowest place at or above its own where no
// earlier text overlaps it; every text's origin is then applied to its frame.
// The earlier texts are found through x buckets sorted by bottom, not by a
// scan of all of them. Allocates nothing once its arrays have grown to the
// largest crowd seen.
void AtAvoidLayout(AtAvoidList* sorted);

// Rectangles overlap when both spans overlap; touching edges do not.
inline bool AtRectsOverlap(const FrameRect& a, const FrameRect& b) {
  return (a.x0 > b.x0 ? a.x0 : b.x0) < (a.x1 < b.x1 ? a.x1 : b.x1) &&
         (a.y0 > b.y0 ? a.y0 : b.y0) < (a.y1 < b.y1 ? a.y1 : b.y1);
}

// Creation and shutdown of the registry (AgentTextStartup, AgentTextShutdown).
void AtAvoidStartup();
void AtAvoidShutdown();
