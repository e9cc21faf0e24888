// Sound categories: name keys, the profile, limits and their hysteresis.
#include "engine/sound/sndcategory.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Category state is global to the process, so it is cleared on both sides of each test, and the
// headroom goes back to 1 because a loaded section computes its limit from it.
class SndCategoryTest : public testing::Test {
 protected:
  void SetUp() override {
    SndCategoryDestroyAll();
    g_snd.voiceHeadroom = 1.0f;
    dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    SndCategoryDestroyAll();
    g_snd.voiceHeadroom = 1.0f;
  }
  // Loads a profile of the text (UTF-8 file).
  void Load(const std::string& text) {
    // The name is fixed, so a second Load in one test replaces the file but adds to the categories
    // already made.
    TestWriteFile(dir + "/cat.ini", text);
    SndLoadCategories(TestWidePath(dir + "/cat.ini").c_str());
  }
  std::string dir;
};

TEST(SndCategoryKey, PacksNamesOfLowercaseLetters) {
  // "ab" and "a_b" agree because the underscore takes up no digit. In "music" the digits 11, 19,
  // 17, 8, 2 give 666459, which is 0x0A2B5B.
  const struct {
    const char16_t* name;
    uint32_t key;
  } cases[] = {
      {u"", 0x30000000},        {u"ab", 0x30000017},      {u"a_b", 0x30000017},
      {u"music", 0x300A2B5B},   {u"default", 0xD2FA8D3F}, {u"asio", 0x30027BEA},
      {u"winmm", 0x30311CD0},   {u"fastbuf", 0x636FFF0F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SndCategoryKey(c.name), c.key) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  EXPECT_EQ(SndCategoryKeyA("default"), SND_CATEGORY_DEFAULT);
  EXPECT_EQ(SndCategoryKeyA("music"), SND_CATEGORY_MUSIC);
  // The letter values: k shares 9 with j, v is 15, z shares 21 with x.
  EXPECT_EQ(SndCategoryKey(u"k"), SndCategoryKey(u"j"));
  EXPECT_EQ(SndCategoryKey(u"v"), SndCategoryKey(u"q"));
  EXPECT_EQ(SndCategoryKey(u"z"), SndCategoryKey(u"x"));
  EXPECT_EQ(SndCategoryKey(u"y"), 0x30000000u + 22);
  // Only seven characters count; characters beyond 8 bits are no letters.
  EXPECT_EQ(SndCategoryKey(u"defaultx"), SND_CATEGORY_DEFAULT);
  // U+0161 cut to 8 bits would be 'a' and would push b up to 23. As a non-letter it adds nothing,
  // so both keys are 0x30000001.
  EXPECT_EQ(SndCategoryKey(u"\u0161b"), SndCategoryKey(u"_b"));
}

TEST_F(SndCategoryTest, LimitMovesOnlyByMoreThanOne) {
  Load("[fx]\nMinSounds = 4\nMaxSounds = 8\n");
  SndCategory* c = SndCategoryFind(SndCategoryKey(u"fx"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetLimit(), 8);
  // Each step depends on the limit before it. At 0.3 the computed value is 5 both times, but it
  // leaves 6 standing on the way down and 4 on the way up.
  const struct {
    float headroom;
    int32_t limit;
  } steps[] = {{1.0f, 8}, {0.9f, 8}, {0.75f, 8}, {0.65f, 8}, {0.6f, 6}, {0.3f, 6}, {0.25f, 6},
               {0.0f, 4}, {0.3f, 4}, {0.5f, 6}, {1.0f, 8}};
  for (const auto& s : steps) {
    g_snd.voiceHeadroom = s.headroom;
    SndUpdateCategoryLimits();
    EXPECT_EQ(c->GetLimit(), s.limit) << s.headroom;
  }
}

TEST_F(SndCategoryTest, SoloSilencesEveryOtherCategoryIncludingTheDefault) {
  Load("[default]\nVolume = 0\n[voice]\nSolo = 1\n[fx]\nMute = 0\n[quiet]\nMute = 1\n");
  // Needed because a section read before the solo one computed its limit while no solo was known.
  SndUpdateCategoryLimits();
  EXPECT_TRUE(SndCategorySoloActive());
  EXPECT_EQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->GetLimit(), 0);
  EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"fx"))->GetLimit(), 0);
  EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"quiet"))->GetLimit(), 0);
  // The solo category keeps the default range 4..8, which gives 8 at full headroom.
  EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"voice"))->GetLimit(), 8);
}

TEST_F(SndCategoryTest, WithoutProfileTheDefaultStartsAt8AndGrowsTo12) {
  SndLoadCategories(nullptr);
  SndCategory* c = SndCategoryLookup(SND_CATEGORY_DEFAULT);
  // On-demand creation sets 8 directly and does not look at the headroom; the update then moves it
  // by 4 to the maximum.
  EXPECT_EQ(c->GetLimit(), 8);
  SndUpdateCategoryLimits();
  EXPECT_EQ(c->GetLimit(), 12);
  // An unknown key gives the default category.
  EXPECT_EQ(SndCategoryLookup(0x12345678), c);
}

TEST_F(SndCategoryTest, ProfileWithoutDefaultLeavesItAtZero) {
  Load("[fx]\nVolume = -300\nEffects = -200\nSoundType = 4\n3DMode = 2\n");
  SndCategory* fx = SndCategoryFind(SndCategoryKey(u"fx"));
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->GetVolume(), -300);
  EXPECT_EQ(fx->GetEffects(), -200);
  EXPECT_EQ(fx->GetSoundType(), 4u);
  EXPECT_EQ(fx->Get3dMode(), 2u);
  EXPECT_STREQ(fx->GetName(), "fx");
  SndCategory* d = SndCategoryLookup(SND_CATEGORY_DEFAULT);
  // A profile was read, so the default category made here has the range 0..0, and the update below
  // cannot raise it.
  EXPECT_EQ(d->GetLimit(), 0);
  SndUpdateCategoryLimits();
  EXPECT_EQ(d->GetLimit(), 0);
  EXPECT_FALSE(d->HasRoom());
}

TEST_F(SndCategoryTest, DefaultsOfAProfileSection) {
  Load("[fx]\nVolume = 0\n");
  SndCategory* fx = SndCategoryFind(SndCategoryKey(u"fx"));
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->GetVolume(), 0);
  // A section that names no Effects gets -10000, whereas a category made on demand has 0.
  EXPECT_EQ(fx->GetEffects(), -10000);
  EXPECT_EQ(fx->m_minSounds, 4);
  EXPECT_EQ(fx->m_maxSounds, 8);
  EXPECT_EQ(fx->GetSoundType(), 0u);
  EXPECT_EQ(fx->Get3dMode(), 0u);
}

TEST_F(SndCategoryTest, LongNamesAreLoggedAndSkipped) {
  TestLogCapture log;
  // The first name has eight characters and the second exactly seven, the longest that is
  // accepted.
  Load("[toolongx]\nMaxSounds = 3\n[seven_x]\nMaxSounds = 3\n");
  EXPECT_TRUE(log.Contains(u"Sound: Category name 'toolongx' is longer than seven characters"));
  EXPECT_EQ(log.Severity(u"longer than seven"), 2);
  // The key uses the first seven characters only, so this also shows that no shortened "toolong"
  // was made.
  EXPECT_FALSE(SndCategoryFind(SndCategoryKey(u"toolongx")));
  EXPECT_TRUE(SndCategoryFind(SndCategoryKey(u"seven_x")));
}

TEST_F(SndCategoryTest, OutOfRangeValuesAreLoggedAndMadeSafe) {
  TestLogCapture log;
  Load("[a]\nSoundType = 9\n3DMode = 7\n[b]\nMaxSounds = 100000000\nMinSounds = -5\n"
       "[c]\nMaxSounds = -5\nMinSounds = 2147483647\n[d]\nSoundType = -1\n");
  SndCategory* a = SndCategoryFind(SndCategoryKey(u"a"));
  EXPECT_EQ(a->GetSoundType(), 0u);
  EXPECT_EQ(a->Get3dMode(), 0u);
  EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"d"))->GetSoundType(), 0u);
  EXPECT_TRUE(log.Contains(u"SoundType 9"));
  EXPECT_TRUE(log.Contains(u"3DMode 7"));
  // After clamping, b runs from 0 to 65535 and c runs backwards from 65535 at no headroom to 0 at
  // full. The interpolation must stay within the bounds either way.
  for (float headroom : {1.0f, 0.7f, 0.3f, 0.0f}) {
    g_snd.voiceHeadroom = headroom;
    SndUpdateCategoryLimits();
    for (const char16_t* name : {u"b", u"c"}) {
      SndCategory* c = SndCategoryFind(SndCategoryKey(name));
      EXPECT_GE(c->GetLimit(), 0);
      EXPECT_LE(c->GetLimit(), SND_CATEGORY_MAX_SOUNDS);
    }
  }
  SndCategory* b = SndCategoryFind(SndCategoryKey(u"b"));
  EXPECT_EQ(b->m_maxSounds, SND_CATEGORY_MAX_SOUNDS);
  EXPECT_EQ(b->m_minSounds, 0);
  EXPECT_TRUE(log.Contains(u"MaxSounds 100000000"));
}

TEST_F(SndCategoryTest, UnreadableProfileIsLoggedAndDefaultsApply) {
  TestLogCapture log;
  // The directory is made for this test and nothing is written to it, so opening the file must
  // fail.
  const std::u16string missing = TestWidePath(dir + "/missing.ini");
  SndLoadCategories(missing.c_str());
  EXPECT_TRUE(log.Contains(u"Sound: Failed to load category init file " + missing));
  // A limit of 8 shows that the failed load set the missing-profile state again.
  EXPECT_EQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->GetLimit(), 8);
}

TEST_F(SndCategoryTest, PlayingCountFillsTheLimit) {
  // Equal bounds make the limit 2 at every headroom, so only the playing count decides.
  Load("[default]\nMinSounds = 2\nMaxSounds = 2\n");
  SndCategory* d = SndCategoryLookup(SND_CATEGORY_DEFAULT);
  EXPECT_TRUE(d->HasRoom());
  d->AddPlaying();
  d->AddPlaying();
  EXPECT_FALSE(d->HasRoom());
  d->RemovePlaying();
  EXPECT_TRUE(d->HasRoom());
  d->RemovePlaying();
}

}  // namespace
