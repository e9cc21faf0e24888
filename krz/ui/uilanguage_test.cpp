// The languages: availability by UI state, territories and game master, the
// consumers a change of language reaches, the alternate-language key, the
// default, and the string files given to the text service. The neighbours are
// a recording table (this file's UiLanguageGetCalls).
#include "krz/ui/uilanguage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "krz/lang/langapi.h"
#include "net/gamelib/gmterritory.h"

namespace {

struct World {
  uint32_t state = 2;  // after login
  int32_t installTerritory = 0;
  int32_t accountTerritory = 0;
  bool gameMaster = false;
  uint32_t userLanguage = 0;
  std::vector<std::string> calls;
  TextDownloadFunc downloadFunc = nullptr;
};
World g;

void Record(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  char line[64];
  std::snprintf(line, sizeof(line), format, a, b, c);
  g.calls.push_back(line);
}

const UiLanguageCalls kCalls{
    [] { return g.state; },
    [] { return g.installTerritory; },
    [] { return g.gameMaster; },
    [] { return g.accountTerritory; },
    [] { return g.userLanguage; },
    [](unsigned pref, uint32_t value) { Record("Pref %u %u", pref, value); },
    [](uint32_t l) { Record("Text %u", l); },
    [](uint32_t l) { Record("GcApi %u", l); },
    [](int l) { Record("Url %u", uint32_t(l)); },
    [](uint32_t l) { Record("Mission %u", l); },
    [](uint32_t l) { Record("MissionAudio %u", l); },
    [](int32_t l, uint32_t flags) { Record("Frame %u %u", uint32_t(l), flags); },
    [](TextDownloadFunc func, uint32_t perFile) {
      g.downloadFunc = func;
      Record("DownloadFunc %u", perFile);
    },
    [](uint32_t language, uint32_t count, const wchar* const* paths) {
      unsigned empty = 0;
      for (uint32_t i = 0; i < count; ++i) empty += paths[i][0] == 0;
      Record("Files %u %u empty %u", language, count, empty);
    },
    [](unsigned count, const uint32_t* ids, uint32_t flags) {
      Record("Download %u 0x%x %u", count, ids[0], flags);
      return int32_t(1);
    },
};

class UiLanguage : public testing::Test {
 protected:
  void SetUp() override {
    g = World{};
    UiLanguageResetForTest();
  }
  void TearDown() override { UiLanguageResetForTest(); }
  std::vector<std::string> Take() { return std::exchange(g.calls, {}); }
};

using Lines = std::vector<std::string>;

TEST_F(UiLanguage, Availability) {
  struct Case {
    uint32_t state;
    int32_t install, account;
    bool gm;
    int32_t language;
    int use;
    bool available;
    uint32_t reason;
  } cases[] = {
      // Text never takes 7, in any state, game master or not.
      {1, 0, 0, false, 7, 0, false, 2},
      {10, 5, 5, false, 7, 0, false, 2},
      {2, 0, 5, true, 7, 0, false, 2},
      {6, 0, 0, false, 7, 0, false, 2},
      // Not a language of the use; 11..16 have no string files.
      {2, 0, 0, false, 12, 0, false, 2},
      {2, 0, 0, true, 11, 0, false, 2},
      {2, 0, 0, false, 8, 1, false, 2},
      {2, 0, 0, false, -1, 0, false, 2},
      {2, 0, 0, false, 18, 1, false, 2},
      {2, 0, 0, false, 0, 2, false, 2},
      // Before login only the installation's territory counts, without a reason.
      {1, 0, 5, false, 3, 0, true, 0},
      {10, 0, 0, false, 17, 0, true, 0},
      {10, 0, 0, false, 7, 1, true, 0},
      {1, 5, 0, false, 0, 0, false, 0},
      {10, 6, 0, false, 3, 1, false, 0},
      {1, 5, 0, false, 0, 1, true, 0},
      {1, 6, 0, false, 7, 1, true, 0},
      // After login with an ordinary account.
      {2, 5, 0, false, 3, 1, true, 0},
      {2, 0, 0, false, 7, 1, false, 1},
      {2, 0, 0, false, 17, 0, true, 0},
      {3, 0, 0, false, 10, 0, true, 0},
      // The store.
      {6, 0, 0, false, 6, 0, false, 3},
      {6, 0, 0, false, 17, 0, false, 3},
      {6, 0, 0, false, 10, 0, true, 0},
      {6, 0, 0, false, 7, 1, false, 1},
      {6, 0, 0, true, 9, 0, true, 0},
      {6, 0, 0, true, 6, 0, true, 0},
      // A game master may use any valid language.
      {2, 0, 5, true, 3, 0, true, 0},
      {2, 0, 0, true, 7, 1, true, 0},
      // Accounts of territories 5 and 6.
      {2, 0, 5, false, 0, 0, false, 4},
      {2, 0, 6, false, 3, 0, false, 4},
      {2, 0, 5, false, 2, 1, false, 4},
      {2, 0, 5, false, 0, 1, true, 0},
      {2, 0, 6, false, 7, 1, true, 0},
      {6, 0, 5, false, 6, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "state " << c.state << " install " << c.install << " account " << c.account
                 << " gm " << c.gm << " language " << c.language << " use " << c.use);
    g.state = c.state;
    g.installTerritory = c.install;
    g.accountTerritory = c.account;
    g.gameMaster = c.gm;
    uint32_t reason = 99;
    EXPECT_EQ(UiLanguageIsAvailable(c.language, c.use, &reason), c.available);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(UiLanguageIsAvailable(c.language, c.use), c.available);
  }
  EXPECT_TRUE(Take().empty());
}

TEST_F(UiLanguage, SetReachesEachConsumerOnce) {
  UiLanguageSet(3, UI_LANGUAGE_TEXT);
  EXPECT_EQ(Take(), (Lines{"Pref 10 3", "Text 3", "GcApi 3", "Url 3", "Mission 3", "Frame 3 0"}));
  UiLanguageSet(3, UI_LANGUAGE_TEXT);
  EXPECT_TRUE(Take().empty());
  // The URL layer knows 0..10 only.
  UiLanguageSet(17, UI_LANGUAGE_TEXT);
  EXPECT_EQ(Take(),
            (Lines{"Pref 10 17", "Text 17", "GcApi 17", "Url 0", "Mission 17", "Frame 17 0"}));
  UiLanguageSet(2, UI_LANGUAGE_AUDIO);
  EXPECT_EQ(Take(), (Lines{"MissionAudio 2", "Pref 11 2"}));
  UiLanguageSet(2, UI_LANGUAGE_AUDIO);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 17);
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_AUDIO), 2);

  // TrySet sets only what is available.
  g.accountTerritory = 0;
  uint32_t reason = 0;
  EXPECT_FALSE(UiLanguageTrySet(7, UI_LANGUAGE_AUDIO, &reason));
  EXPECT_EQ(reason, 1u);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(UiLanguageTrySet(4, UI_LANGUAGE_AUDIO));
  EXPECT_EQ(Take(), (Lines{"MissionAudio 4", "Pref 11 4"}));
}

TEST_F(UiLanguage, AlternateKey) {
  g.userLanguage = 2;
  UiLanguageSet(0, UI_LANGUAGE_TEXT);
  Take();
  // English in effect: the system's language.
  UiLanguageSwitchAlternate();
  EXPECT_EQ(Take(), (Lines{"Text 2", "Frame 2 2"}));
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 2);
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0);
  UiLanguageRestorePrimary();
  EXPECT_EQ(Take(), (Lines{"Text 0", "Frame 0 2"}));
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
  UiLanguageRestorePrimary();
  EXPECT_TRUE(Take().empty());

  // French in effect: English, keeping the layout.
  UiLanguageSet(2, UI_LANGUAGE_TEXT);
  Take();
  UiLanguageSwitchAlternate();
  EXPECT_EQ(Take(), (Lines{"Text 0", "Frame 0 3"}));
  UiLanguageRestorePrimary();
  EXPECT_EQ(Take(), (Lines{"Text 2", "Frame 2 2"}));

  // The system's language is English already: nothing to switch to.
  g.userLanguage = 0;
  UiLanguageSet(0, UI_LANGUAGE_TEXT);
  Take();
  UiLanguageSwitchAlternate();
  EXPECT_TRUE(Take().empty());

  // A target the account may not use is not shown.
  UiLanguageSet(3, UI_LANGUAGE_TEXT);
  Take();
  g.accountTerritory = 5;
  UiLanguageSwitchAlternate();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 3);
}

TEST_F(UiLanguage, SetAlternateAndApplyPreferred) {
  g.userLanguage = 3;
  UiLanguageSet(0, UI_LANGUAGE_TEXT);
  UiLanguageSet(0, UI_LANGUAGE_AUDIO);
  Take();
  UiLanguageApplyPreferred();
  EXPECT_EQ(Take(), (Lines{"Text 3", "Frame 3 2"}));
  // The preferred language in effect: nothing more.
  UiLanguageApplyPreferred();
  EXPECT_TRUE(Take().empty());
  // The given primary is in effect: the alternate is the target.
  UiLanguageSetAlternate(3, 0, UI_LANGUAGE_TEXT);
  EXPECT_EQ(Take(), (Lines{"Text 0", "Frame 0 3"}));
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
  // Audio alternates tell no consumer; an unavailable target is not taken.
  UiLanguageSetAlternate(5, 5, UI_LANGUAGE_AUDIO);
  UiLanguageSetAlternate(7, 7, UI_LANGUAGE_AUDIO);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_AUDIO), 5);
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 0);
  UiLanguageRestorePrimary();
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_AUDIO), 0);
  EXPECT_EQ(Take(), (Lines{"Text 0", "Frame 0 2"}));
}

TEST_F(UiLanguage, Default) {
  struct Case {
    uint32_t state;
    int32_t install, account;
    uint32_t user;
    int32_t want;
  } cases[] = {
      {2, 0, 0, 3, 3},
      // Not a text language: the first available one.
      {2, 0, 0, 7, 0},
      {2, 0, 0, 12, 0},
      // Nothing available (territory 5 before login): the system's language.
      {10, 5, 0, 8, 8},
      {2, 0, 5, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "user " << c.user << " state " << c.state);
    g.state = c.state;
    g.installTerritory = c.install;
    g.accountTerritory = c.account;
    g.userLanguage = c.user;
    EXPECT_EQ(UiLanguageGetDefault(), c.want);
  }
}

TEST_F(UiLanguage, ChooseDefault) {
  g.userLanguage = 3;
  UiLanguageChooseDefault();
  EXPECT_EQ(Take(), (Lines{"Pref 10 3", "Text 3", "GcApi 3", "Url 3", "Mission 3", "Frame 3 0",
                           "MissionAudio 3", "Pref 11 3"}));
  UiLanguageChooseDefault();
  EXPECT_TRUE(Take().empty());
  // Japanese has no speech: the audio falls back.
  g.userLanguage = 8;
  UiLanguageChooseDefault();
  uint32_t audio = LangSanitizeAudio(8);
  Lines want{"Pref 10 8", "Text 8", "GcApi 8", "Url 8", "Mission 8", "Frame 8 0"};
  if (audio != 3) {
    want.push_back("MissionAudio " + std::to_string(audio));
    want.push_back("Pref 11 " + std::to_string(audio));
  }
  EXPECT_EQ(Take(), want);
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), int32_t(audio));
}

TEST_F(UiLanguage, NoLanguageAcceptedKeepsMinusOne) {
  // Territory 5 before login: no text language is accepted.
  g.state = 1;
  g.installTerritory = 5;
  for (int32_t l = 0; l <= 10; ++l) EXPECT_FALSE(UiLanguageTrySet(l, UI_LANGUAGE_TEXT)) << l;
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), -1);
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), -1);
  EXPECT_FALSE(UiLanguageIsRestricted(UiLanguageGetEffective(UI_LANGUAGE_TEXT)));
  EXPECT_FALSE(UiLanguageIsAvailable(-1, UI_LANGUAGE_TEXT));
  UiLanguageSwitchAlternate();
  UiLanguageRestorePrimary();
  UiLanguageApplyPreferred();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), -1);
  // Audio is accepted and text stays unset.
  EXPECT_TRUE(UiLanguageTrySet(0, UI_LANGUAGE_AUDIO));
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), -1);
  // After login a default replaces it.
  g.state = 2;
  g.installTerritory = 0;
  Take();
  UiLanguageChooseDefault();
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0);
}

TEST_F(UiLanguage, InitializeRegistersStringFiles) {
  UiLanguageInitialize();
  // The program's string-file references are zero until the game data is
  // supplied: every path is empty.
  EXPECT_EQ(Take(), (Lines{"DownloadFunc 1024", "Files 0 99 empty 99", "Files 1 99 empty 99",
                           "Files 2 99 empty 99", "Files 3 99 empty 99", "Files 4 99 empty 99",
                           "Files 5 99 empty 99", "Files 6 99 empty 99", "Files 8 99 empty 99",
                           "Files 17 99 empty 99", "Files 7 99 empty 99", "Files 9 99 empty 99",
                           "Files 10 99 empty 99"}));
  ASSERT_NE(g.downloadFunc, nullptr);
  g.downloadFunc(0x123456);
  EXPECT_EQ(Take(), (Lines{"Download 1 0x123456 16"}));
}

// District languages: international districts (-2) offer only the default.
TEST(UiLanguageTerritory, InternationalDistrictAnswersZero) {
  for (unsigned l = 0; l < UI_LANGUAGES; ++l)
    EXPECT_EQ(GameTerritoryCheckLanguage(unsigned(GAME_DISTRICT_INTERNATIONAL), l), 0u) << l;
}

}  // namespace

const UiLanguageCalls& UiLanguageGetCalls() { return kCalls; }
