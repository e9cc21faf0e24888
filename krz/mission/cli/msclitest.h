// The fixture of the mission client's table tests (clock, bars, scores,
// feats, observable games, tournaments): a session with the mission notices
// recorded, the client reset before and after.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/party/partycli.h"
#include "testing/modcli/modclitest.h"

class MissionTablesTest : public testing::Test {
 protected:
  using Lines = std::vector<std::string>;
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    ModCliListenMission(*s);
    s->Run([] {
      PartyCliReset();
      MissionCliContextReset();
    });
    s->Logs();
  }
  void TearDown() override {
    s->Run([] {
      PartyCliReset();
      MissionCliContextReset();
      MapDestroy();
    });
    s.reset();
  }
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // The context clock (ms). The session's event steps advance it with the real
  // time as well, so readings over several steps are checked against the
  // drift since a mark.
  uint32_t Now() {
    uint32_t ms = 0;
    s->Run([&] { ms = TimeGetMs(); });
    return ms;
  }
  // A reading taken after a mark: expected plus (counting up) or minus
  // (counting down) at most the drift since the mark.
  void ExpectReading(uint32_t reading, uint32_t expected, uint32_t mark, bool countsUp) {
    uint32_t drift = Now() - mark;
    if (countsUp) {
      EXPECT_GE(reading, expected);
      EXPECT_LE(reading, expected + drift);
    } else {
      EXPECT_LE(reading, expected);
      EXPECT_GE(reading + drift, expected);
    }
  }
  static uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }
  static uintptr_t F(float value) { return std::bit_cast<uint32_t>(value); }
  std::unique_ptr<ModCliSession> s;
};
