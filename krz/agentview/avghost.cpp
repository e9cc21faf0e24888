// Ghosts: effect models owned by the agent view (avghost.h).
#include "krz/agentview/avghost.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/const/constcolor.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::CView;

namespace {

// Creates, moves, draws and ends effect models that may follow agents. The creation functions all
// finish in Construct, which starts the animation and sets a trigger for the end unless the
// duration is infinite. GhostsUpdate then places and draws the active ghosts, and GhostOnTrigger
// ends them, first letting particles run out. Ghosts are recycled through three lists in one
// shared state, and a destroyed ghost is not reused before the next update, so a pointer held
// until then can still be checked for being active.
constexpr uint32_t kModelFlags = 2;
// The bit of kModelFlags (2) with 8 added.
constexpr uint32_t kSoundModelFlags = 10;
constexpr uint32_t kDrawLayer = 2;
// Play flags: a sequence played for its own length, or for a given time.
constexpr uint32_t kPlayOwnLength = 6;
constexpr uint32_t kPlayTimed = 2;

// Looks up a ghost by the agent it follows and owns neither. The entry is dropped when the ghost
// is destroyed or its destruction is scheduled, so the pointer does not outlive the ghost.
struct WaterEffect {
  uint32_t agent;
  Ghost* ghost;
};

// The three lists share one link, so a ghost is in one of them at a time: active, then destroyed,
// then free, then active again. The pool allocates only when the free list is empty.
struct Ghosts {
  LIST_DECLARE(Ghost, link) active;
  LIST_DECLARE(Ghost, link) destroyed;
  LIST_DECLARE(Ghost, link) free;
  TArray<WaterEffect> water;
  TBlockPool<Ghost> pool;
};
Ghosts s_ghosts;

void RemoveWaterEffect(Ghost* ghost) {
  TArray<WaterEffect>& water = s_ghosts.water;
  // Runs from the end so that removing an entry neither skips one nor reads past the new count. It
  // does not stop at the first match, because setting the followed agent twice adds two entries.
  for (unsigned i = water.Count(); i-- > 0;)
    if (water[i].ghost == ghost) water.RemoveAt(i);
}

void AddTrigger(Ghost* ghost, uint32_t type, float delay) {
  // The trigger carries a plain pointer to the ghost. Linking it into the ghost's list is what
  // lets GhostDestroy cancel it before the ghost is reused for another effect.
  CTrigger* trigger =
      TriggerCreateCallback(type, delay, reinterpret_cast<uintptr_t>(ghost), 0, GhostOnTrigger);
  ghost->triggers.InsertTail(trigger);
}

// Takes over the model handle it is given; GhostDestroy closes it. A duration of 0 means the
// length of the sequence, an infinite one means no end trigger, and another value is the time in
// seconds.
Ghost* Construct(HandleRec* model, uint32_t sequence, float duration, const Vec3& position,
                 uint32_t flags) {
  ASSERTMSG(!((flags & GHOST_FLAG_CENTER_ON_BODY) && (flags & GHOST_FLAG_WATER_EFFECT)),
            "!(flags & GHOST_FLAG_CENTER_ON_BODY && flags & GHOST_FLAG_WATER_EFFECT)");
  Ghosts& g = s_ghosts;
  Ghost* ghost = g.free.Head();
  if (ghost) g.free.Unlink(ghost);
  else ghost = g.pool.New();
  // A recycled ghost still holds the values of its last use, so the fields are set again here.
  ghost->agent = ghost->linkId = ghost->secondAgent = 0;
  ghost->destroyCallback = nullptr;
  ghost->direction = {1, 0};
  // Placed at its position at the first update.
  ghost->flags = flags | GHOST_FLAG_MOVED;
  ghost->model = model;
  ghost->position = position;
  ghost->active = true;
  ModelSetDrawLayer(model, kDrawLayer);
  uint32_t count = 0, index = 0;
  ModelFindSequence(model, sequence, &count, &index);
  // A sequence the model lacks is replaced by the model's first one.
  if (!count) index = 0;
  uint32_t play = kPlayTimed;
  // With duration 0 and a sequence of 1.5 s, the end trigger is set to 1.5 s and the sequence
  // plays for its own length.
  if (duration == 0) {
    MdlSequenceQuery query{};
    ModelQuerySequence(model, index, &query);
    duration = query.length;
    play = kPlayOwnLength;
  }
  ModelPlaySequenceIndex(model, index, play);
  if (!std::isinf(duration)) AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration);
  g.active.InsertTail(ghost);
  return ghost;
}

// The view's point of the key, else its body centre.
Vec3 BodyCentre(const CView* view) {
  // Height is subtracted because z gets smaller going up: a view at z 0 with height 80 has its
  // centre at -40.
  const Vec3& p = view->Position();
  return {p.x, p.y, p.z - view->Height() / 2};
}
Vec3 PointOf(const CView* view, uint32_t key) {
  Vec3 point;
  if (view->Model() && AvGetActionPoint(view->Model(), key, &point)) return point;
  return BodyCentre(view);
}

void SetParam(HandleRec* model, uint32_t slot, const Vec3& point) {
  const float values[4] = {point.x, point.y, point.z, 0};
  uint32_t words[4];
  // Copies the bits of the floats unchanged; the model takes its parameters as raw 32-bit words.
  memcpy(words, values, sizeof(words));
  ModelSetParam(model, slot, words);
}

// Tries the most exact place first: both ends of a beam, then the followed view's action point,
// then its body centre or position. The first two need a link id and a view that is drawn. A beam
// whose second view is missing or not drawn is placed like a ghost without a beam.
void Follow(Ghost* ghost) {
  ASSERTMSG(ghost->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
  // A followed agent that lost its view leaves the ghost where it was.
  CView* source = ManagerFindAgent(ghost->agent);
  if (!source) return;
  ghost->flags |= GHOST_FLAG_MOVED;
  if (ghost->linkId && (source->State() & IAgentView::VIEW_STATE_DRAWN)) {
    if (ghost->flags & GHOST_FLAG_BEAM) {
      CView* second = ManagerFindAgent(ghost->secondAgent);
      if (second && (second->State() & IAgentView::VIEW_STATE_DRAWN)) {
        SetParam(ghost->model, 1, PointOf(source, ghost->linkId));
        SetParam(ghost->model, 2, PointOf(second, ghost->linkId));
        // The two ends are in the model's parameters, so the ghost itself just sits at the view's
        // position.
        ghost->position = source->Position();
        return;
      }
    }
    Vec3 point;
    if (source->Model() && AvGetActionPoint(source->Model(), ghost->linkId, &point)) {
      ghost->position = point;
      return;
    }
  }
  ghost->position = (ghost->flags & GHOST_FLAG_CENTER_ON_BODY) ? BodyCentre(source)
                                                                : source->Position();
}

// Runs after Follow, since facing is measured from the position Follow has just set. Facing an
// agent takes precedence over copying the followed view's facing. If the view is gone, the last
// direction stays.
void Turn(Ghost* ghost) {
  if (ghost->flags & GHOST_FLAG_FACE_AGENT) {
    if (CView* second = ManagerFindAgent(ghost->secondAgent)) {
      const float dx = second->Position().x - ghost->position.x;
      const float dy = second->Position().y - ghost->position.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      // Scales to length 1: an offset of 3 and 4 has length 5 and gives 0.6 and 0.8. Equal
      // positions have length 0 and must not be divided; they give a zero direction, which is
      // replaced below.
      ghost->direction = length > 0 ? Vec2{dx / length, dy / length} : Vec2{0, 0};
      ghost->flags |= GHOST_FLAG_MOVED;
    }
  } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
    if (CView* source = ManagerFindAgent(ghost->agent)) {
      ghost->direction = source->Facing();
      ghost->flags |= GHOST_FLAG_MOVED;
    }
  }
  if (ghost->direction.x == 0 && ghost->direction.y == 0) ghost->direction = {1, 0};
}

// Ends only because freeing an action also takes it off the trigger's list.
void FreeParkedActions(CTrigger* trigger) {
  while (ActionChar* action = trigger->parkedActions.Head()) ActionCharFree(action);
}

}  // namespace

// Returns null when the preload or the creation of the model fails, so callers must be ready for
// no ghost. The new handle goes to the ghost without being duplicated.
Ghost* GhostCreate(uint32_t fileId, uint32_t sequence, float duration, const Vec3& position,
                   uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(path)) return nullptr;
  const float at[3] = {position.x, position.y, position.z};
  HandleRec* model =
      ModelCreate(path, at, (flags & GHOST_FLAG_SOUND_MODEL) ? kSoundModelFlags : kModelFlags,
                  nullptr);
  if (!model) return nullptr;
  return Construct(model, sequence, duration, position, flags);
}

// The ghost gets its own duplicate of the handle, so the caller still has to close the one it
// passed.
Ghost* GhostCreateFromModel(HandleRec* model, uint32_t sequence, float duration,
                            const Vec3& position, uint32_t flags) {
  ASSERTMSG(model, "model");
  return Construct(HandleDuplicate(model), sequence, duration, position, flags);
}

// Places the ghost on the agent once; following it takes GhostSetFollowAgent as well. An agent
// without a view puts the ghost at the origin. The model passed in is itself moved.
Ghost* GhostCreateOnAgent(HandleRec* model, uint32_t sequence, float duration, uint32_t agent,
                          uint32_t flags) {
  ASSERTMSG(model, "model");
  Vec3 position = {0, 0, 0};
  if (const CView* view = ManagerFindAgent(agent))
    position = (flags & GHOST_FLAG_CENTER_ON_BODY) ? BodyCentre(view) : view->Position();
  const float at[3] = {position.x, position.y, position.z};
  ModelSetPositionOnly(model, at);
  return GhostCreateFromModel(model, sequence, duration, position, flags);
}

// Accepts null and a ghost that has already ended, so a repeated call does nothing. The destroy
// callback is not run from here but from the start trigger.
void GhostDestroy(Ghost* ghost) {
  if (!ghost || !ghost->active) return;
  ghost->active = false;
  HandleCloseSafe(ghost->model);
  ghost->model = nullptr;
  // Parked actions are freed first, while the trigger that holds them is still there. After this
  // loop no trigger points to the ghost.
  while (CTrigger* trigger = ghost->triggers.Head()) {
    FreeParkedActions(trigger);
    ghost->triggers.Unlink(trigger);
    TriggerCancel(trigger);
  }
  if (ghost->flags & GHOST_FLAG_WATER_EFFECT) RemoveWaterEffect(ghost);
  // Goes to the destroyed list and not straight to the free one, so that code further up the call
  // chain can still read the active flag.
  ghost->link.Unlink();
  s_ghosts.destroyed.InsertTail(ghost);
}

void GhostDestroyAfter(Ghost* ghost, float delay) {
  if (!ghost || !ghost->active) return;
  // The ghost goes on being drawn until the delay is over, but from now on GhostFindWaterEffect no
  // longer returns it.
  if (ghost->flags & GHOST_FLAG_WATER_EFFECT) RemoveWaterEffect(ghost);
  // Added beside the trigger of the duration, so the earlier one wins. With a duration of 5 s and
  // a delay of 1 s, the end starts after 1 s.
  AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

void GhostSetDestroyCallback(Ghost* ghost, GhostDestroyCallback callback) {
  ghost->destroyCallback = callback;
}

void GhostSetFollowAgent(Ghost* ghost, uint32_t agent) {
  ghost->agent = agent;
  ghost->linkId = ModelGetLinkId(ghost->model);
  ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
  // A water effect can be looked up by agent only from this call on; creating it does not enter
  // it.
  if (ghost->flags & GHOST_FLAG_WATER_EFFECT) s_ghosts.water.Add({agent, ghost});
}

// Shares its agent field with GhostSetFaceAgent, so the later call sets the agent for both. The
// beam is drawn only for a ghost that also follows an agent and has a link id.
void GhostSetBeamTarget(Ghost* ghost, uint32_t agent) {
  ghost->secondAgent = agent;
  ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
}

void GhostSetFaceAgent(Ghost* ghost, uint32_t agent) {
  ghost->secondAgent = agent;
  ghost->flags |= GHOST_FLAG_FACE_AGENT | GHOST_FLAG_MOVED;
}

void GhostSetDirection(Ghost* ghost, const Vec2& direction) {
  ghost->direction = direction;
  // Clears the facing flag, since Turn would otherwise overwrite the direction at the next update.
  ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_AGENT) | GHOST_FLAG_MOVED;
}

void GhostSetScale(Ghost* ghost, float scale) {
  if (scale != 0) ModelSetScale(ghost->model, scale);
}

void GhostPlaySequence(Ghost* ghost, uint32_t sequence) {
  ModelPlaySequence(ghost->model, sequence, 0);
}

void GhostSetTeamColor(Ghost* ghost, uint32_t teamColor) {
  // Colour 0 means no team, and a ghost that has ended has no model.
  if (!teamColor || !ghost->model) return;
  HandleRec* texture = nullptr;
  ModelGetTexture(ghost->model, 0, &texture, nullptr);
  if (!texture) return;
  // A model file whose blit texture cannot change keeps its colours.
  const CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  if (GrTextureRefGetType(ref) == DDI_TEXTURE_2D &&
      (ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)) {
    const ConstColorShift shift = ConstColorGetTeamInfo(teamColor);
    GrTextureAdjustColor(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                         shift.lightness);
  }
  // ModelGetTexture handed out a handle, which is closed whether or not the texture was changed.
  HandleClose(texture);
}

Ghost* GhostFindWaterEffect(uint32_t agent) {
  for (const WaterEffect& entry : s_ghosts.water)
    if (entry.agent == agent) return entry.ghost;
  return nullptr;
}

void GhostOnTrigger(CTrigger* trigger) {
  Ghost* ghost = reinterpret_cast<Ghost*>(trigger->value);
  switch (trigger->type) {
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
      // The firing trigger leaves the ghost's list first; otherwise GhostDestroy, which may run
      // below, would cancel the very trigger being handled.
      trigger->ownerLink.Unlink();
      // A second start (a destruction asked for while one runs) changes
      // nothing: the holder was told once.
      if (ghost->flags & GHOST_FLAG_FADING) return;
      if (ghost->destroyCallback) ghost->destroyCallback(ghost);
      if (!ghost->active) return;  // the callback ended it
      // Stops new particles and returns how long the live ones last. With 2 s left, the ghost is
      // drawn for 2 s more with its geosets hidden and then destroyed; with 0 it is destroyed now.
      const float life = ModelStopParticles(ghost->model, 1);
      if (life != 0) {
        ghost->flags |= GHOST_FLAG_FADING;
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, life);
      } else {
        GhostDestroy(ghost);
      }
      return;
    }
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
      trigger->ownerLink.Unlink();
      GhostDestroy(ghost);
      return;
    case TRIGGER_TYPE_SEQUENCE_CHANGE:
      // Plays the parked changes in order, so the last one is what remains on the model.
      while (ActionChar* action = trigger->parkedActions.Head()) {
        ASSERTMSG(action->code == ACTION_GHOST_CHANGE_SEQUENCE,
                  "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
        ModelPlaySequence(ghost->model, action->params[0], 0);
        ActionCharFree(action);
      }
      trigger->ownerLink.Unlink();
      return;
    default:
      ASSERTMSG(false,
                "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->GetType() == "
                "TRIGGER_TYPE_GHOST_DESTROY_FINAL || trigger->GetType() == "
                "TRIGGER_TYPE_SEQUENCE_CHANGE");
  }
}

bool GhostsUpdate(float dt, TArray<HandleRec*>* models) {
  Ghosts& g = s_ghosts;
  // Ghosts destroyed since the last update become reusable only here, before anything new is
  // drawn.
  while (Ghost* ghost = g.destroyed.Head()) {
    g.destroyed.Unlink(ghost);
    g.free.InsertTail(ghost);
  }
  const unsigned before = models->Count();
  for (Ghost* ghost = g.active.Head(); ghost; ghost = g.active.Next(ghost)) {
    // 1.
    if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) Follow(ghost);
    // 2, 3.
    Turn(ghost);
    // 4.
    if (ghost->flags & GHOST_FLAG_MOVED) {
      // Skipped for a ghost that has not moved since it was last drawn. The forward vector has no
      // z part, so ghosts turn but do not tilt.
      const float at[3] = {ghost->position.x, ghost->position.y, ghost->position.z};
      const float forward[3] = {ghost->direction.x, ghost->direction.y, 0};
      ModelSetPositionForward(ghost->model, at, forward);
    }
    // 5.
    ModelRender(ghost->model, dt, models,
                (ghost->flags & GHOST_FLAG_FADING) ? uint32_t(MODEL_RENDER_HIDE_GEOSETS) : 0u);
    ghost->flags &= ~GHOST_FLAG_MOVED;
  }
  return models->Count() != before;
}

// Destroying the active ghosts moves them to the destroyed list, so that loop comes before the two
// lists are emptied into the pool, and the pool goes after its last ghost. Triggers are cancelled
// and model handles closed on the way, so both systems must still be running.
void GhostsShutdown() {
  Ghosts& g = s_ghosts;
  while (Ghost* ghost = g.active.Head()) GhostDestroy(ghost);
  for (auto* list : {&g.destroyed, &g.free})
    while (Ghost* ghost = list->Head()) {
      list->Unlink(ghost);
      g.pool.Delete(ghost);
    }
  g.pool.Destroy();
  g.water.Free();
}

unsigned GhostsGetActiveCount() { return s_ghosts.active.Count(); }
