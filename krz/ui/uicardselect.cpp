// The card carousel's geometry.
#include "krz/ui/uicardselect.h"

#include <cmath>

#include "base/rtl/assert.h"

namespace {
constexpr float PI_F = 3.14159265358979323846f;
}  // namespace

float UiCardPathPosition(uint32_t i, uint32_t n, uint32_t v, float scroll) {
  const float span = float(v) - 1;
  return 0.5f - 0.5f * (float(n) - 1) / span + float(i) / span + scroll;
}

void UiCardPathSetup(const UiCardSelectParams& params, const Vec2& size, UiCardPath* path) {
  ASSERTMSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
  const float aspect = (size.x > 0 && size.y > 0) ? size.x / size.y : 1.0f;
  const float b = 1.2f * params.cardHeight;
  if (2 / aspect > b) {
    path->viewWidth = 2;
    path->fov = 1.308997f;
  } else {
    path->viewWidth = aspect * b;
    path->fov = 2 * std::atan(aspect * b * 0.3836635f);
  }
  const uint32_t k = params.visibleCards - 1;
  const float e = 0.5f * params.cardWidth + 0.5f * path->viewWidth;
  const float f = e * (params.referenceDepth - params.endDepth);
  path->points.resize(k);
  for (uint32_t j = 0; j < k; ++j) {
    // One point has no span to spread over: it stands at the left end (angle 0).
    const float angle = k > 1 ? PI_F * float(j) / float(k - 1) : 0.0f;
    path->points[j] = {-e * std::cos(angle), 0, f * std::sin(angle) + params.endDepth};
  }
}

void UiCardPathEvaluate(const UiCardPath& path, float t, Vec3* position, Vec3* tangent) {
  ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
  const uint32_t count = uint32_t(path.points.size());
  ASSERTMSG(count > 0, "count > 0");
  const float b = t * float(count - 1);
  const uint32_t i0 = uint32_t(std::floor(b));
  const uint32_t i1 = uint32_t(std::ceil(b));
  ASSERTMSG(i0 < count, "i0 < count");
  ASSERTMSG(i1 < count, "i1 < count");
  const Vec3& p0 = path.points[i0 > 0 ? i0 - 1 : 0];
  const Vec3& p1 = path.points[i0];
  const Vec3& p2 = path.points[i1];
  const Vec3& p3 = path.points[i1 + 1 < count ? i1 + 1 : i1];
  const float u = b - float(i0);
  auto axis = [u](float q0, float q1, float q2, float q3, float* pos, float* tan) {
    const float a = (-q0 + 3 * q1 - 3 * q2 + q3) / 2;
    const float bb = (2 * q0 - 5 * q1 + 4 * q2 - q3) / 2;
    const float c = (q2 - q0) / 2;
    const float d = q1;
    *pos = ((a * u + bb) * u + c) * u + d;
    *tan = (3 * a * u + 2 * bb) * u + c;
  };
  axis(p0.x, p1.x, p2.x, p3.x, &position->x, &tangent->x);
  axis(p0.y, p1.y, p2.y, p3.y, &position->y, &tangent->y);
  axis(p0.z, p1.z, p2.z, p3.z, &position->z, &tangent->z);
}

void UiCardClampScroll(uint32_t n, uint32_t v, float* value, float* target) {
  const float m = (0.5f * (float(n) - 1) - (0.5f * float(v) - 2)) / (float(v) - 1);
  if (m >= 0 && float(n) > float(v) - 2) {
    *value = std::fmin(std::fmax(*value, -m), m);
    *target = std::fmin(std::fmax(*target, -m), m);
  } else {
    *value = 0;
    *target = 0;
  }
}

float UiCardScrollIntoView(uint32_t selected, uint32_t n, uint32_t v, float scrollValue,
                           float scrollTarget) {
  if (selected >= n) return scrollTarget;
  uint32_t first = n;
  for (uint32_t i = 0; i < n; ++i) {
    const float p = UiCardPathPosition(i, n, v, scrollValue);
    if (p >= 0 && p <= 1) {
      first = i;
      break;
    }
  }
  if (first == n) return scrollTarget;
  const float p = UiCardPathPosition(selected, n, v, scrollValue);
  int64_t goal;
  if (p > 0.9f) {
    goal = int64_t(first) + int64_t(v) - 3;
  } else if (p < 0.1f) {
    goal = int64_t(first) + 1;
  } else {
    return scrollTarget;
  }
  // The goal's position by the same formula (a goal past either end is a
  // position on the path's extension).
  const float span = float(v) - 1;
  const float pGoal = 0.5f - 0.5f * (float(n) - 1) / span + float(goal) / span + scrollValue;
  return scrollValue - (p - pGoal);
}

int32_t UiCardNextEnabled(const std::vector<bool>& enabled, int32_t from, bool forward) {
  const int32_t n = int32_t(enabled.size());
  if (n == 0) return -1;
  int32_t at = from;
  if (at < 0 || at >= n) at = forward ? -1 : n;
  for (int32_t tries = 0; tries < n; ++tries) {
    at = forward ? at + 1 : at - 1;
    if (at >= n) at = 0;
    if (at < 0) at = n - 1;
    if (enabled[size_t(at)]) return at;
  }
  return -1;
}
