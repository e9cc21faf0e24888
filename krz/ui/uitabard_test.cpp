// The guild cape control and its registry: shared records and materials, ids
// given again last freed first, the measure and the own guild's cape.
#include "krz/ui/uitabard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uihelp_testfakes.h"
#include "krz/ui/uitabard_internal.h"

namespace {

const uint32_t kDesignA[7] = {0x31, 0x52, 0x13, 2, 5, 17, 0};
const uint32_t kDesignB[7] = {0x41, 0x22, 0x13, 3, 6, 18, 1};

class UiTabardTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    HelpFakesReset();
    g_help.realTextures = true;
    m_parent = Parent("parent", 0, 0, 800, 600);
  }
  // Makes a 64 x 128 cape control under its own child id. The set is a local variable, which is
  // enough because the control copies its words during creation.
  FrameId Cape(const uint32_t* design, uint32_t team, uint32_t styles = 0) {
    const UiTabardSet set{team, design};
    const FrameId id = FrameCreate(m_parent, styles, m_next++, UiTabardProc, uintptr_t(&set), nullptr);
    FrameSetRect(id, {0, 0}, {64, 128});
    return id;
  }
  // Counts the material builds so far: BuildMaterial creates one emblem texture per run, and rfind
  // from position 0 matches only log entries that begin with that name.
  static int Made() {
    return int(std::count_if(g_help.calls.begin(), g_help.calls.end(), [](const std::string& c) {
      return c.rfind("CompositeCreateEmblemTexture", 0) == 0;
    }));
  }

  FrameId m_parent = 0;
  int32_t m_next = 1;
};

}  // namespace

TEST_F(UiTabardTest, ControlsOfOneCapeShareRecordIdAndMaterial) {
  const FrameId a = Cape(kDesignA, 3), b = Cape(kDesignA, 3);
  const uint32_t id = UiTabardGetId(a);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(UiTabardGetId(b), id);
  // One reference per control, although both hold the same id.
  EXPECT_EQ(UiTabardRefCount(id), 2u);
  Repaint(a);
  Repaint(b);
  // Two controls painted, but only the first paint composed a texture.
  EXPECT_EQ(Made(), 1);
  EXPECT_TRUE(UiTabardHasMaterial(id));
  EXPECT_EQ(LayerCount(a, 5), 1u);
  EXPECT_EQ(LayerCount(b, 5), 1u);
  // Other styles and other team colours are other records.
  const FrameId low = Cape(kDesignA, 3, UI_TABARD_STYLE_LOW_RES);
  const FrameId overlay = Cape(kDesignA, 3, UI_TABARD_STYLE_OVERLAY);
  const FrameId plain = Cape(nullptr, 3);
  for (FrameId other : {low, overlay, plain}) {
    EXPECT_NE(UiTabardGetId(other), id);
    Repaint(other);
  }
  // One build for the shared cape and one each for the low resolution, overlay and plain ones.
  EXPECT_EQ(Made(), 4);
  // The low resolution style reaches the compositor as resolution 1.
  EXPECT_NE(std::find(g_help.calls.begin(), g_help.calls.end(), "CompositeCreateEmblemTexture 1"),
            g_help.calls.end());
  EXPECT_NE(std::find(g_help.calls.begin(), g_help.calls.end(),
                      "CompositeComposeTeamTexture 0 none team 3"),
            g_help.calls.end());
}

TEST_F(UiTabardTest, SettingTheSameCapeAgainBuildsNothing) {
  const FrameId a = Cape(kDesignA, 3);
  Repaint(a);
  const uint32_t id = UiTabardGetId(a);
  const UiTabardSet same{3, kDesignA};
  FrameSendMessage(a, UI_TABARD_MSG_SET, const_cast<UiTabardSet*>(&same), nullptr);
  Repaint(a);
  EXPECT_EQ(UiTabardGetId(a), id);
  // Set acquires before it releases, so the count returns to 1 without passing through 0.
  EXPECT_EQ(UiTabardRefCount(id), 1u);
  EXPECT_EQ(Made(), 1);
  // Another cape: the old record goes with its last reference.
  const UiTabardSet other{3, kDesignB};
  FrameSendMessage(a, UI_TABARD_MSG_SET, const_cast<UiTabardSet*>(&other), nullptr);
  // The new id is given while the old one is still held, so the two cannot be equal.
  EXPECT_NE(UiTabardGetId(a), id);
  EXPECT_EQ(UiTabardRefCount(id), 0u);
}

TEST_F(UiTabardTest, FreedIdsAreGivenAgainLastFreedFirst) {
  const FrameId a = Cape(kDesignA, 1);
  const uint32_t id = UiTabardGetId(a);
  FrameDestroy(a);
  EXPECT_EQ(UiTabardRefCount(id), 0u);
  // Destroying the control freed its id, and the next new description takes it.
  EXPECT_EQ(UiTabardGetId(Cape(kDesignB, 2)), id);

  UiTabardDesc d1{}, d2{}, d3{};
  // Team colours that no control in these tests uses, so the descriptions cannot meet an existing
  // record.
  d1.teamColorId = 101, d2.teamColorId = 102, d3.teamColorId = 103;
  const uint32_t i1 = UiTabardAcquire(d1), i2 = UiTabardAcquire(d2), i3 = UiTabardAcquire(d3);
  EXPECT_NE(i1, 0u);
  EXPECT_EQ(UiTabardAcquire(d2), i2);  // the same description, the same id
  // The second acquire left d2 with two references, so this release frees nothing. The next two
  // free i1 and then i3, which puts i3 last on the free list: d4 gets i3 and d5 gets i1.
  UiTabardRelease(i2);
  UiTabardRelease(i1);
  UiTabardRelease(i3);
  EXPECT_EQ(UiTabardRefCount(i2), 1u);
  UiTabardDesc d4{}, d5{};
  d4.teamColorId = 104, d5.teamColorId = 105;
  EXPECT_EQ(UiTabardAcquire(d4), i3);
  EXPECT_EQ(UiTabardAcquire(d5), i1);
  // The registry outlives the test, so every reference taken by hand is given back.
  UiTabardRelease(i3);
  UiTabardRelease(i1);
  UiTabardRelease(i2);
}

TEST_F(UiTabardTest, MeasureKeepsTheCapeShape) {
  const FrameId a = Cape(kDesignA, 3);
  struct Case {
    Vec2 limit, size;
  };
  // The three cases are limited by height, by width and by height again: 100 x 100 gives 50 x 100,
  // 40 x 300 gives 40 x 80, and 64 x 60 gives 64 * 60 / 128 = 30 by 60.
  for (const Case& c : {Case{{100, 100}, {50, 100}}, Case{{40, 300}, {40, 80}},
                        Case{{64, 60}, {30, 60}}}) {
    const Vec2 size = FrameCalcSize(a, c.limit);
    EXPECT_EQ(size.x, c.size.x) << c.limit.x << " x " << c.limit.y;
    EXPECT_EQ(size.y, c.size.y) << c.limit.x << " x " << c.limit.y;
  }
}

TEST_F(UiTabardTest, OwnGuildCapeFollowsTheGuild) {
  const FrameId own = FrameCreate(m_parent, UI_TABARD_STYLE_OWN_GUILD, 9, UiTabardProc, 0, nullptr);
  FrameSetRect(own, {0, 0}, {64, 128});
  // The control asked for the guild's cape once, at creation, and got none.
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"GuildCliGetGuildCape 0"}));
  EXPECT_EQ(UiTabardGetId(own), 0u);
  Repaint(own);
  // With id 0 the paint returns before it adds any content.
  EXPECT_EQ(LayerCount(own, 5), 0u);
  // The guild's cape arrives.
  g_help.guildCape = kDesignB;
  // The notice makes the control ask again, and this time it acquires a record.
  FrameBroadcast(UI_TABARD_NOTICE_GUILD_CAPE, nullptr, nullptr);
  const uint32_t id = UiTabardGetId(own);
  EXPECT_NE(id, 0u);
  Repaint(own);
  EXPECT_EQ(LayerCount(own, 5), 1u);
  // A control without the style ignores the notice.
  const FrameId other = Cape(kDesignA, 0);
  const uint32_t otherId = UiTabardGetId(other);
  FrameBroadcast(UI_TABARD_NOTICE_GUILD_CAPE, nullptr, nullptr);
  EXPECT_EQ(UiTabardGetId(other), otherId);
  FrameDestroy(own);
  // The destroyed control held the only reference to this cape.
  EXPECT_EQ(UiTabardRefCount(id), 0u);
}
