// Ghosts: free-standing effect models owned by the agent view rather than by
// an agent (spell effects, splashes, beams between two characters, markers).
// A ghost plays one sequence at a point or on an agent, can follow an agent,
// face another or stretch between two, and ends after its duration by letting
// its particles run out before it disappears. Records are pooled and recycled
// one update after their destruction; a holder of a ghost learns of its end
// through the destroy callback. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "krz/agentview/avtrigger.h"

struct HandleRec;

enum : uint32_t {
  GHOST_FLAG_CENTER_ON_BODY = 0x1,    // placed at the agent's body centre
  GHOST_FLAG_NO_PRELOAD = 0x2,        // the model need not be preloaded at creation
  GHOST_FLAG_SOUND_MODEL = 0x4,       // model creation flags 10 instead of 2
  GHOST_FLAG_WATER_EFFECT = 0x8,      // the followed agent's water effect
  GHOST_FLAG_FADING = 0x10,           // destruction started: drawn without geosets
  GHOST_FLAG_BEAM = 0x20,             // stretched from the followed agent to the second
  GHOST_FLAG_MOVED = 0x40,            // placement changed this frame
  GHOST_FLAG_FOLLOW_AGENT = 0x80,     // follows an agent
  GHOST_FLAG_FACE_AGENT = 0x100,      // faces the second agent
};

// The ghosts' callback trigger types, and the action parked on a sequence
// change (its first parameter is the sequence id).
enum : uint32_t {
  TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11,
  TRIGGER_TYPE_GHOST_DESTROY_START = 12,
  TRIGGER_TYPE_SEQUENCE_CHANGE = 17,
};
constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;

struct Ghost;
using GhostDestroyCallback = void (*)(Ghost* ghost);

struct Ghost {
  uint32_t agent = 0;   // followed agent, 0 none
  uint32_t linkId = 0;  // the ghost model's link key, looked up on the followed models
  GhostDestroyCallback destroyCallback = nullptr;  // called when destruction starts
  Vec2 direction = {1, 0};
  uint32_t flags = 0;
  HandleRec* model = nullptr;  // one reference owned
  uint32_t secondAgent = 0;    // beam target or faced agent
  Vec3 position = {0, 0, 0};
  LIST_DECLARE(IAgentView::CTrigger, ownerLink) triggers;
  TLink<Ghost> link;  // active, destroyed or free list
  bool active = false;
};

// A ghost of the model file playing the sequence (the first when the model
// lacks it) for the duration (0: the sequence's own length; infinite: until
// destroyed). Without GHOST_FLAG_NO_PRELOAD none while the file is not
// preloaded.
Ghost* GhostCreate(uint32_t fileId, uint32_t sequence, float duration, const Vec3& position,
                   uint32_t flags);
// The same on a model the caller has (the ghost takes a new handle).
Ghost* GhostCreateFromModel(HandleRec* model, uint32_t sequence, float duration,
                            const Vec3& position, uint32_t flags);
// The same at the agent's view position (its body centre with
// GHOST_FLAG_CENTER_ON_BODY; the origin without a view).
Ghost* GhostCreateOnAgent(HandleRec* model, uint32_t sequence, float duration, uint32_t agent,
                          uint32_t flags);
// Ends a ghost now (its destroy callback is not called), or starts its end
// after the delay. Nothing for a ghost already destroyed.
void GhostDestroy(Ghost* ghost);
void GhostDestroyAfter(Ghost* ghost, float delay);
void GhostSetDestroyCallback(Ghost* ghost, GhostDestroyCallback callback);
void GhostSetFollowAgent(Ghost* ghost, uint32_t agent);
void GhostSetBeamTarget(Ghost* ghost, uint32_t agent);
void GhostSetFaceAgent(Ghost* ghost, uint32_t agent);
void GhostSetDirection(Ghost* ghost, const Vec2& direction);
void GhostSetScale(Ghost* ghost, float scale);
void GhostPlaySequence(Ghost* ghost, uint32_t sequence);
void GhostSetTeamColor(Ghost* ghost, uint32_t teamColor);
Ghost* GhostFindWaterEffect(uint32_t agent);
// Recycles the ghosts destroyed before, follows, turns, places and renders
// the active ones into models; true when any model was added.
bool GhostsUpdate(float dt, TArray<HandleRec*>* models);
// Destroys every ghost and frees the records and the water-effect table.
void GhostsShutdown();
// The callback of the ghosts' triggers (their value is the ghost).
void GhostOnTrigger(IAgentView::CTrigger* trigger);
// Tests: the active ghosts.
unsigned GhostsGetActiveCount();
