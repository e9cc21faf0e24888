// The base view class: every view of the agent view derives from it. It follows
// its agent in the local agent world (position on the ground, smooth turning,
// a velocity estimate), places and fades the view's model, keeps the state bits
// that drive the name plates and selection markers, broadcasts the overlay and
// floater notices and answers the picking tests. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "engine/map/mappath.h"
#include "engine/services/partition.h"
#include "krz/agentview/avnotice.h"

struct HandleRec;

namespace IAgentView {

struct CTrigger;

// An object attached to a view (effects of the derived classes): the
// character view's link objects, models fixed to link points of its model.
// Kinds 5 and 7 carry two models, the others one.
struct LinkObject {
  uint32_t kind = 0;
  uint32_t key = 0;
  uint32_t fading = 0;
  HandleRec* models[2] = {};
  uint32_t points[2] = {};  // the link points they hang on
  TLink<LinkObject> link;
};

// View types.
enum : uint32_t {
  VIEW_TYPE_CHAR = 219,
  VIEW_TYPE_GADGET = 512,
  VIEW_TYPE_ITEM = 1024,
};

// View state bits.
enum : uint32_t {
  VIEW_STATE_ALTITUDE_FAILED = 0x1,
  VIEW_STATE_DRAWN = 0x2,
  VIEW_STATE_KEEP_OPACITY = 0x4,
  VIEW_STATE_HOVER = 0x8,
  VIEW_STATE_HIGHLIGHTED = 0x10,
  VIEW_STATE_NEAR_FOCUS = 0x20,
  VIEW_STATE_GROUND_ORIENTED = 0x40,
  VIEW_STATE_TARGETED = 0x80,
  VIEW_STATE_SECONDARY = 0x100,
  VIEW_STATE_OVERLAYS_HIDDEN = 0x200,
  VIEW_STATE_OVERLAY_FILTER = 0x400,
  VIEW_STATE_PLATE_SUPPRESSED = 0x800,
  VIEW_STATE_PROXIMITY_FILTER = 0x1000,
  VIEW_STATE_TURN_UP = 0x2000,
  VIEW_STATE_TURN_DOWN = 0x4000,
};

// The overlay (name plate) predicate of a state word.
bool StateOverlayVisible(uint32_t state);

struct MarkerStyle {
  uint32_t color;  // ARGB
  uint32_t art;    // selection art kind
};

// Units per second within which the fade starts, and beyond which a view is
// invisible.
constexpr float VIEW_FADE_START = 4750.0f;
constexpr float VIEW_FADE_END = 5000.0f;

class CView {
 public:
  // agent 0 (the hidden shared character view) reads nothing from the agent
  // world and sets no state bit.
  CView(uint32_t agent, uint32_t type);
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  // Virtual operations, in slot order.
  virtual uint32_t GetMarkerStyle(uint32_t flag, MarkerStyle* out);
  virtual void GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line);
  virtual ~CView();
  virtual void Update(float dt);
  virtual void ReleaseQueued() {}
  virtual bool Pick(const Vec3& origin, const Vec3& direction, float* distance);
  virtual bool Render(bool culled, float dt, TArray<HandleRec*>* models) = 0;
  virtual bool TestFilter(uint32_t mask, uint32_t* penalty);
  virtual void OnTrigger(CTrigger*) {}

  void SetModel(HandleRec* model);
  void ReleaseModel();
  void SetScale(float scale, bool applyToModel);
  void SetBaseOpacity(uint8_t opacity) { m_baseOpacity = opacity; }
  void SetKeepOpacity(bool on);
  void SetGroundOriented(bool on);
  void SetState(uint32_t mask, bool on);
  void SetHighlighted(bool on);
  void SetTargeted(bool on);
  void SetSecondaryTarget(bool on) { SetState(VIEW_STATE_SECONDARY, on); }
  bool IsOverlayVisible() const { return StateOverlayVisible(m_state); }
  float GetGroundZ(const MapPoint& point, Vec3* normalOut);
  void GetVelocity(Vec3* out);
  void GetActionPoint(uint32_t key, Vec3* out);
  void UpdateFade();
  bool HoverTest(const Vec3& origin, const Vec3& direction, float reach, float factor) const;
  bool PickModel(HandleRec* model, const Vec3& origin, const Vec3& direction,
                 float* distance) const;
  void FloatText(uint32_t a1, const wchar* text, uint32_t color, uint32_t a4, uint32_t a5);
  void FloatNumber(int32_t value, uint32_t source, uint32_t flag);
  void FloatSkill(uint32_t skill, int32_t value, uint32_t source, uint32_t flag);
  void FloatMessage(const wchar* text, uint32_t color, uint32_t a3, uint32_t a4);

  // Accessors.
  uint32_t Agent() const { return m_agent; }
  uint32_t Type() const { return m_type; }
  uint32_t State() const { return m_state; }
  const Vec3& Position() const { return m_position; }
  uint32_t Plane() const { return m_plane; }
  float Radius() const { return m_bounds[1][0]; }
  float Height() const { return m_bounds[1][1]; }
  const Vec2& Facing() const { return m_facing; }
  float FacingAngle() const { return m_facingAngle; }
  HandleRec* Model() const { return m_model; }
  uint8_t CurrentOpacity() const { return m_currentOpacity; }
  HandleRec* Marker() const { return m_marker; }
  // The partition stamps: word 0 and word 1.
  uint32_t Stamp(unsigned word) const { return word ? m_entry.secondMark : m_entry.queryMark; }
  bool VisibleAt(uint32_t stamp) const {
    return m_entry.queryMark == stamp || m_entry.secondMark == stamp;
  }

  // Members (declaration order of the design).
  LIST_DECLARE(LinkObject, link) m_attached;
  PartitionEntry m_entry;      // the partition entry; its marks are the stamps
  TLink<CView> m_managerLink;
  TLink<CView> m_selectLink;
  uint32_t m_agent;
  float m_groundZ = 0;
  // {radius, height} of the model's three bounds records, times the scale.
  float m_bounds[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  float m_facingAngle = 0;
  Vec2 m_facing = {1, 0};
  uint32_t m_state = 0;
  uint32_t m_plane = 0;
  HandleRec* m_model = nullptr;
  Vec3 m_groundNormal = {0, 0, -1};
  uint8_t m_currentOpacity = 255;
  uint8_t m_baseOpacity = 255;
  MapPoint m_altitudeKey;
  Vec3 m_position = {0, 0, 0};
  uint16_t m_frameModelCount = 0;
  uint16_t m_frameModelFirst = 0;
  float m_scale = 1;
  HandleRec* m_marker = nullptr;
  uint32_t m_type;
  Vec3 m_velocity = {0, 0, 0};
  Vec3 m_forward = {1, 0, 0};
  Vec3 m_up = {0, 0, -1};

 protected:
  void UpdateOrientation();
  // The vertical cylinder of the view's radius between the heights top and
  // bottom (z grows downwards) against the ray.
  bool PickCylinder(const Vec3& origin, const Vec3& direction, float top, float bottom,
                    float* distance) const;
  void PlaceModel();
  void ShowMarker(uint32_t flag);
  void CloseMarker();
  bool FloaterAllowed() const;
};

}  // namespace IAgentView
