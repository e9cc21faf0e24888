// Helpers of the agent tests: a fresh module context per test, a recording class
// factory, agent creation in both worlds and a path-data fixture of circle
// obstacles.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentpriv.h"

// Every notice a test class received.
inline std::vector<AgentNotice>& TestNotices() {
  static std::vector<AgentNotice> notices;
  return notices;
}
inline void TestNotify(const AgentNotice* notice) { TestNotices().push_back(*notice); }
inline int g_testInstance;
inline void TestFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                        float*, uint32_t*) {
  *callback = TestNotify;
  *instance = &g_testInstance;
}
inline size_t CountNotices(uint32_t code, uint32_t agent) {
  size_t n = 0;
  for (const AgentNotice& notice : TestNotices()) n += notice.code == code && notice.agent == agent;
  return n;
}

// Circle obstacles on plane 0; a rectangle of plane 1 where walks end on plane 1;
// path lengths are straight when the segment misses every circle.
class TestPathData : public IMapPathData {
 public:
  struct Circle {
    float x, y, r;
  };
  std::vector<Circle> circles;
  MapSearchRect plane1 = {0, 0, 0, 0};

  float QueryObstacle(const MapPoint& p, const Vec2& v, float radius, const MapSearchRect&,
                      MapPoint* centre, float* obstacleRadius) override {
    float best = AGENT_INFINITY;
    for (const Circle& c : circles) {
      // |p + v s - c|^2 = (radius + c.r)^2, the smaller root.
      double rx = p.x - c.x, ry = p.y - c.y, reach = radius + c.r;
      double a = double(v.x) * v.x + double(v.y) * v.y;
      double b = rx * v.x + ry * v.y;
      double k = rx * rx + ry * ry - reach * reach;
      double s;
      if (k <= 0)
        s = b < 0 ? 0 : INFINITY;  // touching: an obstacle only when moving into it
      else {
        double disc = b * b - a * k;
        if (disc < 0 || b >= 0) continue;
        s = (-b - std::sqrt(disc)) / a;
      }
      if (s < best) {
        best = float(s);
        *centre = {c.x, c.y, 0, 0};
        *obstacleRadius = c.r;
      }
    }
    return best;
  }
  bool InPlane1(const MapPoint& p) const {
    return p.x >= plane1.x0 && p.x <= plane1.x1 && p.y >= plane1.y0 && p.y <= plane1.y1;
  }
  bool IsPointValid(const MapPoint& p) override {
    for (const Circle& c : circles)
      if ((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) < c.r * c.r) return false;
    return true;
  }
  bool SegmentClear(const MapPoint& a, const MapPoint& b) const {
    for (const Circle& c : circles) {
      float d2 = (a.x == b.x && a.y == b.y)
                     ? (a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y)
                     : MathSegmentDistSq2({c.x, c.y}, {a.x, a.y}, {b.x, b.y});
      if (d2 < c.r * c.r) return false;
    }
    return true;
  }
  unsigned FindPoints(const MapPoint& from, const MapPoint& to, float, unsigned maxCount,
                      MapPoint* points) override {
    if (!maxCount || !SegmentClear(from, to)) return 0;
    points[0] = to;
    return 1;
  }
  unsigned WalkDir(const MapPoint& from, const Vec2& unit, float length, uint32_t, unsigned maxCount,
                   MapPoint* points) override {
    if (!maxCount) return 0;
    MapPoint end = {from.x + unit.x * length, from.y + unit.y * length, from.plane, 0};
    if (InPlane1(end)) end.plane = 1;
    points[0] = end;
    return 1;
  }
};

// A fresh module context with classes 1 and 2 and the world {0, 0, 10000, 10000}.
class AgentTest : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(0);
    PropContextSet(m_context);
    AgentDefRegister(1, TestFactory);
    AgentDefRegister(2, TestFactory);
    const float rect[4] = {0, 0, 10000, 10000};
    AgentSetWorldRect(rect);
    TestNotices().clear();
  }
  void TearDown() override {
    AgentRemoveAll(1);
    MapPathSetCurrent(nullptr);
    PropContextDestroy(m_context);
    PropContextSet(nullptr);
  }
  AgentContext* C() { return AgentGetContext(); }
  static AgentCreateInfo Info(uint32_t id, float x, float y) {
    AgentCreateInfo info = {};
    info.agent = id;
    info.agentDef = 1;
    info.flags = AGENT_FLAG_COLLIDE;
    info.point = {x, y, 0, 0};
    info.facing = {1, 0};
    info.facingCode = 1;
    info.maxSpeed = 200;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.targetPoint = AGENT_INVALID_POINT;
    info.segmentPoint = AGENT_INVALID_POINT;
    return info;
  }
  // Both twins of a standing agent; returns the local twin.
  CAgent* Create(const AgentCreateInfo& base) {
    AgentCreateInfo info = base;
    info.timeRef = AgentGetSyncTime();
    AgentCreate(WORLD_SYNC, info);
    info.timeRef = C()->world[WORLD_LOCAL].timerQueue.time;
    return AgentCreate(WORLD_LOCAL, info);
  }
  CAgent* Create(uint32_t id, float x, float y) { return Create(Info(id, x, y)); }
  CAgent* Local(uint32_t id) { return AgentFind(WORLD_LOCAL, id); }
  CAgent* Sync(uint32_t id) { return AgentFind(WORLD_SYNC, id); }
  uint32_t LocalTime() { return C()->world[WORLD_LOCAL].timerQueue.time; }
  // One local frame of ms milliseconds at the frame clock's own rate, as if the
  // server's clock kept coming: steering, then the local timers.
  void Frame(uint32_t ms) {
    AgentTrackReconcile();
    AgentTimerAdvance(&C()->world[WORLD_LOCAL].timerQueue, ms);
  }
  void AdvanceSync(uint32_t ms) { AgentTimerAdvance(&C()->world[WORLD_SYNC].timerQueue, ms); }
  static AgentPoint Pt(float x, float y) { return {x, y, 0, 0}; }
  PropContext* m_context = nullptr;
};

// The log messages written while a reader was open.
inline std::vector<std::u16string> TestLogSince(LogQueue* reader) {
  std::vector<std::u16string> out;
  int severity;
  while (const wchar* text = LogQueueNext(reader, &severity)) out.push_back(text);
  return out;
}
inline bool TestLogContains(const std::vector<std::u16string>& lines, const char* ascii) {
  std::u16string needle(ascii, ascii + strlen(ascii));
  for (const auto& line : lines)
    if (line.find(needle) != std::u16string::npos) return true;
  return false;
}
