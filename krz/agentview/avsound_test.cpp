// Character sounds and combat music on the recording 3-D sound fake.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/random.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdlsndfake.h"
#include "engine/sound/sound.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avserver.h"
#include "krz/agentview/avsound.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"

using namespace IAgentView;

namespace {

// Script parameters of the music. SetUp zeroes all three, because parameters live in the sound
// system and would carry over from one test to the next. The first danger test writes 7 to two of
// them beforehand, so that reading 0 later proves a write and not a leftover.
constexpr uint32_t kParamBoss = 0xCCBDD8BD, kParamHigh = 0x44F40CE5, kParamCombat = 0x8F249BB0;

// Drives the character sound calls against a fake that records what is played: path, flags, script
// parameters, position and moves. A test makes a view and a model whose sound lists have known
// names, calls the function, then compares the record. Sounds outside a model are recognised by
// IdPath of their file id, so no real audio is needed.
class AvSoundTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    MdlSndFakeReset();
    // Cheers and pain are drawn at random. A fixed seed keeps their counts the same from run to
    // run, which the tests with probability bounds rely on.
    RandomCrtSeed(7);
    SndSetParam(SND_PARAM_MUSIC_STATE, 0);
    for (uint32_t p : {kParamBoss, kParamHigh, kParamCombat}) SndSetParam(p, 0);
    // Distances in the music tests are measured from here: the hostile stands 200 away until a
    // test moves the focus point.
    AvSetFocusPoint({0, 0, 0});
  }
  void TearDown() override {
    // Tests pass the address of a struct local to their body, which is gone by now, so the calls
    // are reset before the base TearDown runs any more code.
    AvSoundSetTestCalls(nullptr);
    SndSetParam(SND_PARAM_MUSIC_STATE, 0);
    AvCharTest::TearDown();
    MdlSndFakeReset();
  }
  // A model (file id) whose sound lists hold {key, name} entries.
  HModel SoundModel(uint32_t fileId, const std::vector<std::pair<uint32_t, std::u16string>>& lists) {
    MdlTestExpandedSkeleton s = Skeleton();
    std::vector<std::u16string> names;
    for (const auto& [key, name] : lists) {
      // The entry's index is the number of names so far, taken before the push, so key i points at
      // string i. Swapping these two lines would shift every key to the following name.
      s.keyTable.push_back({uint32_t(names.size()), 0, key});
      names.push_back(name);
    }
    WriteStream(fileId, MDL_STREAM_EXPANDED,
                Image(Build(Geometry()), Build(s), {{MDL_CHUNK_SOUNDS, MdlTestBuildStringList(names)}}));
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(fileId).c_str(), origin, 0, nullptr);
    // The fixture's list keeps the handle. Callers get the same one and don't close it themselves.
    m_models.push_back(model);
    return model;
  }
  // The paths played, in order (file ids as their paths).
  static std::vector<std::u16string> Played() {
    std::vector<std::u16string> out;
    for (const MdlFakeSound& s : MdlSndFakeSounds()) out.push_back(s.path);
    return out;
  }
  static int Count(const std::u16string& path) {
    int n = 0;
    for (const MdlFakeSound& s : MdlSndFakeSounds()) n += s.path == path;
    return n;
  }
};

TEST_F(AvSoundTest, FootstepKeyIndexByTileProfessionAndFoot) {
  struct Case {
    uint32_t tile, profession, foot;
    int index;
  };
  // The values fit (tile - 1) * 20 + (profession - 1) * 2 + foot, with profession 0 counted as 2.
  // Tile 3, profession 5, foot 1 gives 40 + 8 + 1 = 49. Tile 0 comes out negative, at -20, so an
  // index needs a range check before it is used as a key.
  const Case cases[] = {
      {1, 1, 0, 0},    {1, 0, 0, 2},     {1, 2, 1, 3},      {3, 5, 1, 49},
      {12, 10, 1, 239}, {32, 2, 0, 622}, {36, 2, 1, 703},  {0, 1, 0, -20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AvSoundFootstepIndex(c.tile, c.profession, c.foot), c.index)
        << c.tile << " " << c.profession << " " << c.foot;
}

TEST_F(AvSoundTest, AFootfallPlaysTheFootstepOfTheTileUnlessInWaterOutsideMap677) {
  CCharView* view = AddChar(1);
  // The ground's tile (surface 0 counts as 4 on plane 0); a monster without
  // professions walks as profession 2.
  const uint32_t surface = MapGetSurfaceType({100, 0, 0, 0});
  // Surfaces come four to a tile, so the default surface 4 is tile 1. Asking the map for the
  // surface keeps the test right whatever ground the test map has there.
  const uint32_t tile = surface ? surface / 4 : 1;
  const uint32_t key = AvSoundFootstepKey(unsigned(AvSoundFootstepIndex(tile, 2, 0)));
  GiveModel(view, SoundModel(0x7B0, {{key, u"step.wav"}}));
  AvCharFootfall(view, 0);
  EXPECT_EQ(Played(), std::vector<std::u16string>{u"step.wav"});
  EXPECT_EQ(MdlSndFakeSounds()[0].flags, uint32_t(AV_SOUND_FLAGS));
  // In water the tile is 32 (deep 36), beyond the footstep keys: silence.
  view->SetCharState(CHAR_VIEW_IN_WATER, true);
  AvCharFootfall(view, 0);
  view->SetCharState(CHAR_VIEW_DEEP_WATER, true);
  AvCharFootfall(view, 0);
  // Still the one step from dry ground: both footfalls in water were silent. With profession 2 and
  // foot 0, tile 32 has index 622.
  EXPECT_EQ(Count(u"step.wav"), 1);
  // Map 677 keeps the ground's tile in water.
  SetMap(AV_MAP_GAME, 677);
  AvCharFootfall(view, 0);
  EXPECT_EQ(Count(u"step.wav"), 2);
}

TEST_F(AvSoundTest, RustleFollowsTheMaterialGroupsAndTheSoundQuality) {
  struct Group {
    uint32_t flags, file;
  };
  // The pairs show which bit wins: 0x2 and 0x200 each beat 0x40, which has its own file when
  // alone. Bits outside the groups, such as 0x1 and 0x8, give file 0, meaning no rustle.
  const Group groups[] = {{0x20 | 0x2, 230139}, {0x2 | 0x40, 230040}, {0x200 | 0x40, 230106},
                          {0x40, 230073},       {0x1 | 0x8, 0}};
  for (const Group& g : groups) EXPECT_EQ(AvSoundRustleFile(g.flags), g.file) << g.flags;
  // The quality is a global setting, so it is put back at the end for the tests that follow.
  const uint32_t quality = SndGetQuality();
  struct Case {
    int32_t quality;
    bool focus;
    int plays;
  };
  // Quality 0 mutes rustles, 1 plays those of the focus character, and 2 adds everyone else's.
  const Case cases[] = {{0, true, 0}, {1, true, 1}, {1, false, 0}, {2, false, 1}};
  for (const Case& c : cases) {
    MdlSndFakeReset();
    SndSetQuality(c.quality);
    AvSoundRustle(0x40, {0, 0, 0}, c.focus);
    EXPECT_EQ(int(MdlSndFakeSounds().size()), c.plays) << c.quality << c.focus;
    if (c.plays) {
      // Being the focus adds 0x2000 to the flags; the rest, 0x41, is the same for both.
      EXPECT_EQ(MdlSndFakeSounds()[0].flags, c.focus ? 0x2041u : 0x41u);
    }
  }
  SndSetQuality(int32_t(quality));
}

TEST_F(AvSoundTest, MaterialBitsAndImpactFilesWithTheirFallbacks) {
  // No material at all still yields a bit, 0x8, so an impact has something to look up.
  EXPECT_EQ(AvSoundMaterialBits(0), 0x8u);
  EXPECT_EQ(AvSoundMaterialBits(0x800 | 0x4000), 0x202u);
  EXPECT_EQ(AvSoundMaterialBits(0x10 | 0x8), 0x60u);
  // The 70 weapon files are content (placeholders): classes 1..7 fall back to
  // their class, which has no file; 8..14 have their fallbacks; 15 and above
  // (a projectile's class from the server) have nothing.
  EXPECT_EQ(AvSoundImpactFile(3, 0x4), 0u);
  EXPECT_EQ(AvSoundImpactFile(8, 0x1), 111858u);
  EXPECT_EQ(AvSoundImpactFile(14, 0x200), 111860u);
  EXPECT_EQ(AvSoundImpactFile(15, 0x1), 0u);
  EXPECT_EQ(AvSoundImpactFile(0xFFFFFFFF, 0x1), 0u);
  AvSoundImpact(nullptr, 9, 0x4, {0, 0, 0}, 0, true, true, false);
  AvSoundImpact(nullptr, 40, 0x4, {0, 0, 0}, 0, true, true, false);
  // Two impacts but one sound: class 9 plays its fallback file and class 40, beyond the table, is
  // dropped without an error.
  ASSERT_EQ(MdlSndFakeSounds().size(), 1u);
  EXPECT_EQ(MdlSndFakeSounds()[0].path, IdPath(107746));
  EXPECT_EQ(MdlSndFakeSounds()[0].flags, 0x01u);
  const std::vector<std::array<uint32_t, 2>> params = {{0xD2064289, 1}, {0xD204D98E, 1}};
  EXPECT_EQ(MdlSndFakeSounds()[0].params, params);
}

TEST_F(AvSoundTest, UnarmedImpactsTakeTheModelsListsOfTheMaterialBit) {
  HModel model = SoundModel(0x7B1, {{0x34BCBF43, u"bit1.wav"}, {0x371374D6, u"common.wav"}});
  AvSoundImpact(model, 0, 0x2, {0, 0, 0}, 0, false, false, true);
  AvSoundImpact(model, 0, 0x1, {0, 0, 0}, 0, false, false, false);
  // Weapon class 0 takes its sounds from the model. Material 0x2 finds the list made for it, while
  // 0x1, which has no list of its own here, ends at the common one.
  EXPECT_EQ(Played(), (std::vector<std::u16string>{u"bit1.wav", u"common.wav"}));
  EXPECT_EQ(MdlSndFakeSounds()[0].flags, 0x2001u);
}

TEST_F(AvSoundTest, TheCrowdIsPossibleFromThe16thImpactAndTheWindowRestartsAfter12s) {
  const std::u16string crowd = IdPath(78952);  // weapon class 2
  // Fifteen impacts in a window never cheer (in 30 fresh windows).
  for (int round = 0; round < 30; ++round) {
    // Moves the trigger clock a full window on, so each round starts counting from zero; without
    // it the second round would pass the 16th impact.
    TriggerUpdate(12.0f);
    for (int i = 0; i < 15; ++i) AvSoundImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
    EXPECT_EQ(AvSoundWindowTotal(), 15u);
  }
  EXPECT_EQ(Count(crowd), 0);
  // The last round's 15 impacts are still in the window, so these are the 16th to the 75th and
  // every one of them may cheer.
  for (int i = 0; i < 60; ++i) AvSoundImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
  const int cheers = Count(crowd);
  EXPECT_GT(cheers, 0);
  // The upper bound shows that a cheer is a chance and not a certainty: fewer than half of the 60
  // impacts may set one off.
  EXPECT_LT(cheers, 30);
  // Buckets older than the window leave it: 6 s on, the first bucket drops.
  TriggerUpdate(6.0f);
  AvSoundImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
  EXPECT_EQ(AvSoundWindowTotal(), 1u);
  // No time passes between these, so they join the impact before them: 1 + 20 = 21.
  for (int i = 0; i < 20; ++i) AvSoundImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
  EXPECT_EQ(AvSoundWindowTotal(), 21u);
  // Twelve seconds without impacts: counting starts again.
  TriggerUpdate(12.0f);
  AvSoundImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
  EXPECT_EQ(AvSoundWindowTotal(), 1u);
}

TEST_F(AvSoundTest, ClashAndFlightCarryTheirScriptParameters) {
  // The material is passed on as a bit number: of 0x40 and 0x2 the higher is bit 6, hence the 6
  // among the expected parameters. The 3 and the 2 arrive unchanged.
  AvSoundClash(3, 0x40 | 0x2, 2, {0, 0, 0}, true);
  AvSoundFlight(1.0f, {0, 0, 0}, {100, 0, 0}, false);
  AvSoundFlight(0.25f, {0, 0, 0}, {100, 0, 0}, false);
  // A time that is not a number must not reach the sound script; it gives 100, the same value as
  // the short flight of 0.25.
  AvSoundFlight(std::numeric_limits<float>::quiet_NaN(), {0, 0, 0}, {100, 0, 0}, false);
  const auto& s = MdlSndFakeSounds();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].path, IdPath(276806));
  EXPECT_EQ(s[0].flags, 0x2001u);
  const std::vector<std::array<uint32_t, 2>> clash = {{0x590BA63D, 3}, {0x590BC47E, 2},
                                                      {0x590BC668, 6}};
  EXPECT_EQ(s[0].params, clash);
  EXPECT_EQ(s[1].path, IdPath(301114));
  // The sound sits nine tenths of the way along the flight, at 90 of 100, near the target and not
  // at the start.
  EXPECT_FLOAT_EQ(s[1].position[0], 90.0f);
  EXPECT_EQ(s[1].params, (std::vector<std::array<uint32_t, 2>>{{0xF604410C, 780}}));
  EXPECT_EQ(s[2].params, (std::vector<std::array<uint32_t, 2>>{{0xF604410C, 100}}));
  EXPECT_EQ(s[3].params, (std::vector<std::array<uint32_t, 2>>{{0xF604410C, 100}}));
}

TEST_F(AvSoundTest, AVoiceWhileOnePlaysIsDroppedAndLipSyncFollowsTheVoice) {
  CCharView* view = AddChar(1);
  GiveModel(view, Model(0x7B2, {{AV_LIP_SYNC_SEQUENCE, 1.0f}}));
  static float s_level = 0.5f;
  // The test calls are plain function pointers, so the lambdas can't capture and their data has to
  // be static. It is cleared first because statics outlive a repeated run of the test.
  static std::vector<uint32_t> s_stops;
  s_stops.clear();
  const AvSoundTestCalls calls = {[](HSound) { return s_level; },
                                  [](HSound, uint32_t fade) { s_stops.push_back(fade); }};
  AvSoundSetTestCalls(&calls);
  AvCharPlaySound(1, u"voice1.wav", AV_SOUND_LIP_SYNC | 0x4);
  ASSERT_TRUE(view->m_voiceSound);
  ASSERT_TRUE(view->m_lipSyncSound);
  EXPECT_EQ(MdlSndFakeSounds()[0].flags, AV_SOUND_LIP_SYNC | 0x4);
  AvCharPlaySound(1, u"voice2.wav", 0x4);
  EXPECT_EQ(Played(), std::vector<std::u16string>{u"voice1.wav"});
  // The voice follows the character while it plays.
  view->Update(0.0f);
  EXPECT_FALSE(MdlSndFakeSounds()[0].moves.empty());
  // Ended: the voice and the lip sync are released.
  MdlSndFakeEnd(0);
  view->Update(0.0f);
  // The end of a sound is noticed in the view's Update, not at the moment it happens, so the
  // handles stay set until that call.
  EXPECT_FALSE(view->m_voiceSound);
  EXPECT_FALSE(view->m_lipSyncSound);
  EXPECT_EQ(MdlSndFakeOpenCount(), 0u);
  // A new voice plays; a lip sync stopped while its sound plays stops it.
  AvCharPlaySound(1, u"voice3.wav", AV_SOUND_LIP_SYNC);
  AvCharLipSyncStop(view);
  // The stop has a fade of 0. It drops the lip sync handle but leaves the voice handle to the
  // view, which is why the voice is still set below.
  EXPECT_EQ(s_stops, std::vector<uint32_t>{0});
  EXPECT_FALSE(view->m_lipSyncSound);
  ASSERT_TRUE(view->m_voiceSound);
  // The view's removal closes the voice.
  AvDestroyAgent(1);
  EXPECT_EQ(MdlSndFakeOpenCount(), 0u);
}

TEST_F(AvSoundTest, TheSwingTriggerPlaysTheModelsSwingOnceDrawnAndPainByAmount) {
  CCharView* view = AddChar(1);
  GiveModel(view, SoundModel(0x7B3, {{0x3282286F, u"swing.wav"}, {0x7F99CF5D, u"heavy.wav"},
                                     {0x4FA575C2, u"medium.wav"}}));
  // A delay of 0 makes the trigger due at the next TriggerUpdate, even one that advances no time.
  // The undrawn view uses the trigger up in silence, so a second one is needed after drawing.
  view->CreateTrigger(18, 0.0f);
  TriggerUpdate(0.0f);
  EXPECT_TRUE(Played().empty());
  view->SetState(VIEW_STATE_DRAWN, true);
  view->CreateTrigger(18, 0.0f);
  TriggerUpdate(0.0f);
  EXPECT_EQ(Played(), std::vector<std::u16string>{u"swing.wav"});
  // Pain plays with probability -2 x amount: always from -0.5 on.
  AvCharPain(view, -0.6f);
  AvCharPain(view, -0.3f);  // 0.6 of the time
  AvCharPain(view, 0.0f);
  EXPECT_EQ(Count(u"heavy.wav"), 1);
  EXPECT_LE(Count(u"medium.wav"), 1);
  // Swing and heavy make 2, plus the medium one if chance played it. The total leaves no room for
  // a sound from the pain of 0.
  EXPECT_EQ(MdlSndFakeSounds().size(), 2u + size_t(Count(u"medium.wav")));
}

TEST_F(AvSoundTest, ACinematicsSoundBecomesTheLipSyncSoundUntilDetached) {
  CCharView* view = AddChar(1);
  const float at[3] = {0, 0, 0};
  HSound sound = SndPlay3d(u"line.wav", 4, at, 0);
  AvCharAttachSound(1, sound);
  ASSERT_TRUE(view->m_lipSyncSound);
  AvCharAttachSound(2, sound);  // no view: nothing
  static std::vector<uint32_t> s_stops;
  s_stops.clear();
  const AvSoundTestCalls calls = {nullptr, [](HSound, uint32_t fade) { s_stops.push_back(fade); }};
  AvSoundSetTestCalls(&calls);
  AvCharDetachSounds(1);
  EXPECT_FALSE(view->m_lipSyncSound);
  EXPECT_EQ(s_stops, std::vector<uint32_t>{0});
  // Closes the test's own handle. That nothing is open afterwards proves the view held a reference
  // of its own and gave it back when detached.
  HandleClose(sound);
  EXPECT_EQ(MdlSndFakeOpenCount(), 0u);
}

// --- music

class AvMusicTest : public AvSoundTest {
 protected:
  // An ally of the level at agent 1 and a hostile character of the level at
  // agent 2 (200 from the focus point).
  void AddSides(uint8_t allyLevel, uint8_t hostileLevel) {
    CCharView* ally = AddChar(1);
    ally->m_allegiance = 1;
    ally->SetCharState(CHAR_VIEW_ALLY, true);
    ally->m_dataVisible.level = allyLevel;
    m_hostile = AddChar(2);
    m_hostile->m_allegiance = CHAR_ALLEGIANCE_HOSTILE;
    m_hostile->m_dataVisible.level = hostileLevel;
  }
  // Set by AddSides and borrowed from the view of agent 2, so it is valid as long as that agent
  // exists.
  CCharView* m_hostile = nullptr;
};

TEST_F(AvMusicTest, DangerHalfWithAlertAndCalm10TurnsCombatOnAndTheHookOffAt02) {
  AddSides(2, 1);
  AvAlertAdd();
  AvMusicSetCalm(10);
  SndSetParam(kParamBoss, 7);
  SndSetParam(kParamHigh, 7);
  AvMusicUpdate(0.5f);
  // Danger is measured once a second; two updates of 0.5 s are needed before the first result.
  EXPECT_EQ(AvMusicGetState().combat, 0u);  // not measured yet
  AvMusicUpdate(0.5f);
  // The hostile's level over the ally's: 1 / 2. Raising the ally to 5 below gives 1 / 5 = 0.2.
  EXPECT_FLOAT_EQ(AvMusicGetState().danger, 0.5f);
  EXPECT_EQ(AvMusicGetState().combat, 1u);
  EXPECT_EQ(SndGetParam(kParamBoss), 0u);
  EXPECT_EQ(SndGetParam(kParamHigh), 0u);
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_STATE), 2u);
  EXPECT_EQ(SndGetParam(kParamCombat), 1u);
  // Danger 0.2 keeps the music on, the hook ends it.
  m_hostile->m_dataVisible.level = 1;
  AvCharFind(1)->m_dataVisible.level = 5;
  AvMusicUpdate(1.0f);
  EXPECT_FLOAT_EQ(AvMusicGetState().danger, 0.2f);
  EXPECT_EQ(AvMusicGetState().combat, 1u);
  SndInvokeCallback(AV_MUSIC_HOOK_KEY);
  EXPECT_EQ(AvMusicGetState().combat, 0u);
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_STATE), 0u);
  AvAlertRemove();
}

TEST_F(AvMusicTest, BossesCountFourfoldAndFarHostilesAThird) {
  AddSides(1, 3);
  m_hostile->SetCharState(CHAR_VIEW_GLOW_KEEP, true);
  AvMusicUpdate(1.0f);
  // Level 3 counted four times over an ally of level 1: 3 * 4 / 1 = 12. The glow state is what
  // marks the hostile as a boss.
  EXPECT_FLOAT_EQ(AvMusicGetState().danger, 12.0f);
  EXPECT_EQ(AvMusicGetState().boss, 1u);
  AvSetFocusPoint({-1100, 0, 0});  // 1300 away: 12 / 3
  AvMusicUpdate(1.0f);
  EXPECT_FLOAT_EQ(AvMusicGetState().danger, 4.0f);
  AvSetFocusPoint({-2300, 0, 0});  // 2500 away: not counted
  AvMusicUpdate(1.0f);
  EXPECT_FLOAT_EQ(AvMusicGetState().danger, 0.0f);
}

TEST_F(AvMusicTest, CombatEndsWhenCalmOrSafe) {
  AddSides(2, 1);
  AvAlertAdd();
  AvMusicSetCalm(0);
  AvMusicUpdate(1.0f);
  ASSERT_EQ(AvMusicGetState().combat, 1u);
  // The hostile dies: danger 0, but calm below 5 keeps it on.
  m_hostile->SetCharState(CHAR_VIEW_DEAD, true);
  AvMusicUpdate(1.0f);
  EXPECT_EQ(AvMusicGetState().combat, 1u);
  // The updates add up to 1 + 1 + 3 = 5 s since calm was set to 0, so combat ends on reaching the
  // limit of 5, not only beyond it.
  AvMusicUpdate(3.0f);
  EXPECT_EQ(AvMusicGetState().combat, 0u);
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_STATE), 0u);
  EXPECT_EQ(SndGetParam(kParamCombat), 0u);
  AvAlertRemove();
}

TEST_F(AvMusicTest, MusicByIdIgnoresIdsAbove22) {
  // Starts from values that differ from the expected ones, so the checks see that both parameters
  // were written.
  SndSetMusicState(5, 5);
  AvMusicSetById(3);
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_STATE), 0u);  // the placeholder table's state
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_MAP), 3u);
  // 23 is the first id past the limit. 0xFFFFFFFF would pass a signed comparison as -1, so it
  // guards the unsigned check on values from the server.
  AvSetServerValue(23);
  AvSetServerValue(0xFFFFFFFF);
  EXPECT_EQ(SndGetParam(SND_PARAM_MUSIC_MAP), 3u);
}

TEST_F(AvMusicTest, DancersNearTheListenerJoinTheirGroupAndAFifthDropsTheOldest) {
  constexpr uint32_t kDance = 0x363540B9;
  AvMusicDancerAdd(1, {0, 0, 0}, kDance);  // state 0: no dances
  uint32_t agents[4];
  EXPECT_EQ(AvMusicGetDancers(0, agents), 0u);
  SndSetParam(SND_PARAM_MUSIC_STATE, 1);
  AvMusicDancerAdd(1, {1801, 0, 0}, kDance);
  AvMusicDancerAdd(1, {0, 0, 0}, 0x12345678);  // not a dance
  EXPECT_EQ(AvMusicGetDancers(0, agents), 0u);
  // A distance of 1800 still counts, while 1801 above did not. Five agents compete for four
  // places, so agent 1, the first in, makes way.
  for (uint32_t agent = 1; agent <= 5; ++agent) AvMusicDancerAdd(agent, {1800, 0, 0}, kDance);
  ASSERT_EQ(AvMusicGetDancers(0, agents), 4u);
  EXPECT_EQ(std::vector<uint32_t>(agents, agents + 4), (std::vector<uint32_t>{2, 3, 4, 5}));
  // A dancer changing dance moves group; removal lowers the count.
  AvMusicDancerAdd(3, {0, 0, 0}, 0x43394F1D);
  // Agent 3 has left 2, 3, 4, 5 for group 2, as a dancer belongs to one group at a time.
  EXPECT_EQ(AvMusicGetDancers(0, agents), 3u);
  EXPECT_EQ(AvMusicGetDancers(2, agents), 1u);
  AvMusicDancerRemove(2);
  EXPECT_EQ(AvMusicGetDancers(0, agents), 2u);
  // Dances expire after 12 s, and all go when the music leaves states 1 and 3.
  AvMusicUpdate(11.5f);
  EXPECT_EQ(AvMusicGetDancers(2, agents), 1u);
  // 11.5 + 0.5 reaches 12 s exactly, and that is already enough to expire.
  AvMusicUpdate(0.5f);
  EXPECT_EQ(AvMusicGetDancers(2, agents), 0u);
  AvMusicDancerAdd(6, {0, 0, 0}, kDance);
  SndSetParam(SND_PARAM_MUSIC_STATE, 0);
  // No time passes here, so the fresh dancer can't have expired; the change of music state alone
  // clears it.
  AvMusicUpdate(0.0f);
  EXPECT_EQ(AvMusicGetDancers(0, agents), 0u);
}

}  // namespace
