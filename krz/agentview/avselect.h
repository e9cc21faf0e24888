// Target selection and target cycling: the manual target (clicked or cycled),
// the automatic target (chosen every other frame from the agents in front of or
// near the focus character), the hover agent and a remembered manual target of
// a character that left view. Targets are marked on their views (states 0x80
// and 0x100, marker rings) and every change is broadcast (AV_NOTICE_TARGETS).
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/mappath.h"
#include "krz/agentview/avchar.h"

struct Ghost;
struct HandleRec;
namespace IAgentView {
class CView;
}

// Marker ring art kinds.
enum : uint32_t {
  SELECT_ART_DASHED = 0,
  SELECT_ART_DOUBLE = 1,
  SELECT_ART_PLAIN = 2,
  SELECT_ART = 3,
};
// Content files of the two ring textures.
constexpr uint32_t SELECT_TEXTURE_PLAIN_FILE = 9089;
constexpr uint32_t SELECT_TEXTURE_DASHED_FILE = 9091;

uint32_t AvSelectGetTarget();
uint32_t AvSelectGetAutoTarget();
uint32_t AvSelectGetHover();
void AvSelectSetHover(uint32_t agent);
void AvSelectEnableFacingAuto(bool on);
void AvSelectEnableNearestAuto(bool on);
uint32_t AvTargetNearest(uint32_t mask);
uint32_t AvTargetNext(uint32_t mask);
uint32_t AvTargetPrevious(uint32_t mask);
uint32_t AvTargetRight(uint32_t mask);
uint32_t AvTargetLeft(uint32_t mask);
void AvTargetClear();
// The ground cursor: a ghost of file SELECT_CURSOR_FILE on the ground under
// the point while overlays are shown; the previous cursor goes. The cursor is
// forgotten when its ghost ends.
constexpr uint32_t SELECT_CURSOR_FILE = 9097;
void AvSelectShowTargetCursor(const MapPoint& point);
Ghost* AvSelectGetTargetCursor();
// A marker ring of half-size radius (at least 1) in the art's layers.
HandleRec* AvSelectCreateMarker(float radius, uint32_t art);

// Called by the manager and the views.
void AvSelectInit();
void AvSelectShutdown();
void AvSelectUpdate(float dt);
void AvSelectAgentAdded(uint32_t agent);
void AvSelectAgentRemoved(uint32_t agent, bool isChar);
void AvSelectRefreshAgent(uint32_t agent);
void AvSelectOverlaysHidden(bool hidden);
// The target cycle lets go of a view that leaves (it is in the visited list).
void AvTargetViewRemoved(IAgentView::CView* view);
