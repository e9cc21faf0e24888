// The neighbours the gadget client drives: the current map's props and the
// agent view's gadget views. The client calls them through this table so that
// tests can record them (GadgetCliSetCallsForTest; null restores the real
// ones). Prop calls are made only with a current map (the client checks
// mapIsCreated first); the view calls do nothing for an agent without a
// gadget view.
#pragma once

#include <cstdint>

#include "engine/map/mapquery.h"

struct GadgetCalls {
  // the map
  bool (*mapIsCreated)();
  void (*mapPropsPlaySequence)(uint32_t key, uint32_t sequenceId, uint32_t flags);
  void (*mapPropsSetColorAdjust)(uint32_t key, const float values[5]);
  void (*mapPropsBlitTexture)(uint32_t key, uint32_t blitId);
  void (*mapPropsSetBlitCallback)(uint32_t key, MapPropsBlitCallback callback,
                                  uintptr_t userValue);
  void (*mapSetPropPathState)(uint32_t key, uint32_t layer, uint32_t enable);
  void (*mapSetPropSightState)(uint32_t key, uint32_t state);
  // the agent view
  void (*avCreateGadget)(uint32_t agent, uint32_t kindIndex);
  void (*avDestroyGadget)(uint32_t agent);
  void (*avGadgetLaunch)(uint32_t agent);
  void (*avGadgetSetColor)(uint32_t agent, uint32_t teamColorId);
  void (*avGadgetSetTeam)(uint32_t agent, uint32_t teamToken);
  void (*avGadgetActivate)(uint32_t agent, uint32_t stateFlags);
  void (*avGadgetDeactivate)(uint32_t agent, uint32_t stateFlags);
  void (*avGadgetSetHidden)(uint32_t agent, bool hidden);
};

const GadgetCalls& GadgetCli();
void GadgetCliSetCallsForTest(const GadgetCalls* calls);
