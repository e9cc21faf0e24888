// The view manager's state and the operations the agent view's own modules
// share: the view table by agent id, the two view lists, the partition, the
// frame and deferred model arrays, focus, overlay hiding and filters, cinematic
// mode. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "engine/services/partition.h"
#include "krz/agentview/avagent.h"

enum : uint32_t {
  AV_MANAGER_CINEMATIC = 1,
  AV_MANAGER_OBSERVING = 4,
};
// Partition: 8 tiles per cell (768 units); 7 cells cover the 5000-unit reach;
// visibility level 2.
constexpr uint32_t AV_PARTITION_CELL_TILES = 8;
constexpr uint32_t AV_PARTITION_VIS_RADIUS = 7;
constexpr uint32_t AV_PARTITION_VIS_LEVEL = 2;

struct AvManager {
  TArray<IAgentView::CView*> views;  // by agent id; count one past the highest
  LIST_DECLARE(IAgentView::CView, m_managerLink) charViews;
  LIST_DECLARE(IAgentView::CView, m_managerLink) otherViews;
  CPartition partition;
  TArray<HandleRec*> frameModels;
  TArray<HandleRec*> deferredModels;
  TArray<IAgentView::CView*> hoverList;
  TArray<IAgentView::CView*> reusableAgentArray;
  uint32_t focusAgent = 0;
  uint32_t focusMarker = 0;
  Vec3 focusPoint = {0, 0, 0};
  uint32_t flags = 0;
  uint32_t overlayFilter = 0;
  uint32_t proximityFilter = 0;
  int32_t overlayHideDepth = 0;
  uint32_t alertCount = 0;
  uint32_t skillFloaterStyle = 0;
  Vec3 cameraEye = {0, 0, 0};
  Vec3 cameraTarget = {0, 0, 0};
  Vec3 cameraDirection = {0, 0, 0};
  Vec2 cameraGroundDirection = {0, 0};
  uint32_t savedShadowQuality = 0;
  bool created = false;
};
AvManager& AvManagerGet();

IAgentView::CView* ManagerFindAgent(uint32_t agent);
IAgentView::CView* AvFindCharView(uint32_t agent);
IAgentView::CView* AvFindGadgetView(uint32_t agent);
IAgentView::CView* AvFindItemView(uint32_t agent);
// Adds a constructed view (the creation calls); false when the agent id is
// out of range (the view is destroyed then).
bool ManagerAddView(IAgentView::CView* view);
// Removes and destroys the view (no notice).
void ManagerRemoveView(IAgentView::CView* view);
void AvRefreshFilterStates(IAgentView::CView* view);

// The skill's name string id; false for an id the skill table lacks.
bool AvSkillGetNameId(uint32_t skill, uint32_t* nameId);
// Frees the action-point scratch.
void AvUtilShutdown();

// Map context.
void AvMapInit();
void AvMapShutdown();
