// The agent view's module API: the only way other subsystems reach the views.
// The character services the character client calls are in avchar.h, the
// selection and target cycling in avselect.h. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mappath.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avitem.h"

struct HandleRec;

// --- life cycle and frame
void AvResetForMap();
void AvShutdown();
void AvUpdate(float dt);
// Appends this frame's graphics models to models (valid for this frame only):
// *first the index of the first, *count how many; true when streaks added some.
bool AvRender(float dt, TArray<HandleRec*>* models, unsigned* first, unsigned* count);
void AvSetCamera(const Vec3& eye, const Vec3& target);
const Vec3* AvGetCameraEye();
const Vec3* AvGetCameraDirection();
const Vec2* AvGetCameraGroundDirection();
float AvGetCameraDistance(const Vec3& point);
void AvReportLogSaved();

// --- views
// AvCreateItem (avitem.h) replaces any view of the agent (logged) by an item
// view.
void AvCreateGadget(uint32_t agent, uint32_t gadget);
void AvDestroyGadget(uint32_t agent);

// --- gadget commands (avapigadget): each forwards to the agent's gadget view.
// The queued projectile and impact and the launch do nothing without one;
// the others are refused (logged once per command).
void AvGadgetQueueProjectile(uint32_t agent, const MapPoint& target, float flightTime,
                             uint32_t effect, uint32_t key);
void AvGadgetQueueImpact(uint32_t agent, uint32_t key, uint32_t value);
void AvGadgetLaunch(uint32_t agent);
void AvGadgetActivate(uint32_t agent, uint32_t stateFlags);
void AvGadgetDeactivate(uint32_t agent, uint32_t stateFlags);
void AvGadgetSetColor(uint32_t agent, uint32_t teamColorId);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetSetHidden(uint32_t agent, bool hidden);
// The kind flags of the gadget's kind (0 without a view).
uint32_t AvGadgetGetKindFlags(uint32_t agent);

// --- queries and settings
bool AvValidate(uint32_t agent);
// The type of the agent's view (0 without one); gadget views answer
// AV_AGENT_TYPE_GADGET.
constexpr uint32_t AV_AGENT_TYPE_GADGET = 512;
uint32_t AvGetAgentType(uint32_t agent);
void AvGetAgentPos(Vec3* out, uint32_t agent);
float AvGetAgentHeight(uint32_t agent);
void AvGetAgentDirection(Vec2* out, uint32_t agent);
void AvGetAgentVelocity(Vec3* out, uint32_t agent);
void AvSetAgentOpacity(uint32_t agent, uint8_t opacity);
bool AvTestAgentFilter(uint32_t agent, uint32_t mask);
void AvFindAgents(uint32_t mask, TArray<uint32_t>* agents);
// rect = {min x, min y, max x, max y}.
void AvFindAgentsInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* agents);
// The agent under the normalised screen point, or 0.
uint32_t AvPickAgent(uint32_t mask, const Vec2& screen);
uint32_t AvGetFocusAgent();
uint32_t AvGetFocusMarker();
const Vec3* AvGetFocusPoint();
void AvSetFocusPoint(const Vec3& point);
bool AvIsObserving();
void AvHideOverlays();
void AvShowOverlays();
bool AvOverlaysShown();
void AvSetOverlayFilter(uint32_t mask);
void AvSetProximityFilter(uint32_t mask);
void AvCinematicBegin();
void AvCinematicEnd();
void AvSetSkillFloaterStyle(uint32_t style);
uint32_t AvGetSkillFloaterStyle();
void AvAlertAdd();
void AvAlertRemove();
bool AvIsAlert();
void AvReleaseModelDeferred(HandleRec* model);
bool AvGetActionPoint(HandleRec* model, uint32_t key, Vec3* out);
bool AvGetActionPoints(HandleRec* model, uint32_t key, unsigned count, Vec3* out);

// --- map context
enum : uint32_t {
  AV_MAP_OUTPOST = 0,
  AV_MAP_GAME = 1,
  AV_MAP_NONE = 2,
};
uint32_t AvMapGetKind();
uint32_t AvMapGetFlags();
// Test hook: a non-zero flag word replaces the map's until the shutdown.
void AvMapTestSetFlags(uint32_t flags);
uint32_t AvMapGetType();

// --- preferences
enum : uint32_t { AV_PREF_SHADOW_QUALITY = 0 };
uint32_t AvPrefGet(uint32_t pref);
void AvPrefSet(uint32_t pref, uint32_t value);

// --- log
void AvLog(int severity, const wchar* format, ...);
// Logs string 1864 with the coded string and the formatted text as parameters.
void AvLogCoded(int severity, const wchar* coded, const wchar* format, ...);
