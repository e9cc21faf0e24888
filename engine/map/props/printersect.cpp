// Ray and altitude queries on the props: the first prop a ray meets through
// the collision layers of the models of the main visible list, a prop's
// bounding cylinder and drawn graphics models (for picking), and the height of
// a prop's collision surface below a point.
#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/grmodel.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlcollide.h"

using IProps::Prop;

namespace {

Prop* PropAt(Props* props, uint32_t propIndex) {
  ASSERTMSG(props, "props");
  ASSERTMSG(propIndex < props->propArray.Count(), "propIndex < props->propArray.Count()");
  return props->propArray[propIndex];
}

}  // namespace

bool PropsQueryRayHit(Props* props, const Vec3& start, const Vec3& direction, float* dist,
                      uint32_t* propIndex, uint32_t* propLayer) {
  ASSERTMSG(props, "props");
  ASSERTMSG(dist, "dist");
  ASSERTMSG(propIndex, "propIndex");
  ASSERTMSG(propLayer, "propLayer");
  *propIndex = 0;
  *propLayer = 0;
  bool hit = false;
  for (const Prop* prop : props->mainList) {
    // A prop listed by an update but not yet rendered has no model to ask.
    if (!prop->model) continue;
    uint32_t layer = 0;
    if (ModelIntersectCollision(prop->model, &start.x, &direction.x, 0.0f, dist, &layer)) {
      *propIndex = prop->index;
      *propLayer = layer;
      hit = true;
    }
  }
  return hit;
}

bool PropsTestRayBounds(Props* props, uint32_t propIndex, const Vec3& start, const Vec3& direction,
                        float* dist) {
  ASSERTMSG(dist, "dist");
  const Prop* prop = PropAt(props, propIndex);
  if (!prop || !(*dist >= 0.1f)) return false;
  const PropModelData* data = prop->modelData;
  const MathCircle circle{prop->position.x, prop->position.y, data->radius * prop->scale};
  const float top = prop->position.z - prop->scale * data->top;
  const float bottom = prop->position.z - prop->scale * data->bottom;
  const Vec3 span{direction.x * *dist, direction.y * *dist, direction.z * *dist};
  float t0 = 0, t1 = 0;
  if (!MathSegmentCircleIntersect(circle, Vec2{start.x, start.y}, Vec2{span.x, span.y}, &t0, &t1))
    return false;
  // The crossings limited to the segment: a start inside the circle is at
  // distance 0, not behind the start.
  t0 = std::max(t0, 0.0f);
  t1 = std::min(t1, 1.0f);
  const float z0 = start.z + t0 * span.z, z1 = start.z + t1 * span.z;
  if (z0 <= top && z1 <= top) return false;
  if (z0 >= bottom && z1 >= bottom) return false;
  *dist = t0 * std::sqrt(span.x * span.x + span.y * span.y);
  return true;
}

bool PropsTestRayGraphics(Props* props, uint32_t propIndex, const Vec3& start,
                          const Vec3& direction, float* dist) {
  ASSERTMSG(dist, "dist");
  const Prop* prop = PropAt(props, propIndex);
  if (!prop || !prop->model || !prop->grCount || prop->renderStamp != props->renderCounter)
    return false;
  ASSERTMSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
            "prop->grIndex + prop->grCount <= props->grModels.Count()");
  bool hit = false;
  for (uint32_t i = 0; i < prop->grCount; ++i)
    hit |= GrModelIntersectRay(props->grModels[prop->grIndex + i], start, direction, 0, dist, 0);
  return hit;
}

uint32_t PropsQueryAltitude(Props* props, uint32_t propIndex, uint32_t layer, const Vec3& point,
                            float limit, float* altitude) {
  ASSERTMSG(altitude, "altitude");
  const Prop* prop = PropAt(props, propIndex);
  *altitude = 0;
  if (!prop || !prop->model) return 0;
  return ModelGetCollisionHeight(prop->model, &point.x, layer + 1, limit, altitude);
}
