// Test helpers of the pixel tests that draw frames on a real graphics device:
// the screen's root frame, and one drawn frame read back.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/frame/frameint.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"

// Sets the screen size and makes the root frame (no mouse input of its own),
// laid out; its id, or 0 when it could not be made. The frame clock starts as
// in a fresh process (an earlier test's ticks carry no time into this one).
inline FrameId FramePixelCreateRoot(uint32_t width, uint32_t height) {
  FrTimingTestReset();
  FrameSetScreenSize(width, height);
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  if (!root) return 0;
  const FrameId id = root->msg.m_id;
  FrameSetMouseFlags(id, 0, ~0u);
  FrRectLayoutPass();
  return id;
}

// One frame: the screen cleared to black, the content updated, the frames
// drawn (their draw callbacks get elapsed seconds), the whole screen read into
// *argb (bottom row first), the frame ended.
inline void FramePixelDrawOnce(HGrDevice device, uint32_t width, uint32_t height, float elapsed,
                               std::vector<uint32_t>* argb) {
  const uint32_t black = 0xFF000000u;
  GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
  FrContentUpdate(0);
  FrCacheDraw(elapsed);
  argb->assign(size_t(width) * height, 0);
  const uint32_t dims[2] = {width, height};
  EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_ARGB8888, dims, argb->data()));
  GrDeviceEndFrame(device);
}
