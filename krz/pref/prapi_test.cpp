/*
 * Checks the preference stores from the outside: values go in through the setters, and the
 * getters, the recorded notices and the recorded sends show the effect. Each fixture test begins
 * with PrefTestInstall followed by PrefInitialize, and repeating that pair inside a test acts as a
 * restart of the client with the saved profile carried over. PrefTestRunUntil moves the test clock
 * to an absolute time in milliseconds, so flush deadlines can be checked to the millisecond. The
 * hardware tests need no fixture, since they pass their metrics in directly.
 */
#include "krz/pref/prapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "krz/param/param.h"
#include "krz/pref/prdata.h"
#include "krz/pref/prtest_util.h"
#include "testing/testdir.h"

namespace {

// The recorder works both ways: notices, sends and due times are read from it, while territory and
// playback are set by a test before the call they influence.
class PrefTest : public testing::Test {
 protected:
  static void TearDownTestSuite() { PrefTestCloseArchive(); }
  void SetUp() override {
    rec = &PrefTestInstall();
    PrefInitialize();
    // Drops whatever initialisation announced, so the notice counts in the tests start at zero.
    rec->notices.clear();
  }
  PrefRecorder* rec = nullptr;
};

// Ids used below.
constexpr unsigned kFlagAcct = 0;        // key 72, account, default 0
constexpr unsigned kFlagLocal = 46;      // "Windowed", local
constexpr unsigned kValueFov = 36;       // "CameraFov" 50..100
constexpr unsigned kValueScreenX = 14;   // "ScreenSizeX" 640 and up
constexpr unsigned kValueSortMethod = 17;
constexpr unsigned kWindowAcct = 51;     // key 68, not visible by default

// A flag changes when its truth changes, not its bits. Going from 2 to 1 keeps the old word 2, so
// the getter need not return the last word passed in.
TEST_F(PrefTest, FlagStoresTheCallersWordButComparesTruth) {
  PrefSetFlag(kFlagAcct, 2);  // 0 -> 2: stores 2, one notice
  EXPECT_EQ(PrefGetFlag(kFlagAcct), 2u);
  ASSERT_EQ(rec->notices.size(), 1u);
  EXPECT_EQ(rec->notices[0].msg, PREF_MSG_FLAG);
  EXPECT_EQ(rec->notices[0].value, 2u);
  PrefSetFlag(kFlagAcct, 1);  // both true: nothing
  EXPECT_EQ(PrefGetFlag(kFlagAcct), 2u);
  EXPECT_EQ(rec->notices.size(), 1u);
}

// 75 is already the default of this value, yet the notice is sent. A flag set to an equal truth
// stays silent instead.
TEST_F(PrefTest, SetValueBroadcastsEvenWhenUnchanged) {
  PrefSetValue(kValueFov, 75);
  ASSERT_EQ(rec->notices.size(), 1u);
  EXPECT_EQ(rec->notices[0].msg, PREF_MSG_VALUE);
  EXPECT_EQ(rec->notices[0].pref, kValueFov);
  EXPECT_EQ(rec->notices[0].value, 75u);
}

// A value out of range does not simply move to the nearer bound: 120 lies above the 50..100 of
// kValueFov and ends as 50, not 100.
TEST_F(PrefTest, ClampTable) {
  struct Case {
    unsigned pref;
    uint32_t in, stored;
  } cases[] = {
      {kValueFov, 120, 50},  {kValueFov, 49, 50},   {kValueFov, 100, 100},
      {kValueScreenX, 600, 640}, {kValueScreenX, 4000, 4000},
      {37, 176, 25},         {8, 229377, 0},        {3, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    PrefSetValue(c.pref, c.in);
    EXPECT_EQ(PrefGetValue(c.pref), c.stored) << c.pref << " " << c.in;
  }
}

TEST_F(PrefTest, EnumValueNotInTableStoresIndexZero) {
  PrefSetEnum(6, 2);  // "UiScale" {-1, 0, 1, 2}
  EXPECT_EQ(PrefGetEnum(6), 2);
  PrefSetEnum(6, 7);
  EXPECT_EQ(PrefGetEnum(6), -1);
  ASSERT_EQ(rec->notices.size(), 2u);
  EXPECT_EQ(rec->notices[1].msg, PREF_MSG_ENUM);
  // The notice carries the index, not the value: 7 is not in the table, so index 0 is stored, the
  // getter returns -1 and the notice says 0.
  EXPECT_EQ(rec->notices[1].value, 0u);
}

// Value 24 answers 101 with an assert instead of adjusting it as in ClampTable, so its callers
// must check the range first.
TEST_F(PrefTest, StrictValueOutOfRangeIsFatal) {
  EXPECT_ASSERTS(PrefSetValue(24, 101), "clampedValue == clientValue");
}

TEST_F(PrefTest, MappedValues) {
  // Defaults are the first pair's value.
  EXPECT_EQ(PrefGetValue(0), 1u);
  EXPECT_EQ(PrefGetValue(16), 2u);
  EXPECT_EQ(PrefGetValue(kValueSortMethod), 0u);
  // Value and code are the two halves of a pair and must not be mixed up: value 3 has code 7,
  // while code 3 belongs to value 4. An unknown code falls back quietly, but an unknown value from
  // a caller asserts.
  PrefSetValue(kValueSortMethod, 3);
  EXPECT_EQ(PrefGetValueCode(kValueSortMethod), 7u);
  PrefSetValue(kValueSortMethod, 2);
  EXPECT_EQ(PrefGetValueCode(kValueSortMethod), 2u);
  PrefStoreValueCode(kValueSortMethod, 3, false);  // code 3 is value 4
  EXPECT_EQ(PrefGetValue(kValueSortMethod), 4u);
  PrefStoreValueCode(kValueSortMethod, 99, false);  // no pair: the first pair's value
  EXPECT_EQ(PrefGetValue(kValueSortMethod), 0u);
  EXPECT_ASSERTS(PrefSetValue(kValueSortMethod, 8), "mappingPtr != mappingTerm");
}

// The five layout bits move up by one, 0x1F << 1 = 0x3E, which leaves bit 0 for visibility.
// Positions 1 and 3 trade places, and the same trade on the way back restores them.
TEST_F(PrefTest, LayoutConversionsAreInverse) {
  PrefWindowLayout layout{0x1F, {1.0f, 2.0f, 3.0f, 4.0f}};
  PrefWindowPlacement p;
  PrefWindowSetFromLayout(kWindowAcct, layout, &p);
  EXPECT_EQ(p.flags, 0x3Eu);  // default bit 1 plus anchors 2..5; visible stays clear
  EXPECT_EQ(p.pos[0], 1.0f);
  EXPECT_EQ(p.pos[3], 2.0f);
  EXPECT_EQ(p.pos[2], 3.0f);
  EXPECT_EQ(p.pos[1], 4.0f);
  for (uint32_t flags = 0; flags < 32; ++flags) {
    PrefWindowLayout in{flags, {5.0f, -6.0f, 7.5f, 8.0f}}, out;
    PrefWindowSetFromLayout(kWindowAcct, in, &p);
    PrefWindowToLayout(p, &out);
    EXPECT_EQ(out.flags, flags);
    EXPECT_EQ(std::memcmp(out.pos, in.pos, sizeof(in.pos)), 0);
  }
}

// Territories 5 and 6 give level 3 whatever was set; 0 and 4 give back the set level.
TEST_F(PrefTest, ChatFilterLevel) {
  struct Case {
    uint32_t territory;
    unsigned setLevel, expected;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {5, 0, 3}, {6, 2, 3}, {4, 2, 2}};
  for (const Case& c : cases) {
    rec->territory = c.territory;
    PrefSetChatFilterLevel(c.setLevel);
    EXPECT_EQ(PrefGetChatFilterLevel(), c.expected) << c.territory << " " << c.setLevel;
  }
}

TEST_F(PrefTest, WindowVisibilityAndReset) {
  EXPECT_TRUE(PrefIsWindowDefault(kWindowAcct));
  PrefSetWindowVisible(kWindowAcct, true);
  EXPECT_TRUE(PrefGetWindowVisible(kWindowAcct));
  EXPECT_FALSE(PrefIsWindowDefault(kWindowAcct));
  ASSERT_EQ(rec->notices.size(), 1u);
  EXPECT_EQ(rec->notices[0].msg, PREF_MSG_WINDOW);
  // Showing a window that is already shown is no change, so no second notice follows.
  PrefSetWindowVisible(kWindowAcct, true);
  EXPECT_EQ(rec->notices.size(), 1u);
  PrefResetWindow(kWindowAcct);
  EXPECT_TRUE(PrefIsWindowDefault(kWindowAcct));
}

// --- hardware defaults
TEST(PrefHardware, TextureLodByVideoMemory) {
  // 4 GiB and 8 GiB have 32 zero low bits. Cut to 32 bits they would count as no memory and give
  // 2, so the 0 expected here shows that the full 64-bit size is used.
  struct Case {
    uint64_t bytes;
    uint32_t lod;
  } cases[] = {{8u << 20, 2}, {12u << 20, 1}, {128u << 20, 0},
               {4ull << 30, 0}, {0xFFFFFFFFull, 0}, {8ull << 30, 0}};
  for (const Case& c : cases) {
    PrefHardwareDefaults d;
    PrefComputeHardwareDefaults({0, c.bytes, 1, 1}, &d);
    EXPECT_EQ(d.textureLod, c.lod) << c.bytes;
  }
}

TEST(PrefHardware, OtherResults) {
  constexpr uint32_t H = 0x100, S = 0x8000, P = 0x800000;
  // Rows two and three differ in b alone, which lifts reflections from 1 to 2. With H but just 16
  // MiB the results equal those of the first row, which has no capability bits.
  struct Case {
    PrefHardwareMetrics m;
    uint32_t reflections, terrain, shadow, post, extra;
  } cases[] = {
      {{0, 0, 1, 1}, 0, 1, 1, 0, 0},
      {{H, 32u << 20, 1, 0}, 1, 2, 1, 0, 0},
      {{H, 32u << 20, 1, 1}, 2, 2, 1, 0, 0},
      {{H | S, 64u << 20, 0, 2}, 3, 3, 2, 0, 0},
      {{H | S | P, 64u << 20, 1, 1}, 2, 3, 2, 1, 0},
      {{S | P, 64u << 20, 2, 1}, 0, 1, 2, 1, 1},
      {{H, 16u << 20, 0, 0}, 0, 1, 1, 0, 0},
      {{H | S, 33u << 20, 1, 1}, 2, 3, 2, 0, 0},
  };
  for (const Case& c : cases) {
    PrefHardwareDefaults d;
    PrefComputeHardwareDefaults(c.m, &d);
    EXPECT_EQ(d.reflections, c.reflections);
    EXPECT_EQ(d.terrainQuality, c.terrain);
    EXPECT_EQ(d.shadowQuality, c.shadow);
    EXPECT_EQ(d.postProcess, c.post);
    EXPECT_EQ(d.highQualityExtra, c.extra);
  }
}

// The same results as the row {0, 0, 1, 1} of OtherResults, plus the texture level for the least
// memory.
TEST_F(PrefTest, NoAdapterInformationGivesTheZeroMemoryDefaults) {
  EXPECT_EQ(PrefGetEnum(2), 0);   // Reflections
  EXPECT_EQ(PrefGetEnum(5), 1);   // TerrainQuality
  EXPECT_EQ(PrefGetEnum(4), 1);   // ShadowQuality
  EXPECT_EQ(PrefGetFlag(44), 0u); // PostProcess
  EXPECT_EQ(PrefGetValue(22), 2u);  // TextureLod
}

// --- flush timing on the test clock
TEST_F(PrefTest, WindowThenFlagWritesThreeSecondsAfterTheFlag) {
  PrefSetWindowVisible(kWindowAcct, true);  // 30 s
  PrefTestRunUntil(10000);
  PrefSetFlag(kFlagAcct, 1);  // 3 s: deadline 13 s
  PrefTestRunUntil(12999);
  EXPECT_EQ(rec->accountSends, 0u);
  PrefTestRunUntil(13000);
  EXPECT_EQ(rec->accountSends, 1u);
  // The window change alone would have been due at 30 s. Running past that shows that the flag's
  // earlier deadline replaced it rather than adding a second write.
  PrefTestRunUntil(60000);
  EXPECT_EQ(rec->accountSends, 1u);
}

TEST_F(PrefTest, LaterWindowChangesDoNotPostponeTheWrite) {
  PrefSetFlag(kFlagAcct, 1);
  bool visible = false;
  uint32_t t = 0;
  // t is shared by both calls, so the second goes on from 2 s. Flipping visible makes each call a
  // real change; a repeated state would arm nothing.
  auto windowChangesUntil = [&](uint32_t end) {
    for (; t + 2000 <= end; ) {
      t += 2000;
      PrefTestRunUntil(t);
      visible = !visible;
      PrefSetWindowVisible(kWindowAcct, visible);
    }
  };
  // The change at 2 s would be due at 32 s, later than the flag's 3 s, so the pending deadline
  // stands.
  windowChangesUntil(2000);
  PrefTestRunUntil(2999);
  EXPECT_EQ(rec->accountSends, 0u);
  PrefTestRunUntil(3000);
  EXPECT_EQ(rec->accountSends, 1u);
  // The next change (at 4 s) arms the 30 s delay; changes every 2 s keep it.
  windowChangesUntil(33000);
  PrefTestRunUntil(33999);
  EXPECT_EQ(rec->accountSends, 1u);
  PrefTestRunUntil(34000);
  EXPECT_EQ(rec->accountSends, 2u);
}

TEST_F(PrefTest, FlagThenWindowWritesAtThreeSeconds) {
  PrefSetFlag(kFlagAcct, 1);
  PrefTestRunUntil(1000);
  // Its own deadline would be 1 s + 30 s = 31 s; the earlier one wins whichever change comes
  // first.
  PrefSetWindowVisible(kWindowAcct, true);
  PrefTestRunUntil(2999);
  EXPECT_EQ(rec->accountSends, 0u);
  PrefTestRunUntil(3000);
  EXPECT_EQ(rec->accountSends, 1u);
}

TEST_F(PrefTest, TwoLocationsArmTwoTimers) {
  PrefSetFlag(kFlagAcct, 1);
  // This relies on flag 11 starting true, since a 0 on a false flag would be no change. In due,
  // ~0u means that no timer is armed.
  PrefSetFlag(11, 0);  // character flag
  EXPECT_NE(rec->due[PREF_LOCATION_ACCT], ~0u);
  EXPECT_NE(rec->due[PREF_LOCATION_CHAR], ~0u);
  PrefTestRunUntil(3000);
  EXPECT_EQ(rec->accountSends, 1u);
  EXPECT_EQ(rec->characterSends, 1u);
}

TEST_F(PrefTest, PlaybackArmsNoTimer) {
  rec->playback = true;
  PrefSetFlag(kFlagAcct, 1);
  EXPECT_EQ(rec->timerAdds, 0u);
}

TEST_F(PrefTest, ResetAccountCancelsTimersAndRestoresDefaults) {
  PrefSetFlag(kFlagAcct, 1);
  PrefSetWindowVisible(kWindowAcct, true);
  rec->notices.clear();
  PrefResetAccount();
  EXPECT_EQ(rec->due[PREF_LOCATION_ACCT], ~0u);
  EXPECT_EQ(PrefGetFlag(kFlagAcct), 0u);
  EXPECT_TRUE(PrefIsWindowDefault(kWindowAcct));
  // Windows go back to their defaults without a window notice; notices of other kinds are allowed.
  for (const auto& n : rec->notices) EXPECT_NE(n.msg, PREF_MSG_WINDOW);
  // 60 s lies beyond both delays, so a timer left armed would show up as a send.
  PrefTestRunUntil(60000);
  EXPECT_EQ(rec->accountSends, 0u);
}

TEST_F(PrefTest, LocalWriteIsReadBackAfterReset) {
  PrefSetFlag(kFlagLocal, 0);
  PrefSetValue(kValueFov, 90);
  PrefSetEnum(3, 1);
  const wchar email[] = u"someone@example.org";
  PrefSetString(0, email);
  // One timer serves the whole location, so a single write must carry all four kinds.
  PrefTestRunUntil(3000);
  PrefTestInstall();
  PrefInitialize();
  EXPECT_EQ(PrefGetFlag(kFlagLocal), 0u);
  EXPECT_EQ(PrefGetValue(kValueFov), 90u);
  EXPECT_EQ(PrefGetEnum(3), 1);
  EXPECT_EQ(std::u16string(PrefGetString(0)), std::u16string(email));
}

TEST_F(PrefTest, EnumIndexOutOfRangeInTheProfileKeepsTheDefault) {
  PrefSetEnum(3, 1);  // "ShaderQuality", default 3
  PrefTestRunUntil(3000);
  // Damage the stored index.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(3, path);
  HProfile profile = ProfileCreate();
  ASSERT_TRUE(ProfileAddFile(profile, path));
  // An index beyond the table is ignored on loading and the default stays, whereas PrefSetEnum
  // turns an unknown value into index 0.
  ProfileSetUnsigned(profile, u"Prefs", u"ShaderQuality", 99);
  ASSERT_TRUE(ProfileSave(profile, path));
  HandleClose(profile);
  PrefTestInstall();
  PrefInitialize();
  EXPECT_EQ(PrefGetEnum(3), 3);
}

TEST_F(PrefTest, ShutdownWritesPendingLocalChangesOnly) {
  PrefSetValue(kValueFov, 60);
  // The clock has not moved since the change, so the value can reach the profile through the
  // shutdown alone.
  PrefShutdown();
  PrefTestInstall();
  PrefInitialize();
  EXPECT_EQ(PrefGetValue(kValueFov), 60u);
}

TEST_F(PrefTest, ResetLocalIgnoresTheProfileButWritesItOnTheNextChange) {
  PrefSetValue(kValueFov, 90);
  PrefTestRunUntil(3000);
  ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
  PrefTestInstall();
  PrefInitialize();
  EXPECT_EQ(PrefGetValue(kValueFov), 75u);  // the profile was not read
  PrefSetValue(kValueScreenX, 800);
  PrefTestRunUntil(3000);
  // The parameter survives PrefTestInstall, so it must be cleared by hand before a start that
  // should read the profile.
  ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 0);
  PrefTestInstall();
  PrefInitialize();
  EXPECT_EQ(PrefGetValue(kValueScreenX), 800u);
  // A write covers the whole location: changing the screen size alone also replaced the saved 90
  // with the default 75.
  EXPECT_EQ(PrefGetValue(kValueFov), 75u);  // rewritten from the reset state
}

TEST_F(PrefTest, CharacterDataHidesTheCharacterWindowFirst) {
  PrefSetWindowVisible(93, true);
  rec->notices.clear();
  // Even an empty blob hides the window, so the hiding does not depend on what the data holds.
  PrefApplyCharacterData(0, nullptr);
  EXPECT_FALSE(PrefGetWindowVisible(93));
  ASSERT_EQ(rec->notices.size(), 1u);
  EXPECT_EQ(rec->notices[0].msg, PREF_MSG_WINDOW);
  EXPECT_EQ(rec->notices[0].pref, 93u);
  PrefWindowPlacement p;
  PrefGetWindow(93, &p);
  EXPECT_EQ(reinterpret_cast<const PrefWindowPlacement*>(rec->notices[0].value)->flags, p.flags);
}

}  // namespace
