// The fixture of the device tests: a recording driver for both interfaces and the
// devices a test makes, all destroyed at its end (the current device, the live
// count and the interface choice are process-wide).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/testlib/grrecorder.h"

class GrDeviceFixture : public testing::Test {
 protected:
  void SetUp() override { GrDeviceResetInterfaceForTest(); }
  void TearDown() override {
    while (!m_devices.empty()) Destroy(m_devices.back());
    GrDeviceResetInterfaceForTest();
  }
  HGrDevice Create(uint32_t interfaceId = GR_INTERFACE_DIRECT3D9, HGrDevice copyFrom = nullptr,
                   uint32_t adapter = 0) {
    HGrDevice device = GrDeviceCreate(interfaceId, adapter, copyFrom);
    if (device) m_devices.push_back(device);
    return device;
  }
  void Destroy(HGrDevice device) {
    m_devices.erase(std::find(m_devices.begin(), m_devices.end(), device));
    GrDeviceRelease(device);
  }
  static CGrDevice* Ptr(HGrDevice device) { return GrDeviceResolve(device); }
  static uint32_t Id(HGrDevice device) { return Ptr(device)->m_id; }
  // A created device with its start-up settings sent, and nothing recorded.
  HGrDevice CreateValidated() {
    HGrDevice device = Create();
    EXPECT_TRUE(GrDeviceValidate(device));
    m_rec.Clear();
    return device;
  }
  // The bits of the settings record(s) among the records.
  static std::vector<uint32_t> SettingsSent(const std::vector<GrRecord>& records) {
    std::vector<uint32_t> bits;
    for (const GrRecord& record : records)
      if (record.type == DDI_CMD_SETTINGS) bits.push_back(record.words.at(0));
    return bits;
  }

  CGrRecorder m_rec;
  std::vector<HGrDevice> m_devices;
};
