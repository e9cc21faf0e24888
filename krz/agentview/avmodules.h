// The steps the manager's orders hand to the agent view's later modules
// (shadows, ghosts, streaks, projectiles, flags, mannequins, footprints,
// decals, the character views' shared resources, sounds, music, animation
// sets, item and gadget views) and the derived view classes the creation calls
// construct, each defined in its module's own file.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "krz/agentview/avagent.h"

struct HandleRec;

// Shadows: the quality is kept (3 at start).
void ShadowsInit();
void ShadowsShutdown();
void ShadowsSetFocus(uint32_t agent);
void ShadowsUpdateTransitions();
uint32_t ShadowsGetQuality();
void ShadowsSetQuality(uint32_t quality);
// Ghosts, streaks, projectiles, flags, mannequins.
bool GhostsUpdate(float dt, TArray<HandleRec*>* models);
void GhostsShutdown();
void GhostsUpdatePending();
bool AvStreakRender(float dt, TArray<HandleRec*>* models);
void AvStreakShutdown();
bool ProjectilesUpdate(float dt, TArray<HandleRec*>* models);
void ProjectilesShutdown();
void AvFlagsShutdown();
void AvMannequinsRender(const Vec3& eye, TArray<HandleRec*>* models);
void AvMannequinsShutdown();
// Footprints and decals.
void AvFootprintInit();
void AvFootprintShutdown();
void AvFootprintGather(const Vec3& eye, TArray<HandleRec*>* models);
void AvDecalInit();
void AvDecalShutdown();
void AvDecalUpdate(float dt);
// Character views: shared resources, the bob phase, stat bars and the shared
// action queue.
void AvCharInit();
void AvCharShutdown();
void AvCharAdvanceBob(float dt);
void AvCharUpdateBars(float dt);
bool AvCharQueueCongested();
void AvCharReleaseShared();
void AvCharSetFocus(IAgentView::CView* view, bool focus);
void AvCharStopAnimation(IAgentView::CView* view);
void AvCharSetWeapon(IAgentView::CView* view, unsigned slot, uint32_t item);
// Sounds, music, animation sets, item and gadget views.
void AvSoundInit();
// The model's sound of the character sound key index (0..5) at the position;
// the sound's handle (the caller closes it) or none.
HandleRec* AvPlayModelSound(HandleRec* model, uint32_t index, const Vec3& position, bool focus);
void AvSoundShutdown();
void AvMusicInit();
void AvMusicShutdown();
void AvMusicUpdate(float dt);
void AvAnimShutdown();
void AvItemShutdown();
void AvItemUpdateSuppressed(IAgentView::CView* view);
void AvGadgetShutdown();

// The derived views' construction.
IAgentView::CView* AvCharViewCreate(uint32_t agent, uint32_t classCode, uint32_t allegiance,
                                    uint32_t playerId);
IAgentView::CView* AvGadgetViewCreate(uint32_t agent, uint32_t gadget);
IAgentView::CView* AvItemViewCreate(uint32_t agent, uint32_t item);
