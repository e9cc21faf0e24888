// Streaks: ribbons of segments laid between the two edge points of a model
// frame by frame, each segment fading on its own (avstreak.h).
#include "krz/agentview/avstreak.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmodules.h"
#include "krz/const/constcolor.h"
#include "krz/const/constdata.h"

namespace {

constexpr uint32_t kStreakKey = MakeTag("strk");
// Position, one ARGB colour and one texture set: 24 bytes.
constexpr uint32_t kVertexFormat = 265;
constexpr unsigned kVerticesPerSlot = 6;
constexpr uint32_t kTextureFlags = 64;
constexpr uint32_t kSolidColor = 0xFFC04040;
constexpr uint32_t kTexOp = 7;
constexpr uint32_t kTexFlags = 66;
constexpr uint32_t kMaterialFlags = 194;
constexpr uint32_t kDrawLayer = 2;
constexpr float kSegmentU = 0.1f;

static_assert(sizeof(AvStreakVertex) == 24, "the vertex format's 24 bytes");

// The vertices of a slot: (older B, older A, newer A), (older B, newer A,
// newer B).
enum : unsigned {
  kOlderB = 0,
  kOlderA = 1,
  kNewerA = 2,
  kOlderB2 = 3,
  kNewerA2 = 4,
  kNewerB = 5,
};

// Edge points: A and B of the frame before last, A and B of the last frame.
enum : unsigned { kPrevA = 0, kPrevB = 1, kLastA = 2, kLastB = 3 };

class CStreak final : public CHandleObject {
 public:
  ~CStreak() override;

  ConstStreakClass cls{};
  uint8_t startAlpha = 0;
  HandleRec* dynaset = nullptr;
  float createRate = 0;  // segments per second
  float fadeRate = 0;    // alpha units per second
  float fadeTime = 0;
  HandleRec* model = nullptr;  // the graphics model
  Vec3 edge[4] = {};
  int32_t lastSlot = -1;
  Vec3 boundsMin = {INFINITY, INFINITY, INFINITY};
  Vec3 boundsMax = {-INFINITY, -INFINITY, -INFINITY};
  float age = 0;
  uint32_t created = 0;
  uint32_t slots = 0;
  HandleRec* source = nullptr;  // the followed model (own handle)
  TLink<CStreak> link;
};

LIST_DECLARE(CStreak, link) s_streaks;
TArray<uint32_t> s_freeSlots;  // scratch of one step

CStreak::~CStreak() {
  HandleCloseSafe(source);
  HandleCloseSafe(model);
  HandleCloseSafe(dynaset);
  link.Unlink();
}

void Grow(CStreak* s, const Vec3& p) {
  ASSERTMSG(p.x != float(HUGE_VAL), "position.x != (float)HUGE_VAL");
  s->boundsMin = {std::min(s->boundsMin.x, p.x), std::min(s->boundsMin.y, p.y),
                  std::min(s->boundsMin.z, p.z)};
  s->boundsMax = {std::max(s->boundsMax.x, p.x), std::max(s->boundsMax.y, p.y),
                  std::max(s->boundsMax.z, p.z)};
}

// The model's two edge points; false when it lacks them or they have no pose.
bool EdgePoints(HandleRec* model, Vec3 out[2]) {
  return AvGetActionPoints(model, STREAK_POINT_KEY, 2, out) && !std::isinf(out[1].x);
}

HandleRec* StreakTexture(const ConstStreakClass& cls) {
  HandleRec* texture = nullptr;
  if (cls.fileId) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(cls.fileId, path);
    texture = GrTextureCreateFromFile(path, kTextureFlags);
  }
  if (!texture) texture = GrBuildColorTextureEx(&kSolidColor, kTextureFlags);
  const ConstColorByteShift shift =
      ConstColorShiftFromBytes(cls.hue, cls.saturation, cls.brightness);
  GrTextureAdjustColor(texture, 0, 1, shift.hue, shift.scale1, shift.scale2);
  return texture;
}

CStreak* Construct(uint32_t streakClass, HandleRec* model, float duration, const Vec3 points[2]) {
  CStreak* s = new CStreak;
  s->cls = ConstStreakGetClass(streakClass);
  s->startAlpha = s->cls.alpha;
  s->createRate = float(s->cls.segments) / duration;
  s->fadeTime = s->cls.fade;
  // A class without a fade time drops its segments' alpha at once.
  s->fadeRate = s->fadeTime > 0 ? float(s->startAlpha) / s->fadeTime : 1e9f;
  s->edge[kPrevA] = s->edge[kLastA] = points[0];
  s->edge[kPrevB] = s->edge[kLastB] = points[1];
  s->source = HandleDuplicate(model);
  s->dynaset = GrDynasetCreate(kVertexFormat, 0);
  HandleRec* texture = StreakTexture(s->cls);
  const uint32_t ops[1] = {kTexOp}, texFlags[1] = {kTexFlags};
  HandleRec* material =
      GrMaterialCreate(1, &texture, ops, texFlags, nullptr, nullptr, kMaterialFlags, GR_SORT_DEFAULT);
  HandleClose(texture);
  const HandleRec* geometry[1] = {s->dynaset};
  const HandleRec* materials[1] = {material};
  s->model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  HandleClose(material);
  GrModelSetLayer(s->model, kDrawLayer);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(s->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  return s;
}

uint8_t Alpha(uint32_t color) { return uint8_t(color >> 24); }
uint32_t WithAlpha(uint32_t color, uint32_t alpha) { return (color & 0xFFFFFF) | (alpha << 24); }

void Put(AvStreakVertex* v, const Vec3& p, uint32_t alpha, float u, float vv) {
  v->x = p.x;
  v->y = p.y;
  v->z = p.z;
  v->color = WithAlpha(0xFFFFFF, alpha);
  v->u = u;
  v->v = vv;
}

// The point at f on the curve through p0 (frame before last), p1 (last frame)
// and p2 (now).
Vec3 Curve(const Vec3& p0, const Vec3& p1, const Vec3& p2, float f) {
  const float h = 0.75f * f * f - 0.25f * f * f * f;
  const float a = h - f / 2, b = 1 - 2 * h, c = h + f / 2;
  return {a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y,
          a * p0.z + b * p1.z + c * p2.z};
}

// One frame of a streak; true when it is finished.
bool Step(CStreak* s, float dt) {
  // 1.
  bool finished = true;
  s_freeSlots.Clear();
  AvStreakVertex* v = nullptr;
  // 2. Fade every segment.
  if (s->slots) {
    const float fade = dt * s->fadeRate;
    const uint32_t b = fade >= 255 ? 255u : fade > 0 ? uint32_t(MathRound(fade)) : 0u;
    v = static_cast<AvStreakVertex*>(GrDynasetLockVertices(s->dynaset, s->slots * kVerticesPerSlot));
    for (uint32_t slot = 0; slot < s->slots; ++slot) {
      AvStreakVertex* q = v + slot * kVerticesPerSlot;
      for (unsigned k = 0; k < kVerticesPerSlot; ++k) {
        const uint32_t a = Alpha(q[k].color);
        q[k].color = WithAlpha(q[k].color, a > b ? a - b : 0);
      }
      if (!Alpha(q[kNewerA].color) && !Alpha(q[kNewerB].color)) {
        s_freeSlots.Add(slot);
        if (s->lastSlot == int32_t(slot)) s->lastSlot = -1;
      } else {
        finished = false;
      }
    }
  }
  // 3.
  s->age += dt;
  const float due = std::min(s->age * s->createRate, float(s->cls.segments));
  const uint32_t target = due > 0 ? uint32_t(std::floor(due)) : 0;
  // 4. Lay the segments due. A model that lost its edge points or their pose
  // lays none; its segments fade on, and it is finished once they have.
  Vec3 now[2];
  if (s->created < target && EdgePoints(s->source, now)) {
    finished = false;
    if (!s->created)
      for (const Vec3& p : s->edge) Grow(s, p);
    const uint32_t n = target - s->created;
    for (uint32_t i = 1; i <= n; ++i) {
      const float f = float(i) / float(n);
      uint32_t slot;
      if (s_freeSlots.Count()) {
        slot = s_freeSlots[s_freeSlots.Count() - 1];
        s_freeSlots.SetCount(s_freeSlots.Count() - 1);
      } else {
        slot = s->slots++;
        if (v) GrDynasetUnlockVertices(s->dynaset, s->boundsMin, s->boundsMax);
        v = static_cast<AvStreakVertex*>(
            GrDynasetLockVertices(s->dynaset, s->slots * kVerticesPerSlot));
      }
      // The older edge: the newest segment's newer edge, else the last frame's.
      Vec3 olderA = s->edge[kLastA], olderB = s->edge[kLastB];
      uint32_t alphaA = 0, alphaB = 0;
      if (s->lastSlot >= 0) {
        const AvStreakVertex* last = v + uint32_t(s->lastSlot) * kVerticesPerSlot;
        olderA = {last[kNewerA].x, last[kNewerA].y, last[kNewerA].z};
        olderB = {last[kNewerB].x, last[kNewerB].y, last[kNewerB].z};
        alphaA = Alpha(last[kNewerA].color);
        alphaB = Alpha(last[kNewerB].color);
      }
      Vec3 newerA = now[0], newerB = now[1];
      uint32_t newAlphaA = s->startAlpha, newAlphaB = s->startAlpha;
      if (f < 1) {
        newerA = Curve(s->edge[kPrevA], s->edge[kLastA], now[0], f);
        newerB = Curve(s->edge[kPrevB], s->edge[kLastB], now[1], f);
        newAlphaA = uint32_t(MathRound(float(alphaA) + (float(s->startAlpha) - float(alphaA)) * f));
        newAlphaB = uint32_t(MathRound(float(alphaB) + (float(s->startAlpha) - float(alphaB)) * f));
      }
      const float u0 = float(s->created) * kSegmentU, u1 = u0 + kSegmentU;
      AvStreakVertex* q = v + slot * kVerticesPerSlot;
      Put(&q[kOlderB], olderB, alphaB, u0, 0);
      Put(&q[kOlderA], olderA, alphaA, u0, 1);
      Put(&q[kNewerA], newerA, newAlphaA, u1, 1);
      Put(&q[kOlderB2], olderB, alphaB, u0, 0);
      Put(&q[kNewerA2], newerA, newAlphaA, u1, 1);
      Put(&q[kNewerB], newerB, newAlphaB, u1, 0);
      ++s->created;
      s->lastSlot = int32_t(slot);
      Grow(s, newerA);
      Grow(s, newerB);
    }
    s->edge[kPrevA] = s->edge[kLastA];
    s->edge[kPrevB] = s->edge[kLastB];
    s->edge[kLastA] = now[0];
    s->edge[kLastB] = now[1];
  }
  // 5.
  if (v) GrDynasetUnlockVertices(s->dynaset, s->boundsMin, s->boundsMax);
  return finished;
}

CStreak* FromHandle(HStreak streak) { return HandleGet<CStreak>(streak, kStreakKey); }

}  // namespace

HStreak AvStreakCreate(uint32_t streakClass, HandleRec* model, float duration, uint32_t flags) {
  ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
  if (!model) return nullptr;
  // Durations come from server timings: a streak for a minute or more, or for
  // a time that is not a number, is refused rather than asserted.
  if (!(duration < STREAK_DURATION_LIMIT)) {
    LOG_MSG_ONCE(2, u"Streak duration %g refused", double(duration));
    return nullptr;
  }
  if (!(duration > 0)) return nullptr;
  Vec3 points[2];
  if (!EdgePoints(model, points)) return nullptr;
  CStreak* s = Construct(streakClass, model, duration, points);
  s->AddRef();  // the list's
  s_streaks.InsertTail(s);
  if (flags & STREAK_FLAG_LIST_ONLY) return nullptr;
  return HandleCreate(s, "HStreak", kStreakKey, nullptr, nullptr);
}

bool AvStreakRender(float dt, TArray<HandleRec*>* models) {
  const unsigned first = models->Count();
  for (CStreak* s = s_streaks.Head(); s;) {
    CStreak* next = s_streaks.Next(s);
    if (Step(s, dt)) {
      s->link.Unlink();
      s->Release();
    } else {
      models->Add(s->model);
    }
    s = next;
  }
  const unsigned added = models->Count() - first;
  if (added) GrModelsCaptureTransforms(added, models->Data() + first);
  return added != 0;
}

void AvStreakShutdown() {
  while (CStreak* s = s_streaks.Head()) {
    s->link.Unlink();
    s->Release();
  }
  s_freeSlots.Free();
}

unsigned AvStreakCount() { return s_streaks.Count(); }

AvStreakState AvStreakGetState(HStreak streak) {
  CStreak* s = FromHandle(streak);
  AvStreakState state = {s->created, s->slots, -1, s->age};
  if (s->lastSlot >= 0)
    state.newestAlpha =
        Alpha(AvStreakGetVertex(streak, uint32_t(s->lastSlot), kNewerA).color);
  return state;
}

HandleRec* AvStreakGetModel(HStreak streak) { return FromHandle(streak)->model; }

AvStreakVertex AvStreakGetVertex(HStreak streak, uint32_t slot, uint32_t vertex) {
  CStreak* s = FromHandle(streak);
  ASSERT(slot < s->slots && vertex < kVerticesPerSlot);
  auto* v = static_cast<AvStreakVertex*>(
      GrDynasetLockVertices(s->dynaset, s->slots * kVerticesPerSlot));
  const AvStreakVertex out = v[slot * kVerticesPerSlot + vertex];
  GrDynasetUnlockVertices(s->dynaset, s->boundsMin, s->boundsMax);
  return out;
}
