// The agent texts' test fixture (tests only): the agent view's fixture with a
// game view stand-in of known size under a root frame, a fixed view transform
// whose anchors are known points, the texts' module started around each case,
// and a recorder of the notices the texts broadcast.
#pragma once

#include <vector>

#include "engine/frame/frame.h"
#include "krz/agentview/testlib/avtest.h"

// The game view stand-in's size.
constexpr float AT_TEST_VIEW_W = 400;
constexpr float AT_TEST_VIEW_H = 300;

struct AtTestNotice {
  uint32_t id;
  uint32_t word0;
  uint32_t word1;
  bool operator==(const AtTestNotice&) const = default;
};

// The notices broadcast since the case began.
extern std::vector<AtTestNotice> g_atTestNotices;

class AtTest : public AvTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The anchor of a world point (the test views stand at z = 0; z grows
  // downward): view transform nx = wx / 100, ny = -wz / 200, so screen
  // x = 2 wx + 200.
  static Vec2 ExpectedAnchor(float wx, float wz);
  // Sets the view's divisor row to w (negative: everything behind the camera).
  static void SetViewDivisor(float w);
  void Layout();

  FrameId m_root = 0;
  FrameId m_view = 0;
  bool m_ownRoot = false;
};
