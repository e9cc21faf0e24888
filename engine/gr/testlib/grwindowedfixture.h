// Tests: a validated recording device, made current and put in windowed mode,
// with setters of its windowed metrics and a reader of the named constants set
// on it (the post-processing and water tests).
#pragma once

#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grmatconst.h"

class GrWindowedDeviceFixture : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
    GrDeviceSetCurrent(m_device);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
  }
  void Metric(uint32_t metric, uint32_t value) {
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, metric, value);
  }
  void Size(uint32_t w, uint32_t h) {
    Metric(GR_METRIC_BACKBUFFER_CX, w);
    Metric(GR_METRIC_BACKBUFFER_CY, h);
  }
  // The four floats last set for the named constant.
  const float* Constant(const char* name) {
    const uint32_t id = GrMatConstGetId(name);
    auto& table = Ptr(m_device)->m_constants;
    EXPECT_LT(id, table.Count());
    return id < table.Count() ? table[id].value : kZero;
  }

  static constexpr float kZero[4] = {};
  HGrDevice m_device = nullptr;
};
