// The character view: the shared records and their bars, the status changes
// with their notices and animations, colour, name and filter tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/agent/agent.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/char/charcli.h"
#include "krz/const/constcolor.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/cli/msclipriv.h"

using namespace IAgentView;

namespace {

// ------------------------------------------------------------------ bars

TEST(AvCharBar, MaximumChanges) {
  struct Case {
    uint32_t from, to;
    float fraction, rate;
    float expected, expectedRate;
    uint32_t expectedMax;
  } cases[] = {
      {100, 150, 0.5f, 0.3f, 100.0f / 150.0f, 0.2f, 150},  // rise: 50 of 100 is 100 of 150
      {100, 150, 1.0f, 0.0f, 1.0f, 0.0f, 150},             // capped at the new maximum
      {150, 100, 1.0f, 0.2f, 1.0f, 0.3f, 100},             // a fall keeps 100 of 100
      {150, 100, 0.5f, 0.0f, 0.25f, 0.0f, 100},            // 75 points less 50
      {100, 0, 0.3f, 0.5f, 1.0f, 0.0f, 0},                 // 0 resets the bar
      {0, 120, 0.3f, 0.5f, 0.3f, 0.5f, 120},               // from 0: the fractions stay
  };
  for (const Case& c : cases) {
    CCharBar bar;
    bar.maximum = c.from;
    bar.value = bar.pending = c.fraction;
    bar.valueRate = bar.pendingRate = c.rate;
    bar.SetMaximum(c.to);
    EXPECT_NEAR(bar.value, c.expected, 1e-6) << c.from << "->" << c.to;
    EXPECT_NEAR(bar.pending, c.expected, 1e-6) << c.from << "->" << c.to;
    EXPECT_NEAR(bar.pendingRate, c.expectedRate, 1e-6) << c.from << "->" << c.to;
    EXPECT_EQ(bar.maximum, c.expectedMax);
  }
}

TEST(AvCharBar, AFractionBelowZeroNeverFallsFurtherButRises) {
  CCharBar bar;
  bar.value = bar.pending = -0.1f;
  bar.valueRate = bar.pendingRate = -0.5f;
  bar.Advance(1.0f);
  EXPECT_FLOAT_EQ(bar.value, -0.1f);
  EXPECT_FLOAT_EQ(bar.pending, -0.1f);
  EXPECT_EQ(bar.Shown(), 0.0f);
  bar.valueRate = bar.pendingRate = 0.5f;
  bar.Advance(0.1f);
  EXPECT_FLOAT_EQ(bar.value, -0.05f);
  bar.Advance(10.0f);
  EXPECT_EQ(bar.value, 1.0f);  // and at most 1
  // A fraction at or above 0 stops at 0.
  bar.valueRate = -4.0f;
  bar.Advance(1.0f);
  EXPECT_EQ(bar.value, 0.0f);
}

TEST(AvCharBar, ADeltaStartsFromTheShownFractionAndClamps) {
  struct Case {
    float value, pending, delta, expected;
  } cases[] = {
      {0.8f, 0.6f, 0.1f, 0.7f},  // from min(value, pending)
      {0.5f, 0.9f, 0.8f, 1.0f},  // at most 1
      {0.5f, 0.5f, -0.9f, 0.0f},
      {-0.2f, 1.0f, -0.1f, -0.2f},  // below 0 it never falls further
      {0.5f, 0.5f, NAN, 0.5f},      // a NaN delta changes nothing
  };
  for (const Case& c : cases) {
    CCharBar bar;
    bar.value = c.value;
    bar.pending = c.pending;
    bar.ApplyDelta(c.delta);
    EXPECT_FLOAT_EQ(bar.pending, c.expected) << c.value << " " << c.pending << " " << c.delta;
  }
}

TEST(AvCharBar, OverheadBarGeometry) {
  AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
  uint16_t idx[AV_CHAR_BAR_INDICES];
  struct Case {
    float fill;
    float cap;
  } cases[] = {{0.5f, 1.0f / 126}, {1.0f / 126, 1.0f / 252}, {0.0f, 0.0f}, {2.0f, 1.0f / 126}};
  for (const Case& c : cases) {
    AvCharBarGeometry(c.fill, false, v, idx);
    const float f = std::min(c.fill, 1.0f);
    auto plate = [](float p) { return -13.5f + 27 * p; };
    EXPECT_FLOAT_EQ(v[0].y, plate(0)) << c.fill;
    EXPECT_FLOAT_EQ(v[1].y, plate(c.cap)) << c.fill;     // quad 0: the left cap
    EXPECT_FLOAT_EQ(v[5].y, plate(f - c.cap)) << c.fill;  // quad 1: the middle
    EXPECT_FLOAT_EQ(v[9].y, plate(f)) << c.fill;          // quad 2: the right cap
    EXPECT_FLOAT_EQ(v[13].y, plate(1)) << c.fill;         // quad 3: the empty part
    EXPECT_FLOAT_EQ(v[8].s1, ((1 - c.cap) * 252 + 2) / 256) << c.fill;
  }
  // Rows: background 2 and empty 3 in the first set, the fill row in the second.
  AvCharBarGeometry(0.5f, true, v, idx);
  EXPECT_FLOAT_EQ(v[0].t1, 66 / 128.0f);
  EXPECT_FLOAT_EQ(v[2].t1, (66 + 28) / 128.0f);
  EXPECT_FLOAT_EQ(v[12].t1, 98 / 128.0f);
  EXPECT_FLOAT_EQ(v[0].t2, 34 / 128.0f);
  EXPECT_FLOAT_EQ(v[0].z, 1.5f);
  EXPECT_FLOAT_EQ(v[2].z, -1.5f);
  const uint16_t expected[6] = {4, 6, 5, 5, 6, 7};
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(idx[6 + i], expected[i]);
}

// ------------------------------------------------------------------ views

TEST_F(AvCharTest, AViewTakesTheClassDefaultLevelForAnUnknownLevel) {
  AddChar(3);
  EXPECT_EQ(AvGetCharLevel(3), 7u);
  EXPECT_TRUE(AvHasCharData(3));
  // A reported level stays.
  AvCharSetLevel(4, 20);
  AddChar(4);
  EXPECT_EQ(AvGetCharLevel(4), 20u);
}

TEST_F(AvCharTest, ANonAllysRemovalResetsItsRecordAndAnAllysKeepsIt) {
  SetMap(AV_MAP_OUTPOST);
  AddChar(3, 1);  // not an ally
  AddChar(4, 2);  // a henchman: an ally outside game maps
  ASSERT_TRUE(AvCharFind(4)->m_charState & CHAR_VIEW_ALLY);
  for (uint32_t agent : {3u, 4u}) {
    AvCharSetLevel(agent, 12);
    AvCharBarMax(agent, AV_CHAR_BAR_HEALTH, 300);
    AvDestroyAgent(agent);
  }
  EXPECT_EQ(AvGetCharLevel(3), 255u);
  EXPECT_FALSE(AvHasCharData(3));
  EXPECT_EQ(AvGetCharLevel(4), 12u);
  AvCharBarRecord bar;
  AvGetCharStats(4, &bar);
  EXPECT_EQ(bar.maximum, 300u);
}

TEST_F(AvCharTest, AnIdAtTheLimitKeepsNothing) {
  const uint32_t limit = AgentGetIdLimit();
  AvCharSetLevel(limit, 5);
  AvCharBarMax(limit, AV_CHAR_BAR_HEALTH, 100);
  AvCharSetStatus(limit, CHAR_STATUS_DEAD);
  AvCharHealthChange(limit, 0, -0.5f, -0.5f, 0);
  AvCharDataReset(limit);
  EXPECT_EQ(AvGetCharLevel(limit), 255u);
  EXPECT_FALSE(AvHasCharData(limit));
  EXPECT_EQ(AvGetCharFlags(limit), 0u);
  AvCharBarRecord bar;
  AvGetCharStats(limit, &bar);
  EXPECT_EQ(bar.fraction, 1.0f);
  EXPECT_EQ(bar.maximum, 0u);
}

TEST_F(AvCharTest, RecordsWithoutAViewFollowTheQueuedSetters) {
  AvCharBarMax(8, AV_CHAR_BAR_HEALTH, 200);
  AvCharHealthChange(8, 0, -0.25f, -0.25f, 0);
  AvCharBarRecord bar;
  AvGetCharStats(8, &bar);
  EXPECT_FLOAT_EQ(bar.fraction, 0.75f);
  EXPECT_EQ(bar.maximum, 200u);
  Notices();
  // Without a view: the set always reports the full mask, the sync only a
  // change.
  AvCharSetStatus(8, 0);
  AvCharSyncStatus(8, 0);
  AvCharSyncStatus(8, CHAR_STATUS_DEAD);
  EXPECT_EQ(Fields(AV_NOTICE_STATUS),
            (std::vector<std::string>{"8 0 2147518610", "8 16 16"}));
  AvGetCharStats(8, &bar);
  EXPECT_EQ(bar.fraction, 0.0f);  // dead
  EXPECT_EQ(bar.status, CHAR_STATUS_DEAD);
}

TEST_F(AvCharTest, StatusChangesGiveTheNoticeAndTheAnimation) {
  struct Case {
    uint32_t from, to;
    uint32_t animation;
    const char* notice;  // null: none
  } cases[] = {
      {0, 0x1000, 14, nullptr},             // pose
      {0x1000, 0, 16, nullptr},
      {0, 0x2000, 10, nullptr},
      {0x2000, 0, 11, nullptr},
      {0, 0x4000, 8, nullptr},
      {0x4000, 0, 9, nullptr},
      {0, 0x8002, 2, " 32770 32770"},       // masked bits only
      {0x80, 0x80000000u, 2, " 2147483648 2147483776"},
  };
  uint32_t agent = 10;
  for (const Case& c : cases) {
    CCharView* view = AddChar(++agent);
    AvCharSyncStatus(agent, c.from);
    view->Update(0.001f);
    view->PlayAnimation(2);
    Notices();
    AvCharSyncStatus(agent, c.to);
    EXPECT_TRUE(Fields(AV_NOTICE_STATUS).empty()) << "shown only when played";
    view->Update(0.001f);
    EXPECT_EQ(view->m_animation, c.animation) << c.from << "->" << c.to;
    const std::vector<std::string> notices = Fields(AV_NOTICE_STATUS);
    if (c.notice) EXPECT_EQ(notices, std::vector<std::string>{std::to_string(agent) + c.notice});
    else EXPECT_TRUE(notices.empty()) << c.from << "->" << c.to;
  }
}

TEST_F(AvCharTest, DeathShowsAtTheNextCatchUpAndResurrectionLogsHealth) {
  CCharView* view = AddChar(5);
  AvCharSyncStatus(5, CHAR_STATUS_DEAD);
  AvCharAttackHit(5);  // an action still queued
  EXPECT_FALSE(view->IsDead());  // a synchronised status shows when played
  view->Update(0.001f);  // plays the status, then the catch-up shows the death
  EXPECT_EQ(Fields(AV_NOTICE_STATUS), std::vector<std::string>{"5 16 16"});
  EXPECT_FALSE(view->m_charState & CHAR_VIEW_DEATH_PENDING);
  EXPECT_TRUE(view->IsDead());
  EXPECT_EQ(view->m_animation, 62u);
  EXPECT_TRUE(view->m_actionQueue.Empty());
  EXPECT_TRUE(view->m_actionSidelineQueue.Empty());
  EXPECT_TRUE(view->m_triggerList.Empty());
  EXPECT_TRUE(view->State() & VIEW_STATE_GROUND_ORIENTED);
  // Back to life with a shown health that is not 0.
  view->m_dataVisible.health.value = view->m_dataVisible.health.pending = 0.5f;
  Logs();
  AvCharSyncStatus(5, 0);
  view->Update(0.001f);
  EXPECT_TRUE(Logged("Health non-zero on resurrect"));
  EXPECT_FALSE(view->IsDead());
  EXPECT_EQ(view->m_animation, 34u);
}

TEST_F(AvCharTest, ColourTable) {
  const uint32_t team = ConstColorGetTeamColor(2);
  const uint32_t dimmed = (team & 0xFF000000u) | (((team >> 16 & 0xFF) * 3 / 4) << 16) |
                          (((team >> 8 & 0xFF) * 3 / 4) << 8) | ((team & 0xFF) * 3 / 4);
  struct Case {
    uint32_t allegiance;
    bool dead;
    uint32_t mapKind;
    uint32_t teamColor;  // non-zero: on the team-colour map
    uint32_t playerId;
    bool own;
    uint32_t expected;
  } cases[] = {
      {1, false, AV_MAP_GAME, 0, 0, false, 0xFF00FF00u},
      {3, false, AV_MAP_GAME, 0, 0, false, 0xFFFF0000u},
      {6, false, AV_MAP_GAME, 0, 0, false, 0xFFA0FF00u},
      {3, true, AV_MAP_GAME, 0, 0, false, 0xFFA0A0A0u},
      {1, false, AV_MAP_OUTPOST, 0, 7, true, 0xFF40FF40u},
      {1, false, AV_MAP_OUTPOST, 0, 8, false, 0xFF6060FFu},  // standing 2
      {3, false, AV_MAP_OUTPOST, 0, 0, false, 0xFFFF0000u},  // NPCs keep step 1
      {3, false, AV_MAP_GAME, 2, 0, false, team},
      {3, true, AV_MAP_GAME, 2, 0, false, dimmed},  // alpha kept, a quarter less colour
  };
  uint32_t agent = 10;
  for (const Case& c : cases) {
    SetMap(c.mapKind);
    AvMapTestSetFlags(c.teamColor ? 0x40000 : 0);
    CCharView* view = AddChar(++agent);
    view->m_allegiance = uint8_t(c.allegiance);
    view->SetCharState(CHAR_VIEW_DEAD, c.dead);
    view->m_playerId = c.playerId;
    view->SetCharState(CHAR_VIEW_OWN_PLAYER, c.own);
    view->m_data->teamColor = uint8_t(c.teamColor);
    EXPECT_EQ(AvGetCharColor(agent, false), c.expected)
        << c.allegiance << " " << c.dead << " " << c.mapKind << " " << c.playerId;
  }
}

TEST_F(AvCharTest, NamePlates) {
  CCharView* view = AddChar(5);
  ASSERT_TRUE(CharCliAgentGetName(5));
  const std::u16string plain = CharCliAgentGetName(5);
  EXPECT_EQ(std::u16string(AvCharGetName(5)), plain);  // alive: the character client's name
  view->SetCharState(CHAR_VIEW_DEAD, true);
  const wchar* dead = AvCharGetName(5);
  ASSERT_TRUE(dead);
  EXPECT_NE(std::u16string(dead), plain);  // coded string 2027 around it
  // A player without a known guild tag keeps the plain name, dead or alive.
  view->m_playerId = 4;
  AvCharSetGuild(5, 3);
  EXPECT_EQ(std::u16string(AvCharGetName(5)), plain);
}

TEST_F(AvCharTest, FilterTable) {
  struct Case {
    uint32_t mask;
    uint32_t classIndex;
    uint32_t allegiance;
    bool dead;
    bool focus;
    bool found;
    uint32_t penalty;
  } cases[] = {
      {0x8, 1, 3, false, false, true, 0},                // hostile: its bit and the type word
      {0x1, 1, 3, false, false, false, 0},               // the hostile bit is missing
      {0x20 | 0x8, 2, 1, false, false, true, 0},         // a henchman by 0x20
      {0x100, 1, 3, false, false, false, 0},             // 0x100 asks for players only
      {0x8, 1, 3, true, false, false, 0},                // dead: only flag-8 classes
      {0x8, 3, 3, true, false, true, 0},
      {0x8 | 0x4000000, 3, 3, true, false, true, 1},     // the dead penalty
      {0x8 | 0x2000, 3, 3, true, false, false, 0},       // dead exclusion of allegiance 3
      {0x8 | 0x100000, 1, 3, false, false, false, 0},    // alive exclusion of allegiance 3
      {0x8 | 0x100000, 1, 3, true, false, false, 0},
      {0x8 | 0x100000, 3, 3, true, false, true, 0},      // the alive exclusion spares the dead
      {0x80, 1, 6, false, false, true, 0},
      {0x80 | 0x8000000, 1, 6, false, false, true, 1},
      {0x8 | 0x2000000, 1, 3, false, true, false, 0},    // the focus character
  };
  uint32_t agent = 10;
  for (const Case& c : cases) {
    CCharView* view = AddChar(++agent, c.classIndex);
    view->m_allegiance = uint8_t(c.allegiance);
    view->SetCharState(CHAR_VIEW_DEAD, c.dead);
    if (c.focus) AvSetFocusAgent(agent);
    uint32_t penalty = 7;
    EXPECT_EQ(view->TestFilter(c.mask, &penalty), c.found) << std::hex << c.mask;
    EXPECT_EQ(penalty, c.penalty) << std::hex << c.mask;
    if (c.focus) AvSetFocusAgent(0);
  }
}

TEST_F(AvCharTest, TheOverheadBarShowsWhenMarkedOrHurtWithinItsDistances) {
  struct Case {
    bool targeted;
    float health;
    uint32_t mapKind;
    bool own, dead;
    float cameraDistance;
    unsigned models;  // bar and marker
  } cases[] = {
      {false, 1.0f, AV_MAP_GAME, false, false, 500, 0},  // full health, unmarked
      {true, 1.0f, AV_MAP_GAME, false, false, 500, 2},   // targeted: bar and marker
      {false, 0.5f, AV_MAP_GAME, false, false, 500, 1},  // hurt: the bar alone
      {true, 0.5f, AV_MAP_OUTPOST, false, false, 500, 0},
      {true, 0.5f, AV_MAP_GAME, true, false, 500, 0},    // the own player
      {true, 0.5f, AV_MAP_GAME, false, true, 500, 0},    // shown dead
      {true, 0.5f, AV_MAP_GAME, false, false, 50, 0},    // nearer than 100
      {true, 0.5f, AV_MAP_GAME, false, false, 3500, 0},  // beyond 3000
  };
  uint32_t agent = 10;
  for (const Case& c : cases) {
    SetMap(c.mapKind);
    CCharView* view = AddChar(++agent);
    view->SetModel(nullptr);  // the bar's models alone
    view->m_dataVisible.health.value = view->m_dataVisible.health.pending = c.health;
    view->SetTargeted(c.targeted);
    view->SetCharState(CHAR_VIEW_OWN_PLAYER, c.own);
    view->SetCharState(CHAR_VIEW_DEAD, c.dead);
    const Vec3& at = view->Position();
    AvSetCamera({at.x, at.y - c.cameraDistance, at.z}, at);
    TArray<HandleRec*> models;
    view->Render(false, 0.01f, &models);
    EXPECT_EQ(models.Count(), c.models) << c.targeted << " " << c.health << " " << c.mapKind
                                        << " " << c.cameraDistance;
    models.Free();
  }
}

TEST_F(AvCharTest, OpacityFadeAndAttackTiming) {
  CCharView* view = AddChar(5);
  AvSetAgentAlpha(5, 0.5f, 1000);
  EXPECT_FLOAT_EQ(view->m_opacityRate, -0.5f);
  view->Update(0.5f);
  EXPECT_FLOAT_EQ(view->m_opacity, 0.75f);
  view->Update(5.0f);
  EXPECT_FLOAT_EQ(view->m_opacity, 0.5f);  // stops at the target
  AvSetAgentAlpha(5, 1.0f, 0);
  EXPECT_EQ(view->m_opacity, 1.0f);
  EXPECT_EQ(view->m_opacityRate, 0.0f);
  AvSetAgentAlpha(5, NAN, 0);
  EXPECT_EQ(view->m_opacity, 0.0f);
  // A pair with a zero or non-finite value is refused.
  AvCharSetAttackTiming(5, 1.5f, 0.5f);
  AvCharSetAttackTiming(5, 0.0f, 1.0f);
  AvCharSetAttackTiming(5, 1.0f, INFINITY);
  EXPECT_EQ(view->m_attackInterval, 1.5f);
  EXPECT_EQ(view->m_attackModifier, 0.5f);
}

TEST_F(AvCharTest, GlowIdsOutOfRangeAreRefusedOnce) {
  CCharView* view = AddChar(5);
  AvCharSetGlow(5, 11);
  AvCharSetGlow(5, 11);
  EXPECT_FALSE(view->m_charState & CHAR_VIEW_GLOW);
  int count = 0;
  for (const std::string& line : Logs()) count += line.find("Glow id 11") != std::string::npos;
  EXPECT_EQ(count, 1);
  AvCharSetGlow(5, 3);
  EXPECT_TRUE(view->m_charState & CHAR_VIEW_GLOW_KEEP);
}

}  // namespace
